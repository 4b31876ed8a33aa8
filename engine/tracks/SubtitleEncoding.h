#pragma once

// The text encoding of the subtitle files beside a media file, for the Japanese ones the
// engine's own guess misses: Shift-JIS with the characters only CP932 has (①, 髙, ～) reads
// as broken UTF-8 there, and ISO-2022-JP (7-bit, so valid UTF-8 to a guesser) is shown as
// escape codes. UTF-8 files and files of other languages keep the engine's guess.
//
// Thread affinity: any. Reads at most a few files' first bytes; never throws.

#include <QByteArray>
#include <QString>

namespace SubtitleEncoding {

enum class Kind { Utf8, Iso2022Jp, Cp932, EucJp, Unknown };

// What a subtitle text's bytes are.
Kind classify(const QByteArray &bytes);

// The engine's sub-codepage for the subtitle files it loads beside mediaPath (those named
// like it, "film.srt", "film.ja.srt"): empty where its own guess serves.
QString codepageFor(const QString &mediaPath);

} // namespace SubtitleEncoding
