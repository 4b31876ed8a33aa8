#include "engine/mpv/MpvEngine.h"

#include "engine/EngineLog.h"
#include "engine/mpv/EngineNodes.h"
#include "engine/mpv/EngineOptions.h"
#include "engine/mpv/ResolvedAddress.h"
#include "player/LocalPath.h"
#include "player/PlayerObjectModel.h"

#include <QMetaObject>
#include <QPointer>
#include <QStandardPaths>

#include <mpv/client.h>

#include <algorithm>
#include <clocale>
#include <cmath>
#include <cstring>
#include <optional>
#include <utility>

namespace {

using namespace EngineProperty;

// How each followed property is read; TimePos is read on its steps instead (below).
constexpr std::pair<EngineProperty::Id, mpv_format> observedFormats[] = {
    {Duration, MPV_FORMAT_DOUBLE},      {Pause, MPV_FORMAT_FLAG},     {IdleActive, MPV_FORMAT_FLAG},
    {PausedForCache, MPV_FORMAT_FLAG}, {Seekable, MPV_FORMAT_FLAG},  {VoConfigured, MPV_FORMAT_FLAG},
    {TrackList, MPV_FORMAT_NODE},        {FileSize, MPV_FORMAT_DOUBLE},
};

// Observed as a node, outside the number cache.
constexpr uint64_t chapterListId = 500;

// The position is not observed as it is: it changes with every frame, and each change would
// wake the window for a repaint the eye cannot tell from the last. Observed as whole numbers,
// the engine itself reports only the steps that show: a new second on the clock, a new percent
// of the seek bar. Each step asks for the exact position, which then makes the one update.
constexpr uint64_t secondStepId = 501;
constexpr uint64_t percentStepId = 502;
// Percent steps of a short file come faster than anyone reads the bar.
constexpr qint64 minPercentStepMs = 100;
// Frames dropped by the decoder and by the output, followed only while the log is on and
// written to it when a file ends (the benchmarks read them there).
constexpr uint64_t decoderDropsId = 503;
constexpr uint64_t outputDropsId = 504;
// What the open file says of itself: a radio's title changes while it plays.
constexpr uint64_t metadataId = 505;
constexpr uint64_t mediaTitleId = 506;

// The loading hooks that let the open state follow the engine's real progress. At
// "on_preloaded" the engine knows the file's tracks and has not started decoding: the moment
// to choose them. "on_load" and "on_load_fail" run after the page resolver's (priority 10,
// on_load for the sites it knows, on_load_fail for any other page): what it made of a page
// is checked there before the engine opens it.
struct LoadHook {
    const char *name;
    int priority;
};
constexpr LoadHook loadHooks[] = {{"on_load", 50}, {"on_preloaded", 0}, {"on_load_fail", 50}};
constexpr uint64_t hookBase = 1000;

void check(int rc, const char *what)
{
    if (rc < 0)
        throw PlayerError(QStringLiteral("再生エンジンを準備できません (%1): %2")
                              .arg(QString::fromUtf8(what), QString::fromUtf8(mpv_error_string(rc))));
}

void follow(mpv_handle *h)
{
    // Without one of these the control would miss what the engine does: no start.
    for (const auto &[id, format] : observedFormats)
        check(mpv_observe_property(h, id, followedNames[id], format), followedNames[id]);
    check(mpv_observe_property(h, chapterListId, chapterList, MPV_FORMAT_NODE), chapterList);
    check(mpv_observe_property(h, secondStepId, followedNames[TimePos], MPV_FORMAT_INT64),
          followedNames[TimePos]);
    check(mpv_observe_property(h, percentStepId, percentPos, MPV_FORMAT_INT64), percentPos);
    for (uint64_t i = 0; i < std::size(loadHooks); ++i)
        check(mpv_hook_add(h, hookBase + i, loadHooks[i].name, loadHooks[i].priority), loadHooks[i].name);
    check(mpv_observe_property(h, metadataId, metadata, MPV_FORMAT_NODE), metadata);
    check(mpv_observe_property(h, mediaTitleId, mediaTitle, MPV_FORMAT_STRING), mediaTitle);
    // The engine's own warnings and errors go to the log: why a file did not play, in
    // its words, for a report of a problem.
    check(mpv_request_log_messages(h, "warn"), "log");
    if (lcEngine().isInfoEnabled()) {
        check(mpv_observe_property(h, decoderDropsId, decoderDrops, MPV_FORMAT_INT64), decoderDrops);
        check(mpv_observe_property(h, outputDropsId, outputDrops, MPV_FORMAT_INT64), outputDrops);
    }
}

} // namespace

