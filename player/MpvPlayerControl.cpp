/*
 * Plays the entries of a playlist through the mpv engine and reports its progress as open states,
 * play states, a status text and signals. Handles given out by controls(), settings() and the like
 * forward to the control, which checks the request, updates its own fields and sends the engine
 * commands or properties. A new item goes through makeCurrent(), a fresh m_playsLeft and then
 * open(); the engine's reports come back through the on... slots, which match them to the latest
 * load by request and entry id. m_engineLoaded says a load is under way or done, m_fileOpen that
 * it has become playable, and m_wantPlay whether it should run; settlePlayState() turns these into
 * the play state.
 */
#include "MpvPlayerControl.h"

#include "MediaLibrary.h"
#include "MpvEngine.h"
#include "TransportBar.h"

#include <QApplication>
#include <QFileInfo>
#include <QKeyEvent>
#include <QMessageBox>
#include <QMouseEvent>
#include <QRandomGenerator>
#include <QScreen>
#include <QVBoxLayout>

#include <mpv/client.h>

#include <cmath>

#ifndef SAISEI_VERSION
#define SAISEI_VERSION "0.0.0"
#endif

// ---- The object model: small objects that forward to the control while it lives.

namespace {

// Turns a handle that has outlived the control into a PlayerError instead of a call through a dead
// pointer: the QPointer becomes null when the control is destroyed.
MpvPlayerControl &alive(const QPointer<MpvPlayerControl> &control)
{
    if (!control)
        throw PlayerError(QStringLiteral("プレイヤーはすでに閉じられています。"));
    return *control;
}

// Codes without a wording here fall back to libmpv's own English text, so the result is never
// empty for an error the library knows.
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

} // namespace

// Holds no state but the QPointer, so a caller may keep the handle as long as it likes. Each call
// checks through alive() again, because the control may have gone since the last one.
class ControlsImpl : public IPlayerControls
{
public:
    explicit ControlsImpl(MpvPlayerControl *c) : c(c) {}
    void play() override { alive(c).play(); }
    void pause() override { alive(c).pause(); }
    void stop() override { alive(c).stop(); }
    void next() override { alive(c).next(); }
    void previous() override { alive(c).previous(); }
    double currentPosition() const override { return alive(c).position(); }
    void setCurrentPosition(double seconds) override { alive(c).seek(seconds); }
    QString currentPositionString() const override { return alive(c).positionString(); }
    PlayerMediaPtr currentItem() const override { return alive(c).currentMedia(); }
    void setCurrentItem(const PlayerMediaPtr &item) override { alive(c).setCurrentItem(item); }
    bool isAvailable(const QString &name) const override { return alive(c).controlAvailable(name); }

private:
    QPointer<MpvPlayerControl> c;
};

// Auto start and error dialogs are plain fields that the engine need not hear of, so they are
// written directly. The other setters go through the control, which tells the engine or checks the
// value first.
class SettingsImpl : public IPlayerSettings
{
public:
    explicit SettingsImpl(MpvPlayerControl *c) : c(c) {}
    bool autoStart() const override { return alive(c).m_autoStart; }
    void setAutoStart(bool on) override { alive(c).m_autoStart = on; }
    bool mute() const override { return alive(c).m_mute; }
    void setMute(bool on) override { alive(c).setMute(on); }
    bool enableErrorDialogs() const override { return alive(c).m_errorDialogs; }
    void setEnableErrorDialogs(bool on) override { alive(c).m_errorDialogs = on; }
    int balance() const override { return alive(c).m_balance; }
    void setBalance(int balance) override { alive(c).setBalance(balance); }
    int playCount() const override { return alive(c).m_playCount; }
    void setPlayCount(int count) override { alive(c).setPlayCount(count); }
    int volume() const override { return alive(c).m_volume; }
    void setVolume(int volume) override { alive(c).setVolume(volume); }
    double rate() const override { return alive(c).m_rate; }
    void setRate(double rate) override { alive(c).setRate(rate); }
    // The bare alive(c) is there for its throw, so that a closed player is reported here too;
    // names other than "Rate" answer false.
    bool isAvailable(const QString &name) const override
    {
        // The engine changes the speed of any file, playing or not, keeping the pitch.
        alive(c);
        return name == QLatin1String("Rate");
    }
    bool getMode(const QString &mode) const override { return alive(c).mode(mode); }
    void setMode(const QString &mode, bool on) override { alive(c).setMode(mode, on); }

private:
    QPointer<MpvPlayerControl> c;
};

class PlaylistImpl : public IPlayerPlaylist
{
public:
    explicit PlaylistImpl(MpvPlayerControl *c) : c(c) {}
    int count() const override { return int(alive(c).m_playlist.size()); }
    PlayerMediaPtr Item(int index) const override { return alive(c).itemAt(index); }
    void appendItem(const PlayerMediaPtr &media) override { alive(c).appendItem(media); }
    void removeItem(const PlayerMediaPtr &media) override { alive(c).removeItem(media); }

private:
    QPointer<MpvPlayerControl> c;
};

