#pragma once

// The one owner of the libmpv handle.
//
// Thread affinity: created, used and destroyed on the GUI thread. libmpv calls back on its
// own threads; those callbacks only post a queued drain to the GUI thread, and every signal
// of this class is emitted from that drain, so receivers always run on the GUI thread and
// never inside an engine callback.
//
// Values that are read often (position, duration, pause...) are cached from observed
// property changes: reading them is a memory access and never waits on the engine. The
// position is refreshed at the pace it is shown (each new second, each percent of the file,
// after a seek or a pause), not with every frame.
//
// Failure: the constructor throws PlayerError when libmpv cannot be created or initialised.
// Requests are asynchronous; a request the engine refuses at once throws PlayerError.

#include "engine/mpv/PlaybackEngine.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QPair>
#include <QString>
#include <QStringList>

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>

struct mpv_handle;

class MpvEngine : public QObject, public PlaybackEngine
{
    Q_OBJECT

public:
    enum class Output {
        NativeWindow,   // libmpv draws into a child window of ours (vo=gpu, X11 only)
        RenderGl,       // we draw through mpv's render API with OpenGL
        RenderSoftware, // we draw through mpv's render API with the CPU
    };

    // Properties the engine reports to us; indexes into the cache.
    using Property = EngineProperty::Id;

    // windowId is used only with Output::NativeWindow.
    MpvEngine(Output output, quint64 windowId, QObject *parent = nullptr);
    ~MpvEngine() override;

    mpv_handle *handle() const { return m_handle; }
    // Ends the engine for good (before the window it draws into goes away); later
    // requests throw PlayerError. Render contexts must have been freed before.
    void shutdown();
    bool isRunning() const override { return m_handle != nullptr; }

    bool isAvailable(Property p) const override { return m_available[p]; }
    double number(Property p) const override { return m_number[p]; }
    const MediaTracks &tracks() const override { return m_tracks; }
    const QHash<QByteArray, QByteArray> &fileTags() const override { return m_tags; }
    const QByteArray &mediaTitle() const override { return m_mediaTitle; }
    // yt-dlp was found at start (PATH), and the engine's page resolver runs it.
    bool resolvesPages() const override { return !m_pageResolver.isEmpty(); }

    // Chooses tracks for each file once the engine knows them and before it decodes anything:
    // the chooser gets the tracks with the engine's own choice marked and answers with
    // the properties to set (name, value), in order. The engine waits for those settings
    // (asynchronously: the GUI thread never does) and then goes on loading. Set it before
    // the first file is loaded.
    using TrackChooser = std::function<QList<QPair<QByteArray, QString>>(const MediaTracks &)>;
    void setTrackChooser(TrackChooser chooser) { m_trackChooser = std::move(chooser); }

    const QList<Chapter> &chapters() const override { return m_chapters; }

    // Queues a command; its completion is not waited for. Returns the request's number,
    // which commandFailed and entryAdded carry. Throws when libmpv refuses it at once.
    quint64 command(const QStringList &args) override;
    // Queues a property change and returns the request's number: propertySet or
    // commandFailed answers it. Throws when libmpv refuses it at once.
    quint64 setProperty(const char *name, const QString &value) override;
    quint64 setProperty(const char *name, bool value) override;
    quint64 setProperty(const char *name, double value) override;

    // The number of the latest request (tests answer for the engine with it).
    quint64 lastRequest() const { return m_nextRequest - 1; }

    // Synchronous read of a string property; for rare reads only (version texts).
    QString readString(const char *name) const;

Q_SIGNALS:
    void startFile(qint64 entryId);
    // A hook of the loading sequence ("on_load", "on_preloaded"); the engine is let go on
    // before this is emitted.
    void loadStep(const QByteArray &hookName);
    void fileLoaded();
    void playbackRestart();
    // reason: mpv_end_file_reason; error: an mpv_error code when reason is an error.
    void endFile(qint64 entryId, int reason, int error);
    void propertyChanged(MpvEngine::Property property);
    void chaptersChanged();
    // fileTags() or mediaTitle() changed.
    void fileTagsChanged();
    // A page resolved to an address that is not opened (refusal says which and why); the
    // engine is told to open nothing instead, and the file ends in an error.
    void resolutionRefused(const QString &refusal);
    // A queued command or property change the engine could not carry out.
    void commandFailed(quint64 requestId, int error);
    // A queued property change the engine took.
    void propertySet(quint64 requestId);
    // A loadfile request made the engine's playlist entry entryId; start-file and end-file
    // of that entry carry the same id.
    void entryAdded(quint64 requestId, qint64 entryId);
    // A queued command the engine carried out (after entryAdded, for a loadfile).
    void commandDone(quint64 requestId);

private:
    static void wakeup(void *self);
    void drain();
    // One function per kind of event the engine sends.
    void handleEvent(const struct mpv_event *event);
    void onPropertyChange(const struct mpv_event *event);
    void onHook(const struct mpv_event *event);
    void onGetPropertyReply(const struct mpv_event *event);
    void onCommandReply(const struct mpv_event *event);
    void onSetPropertyReply(const struct mpv_event *event);
    void onLogMessage(const struct mpv_event *event);
    // The loading hook held while the track chooser's settings are made.
    void holdForTracks(quint64 hookId, const QByteArray &hookName);
    void tracksForChoice(const struct mpv_event *event);
    void sendNextChoice();
    void releaseHeldHook();
    // What a page resolved to, checked before the engine opens it.
    void checkResolution(quint64 hookId, const QByteArray &hookName);
    void resolutionRead(const struct mpv_event *event);
    void releaseResolution();
    // The position, read when a step of it shows.
    void positionStep(bool percent, bool available);
    void readPosition();
    void positionRead(const struct mpv_event *event);

    mpv_handle *m_handle = nullptr;
    std::atomic_bool m_drainQueued{false};
    bool m_available[EngineProperty::Count] = {};
    double m_number[EngineProperty::Count] = {};
    MediaTracks m_tracks;
    QList<Chapter> m_chapters;
    QHash<QByteArray, QByteArray> m_tags;
    QByteArray m_mediaTitle;
    QString m_pageResolver; // yt-dlp's absolute path; empty where it is not installed
    // Frames dropped in the current file (decoder, output), while the log is on.
    std::array<qint64, 2> m_drops{};
    quint64 m_nextRequest = 1;

    quint64 m_positionRead = 0; // the reading on its way, if any
    bool m_positionAgain = false;  // a step came while it was on its way
    QElapsedTimer m_positionReadStarted;

    TrackChooser m_trackChooser;
    struct HeldHook {
        bool held = false;
        quint64 hookId = 0;
        QByteArray name;
        quint64 read = 0; // the request reading the track list
        quint64 set = 0;  // the request of the setting being made
        QList<QPair<QByteArray, QString>> pending;
    };
    HeldHook m_held;
    struct Resolving {
        bool held = false;
        quint64 hookId = 0;
        QByteArray name;
        quint64 readPath = 0;   // the request reading the address the file was given as
        quint64 readOpened = 0; // the request reading what the engine is to open
        quint64 set = 0;        // the request taking a refused address away
        QByteArray path;
    };
    Resolving m_resolving;
};