MpvEngine::MpvEngine(Output output, quint64 windowId, QObject *parent) : QObject(parent)
{
    // libmpv refuses to start unless numbers are parsed the C way; QApplication resets
    // LC_NUMERIC from the environment, so this must run after it was made.
    std::setlocale(LC_NUMERIC, "C");
    m_handle = mpv_create();
    if (!m_handle)
        throw PlayerError(QStringLiteral("再生エンジンを起動できません。"));
    m_pageResolver = QStandardPaths::findExecutable(QStringLiteral("yt-dlp"));
    if (m_pageResolver.isEmpty())
        qCInfo(lcEngine) << "yt-dlp is not installed: pages are not resolved to their media";

    try {
        EngineOptions::setEmbedded(m_handle, output, windowId, m_pageResolver);
        follow(m_handle);

        mpv_set_wakeup_callback(m_handle, &MpvEngine::wakeup, this);
        const int rc = mpv_initialize(m_handle);
        if (rc < 0)
            throw PlayerError(QStringLiteral("再生エンジンを初期化できません: %1")
                                  .arg(QString::fromUtf8(mpv_error_string(rc))));
    } catch (...) {
        mpv_set_wakeup_callback(m_handle, nullptr, nullptr);
        mpv_terminate_destroy(m_handle);
        m_handle = nullptr;
        throw;
    }
}

MpvEngine::~MpvEngine()
{
    shutdown();
}

void MpvEngine::shutdown()
{
    if (!m_handle)
        return;
    // No drain may be posted for a handle that is gone; a drain already queued finds
    // m_handle empty and returns.
    mpv_set_wakeup_callback(m_handle, nullptr, nullptr);
    mpv_terminate_destroy(m_handle);
    m_handle = nullptr;
}

void MpvEngine::wakeup(void *self)
{
    // Runs on an engine thread: only post, and post once until the drain has started.
    auto *engine = static_cast<MpvEngine *>(self);
    if (!engine->m_drainQueued.exchange(true))
        QMetaObject::invokeMethod(engine, &MpvEngine::drain, Qt::QueuedConnection);
}

void MpvEngine::drain()
{
    m_drainQueued = false;
    // A receiver may open a modal box, whose nested loop runs this drain again. That is
    // safe because an event is read out of libmpv's buffer completely before any signal is
    // emitted for it, and the next mpv_wait_event happens only after the emit returned.
    QPointer<MpvEngine> alive(this);
    while (alive && m_handle) {
        mpv_event *event = mpv_wait_event(m_handle, 0);
        if (event->event_id == MPV_EVENT_NONE)
            break;
        handleEvent(event);
    }
}

