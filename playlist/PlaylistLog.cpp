/*
 * Defines the logging category under which skipped playlist files are reported.
 */
#include "playlist/PlaylistLog.h"

Q_LOGGING_CATEGORY(lcPlaylist, "saisei.playlist", QtInfoMsg)
