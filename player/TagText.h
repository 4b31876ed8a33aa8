#pragma once

// Turns the bytes of a tag value or name, as libavformat hands them over, into honest text.
//
// - Valid UTF-8 is kept as it is.
// - Containers that also carry text in a legacy code page (ID3v1, ID3v2 frames marked
//   Latin-1, RIFF INFO) get the repairs a Japanese player owes its users: ID3v1 bytes arrive
//   unconverted (invalid UTF-8) and are read as Shift-JIS (CP932) when the whole value
//   decodes cleanly that way; ID3v2 Latin-1 frames arrive as the UTF-8 of their Latin-1
//   reading (mojibake) and are read as CP932 when that reading is clean and convincingly
//   Japanese (a real Latin-1 "Café" stays).
// - Anything else that is not UTF-8 is broken bytes: each invalid sequence becomes U+FFFD, as
//   FFmpeg's own tools show it. Matroska, MP4, Ogg and FLAC text is UTF-8 by definition and is
//   never read another way.
// - No control character survives: a tab becomes a space, a line break U+21B5, any other C0
//   or C1 control (DEL included) U+FFFD.
//
// Pure functions, callable from any thread.

#include <QByteArray>
#include <QString>

#include <optional>

namespace TagText {

enum class Container {
    Utf8,   // its text is UTF-8 by definition
    Legacy, // it may also hold text in a legacy code page
};

// The kind of container a libavformat demuxer reads, by the demuxer's name.
Container containerOf(const char *demuxerName);

// The text of one tag value or tag name.
QString repair(const QByteArray &raw, Container container);

// The title a stream gives itself as it plays (a radio's StreamTitle, a stream's title tag):
// its bytes read as a tag of a legacy container, every control character taken out (each
// leaves a space, as one line), spaces at its ends dropped and runs of them made one, and at
// most streamTitleLength characters (a longer one is cut and ends with an ellipsis). Empty
// when nothing is left. A title is text, never markup.
inline constexpr int streamTitleLength = 200;
QString streamTitle(const QByteArray &raw);

// The text with every control character replaced, as above.
QString visible(const QString &text);

// The text kept apart from what is shown around it, between U+2068 and U+2069 (a first-strong
// isolate): a direction override it holds (an RLO) ends with it and cannot turn the rest of a
// line around. A U+2069 of its own, which would end the isolate early, is dropped.
QString isolated(const QString &text);

// A tooltip that shows the text as it stands. Qt reads a tooltip that looks like markup as
// rich text (bold, fonts, images read from a path): it is given as rich text that holds the
// text escaped.
QString plainToolTip(const QString &text);

// The CP932 reading of bytes, or nothing when they are not clean CP932: a byte sequence
// CP932 does not define, or one that reads as a control or a user-defined character.
std::optional<QString> decodeCp932(const QByteArray &bytes);

} // namespace TagText