void MpvEngine::handleEvent(const mpv_event *event)
{
    switch (event->event_id) {
    case MPV_EVENT_PROPERTY_CHANGE:
        onPropertyChange(event);
        return;
    case MPV_EVENT_START_FILE:
        Q_EMIT startFile(static_cast<const mpv_event_start_file *>(event->data)->playlist_entry_id);
        return;
    case MPV_EVENT_HOOK:
        onHook(event);
        return;
    case MPV_EVENT_GET_PROPERTY_REPLY:
        onGetPropertyReply(event);
        return;
    case MPV_EVENT_FILE_LOADED:
        Q_EMIT fileLoaded();
        return;
    case MPV_EVENT_PLAYBACK_RESTART:
        // Where a seek landed, or where playback resumed, is worth an exact reading.
        readPosition();
        Q_EMIT playbackRestart();
        return;
    case MPV_EVENT_END_FILE: {
        const auto *end = static_cast<const mpv_event_end_file *>(event->data);
        if (end->reason == MPV_END_FILE_REASON_ERROR)
            qCWarning(lcEngine) << "playlist entry" << end->playlist_entry_id
                                << "ended in an error:" << mpv_error_string(end->error);
        if (m_drops[0] || m_drops[1])
            qCInfo(lcEngine) << "playlist entry" << end->playlist_entry_id << "dropped frames: decoder"
                             << m_drops[0] << "output" << m_drops[1];
        m_drops = {};
        Q_EMIT endFile(end->playlist_entry_id, end->reason, end->error);
        return;
    }
    case MPV_EVENT_COMMAND_REPLY:
        onCommandReply(event);
        return;
    case MPV_EVENT_SET_PROPERTY_REPLY:
        onSetPropertyReply(event);
        return;
    case MPV_EVENT_LOG_MESSAGE:
        onLogMessage(event);
        return;
    default:
        return;
    }
}

void MpvEngine::onPropertyChange(const mpv_event *event)
{
    const auto *prop = static_cast<const mpv_event_property *>(event->data);
    if (event->reply_userdata == chapterListId) {
        m_chapters = prop->format == MPV_FORMAT_NODE ? EngineNodes::chaptersOf(*static_cast<const mpv_node *>(prop->data))
                                                     : QList<Chapter>();
        Q_EMIT chaptersChanged();
        return;
    }
    if (event->reply_userdata == metadataId || event->reply_userdata == mediaTitleId) {
        if (event->reply_userdata == metadataId)
            m_tags = prop->format == MPV_FORMAT_NODE ? EngineNodes::tagsOf(*static_cast<const mpv_node *>(prop->data))
                                                     : QHash<QByteArray, QByteArray>();
        else
            m_mediaTitle = prop->format == MPV_FORMAT_STRING ? QByteArray(*static_cast<char *const *>(prop->data))
                                                             : QByteArray();
        Q_EMIT fileTagsChanged();
        return;
    }
    if (event->reply_userdata == decoderDropsId || event->reply_userdata == outputDropsId) {
        // The counters start again with each file; the last value before the end is kept.
        if (prop->format == MPV_FORMAT_INT64)
            m_drops[event->reply_userdata - decoderDropsId] = *static_cast<const int64_t *>(prop->data);
        return;
    }
    if (event->reply_userdata == secondStepId || event->reply_userdata == percentStepId) {
        positionStep(event->reply_userdata == percentStepId, prop->format != MPV_FORMAT_NONE);
        return;
    }
    // The range is checked on the raw number: converting one outside the enum's is undefined.
    if (event->reply_userdata >= EngineProperty::Count)
        return;
    const auto id = static_cast<Property>(event->reply_userdata);
    if (id == TrackList) {
        m_available[id] = prop->format == MPV_FORMAT_NODE;
        m_tracks = m_available[id] ? Tracks::fromNode(*static_cast<const mpv_node *>(prop->data)) : MediaTracks();
    } else if (prop->format == MPV_FORMAT_DOUBLE) {
        m_available[id] = true;
        m_number[id] = *static_cast<const double *>(prop->data);
    } else if (prop->format == MPV_FORMAT_FLAG) {
        m_available[id] = true;
        m_number[id] = *static_cast<const int *>(prop->data) ? 1 : 0;
    } else {
        m_available[id] = false;
        m_number[id] = 0;
    }
    // A pause stops the position between two steps: show where it stopped.
    if (id == Pause)
        readPosition();
    Q_EMIT propertyChanged(id);
}

