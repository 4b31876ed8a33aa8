#include "engine/session/PlaybackSession.h"

#include "engine/EngineLog.h"
#include "engine/mpv/PlaybackEngine.h"
#include "engine/tracks/SubtitleEncoding.h"
#include "player/LocalPath.h"
#include "player/StreamAddress.h"

#include <mpv/client.h>

#include <cmath>

using namespace EngineProperty;

namespace {

// A local file as an absolute path, which cannot be read as a protocol; a stream the user
// opened, as its http or https address.
QString enginePath(const PlayerMediaItem &item)
{
    const QString path = item.path();
    if (StreamAddress::isStream(path))
        return path;
    return path.startsWith(u'/') ? path : LocalPath::absolute(path, LocalPath::currentDir());
}

PlayerError noSuchStep(const PlayQueue &queue, bool forward)
{
    if (queue.isEmpty())
        return PlayerError(QStringLiteral("プレイリストが空です。"));
    return PlayerError(forward ? QStringLiteral("プレイリストの最後です。次のメディアはありません。")
                               : QStringLiteral("プレイリストの先頭です。前のメディアはありません。"));
}

PlayerError noSuchMode(const QString &name)
{
    return PlayerError(QStringLiteral("再生モード「%1」はありません (loop、loopTrack または shuffle)。").arg(name));
}

} // namespace

PlaybackSession::PlaybackSession(PlaybackEngine &engine, Memory &memory, QObject *parent)
    : QObject(parent), m_engine(engine), m_memory(memory)
{
}

// ---- Transport

void PlaybackSession::play()
{
    if (m_queue.isEmpty())
        throw PlayerError(QStringLiteral("プレイリストが空です。再生するメディアを追加してください。"));
    if (m_queue.currentIndex() < 0)
        makeCurrent(m_queue.shuffle() ? m_queue.nextIndex(false) : 0);
    if (m_load.loaded) {
        // Open or still opening: only the pause flag changes.
        m_wantPlay = true;
        m_engine.setProperty(EngineProperty::pause, false);
        if (m_load.fileOpen && m_playState != PlayState::Playing && m_playState != PlayState::Buffering)
            settlePlayState();
        Q_EMIT availabilityChanged();
        return;
    }
    m_queue.restartPlays();
    open(m_queue.currentIndex(), true);
}

void PlaybackSession::pause()
{
    if (!m_load.loaded)
        throw PlayerError(QStringLiteral("再生中のメディアがないため、一時停止できません。"));
    m_wantPlay = false;
    m_engine.setProperty(EngineProperty::pause, true);
    if (m_load.fileOpen)
        settlePlayState();
    Q_EMIT availabilityChanged();
}

void PlaybackSession::stop()
{
    // Stopping what is already stopped is no error: the window stops before it plays.
    if (m_load.loaded) {
        keepResumePosition();
        m_engine.command({QString::fromLatin1(EngineCommand::stop)});
        endLoadSession();
        forgetEngineQueue();
    }
    m_wantPlay = false;
    if (m_queue.currentIndex() >= 0 || m_playState != PlayState::Undefined) {
        setPlayState(PlayState::Stopped);
        setStatus(QStringLiteral("停止"));
    }
    Q_EMIT availabilityChanged();
    Q_EMIT positionChanged();
}

void PlaybackSession::next()
{
    const int index = m_queue.nextIndex(true);
    if (index < 0)
        throw noSuchStep(m_queue, true);
    switchTo(index, m_wantPlay || m_autoStart);
}

void PlaybackSession::previous()
{
    const int index = m_queue.previousIndex();
    if (index < 0)
        throw noSuchStep(m_queue, false);
    switchTo(index, m_wantPlay || m_autoStart, PlayQueue::Step::Back);
}

double PlaybackSession::duration() const
{
    return m_engine.isAvailable(Duration) ? m_engine.number(Duration) : 0;
}

double PlaybackSession::position() const
{
    if (!m_load.fileOpen)
        return 0;
    if (m_seek.active)
        return m_seek.target;
    if (!m_engine.isAvailable(TimePos))
        return 0;
    return qMax(0.0, m_engine.number(TimePos));
}

