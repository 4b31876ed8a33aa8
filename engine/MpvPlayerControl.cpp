/*
 * Builds the media player widget and ties its parts together: the view, the engine that draws into
 * it, the session with its queue and playback state, and the settings, tracks, menu and notices
 * around them. Engine events mostly go to the session, whose signals become the control's own. Key
 * and menu commands go to the part concerned, and many are answered by a short text over the
 * picture. Order matters at both ends: the view exists before the engine starts, and lets go of it
 * before the engine is destroyed.
 */
#include "engine/MpvPlayerControl.h"

#include "engine/EngineLog.h"
#include "engine/input/ControlKeys.h"
#include "engine/input/KeyAnswers.h"
#include "engine/input/FullScreenVideo.h"
#include "engine/input/VideoMouse.h"
#include "engine/mpv/MpvEngine.h"
#include "engine/session/AbLoop.h"
#include "engine/session/ControlLibrary.h"
#include "engine/session/PlaybackSession.h"
#include "engine/session/SavedPlaylist.h"
#include "engine/settings/ControlSettings.h"
#include "engine/tracks/SubtitleFont.h"
#include "engine/tracks/TrackChoice.h"
#include "engine/view/ControlMenu.h"
#include "engine/view/ImportProgress.h"
#include "engine/view/LibrarySearch.h"
#include "engine/view/Screenshots.h"
#include "engine/view/SeekThumbnails.h"
#include "engine/view/TransportBar.h"
#include "engine/view/VideoNotice.h"
#include "library/FolderImport.h"
#include "library/MediaLibrary.h"
#include "library/ProbeHelper.h"
#include "player/LocalPath.h"

#include <QAction>
#include <QEvent>
#include <QFontInfo>
#include <QMessageBox>
#include <QMetaMethod>
#include <QVBoxLayout>

#include <algorithm>

#ifndef SAISEI_VERSION
// Stands in when the build defines no version.
#define SAISEI_VERSION "0.0.0"
#endif

// ---- Construction

MpvPlayerControl::MpvPlayerControl(QWidget *parent) : TMediaPlayerControl(parent)
{
    setFocusPolicy(Qt::StrongFocus);
    // The view comes first: startEngine() asks it for the kind of output and, for a native window,
    // for its window id.
    m_view = makeVideoView(chooseVideoPath(), this);
    QWidget *video = m_view->widget();
    video->setObjectName(QStringLiteral("video"));
    video->setAccessibleName(QStringLiteral("映像"));
    video->setMinimumSize(64, 48);

    // The helpers that read headers load while the engine starts, not when files arrive (the
    // program has usually started them already, as it loaded the engine).
    ProbeHelper::prestart();
    startEngine();
    // Read once while the engine is known to run, so versionInfo() can still answer after the
    // engine has been shut down.
    m_versionInfo = QStringLiteral("saisei メディアプレイヤー %1 (%2, FFmpeg %3)")
                        .arg(QStringLiteral(SAISEI_VERSION), m_engine->readString(EngineProperty::engineVersion),
                             m_engine->readString(EngineProperty::ffmpegVersion));

    // Both callbacks look up the members when they are called, not now: m_settings is made only a
    // few lines further down, so the first one must not run before that.
    m_library = std::make_unique<ControlLibrary>(
        [this] {
            return WatchChoices::current(m_engine->tracks(), m_settings->subtitleDelay(), m_settings->audioDelay());
        },
        [this] { Q_EMIT AddReady(); });
    // The engine and the library are passed by reference and must exist by now.
    m_session = std::make_unique<PlaybackSession>(*m_engine, *m_library);
    // The volume and mute of the last run; the engine starts with them.
    m_settings = std::make_unique<ControlSettings>(*m_engine);
    // The saved choice goes into the session before the switch below reads it back for its first
    // state.
    m_session->setResumeEnabled(m_settings->resume());
    m_tracks = std::make_unique<TrackChoice>(*m_engine, [this] { return m_session->isLoaded(); });
    m_abLoop = std::make_unique<AbLoop>(*m_engine);
    m_screenshots = new Screenshots(*m_engine, this);
    connect(m_screenshots, &Screenshots::saved, this, [this](const QString &path) { answer(KeyAnswers::screenshot(path)); });
    connect(m_screenshots, &Screenshots::failed, this, &MpvPlayerControl::answer);
    m_resumeAction = makeSwitch(QStringLiteral("続きから再生"), "resumeAction", m_session->resumeEnabled(),
                                &MpvPlayerControl::setResumeEnabled);
    m_keepPlaylistAction = makeSwitch(QStringLiteral("前回のプレイリストを復元"), "keepPlaylistAction",
                                      m_settings->keepPlaylist(), &MpvPlayerControl::setKeepPlaylistEnabled);

    // The parts of the window come before the wiring, whose handlers use the bar, the notice and
    // the thumbnails without creating them.
    buildLayout();
    wireEngine();
    wireSession();
    installControlKeys(this);
    applySubtitleFont();
    // Last: should anything above throw, the video goes with m_view while this control is
    // half made, and no event of its destruction may reach the mouse's filter.
    auto *mouse = new VideoMouse(video, this);
    connect(mouse, &VideoMouse::clicked, this, &TMediaPlayerControl::Click);
    connect(mouse, &VideoMouse::doubleClicked, this, [this] { setFullScreenVideo(!isFullScreenVideo()); });
    // The menu is the context object here, so this connection ends with the menu and cannot call
    // into a deleted one.
    connect(mouse, &VideoMouse::menuRequested, m_menu, [this](const QPoint &at) { m_menu->popup(at); });
    connect(mouse, &VideoMouse::wheelTurned, this, &MpvPlayerControl::wheelVolume);
}

