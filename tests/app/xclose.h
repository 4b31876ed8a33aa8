#pragma once

// Finding and closing the real program's windows from a test, as a window manager would.

#include <QtGlobal>
#include <QString>

// The first visible top-level window of the process whose name matches the regular expression;
// 0 when there is none yet.
quint32 findWindow(qint64 pid, const QString &namePattern);

// Asks the window to close (WM_DELETE_WINDOW), as a close box does.
bool sendCloseRequest(quint32 window);
