#include "engine/view/SeekThumbnails.h"

#include "engine/EngineLog.h"
#include "library/ThumbnailHelper.h"
#include "player/PlayerObjectModel.h"

#include <QMetaObject>

#include <cmath>

namespace {

// What the kept pictures of a file may take: a couple of hundred thumbnails.
constexpr qint64 KeptBytes = 32 * 1024 * 1024;
// A hostile file gets this long per thumbnail, then the helper is replaced.
constexpr int DeadlineMs = 3000;
// Moments closer than this share a picture: a pixel of the bar is about as much in a film.
constexpr double SameMoment = 0.5;

} // namespace

SeekThumbnails::SeekThumbnails(QObject *parent) : QObject(parent), m_worker([this] { work(); }) {}

SeekThumbnails::~SeekThumbnails()
{
    {
        std::lock_guard lock(m_mutex);
        m_stop = true;
        m_pending.reset();
    }
    m_wake.notify_all();
    m_worker.join();
}

void SeekThumbnails::setFile(const QString &absolutePath)
{
    if (absolutePath == m_file)
        return;
    m_file = absolutePath;
    ++m_generation;
    m_kept.clear();
    m_keptBytes = 0;
    m_askedLast = -1;
    {
        std::lock_guard lock(m_mutex);
        m_pending.reset();
        // A video: the helper starts now and makes the picture of the start, so that the
        // first hover finds it ready.
        if (!m_file.isEmpty())
            m_pending = Job{m_generation, m_file, 0};
    }
    m_wake.notify_one();
    if (!m_file.isEmpty())
        Q_EMIT filmSet();
}

std::optional<QImage> SeekThumbnails::kept(double seconds)
{
    for (auto it = m_kept.begin(); it != m_kept.end(); ++it) {
        // The keyframe shown for a later moment is also the one before this moment, when
        // this one lies between the two.
        const bool between = it->at - 0.01 <= seconds && seconds <= it->asked + 0.01;
        if (between || std::abs(it->asked - seconds) < SameMoment) {
            m_kept.splice(m_kept.begin(), m_kept, it);
            return m_kept.front().image;
        }
    }
    return std::nullopt;
}

std::optional<QImage> SeekThumbnails::picture(double seconds)
{
    if (m_file.isEmpty() || !std::isfinite(seconds))
        return std::nullopt;
    if (auto image = kept(seconds))
        return image;
    if (std::abs(seconds - m_askedLast) < SameMoment)
        return std::nullopt; // on its way
    m_askedLast = seconds;
    {
        std::lock_guard lock(m_mutex);
        // Only the latest moment counts: one asked before it and not begun is dropped.
        m_pending = Job{m_generation, m_file, seconds};
    }
    m_wake.notify_one();
    return std::nullopt;
}

void SeekThumbnails::work()
{
    ThumbnailHelper::Maker maker;
    for (;;) {
        Job job;
        {
            std::unique_lock lock(m_mutex);
            m_wake.wait(lock, [this] { return m_stop || m_pending; });
            if (m_stop)
                return;
            job = *std::exchange(m_pending, std::nullopt);
        }
        ThumbnailDecoder::Thumbnail made;
        try {
            // The warm-up makes the first picture: the helper's libraries, the decoder and the
            // file's index are then ready when the pointer first comes over the bar.
            made = maker.make(job.file, job.seconds, Size, DeadlineMs);
        } catch (const PlayerError &error) {
            qCDebug(lcEngine) << "no thumbnail at" << job.seconds << ":" << error.what();
            continue;
        }
        // Queued to this object: a call still queued when it is gone is dropped with it.
        QMetaObject::invokeMethod(
            this, [this, job, made] { delivered(job.generation, job.seconds, made.at, made.image); },
            Qt::QueuedConnection);
    }
}

void SeekThumbnails::delivered(quint64 generation, double seconds, double at, const QImage &image)
{
    if (generation != m_generation || image.isNull())
        return;
    m_kept.push_front({seconds, std::min(at, seconds), image});
    m_keptBytes += image.sizeInBytes();
    while (m_keptBytes > KeptBytes && m_kept.size() > 1) {
        m_keptBytes -= m_kept.back().image.sizeInBytes();
        m_kept.pop_back();
    }
    Q_EMIT ready(seconds, image);
}
