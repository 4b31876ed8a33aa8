// How the load session follows the engine's reports, one function per kind: the entry ids
// of its loads, the steps of an opening, the end of a file and what follows it, the
// properties it follows. Reports of a load already replaced are dropped.
#include "engine/session/PlaybackSession.h"

#include "engine/EngineLog.h"
#include "engine/mpv/EngineErrors.h"
#include "engine/mpv/PlaybackEngine.h"
#include "engine/session/StreamTitle.h"
#include "library/MediaProbe.h"
#include "player/LocalPath.h"
#include "player/StreamAddress.h"

#include <mpv/client.h>

#include <cmath>

using namespace EngineProperty;

void PlaybackSession::onEntryAdded(quint64 request, qint64 entryId)
{
    if (m_load.loaded && request == m_load.request)
        m_load.entryId = entryId;
    else if (m_prefetch.queueEntry >= 0 && request == m_prefetch.request)
        m_prefetch.entryId = entryId;
}

void PlaybackSession::onCommandDone(quint64 request)
{
    // The entry taken back is gone from the engine's playlist before it got there.
    m_withdrawals.remove(request);
    if (m_seek.active && request == m_seek.request)
        m_seek.carriedOut = true;
}

void PlaybackSession::onStartFile(qint64 entryId)
{
    // Only the start of the latest load is ours; earlier ones were already replaced.
    if (!m_load.loaded || entryId != m_load.entryId) {
        qCDebug(lcEngine) << "start of entry" << entryId << "dropped: not the file loaded now";
        return;
    }
    setOpenState(OpenState::MediaLocating);
}

void PlaybackSession::onLoadStep(const QByteArray &hook)
{
    if (!m_load.loaded || m_load.entryId < 0 || m_load.fileOpen)
        return;
    if (hook == "on_load")
        setOpenState(OpenState::MediaConnecting);
    else if (hook == "on_preloaded")
        setOpenState(OpenState::MediaLoading);
}

void PlaybackSession::onFileLoaded()
{
    if (!m_load.loaded || m_load.entryId < 0)
        return;
    setOpenState(OpenState::MediaOpening);
}

void PlaybackSession::onPlaybackRestart()
{
    if (!m_load.loaded || m_load.entryId < 0)
        return;
    if (!m_load.fileOpen) {
        onFirstRestart();
    } else {
        // The engine restarts playback after every seek of an open file. The restart after
        // the latest seek was taken is that seek's; the reported position may still lag.
        if (m_seek.active && m_seek.carriedOut) {
            const bool there = m_engine.isAvailable(TimePos) && std::abs(m_engine.number(TimePos) - m_seek.target) < 0.5;
            if (there)
                m_seek = PendingSeek();
            else
                m_seek.landing = true;
        }
        Q_EMIT seeked();
    }
    Q_EMIT positionChanged();
}

void PlaybackSession::onFirstRestart()
{
    m_load.fileOpen = true;
    setOpenState(OpenState::MediaOpen);
    learnDuration();
    Q_EMIT pictureShown(m_engine.flag(VoConfigured));
    settlePlayState();
    planNext();
    Q_EMIT opened(m_load.resumedFrom);
    Q_EMIT availabilityChanged();
}

void PlaybackSession::learnDuration()
{
    // A file whose header told no length gets the engine's, here and in the library, which
    // keeps it for the next add; the window hears of it as a media change.
    const PlayerMediaItemPtr current = m_queue.current();
    if (!current || !m_engine.isAvailable(Duration))
        return;
    // A live stream has no length: what the engine calls one is how much of it has come in.
    if (StreamAddress::isStream(m_load.path) && !m_load.sizeKnown)
        return;
    const double seconds = m_engine.number(Duration);
    if (!current->setDurationIfUnknown(seconds))
        return;
    m_memory.rememberDuration(current->path(), seconds);
    notifyMediaChange();
}

// Why a file ended in an error, in the user's words: a picture larger than any decoder takes
// is told as such, with its size, rather than as "nothing to play", which is all the engine
// knows of it; so is an address that is no media, where yt-dlp would have read the page.
QString PlaybackSession::failureText(int error) const
{
    if (!m_load.refusal.isEmpty())
        return m_load.refusal;
    if (const PlayerMediaItemPtr item = m_queue.current()) {
        const MediaInfo &info = item->info();
        if (info.hasVideo && MediaProbe::pictureTooLarge(info.width, info.height))
            return QStringLiteral("画像が大きすぎて表示できません（%1 x %2）").arg(info.width).arg(info.height);
        if (StreamAddress::isStream(item->path()) && error == MPV_ERROR_UNKNOWN_FORMAT) {
            if (!m_engine.resolvesPages())
                return QStringLiteral("このアドレスは音声や動画ではありません。ページの中の動画や音声を開くには yt-dlp "
                                      "が必要です（インストールされていません）");
            return QStringLiteral("このアドレスにも、そのページの中にも、再生できるものが見つかりません");
        }
    }
    return engineErrorText(error);
}

