#pragma once

// Thumbnails made in a helper process (the program saisei-thumbnail, beside the header
// reader): a decoder that crashes, loops or asks for too much memory on a hostile file takes
// the helper down, never the window, and costs that one thumbnail.
//
// A Maker keeps one helper for the requests of its thread, starts another when it dies, and
// kills one that does not answer within the deadline (plus a grace for its start).
//
// Thread affinity: a Maker belongs to the thread that uses it. Failures throw PlayerError.

#include "library/HelperProcess.h"
#include "library/ThumbnailDecoder.h"

#include <QByteArray>
#include <QString>

namespace ThumbnailHelper {

struct Request {
    QString path;
    double seconds = 0;
    qint32 width = 0;
    qint32 deadlineMs = 0;
};

struct Answer {
    bool refused = false;
    QString error;
    ThumbnailDecoder::Thumbnail thumbnail;
};

class Maker
{
public:
    Maker() = default;
    ~Maker();
    Maker(const Maker &) = delete;
    Maker &operator=(const Maker &) = delete;

    // Starts the helper ahead of the first request (it loads its libraries meanwhile).
    void prestart();
    ThumbnailDecoder::Thumbnail make(const QString &absolutePath, double seconds, int width, int deadlineMs);
    // The helper's process id, -1 when none runs (for the benchmark's memory reading).
    qint64 helperPid() const { return m_helper.pid; }

private:
    HelperProcess::Process m_helper;
};

// The helper program: $SAISEI_THUMBNAIL_HELPER, else beside the file that holds this code (the
// engine module, once installed), else beside the running program.
QString helperPath();

// The helper's address space beyond what it maps at start: a 4K keyframe decoded once fits.
constexpr std::int64_t AddressSpaceHeadroom = 512LL * 1024 * 1024;

// The wire, for the helper's main() and the tests.
QByteArray encode(const Request &request);
bool decode(const QByteArray &payload, Request &request);
QByteArray encode(const Answer &answer);
bool decode(const QByteArray &payload, Answer &answer);

} // namespace ThumbnailHelper
