#pragma once

// Steps of the playlist commands that need the control but not the window.

#include "player/MediaPlayerControl.h"

#include <QString>
#include <QStringList>

class AddProgress;
class QFileDialog;
class QListWidget;

// Adds the file to the control's media library, appends the item to the current playlist
// and returns the list line that names it, "<name>=<source URL>". Whatever fails throws,
// and what was done before the failure stays done. With added, the item is handed back too,
// once its line is made.
QString appendToPlaylist(TMediaPlayerControl &player, const QString &path, PlayerMediaPtr *added = nullptr);

// Appends each file as appendToPlaylist does and lists its line, one after another, as
// progress lets the loop turn; a cancel stops before the next file, and what was added stays.
// A file the control refuses is skipped without a word (logged), the others still go in.
// Returns the item of each path, in their order: empty for a file that did not go in.
QList<PlayerMediaPtr> appendFiles(TMediaPlayerControl &player, QListWidget &list, const QStringList &paths,
                                  AddProgress &progress);

// The kept item of a kept playlist: current, opened paused at seconds (TMediaPlayerControl::
// cueItem), and its line scrolled into view; no line is selected.
void cueKeptItem(TMediaPlayerControl &player, QListWidget &list, const PlayerMediaPtr &item, double seconds);

// "選択ファイルを再生": the selected line's item plays from its start. Nothing selected, nothing done.
void playSelectedLine(TMediaPlayerControl &player, const QListWidget &list);
// "選択ファイルを削除": the selected line's item leaves the playlist and its line the list,
// which is left with no selection. Nothing selected, nothing done.
void removeSelectedLine(TMediaPlayerControl &player, QListWidget &list);

// The selected line of the list, or -1 when none is selected (an empty list included).
// The current row alone does not count: it stays behind when the selection is cleared.
int selectedLine(const QListWidget &list);

// The click on the video: play when the control can play, else pause when it can pause.
void playOrPause(IPlayerControls &controls);

// The full paths the user chose in a confirmed dialog, in the order they were named.
QStringList chosenFiles(const QFileDialog &dialog);