QString PlaybackSession::positionString() const
{
    if (!m_load.fileOpen || !m_engine.isAvailable(TimePos))
        return {};
    return formatClock(position());
}

void PlaybackSession::seek(double seconds)
{
    if (!m_load.fileOpen)
        throw PlayerError(QStringLiteral("開いているメディアがないため、再生位置を変えられません。"));
    if (!m_engine.flag(Seekable))
        throw PlayerError(QStringLiteral("このメディアでは再生位置を変えられません。"));
    const double length = duration();
    if (!std::isfinite(seconds) || seconds < 0 || (length > 0 && seconds > length))
        throw PlayerError(QStringLiteral("再生位置 %1 秒はメディアの範囲 (0 から %2 秒) の外です。")
                              .arg(seconds)
                              .arg(length, 0, 'f', 2));
    const quint64 request = m_engine.command({QString::fromLatin1(EngineCommand::seek),
                                              QString::number(seconds, 'f', 3), QStringLiteral("absolute+exact")});
    m_seek = PendingSeek{true, seconds, request, false, false};
    Q_EMIT positionChanged();
}

void PlaybackSession::setCurrentItem(const PlayerMediaPtr &item)
{
    if (!item)
        throw PlayerError(QStringLiteral("メディアが指定されていません。"));
    // The current item stays where it is when it is asked for again.
    const int index = m_queue.entryFor(item);
    if (index < 0)
        throw PlayerError(QStringLiteral("「%1」は現在のプレイリストにありません。").arg(item->name()));
    switchTo(index, m_wantPlay || m_autoStart);
}

void PlaybackSession::cue(const PlayerMediaPtr &item, double seconds)
{
    if (!item)
        throw PlayerError(QStringLiteral("メディアが指定されていません。"));
    const int index = m_queue.entryFor(item);
    if (index < 0)
        throw PlayerError(QStringLiteral("「%1」は現在のプレイリストにありません。").arg(item->name()));
    makeCurrent(index);
    m_queue.restartPlays();
    open(index, false, seconds);
}

double PlaybackSession::place() const
{
    if (m_load.fileOpen)
        return position();
    return m_load.loaded ? qMax(0.0, m_load.resumedFrom) : 0;
}

bool PlaybackSession::isAvailable(const QString &name) const
{
    const bool playing = m_load.loaded && m_wantPlay;
    const bool seekable = m_load.fileOpen && m_engine.flag(Seekable);
    if (name == QLatin1String("Play"))
        return !m_queue.isEmpty() && !playing;
    if (name == QLatin1String("Pause"))
        return playing;
    if (name == QLatin1String("Stop"))
        return m_load.loaded;
    if (name == QLatin1String("FastForward") || name == QLatin1String("CurrentPosition"))
        return seekable;
    if (name == QLatin1String("FastReverse"))
        return false; // the engine does not play backwards here
    if (name == QLatin1String("Next"))
        return m_queue.nextIndex(true) >= 0;
    if (name == QLatin1String("Previous"))
        return m_queue.previousIndex() >= 0;
    return false;
}

// ---- The playlist and how it goes on

void PlaybackSession::append(const PlayerMediaPtr &media)
{
    auto item = std::dynamic_pointer_cast<PlayerMediaItem>(media);
    if (!item)
        throw PlayerError(QStringLiteral("このプレイヤーのメディアライブラリにないメディアは追加できません。"));
    m_queue.append(std::move(item));
    planNext();
    Q_EMIT availabilityChanged();
}

void PlaybackSession::remove(const PlayerMediaPtr &media)
{
    const int index = m_queue.indexOf(media);
    if (index < 0)
        throw PlayerError(QStringLiteral("そのメディアは現在のプレイリストにありません。"));
    const bool wasCurrent = index == m_queue.currentIndex();
    m_queue.removeAt(index);
    if (wasCurrent) {
        // The item in use leaves: stop it, and the one that took its place (or, at the
        // end, the one before it) becomes current without starting.
        stop();
        if (!m_queue.isEmpty())
            makeCurrent(qMin(index, m_queue.count() - 1));
    }
    planNext();
    notifyCurrentIndex();
    Q_EMIT availabilityChanged();
}