void MpvEngine::onHook(const mpv_event *event)
{
    const auto *hook = static_cast<const mpv_event_hook *>(event->data);
    const QByteArray name(hook->name);
    if (name == "on_preloaded" && m_trackChooser) {
        holdForTracks(hook->id, name);
        return;
    }
    if ((name == "on_load" || name == "on_load_fail") && !m_pageResolver.isEmpty()) {
        checkResolution(hook->id, name);
        return;
    }
    mpv_hook_continue(m_handle, hook->id);
    Q_EMIT loadStep(name);
}

void MpvEngine::onGetPropertyReply(const mpv_event *event)
{
    if (m_positionRead != 0 && event->reply_userdata == m_positionRead)
        positionRead(event);
    else if (m_held.held && event->reply_userdata == m_held.read)
        tracksForChoice(event);
    else if (m_resolving.held && (event->reply_userdata == m_resolving.readPath || event->reply_userdata == m_resolving.readOpened))
        resolutionRead(event);
}

void MpvEngine::onCommandReply(const mpv_event *event)
{
    const quint64 request = event->reply_userdata;
    if (event->error < 0) {
        qCInfo(lcEngine) << "request" << request << "refused:" << mpv_error_string(event->error);
        Q_EMIT commandFailed(request, event->error);
        return;
    }
    const mpv_node &result = static_cast<const mpv_event_command *>(event->data)->result;
    qint64 entry = -1;
    for (int i = 0; result.format == MPV_FORMAT_NODE_MAP && i < result.u.list->num; ++i) {
        if (std::strcmp(result.u.list->keys[i], "playlist_entry_id") == 0
            && result.u.list->values[i].format == MPV_FORMAT_INT64)
            entry = result.u.list->values[i].u.int64;
    }
    // The node belongs to the event: read out before anything is emitted.
    if (entry >= 0)
        Q_EMIT entryAdded(request, entry);
    Q_EMIT commandDone(request);
}

void MpvEngine::onSetPropertyReply(const mpv_event *event)
{
    const quint64 request = event->reply_userdata;
    if (m_resolving.held && request == m_resolving.set) {
        // The refused address is replaced by nothing: the engine fails to open the file.
        releaseResolution();
        return;
    }
    if (m_held.held && request == m_held.set) {
        // A choice the engine refused leaves its own in place; loading goes on either way.
        if (event->error < 0)
            qCInfo(lcEngine) << "track choice refused, the engine's own stays:" << mpv_error_string(event->error);
        sendNextChoice();
        return;
    }
    if (event->error < 0) {
        qCInfo(lcEngine) << "setting of request" << request << "refused:" << mpv_error_string(event->error);
        Q_EMIT commandFailed(request, event->error);
    } else {
        Q_EMIT propertySet(request);
    }
}

void MpvEngine::onLogMessage(const mpv_event *event)
{
    const auto *message = static_cast<const mpv_event_log_message *>(event->data);
    // The engine ends its lines itself.
    const QString text = QString::fromUtf8(message->text).trimmed();
    if (message->log_level <= MPV_LOG_LEVEL_ERROR)
        qCWarning(lcEngine).noquote() << "[" + QString::fromUtf8(message->prefix) + "]" << text;
    else
        qCInfo(lcEngine).noquote() << "[" + QString::fromUtf8(message->prefix) + "]" << text;
}

void MpvEngine::positionStep(bool percent, bool available)
{
    if (!available) {
        // Nothing open: the position goes now, and a reading still on its way is out of date.
        m_positionRead = 0;
        m_positionAgain = false;
        if (m_available[TimePos]) {
            m_available[TimePos] = false;
            m_number[TimePos] = 0;
            Q_EMIT propertyChanged(TimePos);
        }
        return;
    }
    if (percent && m_positionReadStarted.isValid() && m_positionReadStarted.elapsed() < minPercentStepMs)
        return;
    readPosition();
}

