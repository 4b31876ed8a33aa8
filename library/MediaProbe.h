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
//
// Runs in a helper process (library/ProbeHelper.h) with a memory limit of its own: demuxers
// allocate whatever a header declares, and no allocation cap can be set for the probe alone
// without also binding the engine's decoders in the same process. A helper that crashes, runs
// out of memory or misses the deadline costs the file, never the caller.
MediaInfo probe(const QString &absolutePath, const Limits &limits = Limits());

// Probes bytes held in memory as probe() probes a file of that content: name stands for the
// file's absolute path (it only names the result and serves the format's guess by extension).
// In a helper process too.
MediaInfo probeBuffer(const QByteArray &bytes, const QString &name, const Limits &limits = Limits());

// The same reading done in the calling process, with no bound on what a demuxer allocates:
// only for a process that bounds its allocations itself (the helper, the fuzz targets), or
// for files known to be sound (the bulk-add benchmark's floor).
MediaInfo probeInProcess(const QString &absolutePath, const Limits &limits = Limits());
MediaInfo probeBufferInProcess(const QByteArray &bytes, const QString &name, const Limits &limits = Limits());

// Has the probes of this process learn a picture's size from FFmpeg's refusal to decode it
// (too large for the probe's bound, or for any decoder): libavutil tells that size only in a
// log message. Replaces the process's log callback, so only for a process of probes alone
// (the helper).
void watchRefusedPictures();

// Whether FFmpeg refuses to decode a picture of this size at all, whatever the memory.
bool pictureTooLarge(int width, int height);

} // namespace MediaProbe