void PlaybackSession::setAutoStart(bool on)
{
    m_autoStart = on;
    planNext();
}

void PlaybackSession::setPlayCount(int count)
{
    m_queue.setPlayCount(count);
    planNext();
}

bool PlaybackSession::mode(const QString &name) const
{
    if (name == QLatin1String("loop"))
        return m_queue.loop();
    if (name == QLatin1String("shuffle"))
        return m_queue.shuffle();
    if (name == QLatin1String("loopTrack"))
        return m_loopTrack;
    throw noSuchMode(name);
}

void PlaybackSession::setMode(const QString &name, bool on)
{
    if (name == QLatin1String("loop"))
        m_queue.setLoop(on);
    else if (name == QLatin1String("shuffle"))
        m_queue.setShuffle(on);
    else if (name == QLatin1String("loopTrack"))
        setLoopTrack(on);
    else
        throw noSuchMode(name);
    planNext();
    Q_EMIT availabilityChanged();
}

bool PlaybackSession::stepFrame(bool forward)
{
    if (!m_load.fileOpen)
        return false;
    // The engine pauses after the step; the session asks for the pause first, so that what
    // it wants and what the engine does agree.
    m_wantPlay = false;
    m_engine.setProperty(EngineProperty::pause, true);
    m_engine.command({QString::fromLatin1(forward ? EngineCommand::frameStep : EngineCommand::frameBackStep)});
    settlePlayState();
    Q_EMIT availabilityChanged();
    return true;
}

void PlaybackSession::setLoopTrack(bool on)
{
    if (on == m_loopTrack)
        return;
    // The engine's own loop of the file: it seeks back to the start at the end, with no end
    // of file in between, whichever file is open now or later.
    m_engine.setProperty(EngineProperty::loopFile, on ? QStringLiteral("inf") : QStringLiteral("no"));
    m_loopTrack = on;
}

// ---- Chapters and resume

const QList<Chapter> &PlaybackSession::chapters() const
{
    static const QList<Chapter> none;
    return m_load.fileOpen ? m_engine.chapters() : none;
}

std::optional<double> PlaybackSession::nextChapter()
{
    if (!m_load.fileOpen)
        return std::nullopt;
    const auto start = nextChapterStart(chapters(), position());
    if (start)
        seek(*start);
    return start;
}

std::optional<double> PlaybackSession::previousChapter()
{
    if (!m_load.fileOpen)
        return std::nullopt;
    const auto start = previousChapterStart(chapters(), position());
    if (start)
        seek(*start);
    return start;
}

void PlaybackSession::restartFromBeginning()
{
    if (m_load.fileOpen)
        seek(0);
}

bool PlaybackSession::resumableFrom(double seconds, double length)
{
    return std::isfinite(seconds) && seconds >= 0 && !(length > 0 && seconds >= length * resumeBeforeFraction);
}

void PlaybackSession::keepResumePosition()
{
    if (!m_resumeEnabled || !m_load.fileOpen || m_load.path.isEmpty() || !m_engine.isRunning())
        return;
    const double at = position();
    const double length = duration();
    std::optional<double> keep;
    if (at >= resumeFromSeconds && resumableFrom(at, length))
        keep = at;
    m_memory.setResumePosition(m_load.path, keep);
}

void PlaybackSession::engineGone()
{
    endLoadSession();
    forgetEngineQueue();
}

// ---- Moving through the playlist

void PlaybackSession::makeCurrent(int index, PlayQueue::Step step)
{
    if (m_queue.makeCurrent(index, step))
        notifyMediaChange();
    notifyCurrentIndex();
}

void PlaybackSession::switchTo(int index, bool start, PlayQueue::Step step)
{
    makeCurrent(index, step);
    m_queue.restartPlays();
    open(index, start);
}