// Makes a checkable action whose toggling calls the given setter. The setter in turn updates the
// action with its signals blocked, so a change from the menu and one from code both leave the two
// in step.
QAction *MpvPlayerControl::makeSwitch(const QString &text, const char *name, bool on, void (MpvPlayerControl::*set)(bool))
{
    auto *action = new QAction(text, this);
    action->setObjectName(QLatin1String(name));
    action->setCheckable(true);
    action->setChecked(on);
    // Connected after setChecked(), or the initial state would already call the setter and write
    // the setting back.
    connect(action, &QAction::toggled, this, set);
    return action;
}

void MpvPlayerControl::startEngine()
{
    const MpvEngine::Output output = m_view->engineOutput();
    // winId() makes the widget a native window if it is not one yet. The other outputs get 0, as
    // the engine has no window to draw into there.
    const quint64 wid = output == MpvEngine::Output::NativeWindow ? quint64(m_view->widget()->winId()) : 0;
    m_engine = std::make_unique<MpvEngine>(output, wid);
    // The engine's software output cannot turn a picture (a phone's film stored on its side
    // aborted it), and turns nothing there: each file's turn is a filter of its own.
    const bool upright = output == MpvEngine::Output::RenderSoftware;
    // Whether pictures need turning is settled here for the engine's whole life, as the output
    // does not change after the start.
    m_engine->setTrackChooser([this, upright](const MediaTracks &tracks) { return chooseTracks(tracks, upright); });
    // The handle exists only once the engine is made, so the view is attached last.
    m_view->attach(m_engine->handle());
}

void MpvPlayerControl::buildLayout()
{
    m_bar = new TransportBar(this);
    m_menu = new ControlMenu(this);
    m_bar->setControlMenu(m_menu);
    m_thumbnails = new SeekThumbnails(this);
    m_bar->setThumbnails(m_thumbnails);
    QWidget *video = m_view->widget();
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // Only the video has a stretch factor, so it takes the spare height and the bar keeps its own.
    // FullScreenVideo counts on this layout being a QVBoxLayout with the video at index 0.
    layout->addWidget(video, 1);
    layout->addWidget(m_bar);
    m_notice = new VideoNotice(video, m_view->overlaysAreWindows());
    m_fullScreen = std::make_unique<FullScreenVideo>(this, video, m_bar, m_view->overlaysAreWindows());
}

