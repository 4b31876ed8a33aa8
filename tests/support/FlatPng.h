#pragma once

// Pictures of one colour and any size, for the tests of large pictures: ffmpeg takes a minute
// to encode a 16000 x 16000 PNG on a busy machine, this writer a second or two.

#include <QByteArray>
#include <QString>

// Writes a PNG of width x height pixels, every one of them `pixel` (its bytes as the PNG holds
// them: 1 for 8-bit grey, 4 for 8-bit RGBA, 8 for 16-bit RGBA...), with the given bit depth
// and colour type. False when the file cannot be written.
bool writeFlatPng(const QString &path, quint32 width, quint32 height, int bitDepth, int colourType,
                  const QByteArray &pixel);