class CollectionImpl : public IPlayerMediaCollection
{
public:
    explicit CollectionImpl(MpvPlayerControl *c) : c(c) {}
    PlayerMediaPtr add(const QString &path) override { return alive(c).addToLibrary(path); }

private:
    QPointer<MpvPlayerControl> c;
};

// ---- Construction

MpvPlayerControl::MpvPlayerControl(QWidget *parent) : TMediaPlayerControl(parent)
{
    setFocusPolicy(Qt::StrongFocus);
    // The view comes before the engine, because an engine that draws into a native window needs
    // that window's id when it is made.
    m_view = makeVideoView(chooseVideoPath(), this);
    QWidget *video = m_view->widget();
    video->setObjectName(QStringLiteral("video"));
    video->setMinimumSize(64, 48);
    video->installEventFilter(this);

    // winId() makes Qt create the native window at once if there is none yet; a view drawn through
    // the render API passes 0.
    const quint64 wid = m_view->kind() == VideoView::Kind::Native ? quint64(video->winId()) : 0;
    m_engine = std::make_unique<MpvEngine>(
        m_view->kind() == VideoView::Kind::Native ? MpvEngine::Output::NativeWindow : MpvEngine::Output::RenderApi,
        wid);
    m_view->attach(m_engine->handle());
    if (auto *native = dynamic_cast<NativeVideoView *>(m_view.get())) {
        // The engine must stop drawing before its window disappears. Clearing both flags makes
        // pause() and seek() refuse from then on, and load reports that still arrive are ignored.
        connect(native, &NativeVideoView::windowAboutToBeDestroyed, this, [this] {
            m_engine->shutdown();
            m_engineLoaded = false;
            m_fileOpen = false;
        });
    }

    QString ffmpeg = m_engine->readString("ffmpeg-version");
    // The three-argument arg() fills its places in one pass, so a percent sign inside a version
    // string is not taken for another place.
    m_versionInfo = QStringLiteral("saisei メディアプレイヤー %1 (%2, FFmpeg %3)")
                        .arg(QStringLiteral(SAISEI_VERSION), m_engine->readString("mpv-version"), ffmpeg);

    connect(m_engine.get(), &MpvEngine::startFile, this, &MpvPlayerControl::onStartFile);
    connect(m_engine.get(), &MpvEngine::loadStep, this, &MpvPlayerControl::onLoadStep);
    connect(m_engine.get(), &MpvEngine::fileLoaded, this, &MpvPlayerControl::onFileLoaded);
    connect(m_engine.get(), &MpvEngine::playbackRestart, this, &MpvPlayerControl::onPlaybackRestart);
    connect(m_engine.get(), &MpvEngine::endFile, this, &MpvPlayerControl::onEndFile);
    connect(m_engine.get(), &MpvEngine::propertyChanged, this,
            [this](MpvEngine::Property p) { onProperty(p); });
    connect(m_engine.get(), &MpvEngine::commandFailed, this, &MpvPlayerControl::onCommandFailed);
    connect(m_engine.get(), &MpvEngine::entryAdded, this, &MpvPlayerControl::onEntryAdded);

    m_bar = new TransportBar(this);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // Stretch 1 gives the video the spare height, while the bar keeps its own.
    // setFullScreenVideo() puts the video back at index 0 with the same stretch.
    layout->addWidget(video, 1);
    layout->addWidget(m_bar);
}

MpvPlayerControl::~MpvPlayerControl()
{
    // The render context must be freed while the engine still exists, and the engine must
    // let go of the video window before that window goes.
    if (m_view) {
        // The filter goes first, so that events raised while the view is taken down no longer
        // reach eventFilter().
        m_view->widget()->removeEventFilter(this);
        m_view->detach();
    }
    m_engine.reset();
    m_view.reset();
    // The full-screen window was made without a parent, so Qt's ownership does not free it. The
    // pointer is null when the video sits in the control, and deleting null does nothing.
    delete m_fullScreenWindow.data();
}

std::shared_ptr<IPlayerControls> MpvPlayerControl::controls()
{
    return std::make_shared<ControlsImpl>(this);
}

std::shared_ptr<IPlayerSettings> MpvPlayerControl::settings()
{
    return std::make_shared<SettingsImpl>(this);
}

PlayerMediaPtr MpvPlayerControl::currentMedia()
{
    if (m_current < 0)
        return {};
    return m_playlist.at(m_current);
}

std::shared_ptr<IPlayerMediaCollection> MpvPlayerControl::mediaCollection()
{
    return std::make_shared<CollectionImpl>(this);
}

