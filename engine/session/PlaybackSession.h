#pragma once

// What plays: the current playlist and its current item, the file the engine holds (the load
// session), the item given to the engine ahead so that it goes on without a gap, the seek on
// its way, and the open and play states that follow from them.
//
// The engine reports through the on...() members, which the control wires to the engine's
// events (tests call them directly, one event at a time, against a scripted engine). A load
// is "ours" from its loadfile until its end-file; events of any other playlist entry belong
// to a file already replaced and are dropped here, in one place.
//
// The current playlist and the current item are the session's own; the engine holds the
// file being played, loaded from here, and at most one more: the item the queue plays after
// it, given ahead (prefetched near the end). Every change to the queue gives the engine its
// new next item or takes the old one back. Stopping keeps the current item.
//
// Thread affinity: GUI thread only. Every signal is emitted within the call that caused it.
// Failure: the transport members throw PlayerError with a Japanese message when they cannot
// do what is asked; a file that fails to play is reported by failed(), never thrown.

#include "engine/PlayerMediaItem.h"
#include "engine/mpv/EngineProperties.h"
#include "engine/session/Chapters.h"
#include "engine/session/PlayQueue.h"

#include <QObject>
#include <QSet>

#include <optional>

class PlaybackEngine;

class PlaybackSession : public QObject
{
    Q_OBJECT

public:
    // Where the session keeps what it learns of a file between runs (the media library).
    class Memory
    {
    public:
        virtual ~Memory() = default;
        virtual std::optional<double> resumePosition(const QString &path) = 0;
        virtual void setResumePosition(const QString &path, std::optional<double> seconds) = 0;
        virtual void rememberDuration(const QString &path, double seconds) = 0;
    };

    // A kept position counts from this far into a file, and not in its last part: a file
    // barely begun or watched to its credits starts from the beginning next time.
    static constexpr double resumeFromSeconds = 10;
    static constexpr double resumeBeforeFraction = 0.95;
    // Whether a file of length seconds (0: unknown) can start at seconds.
    static bool resumableFrom(double seconds, double length);

    // The engine and the memory must outlive the session.
    PlaybackSession(PlaybackEngine &engine, Memory &memory, QObject *parent = nullptr);

    // Transport, as the object model offers it.
    void play();
    void pause();
    void stop();
    void next();
    void previous();
    double position() const;
    // Empty while nothing is open or the position is unknown.
    QString positionString() const;
    void seek(double seconds);
    void setCurrentItem(const PlayerMediaPtr &item);
    // Makes the item current and opens it paused at seconds, or from its start when seconds
    // is no place in it (the place kept for resuming is not asked).
    void cue(const PlayerMediaPtr &item, double seconds);
    bool isAvailable(const QString &name) const;
    // Where the current item stands: its position once open, where it is to start while it
    // opens, 0 when nothing is loaded.
    double place() const;

    // The current playlist.
    const PlayQueue &queue() const { return m_queue; }
    void append(const PlayerMediaPtr &media);
    void remove(const PlayerMediaPtr &media);

    // How the playlist goes on.
    bool autoStart() const { return m_autoStart; }
    void setAutoStart(bool on);
    void setPlayCount(int count);
    // "loop" (the playlist again after its end), "shuffle", and "loopTrack" (the current file
    // over and over, whatever the playlist does).
    bool mode(const QString &name) const;
    void setMode(const QString &name, bool on);
    // Files start where playback of them last stopped.
    bool resumeEnabled() const { return m_resumeEnabled; }
    void setResumeEnabled(bool on) { m_resumeEnabled = on; }

    // Chapters of the open file, and moving between them. Each does nothing when nothing is
    // open or there is no chapter to go to.
    const QList<Chapter> &chapters() const;
    // Each returns where it went, or nothing when it did not move.
    std::optional<double> previousChapter();
    std::optional<double> nextChapter();
    void restartFromBeginning();
    // One frame forward or back, paused there; false when nothing is open.
    bool stepFrame(bool forward);

    // A file of ours is loading or open in the engine / playback of it has started.
    bool isLoaded() const { return m_load.loaded; }
    bool isOpen() const { return m_load.fileOpen; }
    // The file of ours the engine holds, as the engine was given it; empty while none.
    const QString &loadedPath() const { return m_load.path; }
    // Where the loaded file starts from a kept place, else -1 (known from loadBegan() on).
    double resumedFrom() const { return m_load.resumedFrom; }
    // The user asked for playback (not paused).
    bool wantsPlay() const { return m_wantPlay; }
    PlayState playState() const { return m_playState; }
    OpenState openState() const { return m_openState; }
    QString status() const { return m_status; }
    void setStatus(const QString &text);

