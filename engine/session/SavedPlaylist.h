#pragma once

// The current playlist saved as an extended M3U file in UTF-8 (.m3u8), as this program and
// other players read them: "#EXTM3U", then for each entry "#EXTINF:<seconds>,<title>" and the
// line that names its file. A file under the playlist's folder is named relative to it, so that
// the folder can move with its list; any other by its absolute path. A name that is no UTF-8
// keeps its bytes: the line is then no text, but it names the file, and readers that look the
// file up by its bytes (ours does) find it.
//
// Pure functions but write(), callable from any thread.

#include "player/PlayerObjectModel.h"

#include <QByteArray>
#include <QList>
#include <QString>

class PlayQueue;

namespace SavedPlaylist {

struct Entry {
    QString path;   // absolute, as LocalPath carries it
    QString title;  // the name the list shows
    double seconds; // the length; 0, negative or no number when unknown
};

// The queue's entries, in its order.
QList<Entry> entriesOf(const PlayQueue &queue);

// The queue as the next run takes it back: its files as file:// URIs, the current entry and
// place, the position within it (seconds).
KeptPlaylist kept(const PlayQueue &queue, double place);

// The file's bytes for the entries, to be saved at playlist (an absolute path).
QByteArray m3u8(const QList<Entry> &entries, const QString &playlist);

// Writes the bytes at path, whole or not at all: a file already there stays as it was when
// the write fails. Throws PlayerError with a Japanese message naming the file and the reason.
void write(const QString &path, const QByteArray &bytes);

} // namespace SavedPlaylist
