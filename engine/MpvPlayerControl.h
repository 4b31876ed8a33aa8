#pragma once

// The real media player control: plays media with libmpv, shows a video area and a
// transport bar, and keeps the media library and the current playlist.
//
// A widget that composes parts with one job each, and wires the engine's reports to them:
//   mpv/       the engine (MpvEngine), the names of its properties, its error texts
//   session/   what plays: the playlist, the load session, gapless read-ahead, resume, states,
//              the A-B loop
//   tracks/    the audio and subtitle tracks and the user's choice of them
//   settings/  volume, mute, balance, speed and what is remembered between runs
//   input/     the control's keys, the mouse on the video, full screen
//   view/      the video view, the notice over it, the transport bar, the control's menu,
//              screenshots
//
// Thread affinity: GUI thread only. Every signal is emitted on the GUI thread: from the
// engine's drain for what the engine reports, or within the call that changed the state
// for what a request changes at once (stop, opening another item). Every member of the
// object model throws PlayerError with a Japanese message when it cannot do what is asked.

#include "player/MediaPlayerControl.h"
#include "engine/session/Chapters.h"
#include "engine/session/PlaybackSession.h"
#include "engine/session/WatchChoices.h"
#include "engine/tracks/DualMono.h"
#include "engine/tracks/MediaTracks.h"
#include "engine/view/VideoNotice.h"
#include "engine/view/VideoView.h"
#include "library/FolderImport.h"

#include <QPointer>

#include <memory>

class AbLoop;
class ControlLibrary;
class ControlMenu;
class ControlSettings;
class FullScreenVideo;
class LibrarySearch;
class MediaLibrary;
class MpvEngine;
class QAction;
class Screenshots;
class SeekThumbnails;
class TrackChoice;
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
    PlayerMediaPtr currentMedia() override { return m_session->queue().current(); }
    std::shared_ptr<IPlayerMediaCollection> mediaCollection() override;
    std::shared_ptr<IPlayerPlaylist> currentPlaylist() override;
    QString versionInfo() override;
    QString status() override { return m_session->status(); }
    void announceAdds(const QStringList &paths) override;
    bool isAddReady() override;
    int currentIndex() const override { return m_session->queue().currentIndex(); }

    // The parts, for the object model and the control's own UI.
    PlaybackSession &session() const { return *m_session; }
    ControlSettings &controlSettings() const { return *m_settings; }
    TrackChoice &trackChoice() const { return *m_tracks; }

    PlayState playState() const { return m_session->playState(); }
    OpenState openState() const { return m_session->openState(); }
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
    // The speed a tenth slower (step < 0), faster (step > 0), or back to normal (0).
    void stepSpeed(int step);
    // From the start of the open file, whatever the resume notice offered.
    void restartFromBeginning();
    // A, then B, then no A-B loop, at the position; its points are marked on the seek bar.
    void stepAbLoop();
    const AbLoop &abLoop() const { return *m_abLoop; }
    // The delays of the open file's subtitles and sound, a tenth of a second a step.
    void stepSubtitleDelay(int tenths);
    void stepAudioDelay(int tenths);
    // One frame forward or back, paused.
    void stepFrame(bool forward);
    // The picture shown, as a PNG in the pictures folder; the notice names the file once
    // it is written. Returns the file's path, empty when there is no picture to take.
    QString takeScreenshot(bool withSubtitles);
    Screenshots *screenshots() const { return m_screenshots; }
    // The seek bar's pictures of the open video file.
    SeekThumbnails *thumbnails() const { return m_thumbnails; }
    const QList<Chapter> &chapters() const { return m_session->chapters(); }

    // Files start where playback of them last stopped (remembered between runs).
    bool resumeEnabled() const { return m_session->resumeEnabled(); }
    void setResumeEnabled(bool on);
    // The same switch as a checkable action (続きから再生), for the control's menu.
    QAction *resumeAction() const { return m_resumeAction; }
    VideoNotice *notice() const { return m_notice.data(); }

    static constexpr int resumeNoticeMs = 4000;
    // How long the notice of files an add left out stays over the picture.
    static constexpr int addNoticeMs = 6000;

    // The tracks of the file that is open (TrackChoice).
    MediaTracks tracks() const;
    void selectTrack(MediaTrack::Type type, TrackId id);
    void nextAudioTrack();
    void nextSubtitleTrack();
    void toggleSubtitles();
    // The side of a two-channel track heard (主音声, 副音声 or both; DualMono.h), told over the
    // picture. Another file or another audio track starts with both.
    void setDualMonoSide(DualMono::Side side);
    // The control's menu: on a right click of the video, and behind a button of the bar.
    ControlMenu *menu() const { return m_menu; }

    void keyActed(KeyAction action) override;

    // The playlist at the close comes back at the next start (remembered between runs).
    bool keepPlaylistEnabled() const;
    void setKeepPlaylistEnabled(bool on);
    // The same switch as a checkable action (前回のプレイリストを復元), for the control's menu.
    QAction *keepPlaylistAction() const { return m_keepPlaylistAction; }
    KeptPlaylist keptPlaylist() override;
    void cueItem(const PlayerMediaPtr &item, double seconds) override { m_session->cue(item, seconds); }

    // The current playlist as an .m3u8 file at path (SavedPlaylist); throws PlayerError when
    // it cannot be written.
    void savePlaylist(const QString &path);
    // The library search window (ライブラリ検索), made when first opened; a record chosen in
    // it is added to the playlist and played (openRequested).
    void openLibrarySearch();
    LibrarySearch *librarySearch() const { return m_search; }
    // Puts every media file under folder into the library in the background, without touching
    // the playlist (フォルダをライブラリに追加); a folder added while an import runs joins it.
    // When it ends, a notice over the picture says how many files went in. Returns the import
    // under way.
    FolderImport *addFolderToLibrary(const QString &folder);
    FolderImport *folderImport() const;

    // The object model's members that the parts alone cannot answer.
    PlayerMediaPtr addToLibrary(const QString &path);

