#include "engine/MpvPlayerControl.h"

#include "engine/ControlKeys.h"
#include "engine/ControlMenu.h"
#include "engine/FullScreenVideo.h"
#include "library/MediaLibrary.h"
#include "library/MediaProbe.h"
#include "library/ProbeHelper.h"
#include "engine/MpvEngine.h"
#include "engine/RememberedSettings.h"
#include "engine/TransportBar.h"
#include "engine/VideoNotice.h"
#include "player/LocalPath.h"

#include <QAction>
#include <QFontInfo>
#include <QKeyEvent>
#include <QMessageBox>
#include <QMouseEvent>
#include <QVBoxLayout>

#include <mpv/client.h>

#include <algorithm>
#include <cmath>
#include <optional>

#ifndef SAISEI_VERSION
#define SAISEI_VERSION "0.0.0"
#endif

namespace {

QString engineErrorText(int error)
{
    switch (error) {
    case MPV_ERROR_LOADING_FAILED:
        return QStringLiteral("ファイルを読み込めませんでした");
    case MPV_ERROR_UNKNOWN_FORMAT:
        return QStringLiteral("対応していない形式です");
    case MPV_ERROR_AO_INIT_FAILED:
        return QStringLiteral("音声を出力できません");
    case MPV_ERROR_VO_INIT_FAILED:
        return QStringLiteral("映像を出力できません");
    case MPV_ERROR_NOTHING_TO_PLAY:
        return QStringLiteral("再生できる音声も映像もありません");
    default:
        return QString::fromUtf8(mpv_error_string(error));
    }
}

// A local file, never a URL: an absolute path cannot be read as a protocol.
QString enginePath(const PlayerMediaItem &item)
{
    const QString path = item.path();
    return path.startsWith(u'/') ? path : LocalPath::absolute(path, LocalPath::currentDir());
}

// What an audio item without a picture shows: its name (the title tag, else the file's
// name), artist and album, those that it has.
QStringList noPictureLines(const PlayerMediaItem &item)
{
    QStringList lines{item.name()};
    for (const char *tag : {"artist", "album"}) {
        for (const auto &attr : item.info().attributes) {
            if (attr.first.compare(QLatin1String(tag), Qt::CaseInsensitive) == 0 && !attr.second.trimmed().isEmpty()) {
                lines.append(attr.second.trimmed());
                break;
            }
        }
    }
    return lines;
}

// Why a file ended in an error, in the user's words: a picture larger than any decoder takes
// is told as such, with its size, rather than as "nothing to play", which is all the engine
// knows of it.
QString failureText(const PlayerMediaItemPtr &item, int error)
{
    if (item) {
        const MediaInfo &info = item->info();
        if (info.hasVideo && MediaProbe::pictureTooLarge(info.width, info.height))
            return QStringLiteral("画像が大きすぎて表示できません（%1 x %2）").arg(info.width).arg(info.height);
    }
    return engineErrorText(error);
}

} // namespace

// ---- Construction

MpvPlayerControl::MpvPlayerControl(QWidget *parent) : TMediaPlayerControl(parent)
{
    setFocusPolicy(Qt::StrongFocus);
    m_view = makeVideoView(chooseVideoPath(), this);
    QWidget *video = m_view->widget();
    video->setObjectName(QStringLiteral("video"));
    video->setMinimumSize(64, 48);

    // The helpers that read headers load while the engine starts, not when files arrive (the
    // program has usually started them already, as it loaded the engine).
    ProbeHelper::prestart();
    startEngine();

    QString ffmpeg = m_engine->readString("ffmpeg-version");
    m_versionInfo = QStringLiteral("saisei メディアプレイヤー %1 (%2, FFmpeg %3)")
                        .arg(QStringLiteral(SAISEI_VERSION), m_engine->readString("mpv-version"), ffmpeg);

    // The volume and mute of the last run; the engine starts with them.
    m_remembered = std::make_unique<RememberedSettings>();
    m_sent.sent(SentSettings::Volume, m_engine->setProperty("volume", double(m_remembered->volume())),
                m_remembered->volume());
    m_sent.sent(SentSettings::Mute, m_engine->setProperty("mute", m_remembered->mute()), m_remembered->mute());
    m_volume = m_remembered->volume();
    m_mute = m_remembered->mute();
    m_resumeEnabled = m_remembered->resume();
    m_resumeAction = new QAction(QStringLiteral("続きから再生"), this);
    m_resumeAction->setObjectName(QStringLiteral("resumeAction"));
    m_resumeAction->setCheckable(true);
    m_resumeAction->setChecked(m_resumeEnabled);
    connect(m_resumeAction, &QAction::toggled, this, &MpvPlayerControl::setResumeEnabled);

    m_bar = new TransportBar(this);
    m_menu = new ControlMenu(this);
    m_bar->setControlMenu(m_menu);
    installControlKeys(this);
    applySubtitleFont();
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(video, 1);
    layout->addWidget(m_bar);
    m_notice = new VideoNotice(video, m_view->overlaysAreWindows());
    m_fullScreen = std::make_unique<FullScreenVideo>(this, video, m_bar, m_view->overlaysAreWindows());
    connect(m_engine.get(), &MpvEngine::chaptersChanged, this, [this] { m_bar->setChapters(chapters()); });
    // Last: should anything above throw, the video goes with m_view while this control is
    // half made, and no event of its destruction may reach eventFilter().
    video->installEventFilter(this);
}