std::shared_ptr<IPlayerPlaylist> MpvPlayerControl::currentPlaylist()
{
    return std::make_shared<PlaylistImpl>(this);
}

QString MpvPlayerControl::versionInfo()
{
    return m_versionInfo;
}

QString MpvPlayerControl::status()
{
    return m_status;
}

// Creates the library at its first use, so a control that adds no file opens no database. If the
// constructor throws, m_library stays empty and the next call tries again.
MediaLibrary &MpvPlayerControl::library()
{
    if (!m_library)
        m_library = std::make_unique<MediaLibrary>();
    return *m_library;
}

// ---- Transport

void MpvPlayerControl::play()
{
    if (m_playlist.empty())
        throw PlayerError(QStringLiteral("プレイリストが空です。再生するメディアを追加してください。"));
    if (m_current < 0) {
        // Without a current entry, shuffle draws one not yet played and normal order begins at the
        // top.
        const int first = m_shuffle ? nextIndex(false) : 0;
        makeCurrent(first);
    }
    if (m_engineLoaded) {
        // Open or still opening: only the pause flag changes.
        m_wantPlay = true;
        m_engine->setProperty("pause", false);
        // A file still opening is left alone: onPlaybackRestart() settles its state from
        // m_wantPlay once it is ready.
        if (m_fileOpen && m_playState != PlayState::Playing && m_playState != PlayState::Buffering)
            settlePlayState();
        Q_EMIT availabilityChanged();
        return;
    }
    // open() does not touch the play counter, since onEndOfMedia() also uses it for repeats.
    // Whoever starts an item afresh must therefore set m_playsLeft first.
    m_playsLeft = m_playCount;
    open(m_current, true);
}

// Works during opening as well: the file then comes up paused, and the state goes to Ready rather
// than Paused.
void MpvPlayerControl::pause()
{
    if (!m_engineLoaded)
        throw PlayerError(QStringLiteral("再生中のメディアがないため、一時停止できません。"));
    m_wantPlay = false;
    m_engine->setProperty("pause", true);
    if (m_fileOpen)
        settlePlayState();
    Q_EMIT availabilityChanged();
}

void MpvPlayerControl::stop()
{
    // Stopping what is already stopped is no error: the window stops before it plays.
    if (m_engineLoaded) {
        m_engine->command({QStringLiteral("stop")});
        m_engineLoaded = false;
        m_fileOpen = false;
        // Forgetting the entry id and the request makes the engine's later end report for this
        // file count as foreign, so onEndFile() does not handle the stop a second time.
        m_entryId = -1;
        m_loadRequest = 0;
        m_view->setShowPicture(false);
    }
    m_wantPlay = false;
    // A control that has never had an item keeps its Undefined state and its status text.
    if (m_current >= 0 || m_playState != PlayState::Undefined) {
        setPlayState(PlayState::Stopped);
        setStatus(QStringLiteral("停止"));
    }
    Q_EMIT availabilityChanged();
    Q_EMIT positionChanged();
}

void MpvPlayerControl::next()
{
    // Asked once and kept, because in shuffle each call of nextIndex() may draw a different entry.
    const int index = nextIndex(true);
    if (index < 0)
        throw PlayerError(m_playlist.empty() ? QStringLiteral("プレイリストが空です。")
                                             : QStringLiteral("プレイリストの最後です。次のメディアはありません。"));
    // A playing item passes its playing on to the next; after a pause or stop the next one starts
    // only with auto start on. Otherwise it is opened paused.
    const bool start = m_wantPlay || m_autoStart;
    makeCurrent(index);
    m_playsLeft = m_playCount;
    open(index, start);
}

void MpvPlayerControl::previous()
{
    const int index = previousIndex();
    if (index < 0)
        throw PlayerError(m_playlist.empty() ? QStringLiteral("プレイリストが空です。")
                                             : QStringLiteral("プレイリストの先頭です。前のメディアはありません。"));
    const bool start = m_wantPlay || m_autoStart;
    if (m_shuffle && !m_history.empty())
        m_history.pop_back();
    makeCurrent(index);
    m_playsLeft = m_playCount;
    open(index, start);
}

// Gives 0 until the file is open and the engine knows a time, and raises a negative time to 0, so
// callers never see a position before the start.
double MpvPlayerControl::position() const
{
    if (!m_fileOpen || !m_engine->isAvailable(MpvEngine::TimePos))
        return 0;
    return qMax(0.0, m_engine->number(MpvEngine::TimePos));
}

// An unknown position is an empty string, which a caller can tell from the clock text of a real
// position 0.
QString MpvPlayerControl::positionString() const
{
    if (!m_fileOpen || !m_engine->isAvailable(MpvEngine::TimePos))
        return {};
    return formatClock(position());
}

