#pragma once

// Local file paths as the program carries them: a QString that holds the system's bytes
// losslessly.
//
// A Linux file name is bytes, not text: names unpacked from old Japanese archives are
// Shift-JIS, others Latin-1 or broken. QFile::decodeName turns every such byte into U+FFFD,
// and the file is lost. So a path travels as the UTF-8 reading of its bytes, with each byte
// that is no part of valid UTF-8 kept as the lone surrogate U+DC80 + byte (as Python's
// "surrogateescape" does); a path of valid UTF-8 is the very string QFile::decodeName gives.
//
// Such a string must never reach QFile, QFileInfo, QDir or QUrl's file functions, which turn
// the surrogates into '?' or U+FFFD: everything that touches the file system or hands a path
// over (libmpv, libavformat, SQLite, a URI) goes through toBytes() or the functions below,
// and what the user sees goes through shown().
//
// Pure functions (the file queries ask the system), callable from any thread.

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <optional>

class QUrl;

namespace LocalPath {

// The path of the system's bytes, and back: toBytes(fromBytes(b)) == b for any bytes.
QString fromBytes(const QByteArray &bytes);
QByteArray toBytes(const QString &path);

// Whether the path is all text, holding no kept byte.
bool isText(const QString &path);

// The path as the user reads it: each name between the slashes as it is when it is valid
// UTF-8, else its CP932 (Shift-JIS) reading when its bytes are clean CP932, else its UTF-8
// reading with U+FFFD for each broken sequence.
QString shown(const QString &path);

// The path of a file:// URL with its bytes percent-encoded (the host is not looked at), and a
// file:// URI, fully encoded, of an absolute path.
QString fromFileUrl(const QUrl &url);
QString toFileUri(const QString &path);

// A command-line argument or a URI as a local absolute path: a file:// URI becomes its path,
// a relative name is taken from workingDir. A name that exists on no local disk (another
// URI scheme included) is refused: nullopt.
std::optional<QString> fromArgument(const QString &argument, const QString &workingDir);

// Whether a URI is short enough to name a path the system can take: a file:// URI of a path
// at the system's limit, each byte percent-encoded, with the longest host name. A longer one
// names no file, and is refused before it is read.
bool mayBeFileUri(const QString &uri);

// The process's working directory, as a path (empty when the system cannot tell).
QString currentDir();

// The path made absolute from workingDir when it is relative, with "." and ".." and doubled
// slashes taken out as QDir::cleanPath does.
QString absolute(const QString &path, const QString &workingDir);

enum class Kind {
    Missing, // no such file, or no path the system can take (a NUL byte)
    File,    // a regular file, or a link to one
    Folder,  // a folder, or a link to one
    Other,   // a device, a FIFO, a socket
};
Kind kindOf(const QString &path);

// The names of the files (regular, or links to one) directly in a folder, hidden ones left
// out, sorted as QDir::Name sorts them; empty when the folder cannot be read.
QStringList filesIn(const QString &folder);

// The files filesIn() finds in a folder and in every folder below it (hidden folders left
// out; a folder that links lead to twice, or back up the tree, is walked once), as paths
// under folder: each folder's files by name, then its folders by name. The walk ends early,
// with what it found so far, once *stop is true.
QStringList filesUnder(const QString &folder, const std::atomic_bool *stop = nullptr);
// The same walk, handing on each folder's files (never none) as soon as it has listed them.
void walkFilesUnder(const QString &folder, const std::atomic_bool *stop,
                    const std::function<void(const QStringList &files)> &found);

// Whether the name is one of the playlist files the program reads (.m3u, .m3u8, .pls): a
// folder's files leave them out, since an album's playlist names the files beside it.
bool isPlaylistName(const QString &name);

} // namespace LocalPath
