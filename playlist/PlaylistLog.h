#pragma once

#include <QLoggingCategory>

// The log of playlist/: off unless saisei runs with --verbose or QT_LOGGING_RULES turns it on.
Q_DECLARE_LOGGING_CATEGORY(lcPlaylist)