void MpvPlayerControl::seek(double seconds)
{
    if (!m_fileOpen)
        throw PlayerError(QStringLiteral("開いているメディアがないため、再生位置を変えられません。"));
    if (!m_engine->flag(MpvEngine::Seekable))
        throw PlayerError(QStringLiteral("このメディアでは再生位置を変えられません。"));
    // An unknown length counts as 0 and switches off the upper limit, so only negative and
    // non-finite values are refused then. With a length of 90, 90 itself passes and 90.5 throws.
    const double duration = m_engine->isAvailable(MpvEngine::Duration) ? m_engine->number(MpvEngine::Duration) : 0;
    if (!std::isfinite(seconds) || seconds < 0 || (duration > 0 && seconds > duration))
        throw PlayerError(QStringLiteral("再生位置 %1 秒はメディアの範囲 (0 から %2 秒) の外です。")
                              .arg(seconds)
                              .arg(duration, 0, 'f', 2));
    // Fixed notation keeps an exponent out of the command, with milliseconds as the finest step:
    // 12.3456 is sent as "12.346". The exact flag asks for that very time instead of a nearby
    // keyframe.
    m_engine->command({QStringLiteral("seek"), QString::number(seconds, 'f', 3), QStringLiteral("absolute+exact")});
}

// Items are compared by identity, not by path, so another object for the same file is not found.
// Choosing the item already current opens it again from its start.
void MpvPlayerControl::setCurrentItem(const PlayerMediaPtr &item)
{
    if (!item)
        throw PlayerError(QStringLiteral("メディアが指定されていません。"));
    // The current item stays where it is when it is asked for again.
    int index = -1;
    if (m_current >= 0 && m_playlist[m_current] == item)
        index = m_current;
    for (int i = 0; index < 0 && i < int(m_playlist.size()); ++i) {
        if (m_playlist[i] == item)
            index = i;
    }
    if (index < 0)
        throw PlayerError(QStringLiteral("「%1」は現在のプレイリストにありません。").arg(item->name()));
    const bool start = m_wantPlay || m_autoStart;
    makeCurrent(index);
    m_playsLeft = m_playCount;
    open(index, start);
}

bool MpvPlayerControl::controlAvailable(const QString &name) const
{
    // Counts as playing from the moment play is asked for, so Pause is already offered while a
    // file is still opening, and Play comes back as soon as it is paused.
    const bool playing = m_engineLoaded && m_wantPlay;
    if (name == QLatin1String("Play"))
        return !m_playlist.empty() && !playing;
    if (name == QLatin1String("Pause"))
        return playing;
    if (name == QLatin1String("Stop"))
        return m_engineLoaded;
    if (name == QLatin1String("FastForward"))
        return m_fileOpen && m_engine->flag(MpvEngine::Seekable);
    if (name == QLatin1String("FastReverse"))
        return false; // the engine does not play backwards here
    // Only whether there is an entry matters here; in shuffle the index drawn may differ from the
    // one next() will take.
    if (name == QLatin1String("Next"))
        return nextIndex(true) >= 0;
    if (name == QLatin1String("Previous"))
        return previousIndex() >= 0;
    if (name == QLatin1String("CurrentPosition"))
        return m_fileOpen && m_engine->flag(MpvEngine::Seekable);
    // An unknown name is simply not available; mode() and setMode() throw for theirs.
    return false;
}

// ---- Settings

void MpvPlayerControl::setVolume(int volume)
{
    if (volume < 0 || volume > 100)
        throw PlayerError(QStringLiteral("音量 %1 は範囲外です (0 から 100)。").arg(volume));
    // The engine is told first, so if that throws, m_volume still holds the value in force.
    // setMute() and setRate() keep the same order.
    m_engine->setProperty("volume", double(volume));
    m_volume = volume;
    Q_EMIT availabilityChanged();
}

void MpvPlayerControl::setMute(bool on)
{
    m_engine->setProperty("mute", on);
    m_mute = on;
    Q_EMIT availabilityChanged();
}

void MpvPlayerControl::setBalance(int balance)
{
    if (balance < -100 || balance > 100)
        throw PlayerError(QStringLiteral("ステレオバランス %1 は範囲外です (-100 から 100)。").arg(balance));
    // applyBalance() reads m_balance, so the new value has to be stored before the engine has
    // accepted it. The old one is put back if it throws.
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
    if (m_balance == 0) {
        // An empty filter list takes the balance filter out altogether, so centred sound passes
        // through unprocessed.
        m_engine->setProperty("af", QString());
        return;
    }
    // Only the side away from the balance is turned down: 30 gives left 0.70 and right 1.00, -100
    // gives left 1.00 and right 0.00. The values are whole hundredths, so the two decimals written
    // below lose nothing.
    const double left = m_balance > 0 ? (100 - m_balance) / 100.0 : 1.0;
    const double right = m_balance < 0 ? (100 + m_balance) / 100.0 : 1.0;
    m_engine->setProperty("af", QStringLiteral("@balance:lavfi=[aformat=channel_layouts=stereo,"
                                               "pan=stereo|c0=%1*c0|c1=%2*c1]")
                                    .arg(left, 0, 'f', 2)
                                    .arg(right, 0, 'f', 2));
}