protected:
    void changeEvent(QEvent *event) override;

private:
    // Shows what a key or a menu entry just changed, over the picture for a moment.
    void answer(const QString &text);
    // What a file of its own starts with: no A-B loop, no delays; or, where it resumes, the
    // delays and tracks chosen when it was left.
    void resetForNewFile();
    // The start's track choice, with a resumed file's kept tracks where it still has them.
    QList<QPair<QByteArray, QString>> chooseTracks(const MediaTracks &tracks, bool upright);
    // The wheel over the picture: the volume, 5 a notch.
    void wheelVolume(int notches);
    // A checkable action of the control's menu for a switch of the control.
    QAction *makeSwitch(const QString &text, const char *name, bool on, void (MpvPlayerControl::*set)(bool));
    // Makes the engine for the view and attaches the view.
    void startEngine();
    // The parts follow the engine's reports, and the control's signals follow the parts.
    void wireEngine();
    void wireSession();
    void buildLayout();
    // The status text, and a box where error dialogs are on.
    void reportFailure(const QString &text);
    void onCommandFailed(quint64 request, int error);
    void applySubtitleFont();
    // The playlist as it stands when the control goes, for the next run, when the switch is
    // on; once, while the engine still tells the position.
    void keepPlaylistForNextRun();
    // A record chosen in the library search, through the window's own adds where there is one.
    void playFromLibrary(const QString &path);

    std::unique_ptr<VideoView> m_view;
    std::unique_ptr<MpvEngine> m_engine;
    // The library, where the session keeps resume positions and learnt lengths.
    std::unique_ptr<ControlLibrary> m_library;
    std::unique_ptr<PlaybackSession> m_session;
    std::unique_ptr<ControlSettings> m_settings;
    std::unique_ptr<TrackChoice> m_tracks;
    std::unique_ptr<AbLoop> m_abLoop;
    std::optional<WatchChoices> m_resumedChoices; // for the load that resumes, until its tracks are chosen
    Screenshots *m_screenshots = nullptr;
    SeekThumbnails *m_thumbnails = nullptr;
    TransportBar *m_bar = nullptr;
    QString m_versionInfo;

    QAction *m_resumeAction = nullptr;
    QAction *m_keepPlaylistAction = nullptr;
    bool m_playlistKept = false;
    QPointer<VideoNotice> m_notice;
    std::unique_ptr<FullScreenVideo> m_fullScreen;
    ControlMenu *m_menu = nullptr;
    LibrarySearch *m_search = nullptr;
};