// Connects the engine's events to the parts that deal with them. Most go straight to the session;
// where another part has to look first, a lambda here sets the order. The casts pick out the views
// that have a signal of their own to connect.
void MpvPlayerControl::wireEngine()
{
    if (auto *gl = dynamic_cast<GlVideoView *>(m_view.get()))
        connect(gl, &GlVideoView::renderUnavailable, m_session.get(), &PlaybackSession::setStatus);
    if (auto *gl = dynamic_cast<GlWindowVideoView *>(m_view.get()))
        connect(gl, &GlWindowVideoView::renderUnavailable, m_session.get(), &PlaybackSession::setStatus);
    if (auto *view = dynamic_cast<NativeVideoView *>(m_view.get())) {
        connect(view, &NativeVideoView::windowAboutToBeDestroyed, this, [this] {
            // The engine draws into this window, so it has to stop before the window goes. The
            // playlist and the position are saved first, while the session can still tell them,
            // and the session learns last that its engine is gone. The destructor runs later and
            // saves again, where m_playlistKept turns the second playlist save into nothing.
            keepPlaylistForNextRun();
            m_session->keepResumePosition();
            // A view drawing with the render API lets go of it before the engine goes.
            m_view->detach();
            m_engine->shutdown();
            m_session->engineGone();
        });
    }
    PlaybackSession *session = m_session.get();
    MpvEngine *engine = m_engine.get();
    connect(engine, &MpvEngine::startFile, session, &PlaybackSession::onStartFile);
    connect(engine, &MpvEngine::loadStep, session, &PlaybackSession::onLoadStep);
    connect(engine, &MpvEngine::fileLoaded, session, &PlaybackSession::onFileLoaded);
    connect(engine, &MpvEngine::playbackRestart, session, &PlaybackSession::onPlaybackRestart);
    connect(engine, &MpvEngine::endFile, session, &PlaybackSession::onEndFile);
    connect(engine, &MpvEngine::propertyChanged, this, [this](MpvEngine::Property p) {
        // The track choice and the subtitle font catch up with a new track list before the session
        // hears of it.
        if (p == EngineProperty::TrackList) {
            m_tracks->engineReported();
            applySubtitleFont();
        }
        m_session->onProperty(p);
    });
    connect(engine, &MpvEngine::commandFailed, this, &MpvPlayerControl::onCommandFailed);
    // The good half of a setting's request; the refused half reaches the settings through
    // onCommandFailed(). Both are matched by request number.
    connect(engine, &MpvEngine::propertySet, this, [this](quint64 request) { m_settings->accepted(request); });
    connect(engine, &MpvEngine::entryAdded, session, &PlaybackSession::onEntryAdded);
    connect(engine, &MpvEngine::commandDone, this, [this](quint64 request) {
        // The screenshots say whether the request was theirs. Only a request they do not know goes
        // on to the session.
        if (!m_screenshots->onCommandDone(request))
            m_session->onCommandDone(request);
    });
    connect(engine, &MpvEngine::chaptersChanged, this, [this] { m_bar->setChapters(chapters()); });
    connect(engine, &MpvEngine::fileTagsChanged, session, &PlaybackSession::onFileTags);
    connect(engine, &MpvEngine::resolutionRefused, session, &PlaybackSession::onResolutionRefused);
    connect(m_settings.get(), &ControlSettings::changed, this, &TMediaPlayerControl::availabilityChanged);
}

// Passes the session's signals on as the control's own, with the states sent as plain ints, and
// keeps the view, bar, notice and thumbnails in step with the file being loaded, opened or ended.
void MpvPlayerControl::wireSession()
{
    PlaybackSession *session = m_session.get();
    connect(session, &PlaybackSession::openStateChanged, this, [this](OpenState s) { Q_EMIT OpenStateChange(int(s)); });
    connect(session, &PlaybackSession::playStateChanged, this, [this](PlayState s) { Q_EMIT PlayStateChange(int(s)); });
    connect(session, &PlaybackSession::statusChanged, this, &TMediaPlayerControl::StatusChange);
    connect(session, &PlaybackSession::mediaChanged, this, [this](const PlayerMediaItemPtr &item) {
        // A stream's title changes while it plays: the sound's lines over the video follow it.
        if (item && !item->hasVideo() && m_session->isLoaded())
            m_view->setNoPictureText(item->nameLines());
        Q_EMIT MediaChange(item);
    });
    connect(session, &PlaybackSession::currentIndexChanged, this, &TMediaPlayerControl::currentIndexChanged);
    connect(session, &PlaybackSession::availabilityChanged, this, &TMediaPlayerControl::availabilityChanged);
    connect(session, &PlaybackSession::positionChanged, this, &TMediaPlayerControl::positionChanged);
    connect(session, &PlaybackSession::seeked, this, &TMediaPlayerControl::seeked);
    connect(session, &PlaybackSession::failed, this, &MpvPlayerControl::reportFailure);
    connect(session, &PlaybackSession::loadBegan, this, [this](const PlayerMediaItemPtr &item) {
        // Track choices belong to the file they were made for.
        m_tracks->reset();
        // Runs at the start of a load, so the delays and kept choices of the new file are in place
        // by the time chooseTracks() wants them.
        resetForNewFile();
        if (item && !item->hasVideo())
            m_view->setNoPictureText(item->nameLines());
        // Pictures above the seek bar for a film; none for sound.
        m_thumbnails->setFile(item && item->hasVideo() ? m_session->loadedPath() : QString());
    });
    connect(session, &PlaybackSession::loadEnded, this, [this] {
        if (m_notice)
            m_notice->dismiss();
        if (m_view) {
            m_view->setShowPicture(false);
            m_view->setNoPictureText({});
        }
    });
    connect(session, &PlaybackSession::pictureShown, this, [this](bool shown) { m_view->setShowPicture(shown); });
    connect(session, &PlaybackSession::opened, this, [this](double resumedFrom) {
        m_bar->setChapters(chapters());
        // Zero or more means the file was resumed and the viewer is told from where; a negative
        // value shows no notice.
        if (resumedFrom >= 0 && m_notice)
            m_notice->showNotice(QStringLiteral("前回の続きから再生 %1 ・ Home で最初から").arg(formatClock(resumedFrom)),
                                 resumeNoticeMs);
    });
}