void PlaybackSession::open(int index, bool start, std::optional<double> startAt)
{
    const QString path = enginePath(*m_queue.at(index));
    // The file being replaced stops here.
    keepResumePosition();
    double resumeFrom = -1;
    if (startAt) {
        const double length = m_queue.at(index)->info().duration;
        if (std::isfinite(*startAt) && *startAt > 0 && (length <= 0 || *startAt < length))
            resumeFrom = *startAt;
    } else if (m_resumeEnabled) {
        const std::optional<double> kept = m_memory.resumePosition(path);
        if (kept && resumableFrom(*kept, m_queue.at(index)->info().duration))
            resumeFrom = *kept;
        // A place no stop would have kept (at the very end, past it, no number) would end
        // the file at once: it starts from the beginning, and the place is forgotten.
        if (kept && resumeFrom < 0) {
            qCInfo(lcEngine) << "kept place" << *kept << "not used: it is no place in the file";
            m_memory.setResumePosition(path, std::nullopt);
        }
    }
    m_wantPlay = start;
    m_engine.setProperty(EngineProperty::pause, !start);
    QStringList load{QString::fromLatin1(EngineCommand::loadFile), path, QString::fromLatin1(EngineCommand::replace)};
    QStringList options = loadOptions(path);
    // Started there rather than sought to once open, so that no frame of the beginning shows.
    if (resumeFrom >= 0)
        options.append(QStringLiteral("start=%1").arg(resumeFrom, 0, 'f', 3));
    if (!options.isEmpty())
        load.append(options.join(u','));
    // Replacing empties the engine's playlist: nothing given ahead is left in it.
    const quint64 request = m_engine.command(load);
    forgetEngineQueue();
    beginLoad(request, -1, resumeFrom);
}

void PlaybackSession::beginLoad(quint64 request, qint64 entryId, double resumedFrom)
{
    endLoadSession();
    m_load.loaded = true;
    m_load.request = request;
    m_load.entryId = entryId;
    m_load.resumedFrom = resumedFrom;
    const PlayerMediaItemPtr item = m_queue.current();
    m_load.path = item ? enginePath(*item) : QString();
    // A stream's title was what it played then: it goes by its own name until it says another.
    const bool renamed = item && StreamAddress::isStream(item->path()) && item->setStreamTitle({});
    Q_EMIT loadBegan(item);
    setPlayState(PlayState::Transitioning);
    setOpenState(OpenState::MediaChanging);
    setStatus(QStringLiteral("開いています: %1").arg(item ? item->name() : QString()));
    if (renamed)
        notifyMediaChange();
    Q_EMIT availabilityChanged();
    Q_EMIT positionChanged();
}

void PlaybackSession::endLoadSession()
{
    m_load = LoadSession();
    m_seek = PendingSeek();
    Q_EMIT loadEnded();
}

QStringList PlaybackSession::loadOptions(const QString &path)
{
    // Options of one file, which the engine forgets at its end.
    QStringList options;
    // A stream opened on purpose may name its parts (HLS lists its segments); a local file
    // never opens what it names.
    if (StreamAddress::isStream(path))
        return {QStringLiteral("access-references=yes")};
    if (const QString codepage = SubtitleEncoding::codepageFor(path); !codepage.isEmpty())
        options.append(QStringLiteral("sub-codepage=%1").arg(codepage));
    return options;
}

// ---- Gapless playback

int PlaybackSession::followingIndex() const
{
    if (m_queue.currentIndex() < 0)
        return -1;
    // A play count plays the item again whatever the auto start; the next item starts by
    // itself only with auto start on (else it opens and waits, which the engine cannot do
    // from its playlist).
    if (m_queue.playsLeft() > 1)
        return m_queue.currentIndex();
    return m_autoStart ? m_queue.nextIndex(true) : -1;
}