void MpvPlayerControl::setRate(double rate)
{
    // NaN fails both comparisons and would slip through the range check, hence the separate test
    // for a finite number.
    if (!std::isfinite(rate) || rate < 0.25 || rate > 4.0)
        throw PlayerError(QStringLiteral("再生速度 %1 は範囲外です (0.25 から 4)。").arg(rate));
    m_engine->setProperty("speed", rate);
    m_rate = rate;
}

// For example, with a count of 3 and one play finished, 2 are left; a new count of 5 makes that 2
// + 5 - 3 = 4. A new count of 1 would give 0 and is raised to 1, so the play under way still
// finishes.
void MpvPlayerControl::setPlayCount(int count)
{
    if (count < 1)
        throw PlayerError(QStringLiteral("再生回数 %1 は指定できません (1 以上)。").arg(count));
    // The item now playing gets the new count too, less the plays it has had.
    m_playsLeft = qMax(1, m_playsLeft + count - m_playCount);
    m_playCount = count;
}

bool MpvPlayerControl::mode(const QString &name) const
{
    if (name == QLatin1String("loop"))
        return m_loop;
    if (name == QLatin1String("shuffle"))
        return m_shuffle;
    throw PlayerError(QStringLiteral("再生モード「%1」はありません (loop または shuffle)。").arg(name));
}

void MpvPlayerControl::setMode(const QString &name, bool on)
{
    if (name == QLatin1String("loop")) {
        m_loop = on;
    } else if (name == QLatin1String("shuffle")) {
        m_shuffle = on;
        // Setting the mode, even to the value it has, begins a new round with no way back through
        // the history. The current item is marked as played so that the round does not draw it
        // again.
        m_shuffleSeen.clear();
        m_history.clear();
        if (on && m_current >= 0)
            m_shuffleSeen.insert(m_playlist[m_current].get());
    } else {
        throw PlayerError(QStringLiteral("再生モード「%1」はありません (loop または shuffle)。").arg(name));
    }
    Q_EMIT availabilityChanged();
}

// ---- Playlist and library

PlayerMediaItemPtr MpvPlayerControl::itemAt(int index) const
{
    if (index < 0 || index >= int(m_playlist.size()))
        throw PlayerError(QStringLiteral("プレイリストの番号 %1 は範囲外です (項目数 %2)。")
                              .arg(index)
                              .arg(m_playlist.size()));
    return m_playlist[index];
}

// The playlist holds PlayerMediaItem objects, so null or another kind of media fails the cast and
// is refused. The same item may be appended more than once.
void MpvPlayerControl::appendItem(const PlayerMediaPtr &media)
{
    auto item = std::dynamic_pointer_cast<PlayerMediaItem>(media);
    if (!item)
        throw PlayerError(QStringLiteral("このプレイヤーのメディアライブラリにないメディアは追加できません。"));
    m_playlist.push_back(std::move(item));
    Q_EMIT availabilityChanged();
}

// Takes out the first entry that is this very object; a second entry of the same item stays.
void MpvPlayerControl::removeItem(const PlayerMediaPtr &media)
{
    int index = -1;
    for (int i = 0; i < int(m_playlist.size()); ++i) {
        if (m_playlist[i] == media) {
            index = i;
            break;
        }
    }
    if (index < 0)
        throw PlayerError(QStringLiteral("そのメディアは現在のプレイリストにありません。"));
    // Keeps the item alive past the erase, so that its address can still be compared and taken out
    // of the shuffle set below.
    const PlayerMediaItemPtr removed = m_playlist[index];
    m_playlist.erase(m_playlist.begin() + index);
    if (index < m_current) {
        // The same item stays current under its new number: with entry 3 current, removing entry 1
        // makes it entry 2.
        --m_current;
    } else if (index == m_current) {
        // The item in use leaves: stop it, and the one that took its place (or, at the
        // end, the one before it) becomes current without starting.
        stop();
        // With no current entry, makeCurrent() sees a change even when the index is the same, so
        // MediaChange is raised for the successor. It also keeps the removed item out of the
        // history.
        m_current = -1;
        if (!m_playlist.empty())
            makeCurrent(qMin(index, int(m_playlist.size()) - 1));
    }
    bool stillListed = false;
    for (const auto &i : m_playlist)
        stillListed = stillListed || i == removed;
    // The set knows items by address. A stale address could later belong to a new item, which
    // would then count as already played.
    if (!stillListed)
        m_shuffleSeen.remove(removed.get());
    Q_EMIT availabilityChanged();
}