MpvPlayerControl::~MpvPlayerControl()
{
    // The render context must be freed while the engine still exists, and the engine must
    // let go of the video window before that window goes.
    if (m_session) {
        // Saved first, while the queue and the engine are still there. If the native window has
        // already gone, the playlist was kept then and this call returns at once.
        keepPlaylistForNextRun();
        m_session->keepResumePosition();
    }
    if (m_view)
        m_view->detach();
    m_engine.reset();
    m_view.reset();
    // Last, since deleting it also deletes a full-screen window that is still open.
    m_fullScreen.reset();
}

// ---- What the parts answer

QString MpvPlayerControl::versionInfo()
{
    return m_versionInfo;
}

MediaLibrary &MpvPlayerControl::library()
{
    return m_library->library();
}

void MpvPlayerControl::announceAdds(const QStringList &paths)
{
    // The window skips each refused file without a word; the control says, once for the whole
    // add, what it could not take and why, in the status and over the picture.
    const ControlLibrary::Left left = m_library->announce(paths);
    // No text means nothing was left out, and then neither the status nor the picture changes.
    if (left.text.isEmpty())
        return;
    // A reader that cannot run is a failure of the control (a box too, where the user asked
    // for error dialogs); files that are no media are only counted.
    if (left.failed)
        reportFailure(left.text);
    else
        m_session->setStatus(left.text);
    // The play that follows an add opens a file at once, and an opening clears the notice of
    // the file before: this one is shown from the loop, after that.
    QMetaObject::invokeMethod(
        this,
        [this, text = left.text] {
            if (m_notice)
                m_notice->showNotice(text, addNoticeMs);
        },
        Qt::QueuedConnection);
}

bool MpvPlayerControl::isAddReady()
{
    return library().nextReady();
}

// Wraps the library's entry as a playlist item but does not put it into the queue; the caller
// appends it.
PlayerMediaPtr MpvPlayerControl::addToLibrary(const QString &path)
{
    return std::make_shared<PlayerMediaItem>(m_library->add(path));
}

FolderImport *MpvPlayerControl::addFolderToLibrary(const QString &folder)
{
    bool made = false;
    // A relative folder is taken from the current directory. The flag tells a newly made import
    // from one that was there already.
    FolderImport *import = m_library->importFolder(LocalPath::absolute(folder, LocalPath::currentDir()), &made);
    // Only a new import gets a progress window and a finished handler. One handed back again has
    // both already, and a second handler would report its end twice.
    if (made) {
        new ImportProgress(import, window(), window()->windowTitle());
        connect(import, &FolderImport::finished, this, [this] {
            const ControlLibrary::Left said = m_library->importEnded();
            if (said.failed)
                reportFailure(said.text);
            else if (m_notice && !said.text.isEmpty())
                m_notice->showNotice(said.text, addNoticeMs);
        });
    }
    return import;
}

FolderImport *MpvPlayerControl::folderImport() const
{
    return m_library->import();
}

void MpvPlayerControl::openLibrarySearch()
{
    // Made at the first use and then kept, so later calls only present the same search again.
    if (!m_search) {
        m_search = new LibrarySearch([this](const QString &query) { return library().search(query); }, this);
        m_search->setFont(font());
        connect(m_search, &LibrarySearch::chosen, this, &MpvPlayerControl::playFromLibrary);
    }
    m_search->present();
}

