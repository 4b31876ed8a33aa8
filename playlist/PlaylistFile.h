#pragma once

// Playlist files named from outside the window: M3U (plain and extended, .m3u and .m3u8) and
// PLS. Reading them is bounded and never blocks on a special file; parsing is plain code on
// bytes that needs no window and no file.
//
// Encodings: a file that starts with a byte-order mark of UTF-16 (little or big endian) is
// UTF-16, one with the mark of UTF-8 is UTF-8. Otherwise a .m3u8 is UTF-8. A .m3u or .pls is
// UTF-8 when its bytes are; otherwise, when the
// whole file reads cleanly as Shift-JIS (CP932, what Japanese Windows players wrote), that
// reading is used; otherwise each invalid UTF-8 sequence becomes U+FFFD. Each entry keeps the
// bytes it was written with beside its reading, so that a name that is no text can still be
// handed on as the bytes it is.
//
// Pure functions, callable from any thread.

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

namespace PlaylistFile {

enum class Format {
    None, // not a playlist file
    M3u,  // .m3u: UTF-8, or a clean Shift-JIS reading
    M3u8, // .m3u8: UTF-8
    Pls,  // .pls: an INI file whose FileN keys name the entries, encoded as .m3u
};

// The format a file's name announces, by its ending, in any case.
Format formatOf(const QString &path);

struct Entry {
    QByteArray raw; // the entry as the file holds it, surrounding blanks cut
    QString text;   // its reading in the file's encoding
};

// The entries of a playlist's bytes, as written and in their order (PLS: by their number),
// with comments, directives (#EXTM3U, #EXTINF, ...) and blank lines left out. Entries are
// neither resolved nor checked: paths, relative ones included, and URLs come out alike.
QList<Entry> parse(const QByteArray &bytes, Format format);

// The largest playlist read; a bigger file is no playlist anyone wrote by hand or by a player.
constexpr qint64 MaxBytes = 16 * 1024 * 1024;

// The bytes of the file, or nothing when it cannot be read, is no regular file (a pipe or a
// device would block or never end) or is larger than MaxBytes.
std::optional<QByteArray> read(const QString &path);

} // namespace PlaylistFile