// Makes a new item object at each call, so one file added twice gives two distinct playlist items.
// The item enters the playlist only through appendItem(); a PlayerError from the library passes on
// to the caller.
PlayerMediaPtr MpvPlayerControl::addToLibrary(const QString &path)
{
    return std::make_shared<PlayerMediaItem>(library().add(path));
}

// ---- Moving through the playlist

int MpvPlayerControl::nextIndex(bool wrap) const
{
    const int count = int(m_playlist.size());
    if (count == 0)
        return -1;
    if (m_shuffle) {
        QList<int> candidates;
        for (int i = 0; i < count; ++i) {
            if (i != m_current && !m_shuffleSeen.contains(m_playlist[i].get()))
                candidates.append(i);
        }
        // The round is over, so in loop mode each entry may be drawn again except the current one,
        // which avoids playing it twice running. A list of one entry has no other choice and
        // repeats it.
        if (candidates.isEmpty() && wrap && m_loop) {
            for (int i = 0; i < count; ++i) {
                if (i != m_current || count == 1)
                    candidates.append(i);
            }
        }
        if (candidates.isEmpty())
            return -1;
        return candidates.at(QRandomGenerator::global()->bounded(int(candidates.size())));
    }
    if (m_current < 0)
        return 0;
    if (m_current + 1 < count)
        return m_current + 1;
    return m_loop && wrap ? 0 : -1;
}

int MpvPlayerControl::previousIndex() const
{
    const int count = int(m_playlist.size());
    if (count == 0)
        return -1;
    if (m_shuffle) {
        // The item played before this one, if it is still listed.
        for (auto it = m_history.rbegin(); it != m_history.rend(); ++it) {
            // The history does not keep items alive: lock() gives null for one that no longer
            // exists. Only the newest entry is tried, so if that one has left the playlist, there
            // is no previous item.
            const auto item = it->lock();
            for (int i = 0; item && i < count; ++i) {
                if (m_playlist[i] == item && i != m_current)
                    return i;
            }
            break;
        }
        return -1;
    }
    if (m_current < 0)
        return count - 1;
    if (m_current > 0)
        return m_current - 1;
    return m_loop ? count - 1 : -1;
}

// Moves the current mark and the shuffle records but loads nothing; the caller opens the item if
// it wants it. index must be a valid playlist index.
void MpvPlayerControl::makeCurrent(int index)
{
    const bool changed = index != m_current;
    // Must run before m_current changes, since it records the item being left.
    if (m_shuffle && m_current >= 0 && changed)
        m_history.push_back(m_playlist[m_current]);
    m_current = index;
    if (m_shuffle) {
        // When each item has been played, the set is emptied and a new round begins with this one.
        // With 3 items and 3 in the set, it goes to 0 and then to 1.
        if (m_shuffleSeen.size() >= int(m_playlist.size()))
            m_shuffleSeen.clear();
        m_shuffleSeen.insert(m_playlist[index].get());
    }
    if (changed)
        notifyMediaChange();
}

void MpvPlayerControl::open(int index, bool start)
{
    // A copy of the pointer, so the item outlives the signals below even if a slot takes it off
    // the playlist.
    const PlayerMediaItemPtr item = m_playlist.at(index);
    QString path = item->path();
    // A local file, never a URL: an absolute path cannot be read as a protocol.
    if (!path.startsWith(u'/'))
        path = QFileInfo(path).absoluteFilePath();
    m_wantPlay = start;
    // Set before the load, so that a file meant to open paused does not sound for a moment first.
    m_engine->setProperty("pause", !start);
    m_loadRequest = m_engine->command({QStringLiteral("loadfile"), path, QStringLiteral("replace")});
    m_engineLoaded = true;
    m_fileOpen = false;
    // The id of the new entry is not known until onEntryAdded() brings it. Until then reports on
    // the replaced file match nothing and are dropped.
    m_entryId = -1;
    m_view->setShowPicture(false);
    // The fields above are set before the first signal, so a slot that asks the control for its
    // state already sees the new load.
    setPlayState(PlayState::Transitioning);
    setOpenState(OpenState::MediaChanging);
    setStatus(QStringLiteral("開いています: %1").arg(item->name()));
    Q_EMIT availabilityChanged();
    Q_EMIT positionChanged();
}

// ---- The engine's reports

void MpvPlayerControl::onEntryAdded(quint64 request, qint64 entryId)
{
    if (m_engineLoaded && request == m_loadRequest)
        m_entryId = entryId;
}

void MpvPlayerControl::onStartFile(qint64 entryId)
{
    // Only the start of the latest load is ours; earlier ones were already replaced.
    if (!m_engineLoaded || entryId != m_entryId)
        return;
    setOpenState(OpenState::MediaLocating);
}