void MpvPlayerControl::playFromLibrary(const QString &path)
{
    // The window lists the playlist: a file appended behind its back would be missing there.
    if (isSignalConnected(QMetaMethod::fromSignal(&TMediaPlayerControl::openRequested))) {
        // With a listener on openRequested the window does the adding and playing itself, and its
        // list stays equal to the queue.
        Q_EMIT openRequested({path});
        return;
    }
    // With nobody listening, the control takes the same steps as the window would: add to the
    // library, append, make current, play. A PlayerError from one step skips the rest and is
    // reported as a failure.
    try {
        const PlayerMediaPtr media = mediaCollection()->add(path);
        currentPlaylist()->appendItem(media);
        controls()->setCurrentItem(media);
        controls()->play();
    } catch (const PlayerError &error) {
        reportFailure(QString::fromUtf8(error.what()));
    }
}

// ---- The control's own keys and menu

void MpvPlayerControl::nextChapter()
{
    // The session returns the start of the chapter it went to, or nothing when it did not move;
    // then no answer is shown.
    if (const auto start = m_session->nextChapter())
        answer(KeyAnswers::chapter(m_session->chapters(), *start));
}

void MpvPlayerControl::previousChapter()
{
    if (const auto start = m_session->previousChapter())
        answer(KeyAnswers::chapter(m_session->chapters(), *start));
}

// Only the sign counts: -3 is one step slower just as -1 is, and 0 goes back to normal speed. The
// answer reads the rate back from the settings, so it shows what they hold and not what was asked
// for.
void MpvPlayerControl::stepSpeed(int step)
{
    if (step < 0)
        m_settings->slower();
    else if (step > 0)
        m_settings->faster();
    else
        m_settings->normalSpeed();
    answer(KeyAnswers::speed(m_settings->rate()));
}

void MpvPlayerControl::restartFromBeginning()
{
    if (!m_session->isOpen())
        return;
    // The resume notice offers Home for starting over, which has no meaning once that has been
    // done.
    if (m_notice)
        m_notice->dismiss();
    m_session->restartFromBeginning();
}

void MpvPlayerControl::stepAbLoop()
{
    if (!m_session->isOpen())
        return;
    // Each press moves the loop on by one stage at the current position. The bar and the answer
    // both read the points back afterwards, so they show the same state.
    m_abLoop->step(m_session->position());
    m_bar->setLoopPoints(m_abLoop->a(), m_abLoop->b());
    answer(KeyAnswers::abLoop(m_abLoop->a(), m_abLoop->b()));
}

void MpvPlayerControl::stepSubtitleDelay(int tenths)
{
    // The delays belong to the open file: resetForNewFile() sets them afresh at each load, so
    // there is nothing to step without one.
    if (!m_session->isOpen())
        return;
    m_settings->stepSubtitleDelay(tenths);
    answer(KeyAnswers::subtitleDelay(m_settings->subtitleDelay()));
}

void MpvPlayerControl::stepAudioDelay(int tenths)
{
    if (!m_session->isOpen())
        return;
    m_settings->stepAudioDelay(tenths);
    answer(KeyAnswers::audioDelay(m_settings->audioDelay()));
}

void MpvPlayerControl::stepFrame(bool forward)
{
    // Answered only when the session says it took the step.
    if (m_session->stepFrame(forward))
        answer(forward ? QStringLiteral("コマ送り") : QStringLiteral("コマ戻し"));
}

// Returns an empty string when no file is open or the picture cannot be taken; an exception
// becomes an answer over the video and does not reach the caller. What happens to the picture
// afterwards is told by the saved and failed signals.
QString MpvPlayerControl::takeScreenshot(bool withSubtitles)
{
    const PlayerMediaItemPtr item = m_session->queue().current();
    if (!m_session->isOpen() || !item)
        return {};
    try {
        return m_screenshots->take(item->name(), m_session->position(), withSubtitles);
    } catch (const std::exception &error) {
        answer(QString::fromUtf8(error.what()));
        return {};
    }
}

