#pragma once

// Reads what the library keeps about a media file (tags, duration, picture size, technical
// facts) from its header only, under hard bounds: a read cap and a deadline, both enforced
// inside the I/O callbacks, so no file, however broken or huge, holds the caller for long.
// Deeper analysis (decoding whole streams to measure them) is never done here.
//
// Thread affinity: any thread; each call is independent. Failures throw PlayerError.

#include "library/MediaInfo.h"

#include <QByteArray>
#include <QString>

#include <cstdint>

namespace MediaProbe {

struct Limits {
    std::int64_t readCap = 16 * 1024 * 1024; // bytes read through the file, seeks excluded
    int deadlineMs = 2000;
};

// Probes the regular file at absolutePath (already made absolute by the caller; never read
// as a URL). Fills path, name, duration, picture size, stream flags and attributes; leaves
// sourceURL to the caller. Throws PlayerError when the file cannot be opened, is not a
// regular file by the time it is opened, or holds no playable audio or video stream.
MediaInfo probe(const QString &absolutePath, const Limits &limits = Limits());

// Probes bytes held in memory as probe() probes a file of that content: name stands for the
// file's absolute path (it only names the result and serves the format's guess by extension).
MediaInfo probeBuffer(const QByteArray &bytes, const QString &name, const Limits &limits = Limits());

} // namespace MediaProbe