void PlaybackSession::onEndFile(qint64 entryId, int reason, int error)
{
    if (!m_load.loaded || entryId != m_load.entryId) {
        qCDebug(lcEngine) << "end of entry" << entryId << "dropped: already replaced or stopped";
        return;
    }
    const QString path = m_load.path;
    // A stream that never told its length is live (a radio): it has no end of its own.
    const bool live = StreamAddress::isStream(path) && !m_load.sizeKnown;
    const QString failure = reason == MPV_END_FILE_REASON_ERROR ? failureText(error) : QString();
    endLoadSession();
    switch (reason) {
    case MPV_END_FILE_REASON_EOF:
        if (live) {
            brokeOff();
            break;
        }
        // Watched to the end: next time it starts from the beginning.
        if (m_resumeEnabled)
            m_memory.setResumePosition(path, std::nullopt);
        onEndOfMedia();
        break;
    case MPV_END_FILE_REASON_ERROR:
        dropEngineQueue();
        fail(failure);
        break;
    default:
        // Stopped or redirected by the engine itself.
        dropEngineQueue();
        m_wantPlay = false;
        setPlayState(PlayState::Stopped);
        setStatus(QStringLiteral("停止"));
        break;
    }
    Q_EMIT availabilityChanged();
    Q_EMIT positionChanged();
}

void PlaybackSession::onEndOfMedia()
{
    setPlayState(PlayState::MediaEnded);
    setStatus(QStringLiteral("再生終了"));
    if (m_queue.currentIndex() < 0) {
        dropEngineQueue();
        return;
    }
    // The engine is already on its way to the entry given ahead when it is the one the
    // queue plays now; otherwise it is told what to play.
    if (m_queue.takeRepeat()) {
        if (!takePrefetched(m_queue.currentIndex()))
            open(m_queue.currentIndex(), true);
        return;
    }
    const int index = m_queue.nextIndex(true);
    if (index < 0) {
        dropEngineQueue();
        m_wantPlay = false;
        setPlayState(PlayState::Stopped);
        return;
    }
    makeCurrent(index);
    m_queue.restartPlays();
    if (!(m_autoStart && takePrefetched(index)))
        open(index, m_autoStart);
}

void PlaybackSession::fail(const QString &reason)
{
    m_wantPlay = false;
    setOpenState(OpenState::Undefined);
    setPlayState(PlayState::Stopped);
    const QString text = QStringLiteral("再生できません: %1").arg(reason);
    qCWarning(lcEngine).noquote() << "cannot play" << LocalPath::toBytes(m_queue.current() ? m_queue.current()->path()
                                                                                         : QString())
                                  << "-" << reason;
    setStatus(text);
    Q_EMIT failed(text);
}

void PlaybackSession::brokeOff()
{
    // The connection was lost, or the station stopped sending. The user is told, and nothing
    // else starts: going on to the next item, as at the end of a file, would pass over the
    // loss without a word (and with a list of stations, change the station).
    dropEngineQueue();
    m_wantPlay = false;
    setOpenState(OpenState::Undefined);
    setPlayState(PlayState::Stopped);
    const PlayerMediaItemPtr current = m_queue.current();
    const QString text = QStringLiteral("配信が途切れました: %1").arg(current ? current->name() : QString());
    qCWarning(lcEngine).noquote() << "stream broke off:" << (current ? current->path() : QString());
    setStatus(text);
    Q_EMIT failed(text);
}

void PlaybackSession::onFileTags()
{
    if (!m_load.loaded || m_load.entryId < 0)
        return;
    const PlayerMediaItemPtr current = m_queue.current();
    if (!current || !StreamAddress::isStream(current->path()))
        return;
    // A title once said stays until another is: the tags go before the file's end is told.
    const QString title = streamTitle(m_engine, m_load.path);
    if (title.isEmpty() || !current->setStreamTitle(title))
        return;
    qCInfo(lcEngine) << "stream title:" << title;
    notifyMediaChange();
    if (m_load.fileOpen)
        settlePlayState();
}

void PlaybackSession::onResolutionRefused(const QString &refusal)
{
    if (m_load.loaded)
        m_load.refusal = refusal;
}

void PlaybackSession::onProperty(EngineProperty::Id property)
{
    switch (property) {
    case FileSize:
        if (m_load.loaded && m_load.entryId >= 0 && m_engine.isAvailable(FileSize) && !m_load.sizeKnown) {
            m_load.sizeKnown = true;
            if (m_load.fileOpen)
                learnDuration();
        }
        break;
    case Duration:
        if (m_load.fileOpen)
            learnDuration();
        Q_EMIT positionChanged();
        break;
    case TimePos:
        if (m_seek.landing)
            m_seek = PendingSeek();
        Q_EMIT positionChanged();
        break;
    case Pause:
    case PausedForCache:
        if (m_load.fileOpen)
            settlePlayState();
        break;
    case VoConfigured:
        if (m_load.fileOpen)
            Q_EMIT pictureShown(m_engine.flag(VoConfigured));
        break;
    case Seekable:
        Q_EMIT availabilityChanged();
        break;
    default:
        break;
    }
}

bool PlaybackSession::onCommandFailed(quint64 request, int error)
{
    if (m_seek.active && request == m_seek.request) {
        m_seek = PendingSeek();
        Q_EMIT positionChanged();
        return true;
    }
    // A refused load never starts: nothing else will report it.
    if (m_load.loaded && request == m_load.request) {
        const QString failure = failureText(error);
        endLoadSession();
        fail(failure);
        Q_EMIT availabilityChanged();
        return true;
    }
    return false;
}
