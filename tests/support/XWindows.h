#pragma once

// Finding and closing the real program's windows from a test, as a window manager would, and
// watching how they move between parents.

#include <QtGlobal>
#include <QProcess>
#include <QString>
#include <QStringList>

// The first visible top-level window of the process whose name matches the regular expression;
// 0 when there is none yet.
quint32 findWindow(qint64 pid, const QString &namePattern);

// Asks the window to close (WM_DELETE_WINDOW), as a close box does.
bool sendCloseRequest(quint32 window);

// Asks the program's window to close until the program has ended. A request that arrives while
// the window is still being set up can go unseen, so it is repeated; once the window is gone
// (the close was taken and the program is ending) it waits. True when the program has ended.
bool closeUntilEnded(QProcess &program, quint32 window);

// The names of the process's mapped top-level windows (children of the root window that
// carry its _NET_WM_PID), in stacking order, bottom first. A box the program opens is one of
// them; its video area and other child windows are not.
QStringList topLevelWindowNames(qint64 pid);

struct xcb_connection_t;

// Which windows are made children of the root window (reparented to it), watched from a
// connection of its own from its construction on. A window manager takes a root child's
// every change of size as a request of its own, and carries it out when it comes to it.
class RootChildrenWatch
{
public:
    RootChildrenWatch();
    ~RootChildrenWatch();
    RootChildrenWatch(const RootChildrenWatch &) = delete;
    RootChildrenWatch &operator=(const RootChildrenWatch &) = delete;

    bool isValid() const { return m_connection != nullptr; }
    // Whether window became a child of the root since the watch began (what the X server did
    // until now is read first).
    bool becameRootChild(quint32 window);

private:
    xcb_connection_t *m_connection = nullptr;
    quint32 m_root = 0;
    QList<quint32> m_rootChildren;
};
