/*
 * Carries thumbnail requests to a helper process over a socket and brings the pictures back.
 * Maker::make() sends an encoded Request as one frame and reads one frame back as an Answer; the
 * helper's main() does the mirror image with the other two functions. The helper in m_helper is
 * kept from one request to the next, and an exchange that brings no usable answer ends it.
 */
#include "library/ThumbnailHelper.h"

#include "library/LibraryLog.h"
#include "player/LocalPath.h"
#include "player/PlayerObjectModel.h"

#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QIODevice>


namespace ThumbnailHelper {

namespace {

// Written first in both messages; a reader that finds another number rejects the payload. Raise it
// whenever the fields or their order change.
constexpr quint32 WireVersion = 1;
// A helper just started has its libraries to load; an interrupted read may return late.
constexpr auto Grace = std::chrono::milliseconds(1500);
// The largest picture an answer may carry (a thumbnail is a few hundred kilobytes).
constexpr int MaxSide = 4096;

} // namespace

QByteArray encode(const Request &request)
{
    QByteArray payload;
    QDataStream out(&payload, QIODevice::WriteOnly);
    out << WireVersion << request.path << request.seconds << request.width << request.deadlineMs;
    return payload;
}

bool decode(const QByteArray &payload, Request &request)
{
    QDataStream in(payload);
    quint32 version = 0;
    in >> version >> request.path >> request.seconds >> request.width >> request.deadlineMs;
    return in.status() == QDataStream::Ok && version == WireVersion;
}

QByteArray encode(const Answer &answer)
{
    QByteArray payload;
    QDataStream out(&payload, QIODevice::WriteOnly);
    const QImage &image = answer.thumbnail.image;
    out << WireVersion << answer.refused << answer.error << answer.thumbnail.at << qint32(image.width())
        << qint32(image.height());
    // Rows go out as raw pixels, width * 4 bytes each, so the image must have 32 bits per pixel:
    // 320 x 180 gives 230400 bytes.
    if (!image.isNull())
        for (int y = 0; y < image.height(); ++y)
            out.writeRawData(reinterpret_cast<const char *>(image.constScanLine(y)), image.width() * 4);
    return payload;
}

bool decode(const QByteArray &payload, Answer &answer)
{
    QDataStream in(payload);
    quint32 version = 0;
    qint32 width = 0, height = 0;
    in >> version >> answer.refused >> answer.error >> answer.thumbnail.at >> width >> height;
    // The size comes from the other process, so it is checked before anything is allocated from
    // it.
    if (in.status() != QDataStream::Ok || version != WireVersion || width < 0 || height < 0 || width > MaxSide
        || height > MaxSide)
        return false;
    // Only a refusal may come without a picture; a success without one counts as a failed helper.
    if (width == 0 || height == 0)
        return answer.refused;
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y)
        if (in.readRawData(reinterpret_cast<char *>(image.scanLine(y)), width * 4) != width * 4)
            return false;
    answer.thumbnail.image = std::move(image);
    return true;
}

QString helperPath()
{
    return HelperProcess::locate(QStringLiteral("saisei-thumbnail"), "SAISEI_THUMBNAIL_HELPER");
}

Maker::~Maker()
{
    HelperProcess::finish(m_helper);
}

void Maker::prestart()
{
    // A positive pid tells only that a helper was started; make() learns of its death when the
    // exchange fails.
    if (m_helper.pid > 0)
        return;
    const QString program = helperPath();
    if (program.isEmpty())
        throw PlayerError(QStringLiteral("サムネイルを作るプログラム（saisei-thumbnail）が見つかりません。"));
    QString why;
    const auto helper = HelperProcess::start(program, &why);
    if (!helper) {
        qCWarning(lcLibrary).noquote() << "thumbnail helper does not start:" << why;
        throw PlayerError(QStringLiteral("サムネイルを作るプログラムを起動できません。"));
    }
    m_helper = *helper;
}

ThumbnailDecoder::Thumbnail Maker::make(const QString &path, double seconds, int width, int deadlineMs)
{
    using HelperProcess::Io;
    // A helper kept from an earlier request may have died since: a fresh one is tried then.
    for (int attempt = 0; attempt < 2; ++attempt) {
        // Read before prestart(), which sets the pid.
        const bool fresh = m_helper.pid <= 0;
        prestart();
        // One deadline covers sending and receiving, counted anew for each attempt: 2000 ms asked
        // for allows 3500.
        const auto deadline = HelperProcess::Clock::now() + std::chrono::milliseconds(deadlineMs) + Grace;
        Io io = HelperProcess::sendFrame(m_helper.fd, encode({path, seconds, width, deadlineMs}), deadline);
        QByteArray payload;
        if (io == Io::Done)
            io = HelperProcess::receiveFrame(m_helper.fd, payload, deadline);
        Answer answer;
        if (io == Io::Done && decode(payload, answer)) {
            // A refusal is a proper answer: the helper stays, and nothing is tried again.
            if (answer.refused)
                throw PlayerError(answer.error);
            return answer.thumbnail;
        }
        // Ended after a timeout too, or its late answer would be read as the reply to the next
        // request.
        HelperProcess::finish(m_helper);
        if (io == Io::TimedOut || fresh) {
            qCInfo(lcLibrary).noquote() << "no thumbnail of" << LocalPath::shown(path) << "at" << seconds
                                        << (io == Io::TimedOut ? "(too slow)" : "(the helper failed)");
            throw PlayerError(QStringLiteral("サムネイルを作れません: %1").arg(LocalPath::shown(path)));
        }
    }
    throw PlayerError(QStringLiteral("サムネイルを作れません: %1").arg(LocalPath::shown(path)));
}

} // namespace ThumbnailHelper