// The engine's load hooks stand for steps it has no event for: on_load runs before the file is
// opened, on_preloaded after it is opened and before its tracks are chosen.
void MpvPlayerControl::onLoadStep(const QByteArray &hook)
{
    if (!m_engineLoaded || m_entryId < 0 || m_fileOpen)
        return;
    if (hook == "on_load")
        setOpenState(OpenState::MediaConnecting);
    else if (hook == "on_preloaded")
        setOpenState(OpenState::MediaLoading);
}

void MpvPlayerControl::onFileLoaded()
{
    if (!m_engineLoaded || m_entryId < 0)
        return;
    setOpenState(OpenState::MediaOpening);
}

// The engine reports this when playback first gets going and again after each seek. Only the first
// report for a load marks the file open; later ones just announce the position.
void MpvPlayerControl::onPlaybackRestart()
{
    if (!m_engineLoaded || m_entryId < 0)
        return;
    if (!m_fileOpen) {
        m_fileOpen = true;
        // The engine's length fills in an item whose header told none.
        if (m_current >= 0 && m_engine->isAvailable(MpvEngine::Duration))
            m_playlist[m_current]->setDurationIfUnknown(m_engine->number(MpvEngine::Duration));
        setOpenState(OpenState::MediaOpen);
        m_view->setShowPicture(m_engine->flag(MpvEngine::VoConfigured));
        settlePlayState();
        Q_EMIT availabilityChanged();
    }
    Q_EMIT positionChanged();
}

void MpvPlayerControl::onEndFile(qint64 entryId, int reason, int error)
{
    if (!m_engineLoaded || entryId != m_entryId)
        return; // a file already replaced or stopped by us
    // Cleared before the switch, because onEndOfMedia() may call open(), which sets these fields
    // for the next load; clearing them afterwards would wipe that load out.
    m_engineLoaded = false;
    m_fileOpen = false;
    m_entryId = -1;
    m_loadRequest = 0;
    m_view->setShowPicture(false);
    switch (reason) {
    case MPV_END_FILE_REASON_EOF:
        onEndOfMedia();
        break;
    case MPV_END_FILE_REASON_ERROR:
        failed(engineErrorText(error));
        break;
    default:
        // Stopped or redirected by the engine itself.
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
    if (m_current < 0)
        return;
    // With a play count of 2, the first end finds 2 left, lowers it to 1 and plays the item again;
    // the second end finds 1 and moves on.
    if (m_playsLeft > 1) {
        --m_playsLeft;
        open(m_current, true);
        return;
    }
    const int index = nextIndex(true);
    if (index < 0) {
        m_wantPlay = false;
        setPlayState(PlayState::Stopped);
        return;
    }
    makeCurrent(index);
    m_playsLeft = m_playCount;
    // The next entry becomes current either way, but without auto start it only opens, paused.
    open(index, m_autoStart);
}

// Does not move on to another entry, so a list of unreadable files stops at the first instead of
// running through them.
void MpvPlayerControl::failed(const QString &reason)
{
    m_wantPlay = false;
    setOpenState(OpenState::Undefined);
    setPlayState(PlayState::Stopped);
    const QString text = QStringLiteral("再生できません: %1").arg(reason);
    setStatus(text);
    if (m_errorDialogs) {
        // Not modal to the loop that delivered the engine's event.
        auto *box = new QMessageBox(QMessageBox::Critical, window()->windowTitle(), text, QMessageBox::Ok, this);
        box->setAttribute(Qt::WA_DeleteOnClose);
        // open() returns at once, unlike exec(), so no nested event loop runs inside the engine's
        // report; the box deletes itself when closed.
        box->open();
    }
}

void MpvPlayerControl::onProperty(int property)
{
    switch (property) {
    case MpvEngine::TimePos:
    case MpvEngine::Duration:
        Q_EMIT positionChanged();
        break;
    case MpvEngine::Pause:
    case MpvEngine::PausedForCache:
        // Before the file is open, the pause flag set by open() also arrives here. Settling then
        // would end the Transitioning state too early.
        if (m_fileOpen)
            settlePlayState();
        break;
    case MpvEngine::VoConfigured:
        // The video output may be set up only after the file has opened, or go away during play,
        // so the picture follows the engine's flag.
        if (m_fileOpen)
            m_view->setShowPicture(m_engine->flag(MpvEngine::VoConfigured));
        break;
    case MpvEngine::Seekable:
        Q_EMIT availabilityChanged();
        break;
    default:
        break;
    }
}

void MpvPlayerControl::onCommandFailed(quint64 request, int error)
{
    // A refused load never starts: nothing else will report it.
    if (m_engineLoaded && request == m_loadRequest) {
        m_engineLoaded = false;
        m_loadRequest = 0;
        failed(engineErrorText(error));
        Q_EMIT availabilityChanged();
    }
}

// ---- The state machine

void MpvPlayerControl::settlePlayState()
{
    const QString name = m_current >= 0 ? m_playlist[m_current]->name() : QString();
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

// Raises the signal only on a real change, and stores the state first, so a slot reading it back
// sees the new value. setPlayState() and setStatus() work alike.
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
    if (m_current >= 0)
        Q_EMIT MediaChange(m_playlist[m_current]);
}

// ---- Mouse and full screen

bool MpvPlayerControl::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_fullScreenWindow.data()) {
        const bool escape = event->type() == QEvent::KeyPress
                            && static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape;
        // The switch back is queued because it gives up the very window whose event is being
        // handled. The close itself is refused, so the window stays until the queued call has
        // moved the video out.
        if (escape || event->type() == QEvent::Close) {
            // Closing the full-screen window by other means must not take the video with it.
            QMetaObject::invokeMethod(this, [this] { setFullScreenVideo(false); }, Qt::QueuedConnection);
            if (escape)
                return true;
            event->ignore();
            return true;
        }
        return TMediaPlayerControl::eventFilter(watched, event);
    }
    if (!m_view || watched != m_view->widget())
        return TMediaPlayerControl::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::MouseButtonDblClick: {
        auto *mouse = static_cast<QMouseEvent *>(event);
        if (mouse->button() == Qt::LeftButton) {
            // Qt sends another release after the double click. It is swallowed, so a double click
            // raises Click once, from its first release, and not again after the switch.
            m_suppressRelease = true;
            setFullScreenVideo(!m_fullScreen);
            return true;
        }
        break;
    }
    case QEvent::MouseButtonRelease: {
        if (m_suppressRelease) {
            m_suppressRelease = false;
            return true;
        }
        auto *mouse = static_cast<QMouseEvent *>(event);
        short button = 0;
        switch (mouse->button()) {
        case Qt::LeftButton: button = 1; break;
        case Qt::RightButton: button = 2; break;
        case Qt::MiddleButton: button = 4; break;
        default: break;
        }
        // The modifiers are bits that add up: Shift and Ctrl together give 3, all three give 7.
        short shift = 0;
        const auto mods = mouse->modifiers();
        if (mods & Qt::ShiftModifier)
            shift |= 1;
        if (mods & Qt::ControlModifier)
            shift |= 2;
        if (mods & Qt::AltModifier)
            shift |= 4;
        // The point is relative to the video area, not to the control or the screen.
        const QPoint p = mouse->position().toPoint();
        Q_EMIT Click(button, shift, p.x(), p.y());
        return true;
    }
    case QEvent::KeyPress:
        if (static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape && m_fullScreen) {
            setFullScreenVideo(false);
            return true;
        }
        break;
    default:
        break;
    }
    return TMediaPlayerControl::eventFilter(watched, event);
}

