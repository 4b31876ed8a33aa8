#pragma once

#include <QLoggingCategory>

// The control's log: the engine's own warnings and errors, and what the control skips or
// drops on purpose. Off unless saisei runs with --verbose or QT_LOGGING_RULES turns it on.
Q_DECLARE_LOGGING_CATEGORY(lcEngine)
