#pragma once

// The window's rows of the key table (player/KeyTable.h), carried out on the control through
// its object model: Space plays or pauses as a click on the video does, Left/Right seek 5 s,
// Up/Down change the volume by 5, M mutes, F and F11 switch full screen. A key is no command
// that can fail: one that cannot act now does nothing, without a word (logged), and never
// shows a box.

#include "player/KeyTable.h"
#include "player/MediaPlayerControl.h"

void runPlayerKey(TMediaPlayerControl &player, KeyAction action);