void PlaybackSession::planNext()
{
    if (!m_engine.isRunning()) {
        forgetEngineQueue();
        return;
    }
    // Only once ours has opened: a file that fails to open must not let the engine go on. A
    // stream is neither given ahead nor followed by what was: a radio that breaks off must not
    // roll on to the next item, and one opened early would play what it sent minutes ago.
    int index = m_load.fileOpen && !StreamAddress::isStream(m_load.path) ? followingIndex() : -1;
    if (index >= 0 && StreamAddress::isStream(m_queue.at(index)->path()))
        index = -1;
    const qint64 wanted = index >= 0 ? m_queue.entryAt(index) : -1;
    if (wanted == m_prefetch.queueEntry)
        return;
    // The engine's playlist keeps only the file playing: an entry given earlier goes, and
    // the one it played before this one.
    const quint64 clear = m_engine.command({QString::fromLatin1(EngineCommand::playlistClear)});
    if (m_prefetch.queueEntry >= 0)
        m_withdrawals.insert(clear);
    m_prefetch = Prefetch();
    if (index < 0)
        return;
    m_prefetch.queueEntry = wanted;
    const QString path = enginePath(*m_queue.at(index));
    QStringList load{QString::fromLatin1(EngineCommand::loadFile), path, QString::fromLatin1(EngineCommand::append)};
    if (const QStringList options = loadOptions(path); !options.isEmpty())
        load.append(options.join(u','));
    m_prefetch.request = m_engine.command(load);
}

bool PlaybackSession::takePrefetched(int index)
{
    // The entry must be known and be the one wanted, and no entry taken back may still be
    // where the engine goes next.
    if (m_prefetch.entryId < 0 || !m_withdrawals.isEmpty() || m_prefetch.queueEntry != m_queue.entryAt(index)) {
        if (m_prefetch.queueEntry >= 0)
            qCDebug(lcEngine) << "the entry given ahead is not taken: opened anew";
        return false;
    }
    const Prefetch taken = m_prefetch;
    m_prefetch = Prefetch();
    m_wantPlay = true;
    m_engine.setProperty(EngineProperty::pause, false);
    beginLoad(taken.request, taken.entryId);
    return true;
}

void PlaybackSession::dropEngineQueue()
{
    if (m_prefetch.queueEntry < 0 && m_withdrawals.isEmpty())
        return;
    m_engine.command({QString::fromLatin1(EngineCommand::stop)});
    forgetEngineQueue();
}

void PlaybackSession::forgetEngineQueue()
{
    m_prefetch = Prefetch();
    m_withdrawals.clear();
}

// ---- The state machine

void PlaybackSession::settlePlayState()
{
    const PlayerMediaItemPtr current = m_queue.current();
    const QString name = current ? current->name() : QString();
    if (m_engine.flag(PausedForCache) && m_wantPlay) {
        setPlayState(PlayState::Buffering);
        setStatus(QStringLiteral("バッファー中"));
    } else if (m_wantPlay) {
        setPlayState(PlayState::Playing);
        setStatus(QStringLiteral("再生中: %1").arg(name));
    } else if (m_playState == PlayState::Transitioning || m_playState == PlayState::Ready) {
        // Opened without being started.
        setPlayState(PlayState::Ready);
        setStatus(QStringLiteral("準備完了: %1").arg(name));
    } else {
        setPlayState(PlayState::Paused);
        setStatus(QStringLiteral("一時停止"));
    }
}

void PlaybackSession::setOpenState(OpenState state)
{
    if (state == m_openState)
        return;
    m_openState = state;
    Q_EMIT openStateChanged(state);
}

void PlaybackSession::setPlayState(PlayState state)
{
    if (state == m_playState)
        return;
    m_playState = state;
    Q_EMIT playStateChanged(state);
}

void PlaybackSession::setStatus(const QString &text)
{
    if (text == m_status)
        return;
    m_status = text;
    Q_EMIT statusChanged();
}

void PlaybackSession::notifyMediaChange()
{
    if (const PlayerMediaItemPtr current = m_queue.current())
        Q_EMIT mediaChanged(current);
}

void PlaybackSession::notifyCurrentIndex()
{
    if (m_queue.currentIndex() == m_toldIndex)
        return;
    m_toldIndex = m_queue.currentIndex();
    Q_EMIT currentIndexChanged();
}
