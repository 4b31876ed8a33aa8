#pragma once

// Header reading in helper processes (the program saisei-probe, beside the engine module):
// MediaProbe::probe() and probeBuffer() hand each file to one and wait for its answer.
//
// Why a process: libavformat's demuxers allocate what a header declares before reading it (a
// 96-byte .wav asked for 915 MiB), and libavutil's only bound on that, av_max_alloc(), holds
// for the whole process, so it also refused the engine's decoders a large picture's frame. A
// helper bounds its own address space (RLIMIT_AS), so a header's claim fails there alone; a
// demuxer that crashes or loops takes the helper down, not the window.
//
// Helpers are started when first needed, one per thread that reads at once, and kept for the
// next file while they answer in time. A helper that does not answer within the deadline
// (plus the time an interrupted libavformat call may take to return) is killed, and its file
// is refused as too slow; one that dies or answers garbage has its file refused as unreadable.
//
// Thread affinity: any thread; each call uses a helper of its own. Failures throw PlayerError.

#include "library/MediaInfo.h"
#include "library/MediaProbe.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <optional>

namespace ProbeHelper {

// What one request asks: a file, or bytes standing for a file of that name.
struct Request {
    QString path;
    std::optional<QByteArray> bytes;
    MediaProbe::Limits limits;
};

// What a helper answers: the facts, or the refusal's message.
struct Answer {
    MediaInfo info;
    bool refused = false;
    QString error;
};

// Reads the header in a helper, as MediaProbe::probeInProcess would here. Throws PlayerError
// for a refusal, and when no helper can be started or it fails.
MediaInfo probe(const Request &request);

// Starts helpers ahead of the files, until count are waiting: a helper takes a tenth of a
// second of CPU time to load its libraries, which a file should not wait for. At start one is
// enough (the first file waits for it, and on two cores a second one loading beside it would
// slow it down); an add of many files asks for one per reader. Safe on any thread.
void prestart(int count = 1);

// The helper program: where it is looked for, in order: $SAISEI_PROBE_HELPER, beside the file
// that holds this code (the engine module, once installed), beside the running program.
QString helperPath();

// The helper's own bounds: the address space it may grow by beyond what it maps at start, and
// the largest single block libavutil may hand out in it.
constexpr std::int64_t AddressSpaceHeadroom = 512LL * 1024 * 1024;
constexpr std::size_t MaxBlock = 256 * 1024 * 1024;

// The wire between the program and a helper: one frame per request and per answer, a 32-bit
// length then a QDataStream payload. For the helper's main() and the tests.
QByteArray encode(const Request &request);
bool decode(const QByteArray &payload, Request &request);
QByteArray encode(const Answer &answer);
bool decode(const QByteArray &payload, Answer &answer);
// One frame read from or written to fd, waiting as long as it takes; false at the end of the
// input or on a broken frame.
bool receiveRequest(int fd, QByteArray &payload);
bool sendAnswer(int fd, const QByteArray &payload);

} // namespace ProbeHelper
