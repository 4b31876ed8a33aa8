#pragma once

// The real media player control: plays media with libmpv, shows a video area and a
// transport bar, and keeps the media library and the current playlist.
//
// Thread affinity: GUI thread only. Every signal is emitted on the GUI thread: from the
// engine's drain for what the engine reports, or within the call that changed the state
// for what a request changes at once (stop, opening another item). Every member of the
// object model throws PlayerError with a Japanese message when it cannot do what is asked.
//
// The current playlist and the current item are the control's own; the engine holds the
// file being played, loaded from here, and at most one more: the item the queue plays after
// it, given ahead so that the engine goes on to it without a gap (prefetched near the end).
// Every change to the queue gives the engine its new next item or takes the old one back.
// Stopping keeps the current item.

#include "player/MediaPlayerControl.h"
#include "engine/Chapters.h"
#include "engine/MediaTracks.h"
#include "engine/PlayQueue.h"
#include "engine/SentSettings.h"
#include "engine/VideoNotice.h"
#include "engine/VideoView.h"

#include <QPointer>
#include <QSet>

#include <memory>

class ControlMenu;
class FullScreenVideo;
class MediaLibrary;
class QAction;
class MpvEngine;
class RememberedSettings;
class TransportBar;

class MpvPlayerControl : public TMediaPlayerControl
{
    Q_OBJECT

public:
    // Throws PlayerError when the engine cannot be started.
    explicit MpvPlayerControl(QWidget *parent = nullptr);
    ~MpvPlayerControl() override;

    std::shared_ptr<IPlayerControls> controls() override;
    std::shared_ptr<IPlayerSettings> settings() override;
    PlayerMediaPtr currentMedia() override;
    std::shared_ptr<IPlayerMediaCollection> mediaCollection() override;
    std::shared_ptr<IPlayerPlaylist> currentPlaylist() override;
    QString versionInfo() override;
    QString status() override;
    void announceAdds(const QStringList &paths) override;
    bool isAddReady() override;
    int currentIndex() const override { return m_queue.currentIndex(); }

    PlayState playState() const { return m_playState; }
    OpenState openState() const { return m_openState; }
    VideoView::Kind videoPath() const { return m_view->kind(); }
    QWidget *videoWidget() const { return m_view->widget(); }
    TransportBar *transportBar() const { return m_bar; }
    MpvEngine *engine() const { return m_engine.get(); }
    // The library behind mediaCollection; made on first use.
    MediaLibrary &library();
    bool isFullScreenVideo() const override;
    void setFullScreenVideo(bool on) override;
    FullScreenVideo *fullScreen() const { return m_fullScreen.get(); }

    // What the control's own keys and menu do. Each does nothing when it cannot act now
    // (nothing open, no chapter), and throws PlayerError only when the engine refuses.
    void previousChapter();
    void nextChapter();
    // The speed in steps of a tenth, within what setRate takes, and back to normal.
    void slower();
    void faster();
    void normalSpeed();
    // From the start of the open file, whatever the resume notice offered.
    void restartFromBeginning();
    const QList<Chapter> &chapters() const;

    // Files start where playback of them last stopped (remembered between runs).
    bool resumeEnabled() const { return m_resumeEnabled; }
    void setResumeEnabled(bool on);
    // The same switch as a checkable action (続きから再生), for the control's menu.
    QAction *resumeAction() const { return m_resumeAction; }
    VideoNotice *notice() const { return m_notice.data(); }

    // A kept position counts from this far into a file, and not in its last part: a file
    // barely begun or watched to its credits starts from the beginning next time.
    static constexpr double resumeFromSeconds = 10;
    static constexpr double resumeBeforeFraction = 0.95;
    static constexpr int resumeNoticeMs = 4000;