// Catches Escape when the focus is in the control rather than in the full-screen video;
// eventFilter() handles the latter.
void MpvPlayerControl::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape && m_fullScreen) {
        setFullScreenVideo(false);
        return;
    }
    TMediaPlayerControl::keyPressEvent(event);
}

void MpvPlayerControl::setFullScreenVideo(bool on)
{
    // Also absorbs repeated requests, such as two queued by eventFilter() for the same window
    // before the first has run.
    if (on == m_fullScreen)
        return;
    QWidget *video = m_view->widget();
    // The cast relies on the constructor having installed a QVBoxLayout; another layout type there
    // would break it.
    auto *layout = static_cast<QVBoxLayout *>(this->layout());
    if (on) {
        // The video area moves into a full-screen window of its own; a native view keeps
        // its window id, so the engine goes on drawing into it.
        auto *window = new QWidget(nullptr, Qt::Window);
        window->setAttribute(Qt::WA_DeleteOnClose, false);
        window->setWindowTitle(this->window()->windowTitle());
        auto *box = new QVBoxLayout(window);
        box->setContentsMargins(0, 0, 0, 0);
        layout->removeWidget(video);
        video->setParent(window);
        box->addWidget(video);
        // Qt hides a widget when its parent changes, so it must be shown again, here and on the
        // way back.
        video->show();
        window->installEventFilter(this);
        m_fullScreenWindow = window;
        if (QScreen *screen = this->screen())
            window->setGeometry(screen->geometry());
        window->showFullScreen();
        // The video takes the focus so that Escape reaches eventFilter(); back in the control it
        // gives up the focus, and keys go to the control.
        video->setFocusPolicy(Qt::StrongFocus);
        video->setFocus();
    } else {
        QWidget *window = m_fullScreenWindow;
        // The video has to leave the window before that is deleted, since a widget deletes its
        // children with it. deleteLater() below lets a handler still running for that window
        // finish first.
        video->setParent(this);
        layout->insertWidget(0, video, 1);
        video->show();
        video->setFocusPolicy(Qt::NoFocus);
        if (window)
            window->deleteLater();
        m_fullScreenWindow = nullptr;
        setFocus();
    }
    m_fullScreen = on;
}