    // Playback of the loaded file stops here: its position is kept, or cleared near its ends.
    void keepResumePosition();
    // The engine has ended for good: nothing of ours is loaded or given ahead any more.
    void engineGone();

    // The engine's reports.
    void onStartFile(qint64 entryId);
    void onLoadStep(const QByteArray &hook);
    void onFileLoaded();
    void onPlaybackRestart();
    // reason: mpv_end_file_reason; error: an mpv_error code when reason is an error.
    void onEndFile(qint64 entryId, int reason, int error);
    void onProperty(EngineProperty::Id property);
    // What the open file says of itself changed: a stream takes the title it gives itself.
    void onFileTags();
    // The engine's page resolver made an address of the loaded file that is not opened.
    void onResolutionRefused(const QString &refusal);
    // True when the request was one of the session's.
    bool onCommandFailed(quint64 request, int error);
    void onEntryAdded(quint64 request, qint64 entryId);
    void onCommandDone(quint64 request);

Q_SIGNALS:
    void openStateChanged(OpenState state);
    void playStateChanged(PlayState state);
    void statusChanged();
    void mediaChanged(const PlayerMediaItemPtr &item);
    void currentIndexChanged();
    void availabilityChanged();
    void positionChanged();
    void seeked();
    // A file of ours starts loading (item may be empty): what was chosen for the last one
    // goes.
    void loadBegan(const PlayerMediaItemPtr &item);
    // The engine let go of our file.
    void loadEnded();
    // Playback of the loaded file started; resumedFrom is where, when it was a kept position,
    // else -1.
    void opened(double resumedFrom);
    // The engine shows a picture of the open file, or none.
    void pictureShown(bool shown);
    // A file could not be played; the status says so already.
    void failed(const QString &text);

private:
    void setLoopTrack(bool on);
    void makeCurrent(int index, PlayQueue::Step step = PlayQueue::Step::Forward);
    // Makes the entry current and opens it with its plays counted afresh.
    void switchTo(int index, bool start, PlayQueue::Step step = PlayQueue::Step::Forward);
    // At startAt when given, else where the file was left when resuming is on.
    void open(int index, bool start, std::optional<double> startAt = std::nullopt);
    // What the engine is told with the file alone (the subtitle files' encoding).
    static QStringList loadOptions(const QString &path);
    // Our file of this loadfile request is loading: the states of an opening item.
    void beginLoad(quint64 request, qint64 entryId, double resumedFrom = -1);
    // The engine lets go of our file (stopped, ended, refused or gone).
    void endLoadSession();

    // Gapless playback: the engine's next entry follows the queue.
    // The queue entry to play when the current one ends, or -1.
    int followingIndex() const;
    void planNext();
    // At the end of the current item: the engine goes on to the entry given ahead; true when
    // that entry is the one index is, and it has become the load of the session.
    bool takePrefetched(int index);
    // The engine must not go on to anything it was given ahead: it stops.
    void dropEngineQueue();
    void forgetEngineQueue();

    void onFirstRestart();
    void onEndOfMedia();
    void learnDuration();
    void fail(const QString &reason);
    // A live stream ended: its connection was lost.
    void brokeOff();
    // Why the loaded file failed with the engine's error, in the user's words.
    QString failureText(int error) const;
    double duration() const;

    // The state machine: each emits only on a change.
    void setOpenState(OpenState state);
    void setPlayState(PlayState state);
    void settlePlayState();
    void notifyMediaChange();
    // Raises currentIndexChanged when the queue's current index is not the one last told.
    void notifyCurrentIndex();

    PlaybackEngine &m_engine;
    Memory &m_memory;

    PlayQueue m_queue;
    int m_toldIndex = -1; // the current index currentIndexChanged last told of

    struct LoadSession {
        bool loaded = false;   // a file of ours is loading or open in the engine
        quint64 request = 0;   // the loadfile request of that file
        qint64 entryId = -1;   // the engine's playlist entry of that file, once known
        bool fileOpen = false; // playback of it has started (the first playback-restart)
        QString path;          // the file, as the engine and the library know it
        double resumedFrom = -1; // where it was started from a kept position, else -1
        bool sizeKnown = false; // the engine told its length in bytes (a stream that never does is live)
        QString refusal;        // what a page resolved to was refused: why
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
    bool m_wantPlay = false;

    OpenState m_openState = OpenState::Undefined;
    PlayState m_playState = PlayState::Undefined;
    QString m_status;
    bool m_autoStart = true;
    bool m_resumeEnabled = true;
    bool m_loopTrack = false;
};