    // The tracks of the file that is open, with the choices asked for and not yet reported
    // back by the engine already in place; empty while nothing is open.
    MediaTracks tracks() const;
    // Makes a track of the type current (empty: none of that type). Throws PlayerError while
    // no file is open or when the file has no such track.
    void selectTrack(MediaTrack::Type type, TrackId id);
    // The control's own keys: next audio track; next subtitle track, none after the last;
    // subtitles off, and back on with the track they had. Each does nothing where it cannot.
    void nextAudioTrack();
    void nextSubtitleTrack();
    void toggleSubtitles();
    // The control's menu: on a right click of the video, and behind a button of the bar.
    ControlMenu *menu() const { return m_menu; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    friend class ControlsImpl;
    friend class SettingsImpl;
    friend class PlaylistImpl;
    friend class CollectionImpl;

    // Makes the engine for the view, attaches the view and follows the engine's reports.
    void startEngine();

    // Transport
    void play();
    void pause();
    void stop();
    void next();
    void previous();
    double position() const;
    void seek(double seconds);
    QString positionString() const;
    void setCurrentItem(const PlayerMediaPtr &item);
    bool controlAvailable(const QString &name) const;
    qint64 currentEntry() const { return m_queue.currentEntry(); }

    // Settings
    void setVolume(int volume);
    void setMute(bool on);
    void setBalance(int balance);
    void setRate(double rate);
    void setPlayCount(int count);
    void setAutoStart(bool on);
    void setMode(const QString &mode, bool on);
    bool mode(const QString &mode) const;

    // Playlist
    void appendItem(const PlayerMediaPtr &media);
    void removeItem(const PlayerMediaPtr &media);
    PlayerMediaPtr addToLibrary(const QString &path);

    // Moving through the playlist
    void makeCurrent(int index, PlayQueue::Step step = PlayQueue::Step::Forward);
    // Makes the entry current and opens it with its plays counted afresh.
    void switchTo(int index, bool start, PlayQueue::Step step = PlayQueue::Step::Forward);
    void open(int index, bool start);
    // Our file of this loadfile request is loading: the states of an opening item.
    void beginLoad(quint64 request, qint64 entryId);

    // Gapless playback: the engine's next entry follows the queue.
    // The queue entry to play when the current one ends, or -1.
    int followingIndex() const;
    void planNext();
    // At the end of the current item: the engine goes on to the entry given ahead; true when
    // that entry is the one index is, and it has become the load of the control.
    bool takePrefetched(int index);
    // The engine must not go on to anything it was given ahead: it stops.
    void dropEngineQueue();
    void forgetEngineQueue();
    // The engine lets go of our file (stopped, ended, refused or gone): nothing of it is
    // loading or open any more.
    void endLoadSession();
    void applyBalance();
    // Subtitles are drawn in the font the control shows its text in (the window's Japanese font).
    void applySubtitleFont();

    // The engine's reports
    void onStartFile(qint64 entryId);
    void onLoadStep(const QByteArray &hook);
    void onFileLoaded();
    void onPlaybackRestart();
    void onEndFile(qint64 entryId, int reason, int error);
    void onProperty(int property);
    void onCommandFailed(quint64 request, int error);
    void stepRate(int tenths);
    // Playback of the loaded file stops here: its position is kept, or cleared near its ends.
    void keepResumePosition();
    void onEntryAdded(quint64 request, qint64 entryId);
    void onCommandDone(quint64 request);
    void onEndOfMedia();
    void learnDuration();
    void failed(const QString &reason);
    // The status text, and a box where error dialogs are on.
    void reportFailure(const QString &text);
    void onSettingRefused(SentSettings::Setting setting, double restored, int error);

    // The state machine: each emits only on a change.
    void setOpenState(OpenState state);
    void setPlayState(PlayState state);
    void setStatus(const QString &text);
    void settlePlayState();
    void notifyMediaChange();
    // Raises currentIndexChanged when the queue's current index is not the one last told.
    void notifyCurrentIndex();

    std::unique_ptr<VideoView> m_view;
    std::unique_ptr<MpvEngine> m_engine;
    std::unique_ptr<MediaLibrary> m_library;
    std::unique_ptr<RememberedSettings> m_remembered;
    TransportBar *m_bar = nullptr;
    QString m_versionInfo;

    PlayQueue m_queue;
    int m_toldIndex = -1; // the current index currentIndexChanged last told of

    // What the engine holds. A load is "ours" from the loadfile until its end-file; events
    // of any other playlist entry belong to a file already replaced and are dropped.
    struct LoadSession {
        bool loaded = false;   // a file of ours is loading or open in the engine
        quint64 request = 0;   // the loadfile request of that file
        qint64 entryId = -1;   // the engine's playlist entry of that file, once known
        bool fileOpen = false; // playback of it has started (the first playback-restart)
        QString path;          // the file, as the engine and the library know it
        double resumedFrom = -1; // where it was started from a kept position, else -1
    };
    LoadSession m_load;
    // The entry the engine was given to play after ours.
    struct Prefetch {
        qint64 queueEntry = -1; // the play queue's entry it stands for; -1: none given
        quint64 request = 0;    // its loadfile request
        qint64 entryId = -1;    // the engine's playlist entry, once known
    };
    Prefetch m_prefetch;
    // Requests that took a prefetched entry back and are not answered yet: until they are,
    // the engine may have gone on to the entry taken back.
    QSet<quint64> m_withdrawals;

    // A seek the engine has not finished. Until it has, the position is its target: the
    // engine's reported position lags, and a second relative step (a key pressed again)
    // must add to the first, not to where playback was.
    struct PendingSeek {
        bool active = false;
        double target = 0;
        quint64 request = 0;
        bool carriedOut = false; // the engine took the command; its restart is the next
        bool landing = false;    // restarted; waits for the position to follow
    };
    PendingSeek m_seek;
    bool m_wantPlay = false;      // the user asked for playback (not paused)

    OpenState m_openState = OpenState::Undefined;
    PlayState m_playState = PlayState::Undefined;
    QString m_status;

    bool m_autoStart = true;
    bool m_mute = false;
    bool m_errorDialogs = false;
    int m_balance = 0;
    int m_volume = 50;
    double m_rate = 1.0;
    // What was asked of the engine and what it took: the engine starts with these.
    SentSettings m_sent{50, false, 1.0, 0};

    bool m_resumeEnabled = true;
    QAction *m_resumeAction = nullptr;
    QPointer<VideoNotice> m_notice;

    std::unique_ptr<FullScreenVideo> m_fullScreen;
    bool m_suppressRelease = false;

    ControlMenu *m_menu = nullptr;
    // Track choices asked of the engine that its track list does not show yet, so that quick
    // key presses go on from the last one; forgotten when the engine next reports its tracks.
    std::optional<TrackId> m_askedAudio;
    std::optional<TrackId> m_askedSubtitle;
    // The subtitle track that 'v' turned off, to turn back on.
    TrackId m_subtitleBeforeOff;
    QString m_subtitleFont;
};