void MpvEngine::readPosition()
{
    if (!m_handle)
        return;
    if (m_positionRead != 0) {
        m_positionAgain = true;
        return;
    }
    const quint64 request = m_nextRequest++;
    if (mpv_get_property_async(m_handle, request, followedNames[TimePos], MPV_FORMAT_DOUBLE) < 0)
        return;
    m_positionRead = request;
    m_positionReadStarted.start();
}

void MpvEngine::positionRead(const mpv_event *event)
{
    m_positionRead = 0;
    const auto *prop = static_cast<const mpv_event_property *>(event->data);
    const bool available = event->error >= 0 && prop->format == MPV_FORMAT_DOUBLE;
    m_available[TimePos] = available;
    m_number[TimePos] = available ? *static_cast<const double *>(prop->data) : 0;
    Q_EMIT propertyChanged(TimePos);
    if (std::exchange(m_positionAgain, false))
        readPosition();
}

// The track choice runs as a chain of replies, so that the GUI thread never waits on the
// engine: read the track list, set each chosen track, and only then let the engine go on.
// The engine applies requests in order, but a hook continued at once could overtake a setting
// still queued; so the hook waits for the last setting's reply.
void MpvEngine::holdForTracks(quint64 hookId, const QByteArray &hookName)
{
    m_held = HeldHook();
    m_held.held = true;
    m_held.hookId = hookId;
    m_held.name = hookName;
    m_held.read = m_nextRequest++;
    if (mpv_get_property_async(m_handle, m_held.read, followedNames[TrackList], MPV_FORMAT_NODE) < 0)
        releaseHeldHook();
}

void MpvEngine::tracksForChoice(const mpv_event *event)
{
    const auto *prop = static_cast<const mpv_event_property *>(event->data);
    if (event->error >= 0 && prop->format == MPV_FORMAT_NODE)
        m_held.pending = m_trackChooser(Tracks::fromNode(*static_cast<const mpv_node *>(prop->data)));
    sendNextChoice();
}

void MpvEngine::sendNextChoice()
{
    while (!m_held.pending.isEmpty()) {
        const auto [name, value] = m_held.pending.takeFirst();
        QByteArray bytes = value.toUtf8();
        char *data = bytes.data();
        m_held.set = m_nextRequest++;
        if (mpv_set_property_async(m_handle, m_held.set, name.constData(), MPV_FORMAT_STRING, &data) >= 0)
            return; // its reply sends the next
    }
    releaseHeldHook();
}

void MpvEngine::releaseHeldHook()
{
    const HeldHook held = std::exchange(m_held, HeldHook());
    mpv_hook_continue(m_handle, held.hookId);
    Q_EMIT loadStep(held.name);
}

// What a page resolved to is read (with the address the file was given as) and checked
// before the engine opens it; the GUI thread never waits: the hook is held until the
// answers are in, and until a refused address has been taken away.
void MpvEngine::checkResolution(quint64 hookId, const QByteArray &hookName)
{
    m_resolving = Resolving();
    m_resolving.held = true;
    m_resolving.hookId = hookId;
    m_resolving.name = hookName;
    m_resolving.readPath = m_nextRequest++;
    m_resolving.readOpened = m_nextRequest++;
    if (mpv_get_property_async(m_handle, m_resolving.readPath, "path", MPV_FORMAT_STRING) < 0
        || mpv_get_property_async(m_handle, m_resolving.readOpened, streamOpenFilename, MPV_FORMAT_STRING) < 0)
        releaseResolution();
}

