#pragma once

// Turns the bytes of a tag value, as libavformat hands them over, into the text the user
// meant. Japanese files written by older tools carry Shift-JIS (CP932) where the format says
// Latin-1 or says nothing: ID3v1 bytes arrive unconverted (invalid UTF-8), and ID3v2 frames
// marked Latin-1 arrive as the UTF-8 of their Latin-1 reading (mojibake). Both are read as
// CP932 when that reading is clean and looks Japanese; anything else is left as it is.
//
// Pure functions, callable from any thread.

#include <QByteArray>
#include <QString>

#include <optional>

namespace TagText {

// The repaired text of one tag value.
QString repair(const QByteArray &raw);

// The CP932 reading of bytes, or nothing when they are not clean CP932.
std::optional<QString> decodeCp932(const QByteArray &bytes);

} // namespace TagText