// Clears what belonged to the file before: the chosen side of a dual mono track, the A-B loop and
// the delays. Kept choices are looked up only for a file that is being resumed; one that starts
// from the beginning gets delays of 0 and 0.
void MpvPlayerControl::resetForNewFile()
{
    m_settings->hearBothSides();
    m_abLoop->clear();
    m_bar->setLoopPoints(std::nullopt, std::nullopt);
    m_resumedChoices.reset();
    if (m_session->resumedFrom() >= 0)
        m_resumedChoices = m_library->resumedChoices(m_session->loadedPath());
    m_settings->setDelays(m_resumedChoices ? m_resumedChoices->subtitleDelay : 0,
                          m_resumedChoices ? m_resumedChoices->audioDelay : 0);
}

// Answers the engine's question which tracks and filters a file starts with, as property names and
// values. The usual choice is made first, and the choices kept from the last viewing are then
// applied on top of it.
QList<QPair<QByteArray, QString>> MpvPlayerControl::chooseTracks(const MediaTracks &tracks, bool upright)
{
    auto changes = Tracks::startChoice(tracks);
    // The exchange empties m_resumedChoices as it reads it, so kept choices apply once and cannot
    // override a later choice.
    if (const std::optional<WatchChoices> kept = std::exchange(m_resumedChoices, std::nullopt))
        kept->applyTo(changes, tracks);
    if (upright)
        changes.append({QByteArray(EngineProperty::videoFilter), Tracks::uprightFilter(tracks)});
    return changes;
}

void MpvPlayerControl::setResumeEnabled(bool on)
{
    // Both the session, which acts on it, and the settings, which keep it for the next run, have
    // to be told.
    m_session->setResumeEnabled(on);
    m_settings->setResume(on);
    // Without the blocker, setChecked() would emit toggled and call this setter again.
    const QSignalBlocker block(m_resumeAction);
    m_resumeAction->setChecked(on);
}

bool MpvPlayerControl::keepPlaylistEnabled() const
{
    return m_settings->keepPlaylist();
}

void MpvPlayerControl::setKeepPlaylistEnabled(bool on)
{
    m_settings->setKeepPlaylist(on);
    const QSignalBlocker block(m_keepPlaylistAction);
    m_keepPlaylistAction->setChecked(on);
}

KeptPlaylist MpvPlayerControl::keptPlaylist()
{
    return m_settings->keptPlaylist();
}

void MpvPlayerControl::keepPlaylistForNextRun()
{
    // Called from two places at the end, the loss of the native window and the destructor. The
    // flag lets only the first one write, when the queue is still as the user left it.
    if (m_playlistKept || !m_settings->keepPlaylist())
        return;
    m_playlistKept = true;
    m_settings->setKeptPlaylist(SavedPlaylist::kept(m_session->queue(), m_session->place()));
}

void MpvPlayerControl::savePlaylist(const QString &path)
{
    // The bytes are complete before the file is touched, so an exception while building them
    // leaves an existing playlist as it was.
    const QByteArray bytes = SavedPlaylist::m3u8(SavedPlaylist::entriesOf(m_session->queue()),
                                                 LocalPath::absolute(path, LocalPath::currentDir()));
    SavedPlaylist::write(path, bytes);
}

MediaTracks MpvPlayerControl::tracks() const
{
    return m_tracks->tracks();
}

void MpvPlayerControl::selectTrack(MediaTrack::Type type, TrackId id)
{
    m_tracks->selectTrack(type, id);
    // A chosen dual mono side belongs to the audio track it was chosen for. Another track starts
    // with both sides, whether it is picked here, by nextAudioTrack() or by a new file.
    if (type == MediaTrack::Type::Audio)
        m_settings->hearBothSides();
}

void MpvPlayerControl::nextAudioTrack()
{
    // Nothing is returned when there is no track to change to, and then the side stays as it is
    // and no answer appears. The new id is passed to the answer, so the text does not depend on
    // the engine having reported the change.
    if (const auto chosen = m_tracks->nextAudioTrack()) {
        m_settings->hearBothSides();
        answer(KeyAnswers::track(m_engine->tracks(), MediaTrack::Type::Audio, *chosen));
    }
}

void MpvPlayerControl::setDualMonoSide(DualMono::Side side)
{
    m_settings->setDualMonoSide(side);
    answer(QStringLiteral("音声チャンネル: %1").arg(DualMono::label(side)));
}


void MpvPlayerControl::nextSubtitleTrack()
{
    if (const auto chosen = m_tracks->nextSubtitleTrack())
        answer(KeyAnswers::track(m_engine->tracks(), MediaTrack::Type::Subtitle, *chosen));
}

