#pragma once

// The list as a user works it directly: Enter on a line plays it as "選択ファイルを再生" does,
// the list keeps its own moving keys while it has the focus, and the line of the item in play
// is shown in bold. Its lines keep their text.

#include <functional>

class QListWidget;
class TMediaPlayerControl;

// The player's keys are application-wide shortcuts, which Qt tries before the focused widget
// sees the key. While the list has the focus, its own moving keys override them: a user who
// clicked a line and presses Down wants the next line, not a softer sound. Enter calls
// playSelected, Delete removeSelected. For as long as the list lives.
void watchListKeys(QListWidget &list, std::function<void()> playSelected, std::function<void()> removeSelected);

// Keeps the line at the control's current index bold, for as long as the list lives.
void markPlayingLine(QListWidget &list, TMediaPlayerControl &player);