void MpvEngine::resolutionRead(const mpv_event *event)
{
    const auto *prop = static_cast<const mpv_event_property *>(event->data);
    const QByteArray value = event->error >= 0 && prop->format == MPV_FORMAT_STRING
                                 ? QByteArray(*static_cast<char *const *>(prop->data))
                                 : QByteArray();
    if (event->reply_userdata == m_resolving.readPath) {
        m_resolving.path = value;
        m_resolving.readPath = 0;
        return;
    }
    m_resolving.readOpened = 0;
    // The file's own address is opened as it was given; only what a resolver made of it is
    // checked.
    std::optional<QString> refusal;
    if (!value.isEmpty() && value != m_resolving.path)
        refusal = ResolvedAddress::refusal(value);
    if (!refusal) {
        releaseResolution();
        return;
    }
    qCWarning(lcEngine).noquote() << "page" << m_resolving.path << "resolved to a refused address:" << value.left(200);
    Q_EMIT resolutionRefused(*refusal);
    const char *nothing = "";
    m_resolving.set = m_nextRequest++;
    if (mpv_set_property_async(m_handle, m_resolving.set, streamOpenFilename, MPV_FORMAT_STRING, &nothing) < 0)
        releaseResolution();
}

void MpvEngine::releaseResolution()
{
    const Resolving held = std::exchange(m_resolving, Resolving());
    mpv_hook_continue(m_handle, held.hookId);
    Q_EMIT loadStep(held.name);
}

namespace {

void requireRunning(mpv_handle *h)
{
    if (!h)
        throw PlayerError(QStringLiteral("再生エンジンは終了しています。"));
}

} // namespace

quint64 MpvEngine::command(const QStringList &args)
{
    requireRunning(m_handle);
    QList<QByteArray> bytes;
    bytes.reserve(args.size());
    // A file's path goes over as its bytes: its name need not be UTF-8. Any other argument
    // is text, which this gives as UTF-8.
    for (const QString &a : args)
        bytes.append(LocalPath::toBytes(a));
    std::vector<const char *> argv;
    argv.reserve(bytes.size() + 1);
    for (const QByteArray &b : bytes)
        argv.push_back(b.constData());
    argv.push_back(nullptr);
    const quint64 request = m_nextRequest++;
    const int rc = mpv_command_async(m_handle, request, argv.data());
    if (rc < 0)
        throw PlayerError(QStringLiteral("再生エンジンが要求を受け付けません: %1")
                              .arg(QString::fromUtf8(mpv_error_string(rc))));
    return request;
}

quint64 MpvEngine::setProperty(const char *name, const QString &value)
{
    requireRunning(m_handle);
    const quint64 request = m_nextRequest++;
    QByteArray bytes = value.toUtf8();
    char *data = bytes.data();
    const int rc = mpv_set_property_async(m_handle, request, name, MPV_FORMAT_STRING, &data);
    if (rc < 0)
        throw PlayerError(QStringLiteral("再生エンジンに %1 を設定できません: %2")
                              .arg(QString::fromUtf8(name), QString::fromUtf8(mpv_error_string(rc))));
    return request;
}

quint64 MpvEngine::setProperty(const char *name, bool value)
{
    requireRunning(m_handle);
    const quint64 request = m_nextRequest++;
    int flag = value ? 1 : 0;
    const int rc = mpv_set_property_async(m_handle, request, name, MPV_FORMAT_FLAG, &flag);
    if (rc < 0)
        throw PlayerError(QStringLiteral("再生エンジンに %1 を設定できません: %2")
                              .arg(QString::fromUtf8(name), QString::fromUtf8(mpv_error_string(rc))));
    return request;
}

quint64 MpvEngine::setProperty(const char *name, double value)
{
    requireRunning(m_handle);
    const quint64 request = m_nextRequest++;
    const int rc = mpv_set_property_async(m_handle, request, name, MPV_FORMAT_DOUBLE, &value);
    if (rc < 0)
        throw PlayerError(QStringLiteral("再生エンジンに %1 を設定できません: %2")
                              .arg(QString::fromUtf8(name), QString::fromUtf8(mpv_error_string(rc))));
    return request;
}

QString MpvEngine::readString(const char *name) const
{
    if (!m_handle)
        return {};
    char *value = mpv_get_property_string(m_handle, name);
    if (!value)
        return {};
    const QString text = QString::fromUtf8(value);
    mpv_free(value);
    return text;
}
