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
// next file while they answer in time. A helper that gives no answer within the deadline
// (plus the time an interrupted libavformat call may take to return) is killed; whose fault
// that was decides what follows:
// - the file's, when the helper crashed (a fault signal: SEGV, BUS, ILL, FPE, ABRT, ...) or
//   went on running on the CPU past the deadline: the file is refused, no other helper tries it;
// - an outside cause, when the helper was stopped, killed (SIGKILL, SIGTERM: not by us), ended
//   without answering, answered what does not decode, or sat idle past the deadline: the
//   helper is let go with the other idle ones, and the file is read by another. A helper that
//   had not answered yet (just started) is then checked with a few samples of sound made here:
//   when it cannot read those either, the helper program cannot run (Unavailable); otherwise
//   the file is read once more, and that answer is taken.
// A helper that cannot run is remembered: every file is refused at once with Unavailable until
// recheck() or half a minute later, so that an add of many files does not wait a deadline for
// each of them.
//
// Thread affinity: any thread; each call uses a helper of its own. Failures throw PlayerError.

#include "library/MediaInfo.h"
#include "library/MediaProbe.h"
#include "player/PlayerObjectModel.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <optional>

namespace ProbeHelper {

// The helper program cannot run (missing, not executable, ending or stalling before it reads
// anything): no file's fault. Its message says so in a sentence for the user.
class Unavailable : public PlayerError
{
public:
    Unavailable();
};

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
// for a refusal (the file's own, or a helper that failed on it), Unavailable when the helper
// program cannot run.
MediaInfo probe(const Request &request);

// Forgets that the helper program could not run, so that the next file tries it again at
// once: a new add asks this, and finds an installation mended meanwhile. Safe on any thread.
void recheck();

// Ends the helpers kept waiting for a file; the next file starts a new one. Safe on any thread.
void discardIdle();

// Starts helpers ahead of the files, until count are waiting: a helper takes a tenth of a
// second of CPU time to load its libraries, which a file should not wait for. At start one is
// enough (the first file waits for it, and on two cores a second one loading beside it would
// slow it down); an add of many files asks for one per reader. Safe on any thread.
void prestart(int count = 1);

// The helper program: where it is looked for, in order: $SAISEI_PROBE_HELPER (read each time a
// helper starts), beside the file that holds this code (the engine module, once installed),
// beside the running program.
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