void MpvPlayerControl::toggleSubtitles()
{
    if (const auto chosen = m_tracks->toggleSubtitles())
        answer(KeyAnswers::track(m_engine->tracks(), MediaTrack::Type::Subtitle, *chosen));
}

void MpvPlayerControl::wheelVolume(int notches)
{
    constexpr int StepPerNotch = 5;
    // Five per notch, held within 0 to 100: from 98 one notch up gives 103 and so 100, from 3 one
    // notch down gives -2 and so 0. At either end nothing is set, but the volume is still shown.
    const int volume = std::clamp(m_settings->volume() + notches * StepPerNotch, 0, 100);
    try {
        if (volume != m_settings->volume())
            m_settings->setVolume(volume);
    } catch (const std::exception &error) {
        // A turn of the wheel is no command that can fail: what it cannot do, it does not do.
        qCInfo(lcEngine) << "wheel did nothing:" << error.what();
        return;
    }
    answer(KeyAnswers::volume(m_settings->volume(), m_settings->mute()));
}

// Shows the outcome of a key that has already acted, so it only reads values and changes none.
// Keys outside these two groups get no answer from here.
void MpvPlayerControl::keyActed(KeyAction action)
{
    switch (action) {
    case KeyAction::SeekBack:
    case KeyAction::SeekForward:
        // Where the seek goes, which the position already says while it is under way.
        answer(KeyAnswers::position(m_session->position(), m_engine->number(EngineProperty::Duration)));
        break;
    case KeyAction::VolumeUp:
    case KeyAction::VolumeDown:
    case KeyAction::Mute:
        answer(KeyAnswers::volume(m_settings->volume(), m_settings->mute()));
        break;
    default:
        break;
    }
}

void MpvPlayerControl::answer(const QString &text)
{
    // Long enough to read, short enough not to stand over the film.
    constexpr int AnswerMs = 2000;
    if (!text.isEmpty())
        m_notice->showNotice(text, AnswerMs);
}

// ---- Failures

void MpvPlayerControl::onCommandFailed(quint64 request, int error)
{
    // Each part knows its own request numbers, so the failure is offered to them in turn until one
    // claims it. A refused volume change, for example, is passed over by the screenshots, claimed
    // by the settings with a text for the user, and never reaches the session. What nobody claims
    // is only logged.
    if (m_screenshots->onCommandFailed(request, error))
        return;
    if (const std::optional<QString> refusal = m_settings->refused(request, error)) {
        reportFailure(*refusal);
        return;
    }
    if (!m_session->onCommandFailed(request, error))
        qCInfo(lcEngine) << "request" << request << "refused, nothing waited for it";
}

// The status line gets the text in any case; the box comes on top of it only while error dialogs
// are switched on.
void MpvPlayerControl::reportFailure(const QString &text)
{
    m_session->setStatus(text);
    if (m_settings->errorDialogs()) {
        // Not modal to the loop that delivered the engine's event.
        auto *box = new QMessageBox(QMessageBox::Critical, window()->windowTitle(), text, QMessageBox::Ok, this);
        // Messages can contain file names, and Qt would otherwise guess whether a text is markup
        // and could swallow parts of it.
        box->setTextFormat(Qt::PlainText);
        // open() returns at once, so the box has to delete itself when it is closed.
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->open();
    }
}

// ---- Font and full screen

void MpvPlayerControl::applySubtitleFont()
{
    // Without a running engine there is no track list to ask, and the family is chosen from the
    // control's own font and an empty list. This runs at the start, on each new track list and
    // when the font changes.
    const bool running = m_engine && m_engine->isRunning();
    m_settings->setSubtitleFont(SubtitleFont::familyFor(QFontInfo(font()).family(), running ? m_engine->tracks() : MediaTracks()));
}

void MpvPlayerControl::changeEvent(QEvent *event)
{
    // A font change that comes after the engine has shut down is not applied to the subtitles. The
    // base class gets the event either way.
    if (event->type() == QEvent::FontChange && m_engine && m_engine->isRunning())
        applySubtitleFont();
    TMediaPlayerControl::changeEvent(event);
}

bool MpvPlayerControl::isFullScreenVideo() const
{
    // Answers false as long as buildLayout() has not made the helper yet.
    return m_fullScreen && m_fullScreen->isOn();
}

void MpvPlayerControl::setFullScreenVideo(bool on)
{
    // Asking for the state it is already in does nothing, so callers need not check first.
    m_fullScreen->set(on);
}
