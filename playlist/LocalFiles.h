#pragma once

// Files named from outside the window (the command line, another instance, a drop, the
// session) turned into the local absolute paths the add command takes. Only local files come
// in: anything else is refused without a word, like a file the control refuses.

#include <QString>
#include <QStringList>

#include <optional>

// The files directly in a folder (no subfolders, no hidden files, no devices or pipes, no
// playlists), sorted by name.
QStringList filesInFolder(const QString &folder);

// The files a playlist (.m3u, .m3u8, .pls) names, in its order: relative entries are taken
// from the playlist's folder, file:// URIs as local paths. Entries that name no existing
// file, a folder, another playlist or a remote URL are left out, and so is every entry of a
// playlist that cannot be read.
QStringList filesInPlaylist(const QString &playlist);

// Each argument as LocalPath::fromArgument gives it, a folder replaced by filesInFolder and a playlist by
// filesInPlaylist; refused arguments are dropped. The order of the arguments is kept.
QStringList localFiles(const QStringList &arguments, const QString &workingDir);

// The files of a kept playlist (its file:// URIs) as paths, in their order; a file that is
// gone, or is no longer a file, is left out with a line in the log. current, an index among
// the URIs, becomes the index of its file among the paths, or -1 when that file is gone.
QStringList keptFiles(const QStringList &uris, int *current);

class QUrl;

// The local files among dropped URLs, as paths; any other URL is left out.
QStringList localDropPaths(const QList<QUrl> &urls);