void MpvPlayerControl::startEngine()
{
    const bool native = m_view->kind() == VideoView::Kind::Native;
    const quint64 wid = native ? quint64(m_view->widget()->winId()) : 0;
    m_engine = std::make_unique<MpvEngine>(native ? MpvEngine::Output::NativeWindow : MpvEngine::Output::RenderApi,
                                           wid);
    m_engine->setTrackChooser(&Tracks::startChoice);
    m_view->attach(m_engine->handle());
    if (auto *gl = dynamic_cast<GlVideoView *>(m_view.get()))
        connect(gl, &GlVideoView::renderUnavailable, this, &MpvPlayerControl::setStatus);
    if (auto *gl = dynamic_cast<GlWindowVideoView *>(m_view.get()))
        connect(gl, &GlWindowVideoView::renderUnavailable, this, &MpvPlayerControl::setStatus);
    if (auto *view = dynamic_cast<NativeVideoView *>(m_view.get())) {
        connect(view, &NativeVideoView::windowAboutToBeDestroyed, this, [this] {
            keepResumePosition();
            m_engine->shutdown();
            endLoadSession();
            forgetEngineQueue();
        });
    }

    connect(m_engine.get(), &MpvEngine::startFile, this, &MpvPlayerControl::onStartFile);
    connect(m_engine.get(), &MpvEngine::loadStep, this, &MpvPlayerControl::onLoadStep);
    connect(m_engine.get(), &MpvEngine::fileLoaded, this, &MpvPlayerControl::onFileLoaded);
    connect(m_engine.get(), &MpvEngine::playbackRestart, this, &MpvPlayerControl::onPlaybackRestart);
    connect(m_engine.get(), &MpvEngine::endFile, this, &MpvPlayerControl::onEndFile);
    connect(m_engine.get(), &MpvEngine::propertyChanged, this,
            [this](MpvEngine::Property p) { onProperty(p); });
    connect(m_engine.get(), &MpvEngine::commandFailed, this, &MpvPlayerControl::onCommandFailed);
    connect(m_engine.get(), &MpvEngine::propertySet, this, [this](quint64 request) { m_sent.accepted(request); });
    connect(m_engine.get(), &MpvEngine::entryAdded, this, &MpvPlayerControl::onEntryAdded);
    connect(m_engine.get(), &MpvEngine::commandDone, this, &MpvPlayerControl::onCommandDone);
}

MpvPlayerControl::~MpvPlayerControl()
{
    // The render context must be freed while the engine still exists, and the engine must
    // let go of the video window before that window goes.
    keepResumePosition();
    if (m_view) {
        m_view->widget()->removeEventFilter(this);
        m_view->detach();
    }
    m_engine.reset();
    m_view.reset();
    m_fullScreen.reset();
}

PlayerMediaPtr MpvPlayerControl::currentMedia()
{
    return m_queue.current();
}

QString MpvPlayerControl::versionInfo()
{
    return m_versionInfo;
}

QString MpvPlayerControl::status()
{
    return m_status;
}

MediaLibrary &MpvPlayerControl::library()
{
    if (!m_library) {
        m_library = std::make_unique<MediaLibrary>();
        m_library->setReadyCallback([this] { Q_EMIT AddReady(); });
    }
    return *m_library;
}

void MpvPlayerControl::announceAdds(const QStringList &paths)
{
    library().announce(paths);
}

bool MpvPlayerControl::isAddReady()
{
    return library().nextReady();
}

// ---- Transport

void MpvPlayerControl::play()
{
    if (m_queue.isEmpty())
        throw PlayerError(QStringLiteral("プレイリストが空です。再生するメディアを追加してください。"));
    if (m_queue.currentIndex() < 0)
        makeCurrent(m_queue.shuffle() ? m_queue.nextIndex(false) : 0);
    if (m_load.loaded) {
        // Open or still opening: only the pause flag changes.
        m_wantPlay = true;
        m_engine->setProperty("pause", false);
        if (m_load.fileOpen && m_playState != PlayState::Playing && m_playState != PlayState::Buffering)
            settlePlayState();
        Q_EMIT availabilityChanged();
        return;
    }
    m_queue.restartPlays();
    open(m_queue.currentIndex(), true);
}

