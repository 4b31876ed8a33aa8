#pragma once

// The three information reports of the menu "確認", read from the control. Each one reads
// every value just before the line it belongs to and appends the line to lines; a failed
// read throws and ends the report there, so that the window never shows a partial one.

#include "player/MediaPlayerControl.h"

#include <QStringList>

void appendSettingsReport(TMediaPlayerControl &player, QStringList &lines);
void appendMediaReport(TMediaPlayerControl &player, QStringList &lines);
void appendOperationsReport(TMediaPlayerControl &player, QStringList &lines);