void MpvPlayerControl::pause()
{
    if (!m_load.loaded)
        throw PlayerError(QStringLiteral("再生中のメディアがないため、一時停止できません。"));
    m_wantPlay = false;
    m_engine->setProperty("pause", true);
    if (m_load.fileOpen)
        settlePlayState();
    Q_EMIT availabilityChanged();
}

void MpvPlayerControl::stop()
{
    // Stopping what is already stopped is no error: the window stops before it plays.
    if (m_load.loaded) {
        keepResumePosition();
        m_engine->command({QStringLiteral("stop")});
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

void MpvPlayerControl::next()
{
    const int index = m_queue.nextIndex(true);
    if (index < 0)
        throw PlayerError(m_queue.isEmpty() ? QStringLiteral("プレイリストが空です。")
                                            : QStringLiteral("プレイリストの最後です。次のメディアはありません。"));
    switchTo(index, m_wantPlay || m_autoStart);
}

void MpvPlayerControl::previous()
{
    const int index = m_queue.previousIndex();
    if (index < 0)
        throw PlayerError(m_queue.isEmpty() ? QStringLiteral("プレイリストが空です。")
                                            : QStringLiteral("プレイリストの先頭です。前のメディアはありません。"));
    switchTo(index, m_wantPlay || m_autoStart, PlayQueue::Step::Back);
}

double MpvPlayerControl::position() const
{
    if (!m_load.fileOpen)
        return 0;
    if (m_seek.active)
        return m_seek.target;
    if (!m_engine->isAvailable(MpvEngine::TimePos))
        return 0;
    return qMax(0.0, m_engine->number(MpvEngine::TimePos));
}

QString MpvPlayerControl::positionString() const
{
    if (!m_load.fileOpen || !m_engine->isAvailable(MpvEngine::TimePos))
        return {};
    return formatClock(position());
}

void MpvPlayerControl::seek(double seconds)
{
    if (!m_load.fileOpen)
        throw PlayerError(QStringLiteral("開いているメディアがないため、再生位置を変えられません。"));
    if (!m_engine->flag(MpvEngine::Seekable))
        throw PlayerError(QStringLiteral("このメディアでは再生位置を変えられません。"));
    const double duration = m_engine->isAvailable(MpvEngine::Duration) ? m_engine->number(MpvEngine::Duration) : 0;
    if (!std::isfinite(seconds) || seconds < 0 || (duration > 0 && seconds > duration))
        throw PlayerError(QStringLiteral("再生位置 %1 秒はメディアの範囲 (0 から %2 秒) の外です。")
                              .arg(seconds)
                              .arg(duration, 0, 'f', 2));
    const quint64 request =
        m_engine->command({QStringLiteral("seek"), QString::number(seconds, 'f', 3), QStringLiteral("absolute+exact")});
    m_seek = PendingSeek{true, seconds, request, false, false};
    Q_EMIT positionChanged();
}

// ---- Chapters, speed, resume

const QList<Chapter> &MpvPlayerControl::chapters() const
{
    static const QList<Chapter> none;
    return m_load.fileOpen ? m_engine->chapters() : none;
}

void MpvPlayerControl::nextChapter()
{
    if (!m_load.fileOpen)
        return;
    if (const auto start = nextChapterStart(chapters(), position()))
        seek(*start);
}

void MpvPlayerControl::previousChapter()
{
    if (!m_load.fileOpen)
        return;
    if (const auto start = previousChapterStart(chapters(), position()))
        seek(*start);
}

void MpvPlayerControl::slower()
{
    stepRate(-1);
}

void MpvPlayerControl::faster()
{
    stepRate(1);
}

void MpvPlayerControl::stepRate(int tenths)
{
    // Whole tenths, so that steps up and down meet again at 1.0.
    const double rate = std::clamp((std::round(m_rate * 10) + tenths) / 10, 0.25, 4.0);
    if (rate != m_rate)
        setRate(rate);
}

void MpvPlayerControl::normalSpeed()
{
    if (m_rate != 1.0)
        setRate(1.0);
}

void MpvPlayerControl::restartFromBeginning()
{
    if (!m_load.fileOpen)
        return;
    if (m_notice)
        m_notice->dismiss();
    seek(0);
}

void MpvPlayerControl::setResumeEnabled(bool on)
{
    m_resumeEnabled = on;
    m_remembered->setResume(on);
    const QSignalBlocker block(m_resumeAction);
    m_resumeAction->setChecked(on);
}

void MpvPlayerControl::keepResumePosition()
{
    if (!m_resumeEnabled || !m_load.fileOpen || m_load.path.isEmpty() || !m_engine)
        return;
    const double at = position();
    const double duration = m_engine->isAvailable(MpvEngine::Duration) ? m_engine->number(MpvEngine::Duration) : 0;
    std::optional<double> keep;
    if (at >= resumeFromSeconds && !(duration > 0 && at >= duration * resumeBeforeFraction))
        keep = at;
    library().setResumePosition(m_load.path, keep);
}

void MpvPlayerControl::setCurrentItem(const PlayerMediaPtr &item)
{
    if (!item)
        throw PlayerError(QStringLiteral("メディアが指定されていません。"));
    // The current item stays where it is when it is asked for again.
    const int index = m_queue.entryFor(item);
    if (index < 0)
        throw PlayerError(QStringLiteral("「%1」は現在のプレイリストにありません。").arg(item->name()));
    switchTo(index, m_wantPlay || m_autoStart);
}

bool MpvPlayerControl::controlAvailable(const QString &name) const
{
    const bool playing = m_load.loaded && m_wantPlay;
    if (name == QLatin1String("Play"))
        return !m_queue.isEmpty() && !playing;
    if (name == QLatin1String("Pause"))
        return playing;
    if (name == QLatin1String("Stop"))
        return m_load.loaded;
    if (name == QLatin1String("FastForward"))
        return m_load.fileOpen && m_engine->flag(MpvEngine::Seekable);
    if (name == QLatin1String("FastReverse"))
        return false; // the engine does not play backwards here
    if (name == QLatin1String("Next"))
        return m_queue.nextIndex(true) >= 0;
    if (name == QLatin1String("Previous"))
        return m_queue.previousIndex() >= 0;
    if (name == QLatin1String("CurrentPosition"))
        return m_load.fileOpen && m_engine->flag(MpvEngine::Seekable);
    return false;
}

// ---- Settings

void MpvPlayerControl::setVolume(int volume)
{
    if (volume < 0 || volume > 100)
        throw PlayerError(QStringLiteral("音量 %1 は範囲外です (0 から 100)。").arg(volume));
    m_sent.sent(SentSettings::Volume, m_engine->setProperty("volume", double(volume)), volume);
    m_volume = volume;
    m_remembered->setVolume(volume);
    Q_EMIT availabilityChanged();
}

void MpvPlayerControl::setMute(bool on)
{
    m_sent.sent(SentSettings::Mute, m_engine->setProperty("mute", on), on);
    m_mute = on;
    m_remembered->setMute(on);
    Q_EMIT availabilityChanged();
}

void MpvPlayerControl::setBalance(int balance)
{
    if (balance < -100 || balance > 100)
        throw PlayerError(QStringLiteral("ステレオバランス %1 は範囲外です (-100 から 100)。").arg(balance));
    const int old = m_balance;
    m_balance = balance;
    try {
        applyBalance();
    } catch (...) {
        m_balance = old;
        throw;
    }
}

void MpvPlayerControl::applyBalance()
{
    // Balance attenuates the far side; a mono source is spread to both sides first.
    QString filter;
    if (m_balance != 0) {
        const double left = m_balance > 0 ? (100 - m_balance) / 100.0 : 1.0;
        const double right = m_balance < 0 ? (100 + m_balance) / 100.0 : 1.0;
        filter = QStringLiteral("@balance:lavfi=[aformat=channel_layouts=stereo,pan=stereo|c0=%1*c0|c1=%2*c1]")
                     .arg(left, 0, 'f', 2)
                     .arg(right, 0, 'f', 2);
    }
    m_sent.sent(SentSettings::Balance, m_engine->setProperty("af", filter), m_balance);
}

void MpvPlayerControl::setRate(double rate)
{
    if (!std::isfinite(rate) || rate < 0.25 || rate > 4.0)
        throw PlayerError(QStringLiteral("再生速度 %1 は範囲外です (0.25 から 4)。").arg(rate));
    m_sent.sent(SentSettings::Rate, m_engine->setProperty("speed", rate), rate);
    m_rate = rate;
    Q_EMIT availabilityChanged();
}

bool MpvPlayerControl::mode(const QString &name) const
{
    if (name == QLatin1String("loop"))
        return m_queue.loop();
    if (name == QLatin1String("shuffle"))
        return m_queue.shuffle();
    throw PlayerError(QStringLiteral("再生モード「%1」はありません (loop または shuffle)。").arg(name));
}

void MpvPlayerControl::setMode(const QString &name, bool on)
{
    if (name == QLatin1String("loop"))
        m_queue.setLoop(on);
    else if (name == QLatin1String("shuffle"))
        m_queue.setShuffle(on);
    else
        throw PlayerError(QStringLiteral("再生モード「%1」はありません (loop または shuffle)。").arg(name));
    planNext();
    Q_EMIT availabilityChanged();
}

void MpvPlayerControl::setPlayCount(int count)
{
    m_queue.setPlayCount(count);
    planNext();
}

void MpvPlayerControl::setAutoStart(bool on)
{
    m_autoStart = on;
    planNext();
}

// ---- Playlist and library

void MpvPlayerControl::appendItem(const PlayerMediaPtr &media)
{
    auto item = std::dynamic_pointer_cast<PlayerMediaItem>(media);
    if (!item)
        throw PlayerError(QStringLiteral("このプレイヤーのメディアライブラリにないメディアは追加できません。"));
    m_queue.append(std::move(item));
    planNext();
    Q_EMIT availabilityChanged();
}

void MpvPlayerControl::removeItem(const PlayerMediaPtr &media)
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

PlayerMediaPtr MpvPlayerControl::addToLibrary(const QString &path)
{
    return std::make_shared<PlayerMediaItem>(library().add(path));
}

// ---- Moving through the playlist

void MpvPlayerControl::makeCurrent(int index, PlayQueue::Step step)
{
    if (m_queue.makeCurrent(index, step))
        notifyMediaChange();
    notifyCurrentIndex();
}

void MpvPlayerControl::switchTo(int index, bool start, PlayQueue::Step step)
{
    makeCurrent(index, step);
    m_queue.restartPlays();
    open(index, start);
}

void MpvPlayerControl::open(int index, bool start)
{
    const QString path = enginePath(*m_queue.at(index));
    // The file being replaced stops here.
    keepResumePosition();
    double resumeFrom = -1;
    if (m_resumeEnabled) {
        if (const std::optional<double> kept = library().resumePosition(path))
            resumeFrom = *kept;
    }
    m_wantPlay = start;
    m_engine->setProperty("pause", !start);
    QStringList load{QStringLiteral("loadfile"), path, QStringLiteral("replace")};
    // Started there rather than sought to once open, so that no frame of the beginning shows.
    if (resumeFrom >= 0)
        load.append(QStringLiteral("start=%1").arg(resumeFrom, 0, 'f', 3));
    // Replacing empties the engine's playlist: nothing given ahead is left in it.
    const quint64 request = m_engine->command(load);
    forgetEngineQueue();
    beginLoad(request, -1);
    m_load.resumedFrom = resumeFrom;
}

void MpvPlayerControl::beginLoad(quint64 request, qint64 entryId)
{
    endLoadSession();
    m_load.loaded = true;
    m_load.request = request;
    m_load.entryId = entryId;
    const PlayerMediaItemPtr item = m_queue.current();
    m_load.path = item ? enginePath(*item) : QString();
    // Track choices belong to the file they were made for.
    m_subtitleBeforeOff.reset();
    m_askedAudio.reset();
    m_askedSubtitle.reset();
    if (item && !item->hasVideo())
        m_view->setNoPictureText(noPictureLines(*item));
    setPlayState(PlayState::Transitioning);
    setOpenState(OpenState::MediaChanging);
    setStatus(QStringLiteral("開いています: %1").arg(item ? item->name() : QString()));
    Q_EMIT availabilityChanged();
    Q_EMIT positionChanged();
}

// ---- Gapless playback

int MpvPlayerControl::followingIndex() const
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

void MpvPlayerControl::planNext()
{
    if (!m_engine->isRunning()) {
        forgetEngineQueue();
        return;
    }
    // Only once ours has opened: a file that fails to open must not let the engine go on.
    const int index = m_load.fileOpen ? followingIndex() : -1;
    const qint64 wanted = index >= 0 ? m_queue.entryAt(index) : -1;
    if (wanted == m_prefetch.queueEntry)
        return;
    // The engine's playlist keeps only the file playing: an entry given earlier goes, and
    // the one it played before this one.
    const quint64 clear = m_engine->command({QStringLiteral("playlist-clear")});
    if (m_prefetch.queueEntry >= 0)
        m_withdrawals.insert(clear);
    m_prefetch = Prefetch();
    if (index < 0)
        return;
    m_prefetch.queueEntry = wanted;
    m_prefetch.request =
        m_engine->command({QStringLiteral("loadfile"), enginePath(*m_queue.at(index)), QStringLiteral("append")});
}

bool MpvPlayerControl::takePrefetched(int index)
{
    // The entry must be known and be the one wanted, and no entry taken back may still be
    // where the engine goes next.
    if (m_prefetch.entryId < 0 || !m_withdrawals.isEmpty() || m_prefetch.queueEntry != m_queue.entryAt(index))
        return false;
    const Prefetch taken = m_prefetch;
    m_prefetch = Prefetch();
    m_wantPlay = true;
    m_engine->setProperty("pause", false);
    beginLoad(taken.request, taken.entryId);
    return true;
}

void MpvPlayerControl::dropEngineQueue()
{
    if (m_prefetch.queueEntry < 0 && m_withdrawals.isEmpty())
        return;
    m_engine->command({QStringLiteral("stop")});
    forgetEngineQueue();
}

void MpvPlayerControl::forgetEngineQueue()
{
    m_prefetch = Prefetch();
    m_withdrawals.clear();
}

void MpvPlayerControl::endLoadSession()
{
    m_load = LoadSession();
    m_seek = PendingSeek();
    if (m_notice)
        m_notice->dismiss();
    m_view->setShowPicture(false);
    m_view->setNoPictureText({});
}

// ---- The engine's reports

void MpvPlayerControl::onEntryAdded(quint64 request, qint64 entryId)
{
    if (m_load.loaded && request == m_load.request)
        m_load.entryId = entryId;
    else if (m_prefetch.queueEntry >= 0 && request == m_prefetch.request)
        m_prefetch.entryId = entryId;
}

void MpvPlayerControl::onCommandDone(quint64 request)
{
    // The entry taken back is gone from the engine's playlist before it got there.
    m_withdrawals.remove(request);
    if (m_seek.active && request == m_seek.request)
        m_seek.carriedOut = true;
}

void MpvPlayerControl::onStartFile(qint64 entryId)
{
    // Only the start of the latest load is ours; earlier ones were already replaced.
    if (!m_load.loaded || entryId != m_load.entryId)
        return;
    setOpenState(OpenState::MediaLocating);
}

void MpvPlayerControl::onLoadStep(const QByteArray &hook)
{
    if (!m_load.loaded || m_load.entryId < 0 || m_load.fileOpen)
        return;
    if (hook == "on_load")
        setOpenState(OpenState::MediaConnecting);
    else if (hook == "on_preloaded")
        setOpenState(OpenState::MediaLoading);
}

void MpvPlayerControl::onFileLoaded()
{
    if (!m_load.loaded || m_load.entryId < 0)
        return;
    setOpenState(OpenState::MediaOpening);
}

void MpvPlayerControl::onPlaybackRestart()
{
    if (!m_load.loaded || m_load.entryId < 0)
        return;
    if (!m_load.fileOpen) {
        m_load.fileOpen = true;
        setOpenState(OpenState::MediaOpen);
        learnDuration();
        m_view->setShowPicture(m_engine->flag(MpvEngine::VoConfigured));
        settlePlayState();
        planNext();
        m_bar->setChapters(chapters());
        if (m_load.resumedFrom >= 0 && m_notice)
            m_notice->showNotice(QStringLiteral("前回の続きから再生 %1 ・ Home で最初から").arg(formatClock(m_load.resumedFrom)),
                                 resumeNoticeMs);
        Q_EMIT availabilityChanged();
    } else {
        // The engine restarts playback after every seek of an open file. The restart after
        // the latest seek was taken is that seek's; the reported position may still lag.
        if (m_seek.active && m_seek.carriedOut) {
            const bool there = m_engine->isAvailable(MpvEngine::TimePos)
                               && std::abs(m_engine->number(MpvEngine::TimePos) - m_seek.target) < 0.5;
            if (there)
                m_seek = PendingSeek();
            else
                m_seek.landing = true;
        }
        Q_EMIT seeked();
    }
    Q_EMIT positionChanged();
}

void MpvPlayerControl::learnDuration()
{
    // A file whose header told no length gets the engine's, here and in the library, which
    // keeps it for the next add; the window hears of it as a media change.
    const PlayerMediaItemPtr current = m_queue.current();
    if (!current || !m_engine->isAvailable(MpvEngine::Duration))
        return;
    const double seconds = m_engine->number(MpvEngine::Duration);
    if (!current->setDurationIfUnknown(seconds))
        return;
    library().rememberDuration(current->path(), seconds);
    notifyMediaChange();
}

void MpvPlayerControl::onEndFile(qint64 entryId, int reason, int error)
{
    if (!m_load.loaded || entryId != m_load.entryId)
        return; // a file already replaced or stopped by us
    const QString path = m_load.path;
    endLoadSession();
    switch (reason) {
    case MPV_END_FILE_REASON_EOF:
        // Watched to the end: next time it starts from the beginning.
        if (m_resumeEnabled)
            library().setResumePosition(path, std::nullopt);
        onEndOfMedia();
        break;
    case MPV_END_FILE_REASON_ERROR:
        dropEngineQueue();
        failed(failureText(m_queue.current(), error));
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

void MpvPlayerControl::onEndOfMedia()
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

void MpvPlayerControl::failed(const QString &reason)
{
    m_wantPlay = false;
    setOpenState(OpenState::Undefined);
    setPlayState(PlayState::Stopped);
    reportFailure(QStringLiteral("再生できません: %1").arg(reason));
}

void MpvPlayerControl::reportFailure(const QString &text)
{
    setStatus(text);
    if (m_errorDialogs) {
        // Not modal to the loop that delivered the engine's event.
        auto *box = new QMessageBox(QMessageBox::Critical, window()->windowTitle(), text, QMessageBox::Ok, this);
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->open();
    }
}

void MpvPlayerControl::onSettingRefused(SentSettings::Setting setting, double restored, int error)
{
    // The control goes back to what the engine still has, and says which change it refused.
    QString text;
    switch (setting) {
    case SentSettings::Volume:
        text = QStringLiteral("音量を %1 に変更できません: %2").arg(m_volume);
        m_volume = int(restored);
        m_remembered->setVolume(m_volume);
        break;
    case SentSettings::Mute:
        text = m_mute ? QStringLiteral("ミュートにできません: %2") : QStringLiteral("ミュートを解除できません: %2");
        m_mute = restored != 0;
        m_remembered->setMute(m_mute);
        break;
    case SentSettings::Rate:
        text = QStringLiteral("再生速度を %1 に変更できません: %2").arg(m_rate);
        m_rate = restored;
        break;
    case SentSettings::Balance:
    case SentSettings::Count:
        text = QStringLiteral("ステレオバランスを %1 に変更できません: %2").arg(m_balance);
        m_balance = int(restored);
        break;
    }
    Q_EMIT availabilityChanged();
    reportFailure(text.arg(engineErrorText(error)));
}

void MpvPlayerControl::onProperty(int property)
{
    switch (property) {
    case MpvEngine::Duration:
        if (m_load.fileOpen)
            learnDuration();
        Q_EMIT positionChanged();
        break;
    case MpvEngine::TimePos:
        if (m_seek.landing)
            m_seek = PendingSeek();
        Q_EMIT positionChanged();
        break;
    case MpvEngine::Pause:
    case MpvEngine::PausedForCache:
        if (m_load.fileOpen)
            settlePlayState();
        break;
    case MpvEngine::VoConfigured:
        if (m_load.fileOpen)
            m_view->setShowPicture(m_engine->flag(MpvEngine::VoConfigured));
        break;
    case MpvEngine::Seekable:
        Q_EMIT availabilityChanged();
        break;
    case MpvEngine::TrackList:
        m_askedAudio.reset();
        m_askedSubtitle.reset();
        break;
    default:
        break;
    }
}

void MpvPlayerControl::onCommandFailed(quint64 request, int error)
{
    if (const auto refusal = m_sent.refused(request)) {
        onSettingRefused(refusal->setting, refusal->restored, error);
        return;
    }
    if (m_seek.active && request == m_seek.request) {
        m_seek = PendingSeek();
        Q_EMIT positionChanged();
        return;
    }
    // A refused load never starts: nothing else will report it.
    if (m_load.loaded && request == m_load.request) {
        endLoadSession();
        failed(engineErrorText(error));
        Q_EMIT availabilityChanged();
    }
}

// ---- The state machine

void MpvPlayerControl::settlePlayState()
{
    const PlayerMediaItemPtr current = m_queue.current();
    const QString name = current ? current->name() : QString();
    if (m_engine->flag(MpvEngine::PausedForCache) && m_wantPlay) {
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

void MpvPlayerControl::setOpenState(OpenState state)
{
    if (state == m_openState)
        return;
    m_openState = state;
    Q_EMIT OpenStateChange(int(state));
}

void MpvPlayerControl::setPlayState(PlayState state)
{
    if (state == m_playState)
        return;
    m_playState = state;
    Q_EMIT PlayStateChange(int(state));
}

void MpvPlayerControl::setStatus(const QString &text)
{
    if (text == m_status)
        return;
    m_status = text;
    Q_EMIT StatusChange();
}

void MpvPlayerControl::notifyMediaChange()
{
    if (const PlayerMediaItemPtr current = m_queue.current())
        Q_EMIT MediaChange(current);
}

void MpvPlayerControl::notifyCurrentIndex()
{
    if (m_queue.currentIndex() == m_toldIndex)
        return;
    m_toldIndex = m_queue.currentIndex();
    Q_EMIT currentIndexChanged();
}

// ---- Tracks

MediaTracks MpvPlayerControl::tracks() const
{
    if (!m_load.loaded)
        return {};
    MediaTracks tracks = m_engine->tracks();
    for (MediaTrack &track : tracks) {
        std::optional<TrackId> asked;
        if (track.type == MediaTrack::Type::Audio)
            asked = m_askedAudio;
        else if (track.type == MediaTrack::Type::Subtitle)
            asked = m_askedSubtitle;
        if (asked)
            track.selected = *asked == track.id;
    }
    return tracks;
}

void MpvPlayerControl::selectTrack(MediaTrack::Type type, TrackId id)
{
    if (!m_load.loaded)
        throw PlayerError(QStringLiteral("開いているメディアがないため、トラックを選べません。"));
    const MediaTracks known = tracks();
    if (id && std::none_of(known.cbegin(), known.cend(), [&](const MediaTrack &t) { return t.type == type && t.id == *id; }))
        throw PlayerError(QStringLiteral("このメディアにトラック %1 はありません。").arg(*id));
    switch (type) {
    case MediaTrack::Type::Audio:
        m_engine->setProperty("aid", Tracks::engineValue(id));
        m_askedAudio = id;
        break;
    case MediaTrack::Type::Subtitle:
        m_engine->setProperty("sid", Tracks::engineValue(id));
        m_askedSubtitle = id;
        break;
    case MediaTrack::Type::Video:
        m_engine->setProperty("vid", Tracks::engineValue(id));
        break;
    }
}

void MpvPlayerControl::nextAudioTrack()
{
    if (const TrackId next = Tracks::nextAudio(tracks()))
        selectTrack(MediaTrack::Type::Audio, next);
}

void MpvPlayerControl::nextSubtitleTrack()
{
    const MediaTracks known = tracks();
    const TrackId current = Tracks::selected(known, MediaTrack::Type::Subtitle);
    const TrackId next = Tracks::nextSubtitle(known);
    if (next != current)
        selectTrack(MediaTrack::Type::Subtitle, next);
}

void MpvPlayerControl::toggleSubtitles()
{
    const MediaTracks known = tracks();
    if (const TrackId current = Tracks::selected(known, MediaTrack::Type::Subtitle)) {
        m_subtitleBeforeOff = current;
        selectTrack(MediaTrack::Type::Subtitle, std::nullopt);
        return;
    }
    // Back on with the track turned off, else the one the file would start with, else the first.
    const auto exists = [&](TrackId id) {
        return id && std::any_of(known.cbegin(), known.cend(), [&](const MediaTrack &t) {
                   return t.type == MediaTrack::Type::Subtitle && t.id == *id;
               });
    };
    TrackId choice = exists(m_subtitleBeforeOff) ? m_subtitleBeforeOff : Tracks::preferredSubtitle(known);
    if (!choice)
        choice = Tracks::nextSubtitle(known);
    if (choice)
        selectTrack(MediaTrack::Type::Subtitle, choice);
}

void MpvPlayerControl::applySubtitleFont()
{
    // The family the control's font really resolves to on this machine, so that libass asks
    // fontconfig for a font that is there.
    const QString family = QFontInfo(font()).family();
    if (family.isEmpty() || family == m_subtitleFont)
        return;
    m_engine->setProperty("sub-font", family);
    m_subtitleFont = family;
}

void MpvPlayerControl::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::FontChange && m_engine && m_engine->isRunning())
        applySubtitleFont();
    TMediaPlayerControl::changeEvent(event);
}

// ---- Mouse and full screen

namespace {

// The click as the control reports it: button 1 (left, the only one reported); shift state
// 1 Shift, 2 Ctrl, 4 Alt; the position in the video area.
struct ClickArgs {
    short button = 0;
    short shift = 0;
    QPoint at;
};

ClickArgs clickOf(const QMouseEvent &mouse)
{
    ClickArgs click;
    click.button = 1;
    const auto mods = mouse.modifiers();
    if (mods & Qt::ShiftModifier)
        click.shift |= 1;
    if (mods & Qt::ControlModifier)
        click.shift |= 2;
    if (mods & Qt::AltModifier)
        click.shift |= 4;
    click.at = mouse.position().toPoint();
    return click;
}

} // namespace

bool MpvPlayerControl::eventFilter(QObject *watched, QEvent *event)
{
    if (!m_view || watched != m_view->widget())
        return TMediaPlayerControl::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::MouseButtonDblClick:
        if (static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton) {
            m_suppressRelease = true;
            setFullScreenVideo(!isFullScreenVideo());
            return true;
        }
        break;
    case QEvent::MouseButtonPress:
        if (static_cast<QMouseEvent *>(event)->button() == Qt::RightButton) {
            m_menu->popup(static_cast<QMouseEvent *>(event)->globalPosition().toPoint());
            return true;
        }
        break;
    case QEvent::MouseButtonRelease: {
        if (std::exchange(m_suppressRelease, false))
            return true;
        // Only the left button is a click on the picture: the right one opens the menu, and
        // must not also play or pause.
        const auto *mouse = static_cast<QMouseEvent *>(event);
        if (mouse->button() != Qt::LeftButton)
            return true;
        const ClickArgs click = clickOf(*mouse);
        Q_EMIT Click(click.button, click.shift, click.at.x(), click.at.y());
        return true;
    }
    case QEvent::KeyPress:
        if (static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape && isFullScreenVideo()) {
            setFullScreenVideo(false);
            return true;
        }
        break;
    default:
        break;
    }
    return TMediaPlayerControl::eventFilter(watched, event);
}

void MpvPlayerControl::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape && isFullScreenVideo()) {
        setFullScreenVideo(false);
        return;
    }
    TMediaPlayerControl::keyPressEvent(event);
}

bool MpvPlayerControl::isFullScreenVideo() const
{
    return m_fullScreen && m_fullScreen->isOn();
}

void MpvPlayerControl::setFullScreenVideo(bool on)
{
    m_fullScreen->set(on);
}
