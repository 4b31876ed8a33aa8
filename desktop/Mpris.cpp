/*
 * Offers the player on the session bus as an MPRIS media player, so that other programs can show
 * and steer it. Mpris holds the connection and the last values sent, and the adaptors, its
 * children, translate between D-Bus and the control. Calls go through run(), which turns
 * exceptions into error replies. In the other direction, events of the control schedule one
 * refresh(), which announces the properties that differ from m_sent. Nothing is sent before
 * publish() has registered the object and the name.
 */
#include "Mpris.h"

#include "BusLimits.h"

#include "DesktopIdentity.h"
#include "MprisAdaptors.h"
#include "player/LocalPath.h"
#include "player/StreamAddress.h"

#include <QCoreApplication>
#include <QDBusMetaType>
#include <QMetaProperty>
#include <QTimer>
#include <QUrl>

#include <cmath>

namespace desktop {

namespace {

// The D-Bus error name for failures that bring none of their own, unlike a Refusal.
constexpr char ErrorName[] = "org.mpris.MediaPlayer2.saisei.Error";
// The number of the current entry is appended: entry 12 gives /io/github/saisei/Saisei/track/12.
constexpr char TrackPathPrefix[] = "/io/github/saisei/Saisei/track/";
// The speeds the control plays at.
constexpr double MinimumRate = 0.25;
constexpr double MaximumRate = 4.0;

// MPRIS counts time in microseconds: 1.5 s becomes 1500000. Infinity and NaN have no integer value
// and become 0.
qlonglong toMicroseconds(double seconds)
{
    return std::isfinite(seconds) ? qlonglong(std::llround(seconds * 1e6)) : 0;
}

} // namespace

// ---- The service

Mpris::Mpris(TMediaPlayerControl *player, SessionCallbacks callbacks, QObject *parent)
    : QObject(parent)
    , m_player(player)
    , m_callbacks(std::move(callbacks))
    , m_bus(QString())
{
    // The adaptors belong to this object as children; registerObject() exports them from there,
    // and MprisPropertiesAdaptor::adaptors() finds them the same way. Only the player's is kept,
    // for refresh() and Seeked.
    new MprisRootAdaptor(this, this);
    m_playerAdaptor = new MprisPlayerAdaptor(this, this);
    new MprisPropertiesAdaptor(this, this);

    // Every event of the control may change what the properties say; one refresh after a
    // burst of them compares and sends only what changed. Position ticks are not among them.
    connect(player, &TMediaPlayerControl::PlayStateChange, this, &Mpris::scheduleRefresh);
    connect(player, &TMediaPlayerControl::OpenStateChange, this, &Mpris::scheduleRefresh);
    connect(player, &TMediaPlayerControl::StatusChange, this, &Mpris::scheduleRefresh);
    connect(player, &TMediaPlayerControl::MediaChange, this, &Mpris::scheduleRefresh);
    connect(player, &TMediaPlayerControl::availabilityChanged, this, &Mpris::scheduleRefresh);
    connect(player, &TMediaPlayerControl::seeked, this,
            [this] { Q_EMIT m_playerAdaptor->Seeked(m_playerAdaptor->position()); });
}

Mpris::~Mpris()
{
    // m_bus is set only by a publish() that succeeded, so an unpublished service has nothing to
    // take back.
    if (m_bus.isConnected()) {
        m_bus.unregisterService(QLatin1String(ServiceName));
        m_bus.unregisterObject(QLatin1String(ObjectPath));
    }
}

bool Mpris::publish(const QDBusConnection &bus)
{
    if (!bus.isConnected())
        return false;
    QDBusConnection connection = bus;
    // The object comes before the name: a client that sees the name appear can call the object at
    // once.
    if (!connection.registerObject(QLatin1String(ObjectPath), this, QDBusConnection::ExportAdaptors))
        return false;
    // Fails, for example, when another process owns the name; the object is then withdrawn, so a
    // failed publish() leaves nothing behind.
    if (!connection.registerService(QLatin1String(ServiceName))) {
        connection.unregisterObject(QLatin1String(ObjectPath));
        return false;
    }
    m_bus = connection;
    takeWhatTheBusTakes(m_bus);
    // What a client that reads everything now sees is the base of the first change.
    m_sent.clear();
    // With m_sent empty every property except Position counts as changed, so this first signal
    // carries the full set. It needs m_bus, which is set above.
    refresh();
    return true;
}

void Mpris::replyError(const QDBusMessage &call, const QString &message) const
{
    // Keeps Qt from sending its automatic reply after the method returns; the caller would
    // otherwise get two answers.
    call.setDelayedReply(true);
    QDBusConnection(m_bus).send(call.createErrorReply(QLatin1String(ErrorName), message));
}

// Runs f before returning, so lambdas may capture the caller's arguments by reference. If f
// returns normally, Qt sends the method's own reply; if it throws, the error sent here is the only
// reply, and no exception reaches Qt's dispatch.
void Mpris::run(const QDBusMessage &call, const std::function<void()> &f) const
{
    try {
        f();
    } catch (const Refusal &e) {
        // A Refusal carries its own D-Bus error type, such as InvalidArgs, which the client sees
        // in place of ErrorName.
        call.setDelayedReply(true);
        QDBusConnection(m_bus).send(call.createErrorReply(e.type, QString::fromUtf8(e.what())));
    } catch (const std::exception &e) {
        replyError(call, QString::fromUtf8(e.what()));
    } catch (...) {
        replyError(call, QStringLiteral("処理できませんでした。"));
    }
}

void Mpris::scheduleRefresh()
{
    // Three events in one turn of the event loop give one refresh, run when control is back in the
    // loop.
    if (m_refreshPending)
        return;
    m_refreshPending = true;
    QTimer::singleShot(0, this, [this] {
        // Cleared before the refresh, so an event raised while the properties are read schedules
        // another one.
        m_refreshPending = false;
        refresh();
    });
}

void Mpris::refresh()
{
    if (!m_bus.isConnected() || !m_player)
        return;
    const QMetaObject *meta = m_playerAdaptor->metaObject();
    QVariantMap changed;
    // Starting at propertyOffset() leaves out what QObject and the adaptor base class declare,
    // such as objectName.
    for (int i = meta->propertyOffset(); i < meta->propertyCount(); ++i) {
        const QMetaProperty property = meta->property(i);
        const QString name = QLatin1String(property.name());
        // The position moves all the time; clients ask for it, and Seeked tells of jumps.
        if (name == QLatin1String("Position"))
            continue;
        const QVariant value = property.read(m_playerAdaptor);
        // The contains() test tells a property never sent from one whose stored value happens to
        // equal an invalid QVariant.
        if (!m_sent.contains(name) || m_sent.value(name) != value) {
            m_sent.insert(name, value);
            changed.insert(name, value);
        }
    }
    if (changed.isEmpty())
        return;
    QDBusMessage signal = QDBusMessage::createSignal(QLatin1String(ObjectPath),
                                                     QStringLiteral("org.freedesktop.DBus.Properties"),
                                                     QStringLiteral("PropertiesChanged"));
    // The last argument lists properties that changed without their value being given; here each
    // value is sent, so it is empty.
    signal << QStringLiteral("org.mpris.MediaPlayer2.Player") << changed << QStringList();
    m_bus.send(signal);
}

// ---- org.mpris.MediaPlayer2

MprisRootAdaptor::MprisRootAdaptor(Mpris *service, QObject *object)
    : QDBusAbstractAdaptor(object)
    , m_service(service)
{
}

QString MprisRootAdaptor::identity() const
{
    return QStringLiteral("saisei");
}

QString MprisRootAdaptor::desktopEntry() const
{
    // MPRIS wants the name of the desktop entry without its .desktop ending.
    return QLatin1String(AppId);
}

QStringList MprisRootAdaptor::supportedUriSchemes() const
{
    // What OpenUri opens: local files, and streams over the web.
    return {QStringLiteral("file"), QStringLiteral("http"), QStringLiteral("https")};
}

QStringList MprisRootAdaptor::supportedMimeTypes() const
{
    return desktop::supportedMimeTypes();
}

bool MprisRootAdaptor::fullscreen() const
{
    const TMediaPlayerControl *player = m_service->player();
    return player && player->isFullScreenVideo();
}

void MprisRootAdaptor::setFullscreen(bool on)
{
    TMediaPlayerControl *player = m_service->player();
    // Reached through Set, whose run() turns this into an error reply.
    if (!player)
        throw PlayerError(QStringLiteral("プレイヤーはすでに閉じられています。"));
    player->setFullScreenVideo(on);
}

bool MprisRootAdaptor::canSetFullscreen() const
{
    return m_service->player() != nullptr;
}

void MprisRootAdaptor::Raise(const QDBusMessage &call)
{
    m_service->run(call, [this] {
        // Without a callback the call succeeds and does nothing.
        if (m_service->callbacks().raise)
            m_service->callbacks().raise();
    });
}

void MprisRootAdaptor::Quit(const QDBusMessage &call)
{
    // The reply goes out first; closing the window may end the program.
    m_service->run(call, [this] {
        // m_service is the timer's context: if the service is destroyed first, the callback is not
        // run.
        if (m_service->callbacks().quit)
            QTimer::singleShot(0, m_service, m_service->callbacks().quit);
    });
}

// ---- org.mpris.MediaPlayer2.Player

MprisPlayerAdaptor::MprisPlayerAdaptor(Mpris *service, QObject *object)
    : QDBusAbstractAdaptor(object)
    , m_service(service)
{
}

// Gives the control or throws, so callers need no null check. It has to be called where the
// exception is caught, as inside the lambdas given to run().
TMediaPlayerControl &MprisPlayerAdaptor::control() const
{
    TMediaPlayerControl *player = m_service->player();
    if (!player)
        throw PlayerError(QStringLiteral("プレイヤーはすでに閉じられています。"));
    return *player;
}

// Works from the commands available, not from the play state. Pause available means Playing; Play
// and Stop without Pause mean Paused; anything else, or no current media, means Stopped.
QString MprisPlayerAdaptor::playbackStatus() const
{
    return read(
        [this] {
            TMediaPlayerControl &player = control();
            if (!player.currentMedia())
                return QStringLiteral("Stopped");
            const auto controls = player.controls();
            // Between two items (opening, waiting) the status is what the user asked for.
            const bool wantsPlay = controls->isAvailable(QStringLiteral("Pause"));
            const bool canResume = controls->isAvailable(QStringLiteral("Play"));
            if (wantsPlay)
                return QStringLiteral("Playing");
            // Open and at rest: paused, or opened without being started.
            if (canResume && controls->isAvailable(QStringLiteral("Stop")))
                return QStringLiteral("Paused");
            return QStringLiteral("Stopped");
        },
        QStringLiteral("Stopped"));
}

QString MprisPlayerAdaptor::loopStatus() const
{
    return read(
        [this] {
            const auto settings = control().settings();
            // The track's loop is asked first, so it wins if both modes are on.
            if (settings->getMode(QStringLiteral("loopTrack")))
                return QStringLiteral("Track");
            return settings->getMode(QStringLiteral("loop")) ? QStringLiteral("Playlist") : QStringLiteral("None");
        },
        QStringLiteral("None"));
}

void MprisPlayerAdaptor::setLoopStatus(const QString &status)
{
    // Checked before a mode is touched, so an unknown word changes nothing. The comparison is
    // case-sensitive: "track" is refused.
    if (status != QLatin1String("None") && status != QLatin1String("Playlist") && status != QLatin1String("Track"))
        throw Refusal(QDBusError::InvalidArgs, QStringLiteral("LoopStatus は None、Track、Playlist のいずれかです: %1").arg(status));
    // One of the three at a time: the track's loop and the playlist's exclude each other.
    const auto settings = control().settings();
    // Both modes are written each time: Playlist turns loopTrack off and loop on, None turns both
    // off.
    settings->setMode(QStringLiteral("loopTrack"), status == QLatin1String("Track"));
    settings->setMode(QStringLiteral("loop"), status == QLatin1String("Playlist"));
}

double MprisPlayerAdaptor::rate() const
{
    return read([this] { return control().settings()->rate(); }, 1.0);
}

void MprisPlayerAdaptor::setRate(double rate)
{
    // NaN has to be caught here: it is not <= 0, so it would pass the test below and reach the
    // control.
    if (!std::isfinite(rate))
        throw Refusal(QDBusError::InvalidArgs, QStringLiteral("再生速度が数ではありません。"));
    // A rate of 0 asks for a pause.
    if (rate <= 0) {
        if (control().controls()->isAvailable(QStringLiteral("Pause")))
            control().controls()->pause();
    } else {
        // Positive speeds outside the range are moved to its edge: 0.1 becomes 0.25 and 8 becomes
        // 4.
        control().settings()->setRate(qBound(MinimumRate, rate, MaximumRate));
    }
}

bool MprisPlayerAdaptor::shuffle() const
{
    return read([this] { return control().settings()->getMode(QStringLiteral("shuffle")); }, false);
}

void MprisPlayerAdaptor::setShuffle(bool on)
{
    control().settings()->setMode(QStringLiteral("shuffle"), on);
}

QString MprisPlayerAdaptor::currentTrackId() const
{
    return read(
        [this] {
            const qint64 entry = control().controls()->currentEntry();
            // Empty without a current entry. metadata() and SetPosition() both use this id, so a
            // client can send back what it read.
            return entry < 0 ? QString() : QLatin1String(TrackPathPrefix) + QString::number(entry);
        },
        QString());
}

QVariantMap MprisPlayerAdaptor::metadata() const
{
    return read(
        [this] {
            QVariantMap map;
            const QString trackId = currentTrackId();
            const PlayerMediaPtr media = control().currentMedia();
            // No half-filled map: without a track id an object path could not be built, so the
            // client gets an empty one.
            if (!media || trackId.isEmpty())
                return map;
            // Wrapped as an object path, the type MPRIS gives this field; a plain QString would go
            // out as a string.
            map.insert(QStringLiteral("mpris:trackid"), QVariant::fromValue(QDBusObjectPath(trackId)));
            const double duration = media->duration();
            // An unknown length is left out rather than reported as 0.
            if (duration > 0)
                map.insert(QStringLiteral("mpris:length"), toMicroseconds(duration));
            // Tag names differ in case between containers.
            QString title, artist, album;
            const int count = media->attributeCount();
            for (int i = 0; i < count; ++i) {
                // Lower case serves only the comparison; the lookup below uses the name as the
                // media spells it.
                const QString name = media->getAttributeName(i).toLower();
                QString *field = name == QLatin1String("title")    ? &title
                                 : name == QLatin1String("artist") ? &artist
                                 : name == QLatin1String("album")  ? &album
                                                                   : nullptr;
                // The first tag with a value wins: if both "TITLE" and "title" exist, the later
                // one is read only when the earlier was empty.
                if (field && field->isEmpty())
                    *field = media->getItemInfo(media->getAttributeName(i));
            }
            map.insert(QStringLiteral("xesam:title"), title.isEmpty() ? media->name() : title);
            // The field is a list of strings in MPRIS, so the one artist tag is sent as a list of
            // one.
            if (!artist.isEmpty())
                map.insert(QStringLiteral("xesam:artist"), QStringList{artist});
            if (!album.isEmpty())
                map.insert(QStringLiteral("xesam:album"), album);
            const QString source = media->sourceURL();
            // A source starting with a slash is a local path and needs turning into a file URI;
            // anything else is taken as an address already.
            const QUrl url(source.startsWith(u'/') ? LocalPath::toFileUri(source) : source);
            if (url.isValid() && !source.isEmpty())
                map.insert(QStringLiteral("xesam:url"), url.toString(QUrl::FullyEncoded));
            return map;
        },
        QVariantMap());
}

double MprisPlayerAdaptor::volume() const
{
    // The control counts from 0 to 100, MPRIS from 0.0 to 1.0: 45 is reported as 0.45.
    return read([this] { return control().settings()->volume() / 100.0; }, 0.0);
}

void MprisPlayerAdaptor::setVolume(double volume)
{
    if (!std::isfinite(volume))
        throw Refusal(QDBusError::InvalidArgs, QStringLiteral("音量が数ではありません。"));
    // Limited first, then rounded to a whole percent: 1.5 gives 100, -0.2 gives 0, and 0.456 gives
    // 46, which reads back as 0.46.
    control().settings()->setVolume(int(std::lround(qBound(0.0, volume, 1.0) * 100)));
}

// Calls the setters directly, so that what they throw travels up to the run() in Set. Set has
// compared the value's type with the property's before, so the conversions here change nothing.
void MprisPlayerAdaptor::write(const QString &name, const QVariant &value)
{
    if (name == QLatin1String("LoopStatus"))
        setLoopStatus(value.toString());
    else if (name == QLatin1String("Rate"))
        setRate(value.toDouble());
    else if (name == QLatin1String("Shuffle"))
        setShuffle(value.toBool());
    else if (name == QLatin1String("Volume"))
        setVolume(value.toDouble());
}

qlonglong MprisPlayerAdaptor::position() const
{
    // Read afresh at each request, since refresh() leaves the position out.
    return read([this] { return toMicroseconds(control().controls()->currentPosition()); }, qlonglong(0));
}

double MprisPlayerAdaptor::minimumRate() const
{
    return MinimumRate;
}

double MprisPlayerAdaptor::maximumRate() const
{
    return MaximumRate;
}

bool MprisPlayerAdaptor::canGoNext() const
{
    return read([this] { return control().controls()->isAvailable(QStringLiteral("Next")); }, false);
}

bool MprisPlayerAdaptor::canGoPrevious() const
{
    return read([this] { return control().controls()->isAvailable(QStringLiteral("Previous")); }, false);
}

bool MprisPlayerAdaptor::canPlay() const
{
    // One item in the list is enough, whether or not something is playing.
    return read([this] { return control().currentPlaylist()->count() > 0; }, false);
}

bool MprisPlayerAdaptor::canPause() const
{
    // Stays true while paused, when Pause() itself has nothing to do.
    return read([this] { return bool(control().currentMedia()); }, false);
}

bool MprisPlayerAdaptor::canSeek() const
{
    return read([this] { return control().controls()->isAvailable(QStringLiteral("CurrentPosition")); }, false);
}

void MprisPlayerAdaptor::Next(const QDBusMessage &call)
{
    // control() is called inside the lambda, here and in the methods below, so that a closed
    // player becomes an error reply.
    m_service->run(call, [this] { control().controls()->next(); });
}

void MprisPlayerAdaptor::Previous(const QDBusMessage &call)
{
    m_service->run(call, [this] { control().controls()->previous(); });
}

void MprisPlayerAdaptor::Pause(const QDBusMessage &call)
{
    m_service->run(call, [this] {
        // Pausing what is not playing changes nothing.
        const auto controls = control().controls();
        if (controls->isAvailable(QStringLiteral("Pause")))
            controls->pause();
    });
}

void MprisPlayerAdaptor::PlayPause(const QDBusMessage &call)
{
    m_service->run(call, [this] {
        const auto controls = control().controls();
        // Everything that cannot be paused, stopped as well as paused, is started.
        if (controls->isAvailable(QStringLiteral("Pause")))
            controls->pause();
        else
            controls->play();
    });
}

void MprisPlayerAdaptor::Stop(const QDBusMessage &call)
{
    m_service->run(call, [this] { control().controls()->stop(); });
}

void MprisPlayerAdaptor::Play(const QDBusMessage &call)
{
    m_service->run(call, [this] {
        const auto controls = control().controls();
        // If Pause is available, playback is already on or wanted, and play() is not called again.
        if (!controls->isAvailable(QStringLiteral("Pause")))
            controls->play();
    });
}

void MprisPlayerAdaptor::Seek(qlonglong offset, const QDBusMessage &call)
{
    m_service->run(call, [&] {
        const auto controls = control().controls();
        const PlayerMediaPtr media = control().currentMedia();
        // The offset is relative and may be negative. In a film of 100 s, +10000000 at 95 s gives
        // 105 and moves to the next item; -10000000 at 3 s gives -7 and goes to 0.
        const double target = controls->currentPosition() + offset / 1e6;
        // With an unknown length (0) the end cannot be told, so the target is passed on as it is.
        const double duration = media ? media->duration() : 0;
        // Past the end is the next item; before the start is the start.
        if (duration > 0 && target > duration)
            controls->next();
        else
            controls->setCurrentPosition(qMax(0.0, target));
    });
}

void MprisPlayerAdaptor::SetPosition(const QDBusObjectPath &trackId, qlonglong position, const QDBusMessage &call)
{
    m_service->run(call, [&] {
        // A request for an item that is no longer current comes too late: it is dropped.
        if (trackId.path() != currentTrackId())
            return;
        const PlayerMediaPtr media = control().currentMedia();
        const double seconds = position / 1e6;
        // Out of range is ignored, not moved to the nearest end as Seek() does at the start. An
        // unknown length leaves only the test for negative values.
        if (position < 0 || !media || (media->duration() > 0 && seconds > media->duration()))
            return;
        control().controls()->setCurrentPosition(seconds);
    });
}

void MprisPlayerAdaptor::OpenUri(const QString &uri, const QDBusMessage &call)
{
    m_service->run(call, [&] {
        // Refused at once, without reading it, and without sending it back in the answer.
        if (!LocalPath::mayBeFileUri(uri))
            throw PlayerError(QStringLiteral("URI が長すぎます (%1 文字)。開けるファイルのパスではありません。").arg(uri.size()));
        if (!m_service->callbacks().addFiles)
            throw PlayerError(QStringLiteral("ファイルを追加できません。"));
        // A stream asked for by the remote's user: its address goes to the list as it is.
        if (StreamAddress::isStream(uri)) {
            m_service->callbacks().addFiles({uri});
            return;
        }
        // Addresses that are refused get their own reason, before the general message for anything
        // not a local file.
        if (StreamAddress::isRefused(uri))
            throw PlayerError(StreamAddress::refusal(uri));
        // Strict mode makes a malformed address invalid instead of repairing it into some other
        // path.
        const QUrl url(uri, QUrl::StrictMode);
        const bool local = url.host().isEmpty() || url.host().compare(u"localhost", Qt::CaseInsensitive) == 0;
        // The path's bytes as the URI encodes them: a file name need not be UTF-8.
        const QString path = url.isValid() && url.isLocalFile() && local ? LocalPath::fromFileUrl(url) : QString();
        if (path.isEmpty())
            throw PlayerError(QStringLiteral("ローカルファイル (file://) と http、https のアドレス以外は開けません: %1").arg(uri));
        m_service->callbacks().addFiles({path});
    });
}

// ---- org.freedesktop.DBus.Properties

MprisPropertiesAdaptor::MprisPropertiesAdaptor(Mpris *service, QObject *object)
    : QDBusAbstractAdaptor(object)
    , m_service(service)
{
    // PropertiesChanged is sent by the service itself, as a plain signal message.
    setAutoRelaySignals(false);
}

// Finds the sibling adaptors by the interface name in their class info; an empty name selects all
// of them. The result is never empty, because no match throws, so callers have to be inside run().
QList<QDBusAbstractAdaptor *> MprisPropertiesAdaptor::adaptors(const QString &interfaceName) const
{
    QList<QDBusAbstractAdaptor *> found;
    for (QDBusAbstractAdaptor *adaptor : parent()->findChildren<QDBusAbstractAdaptor *>(Qt::FindDirectChildrenOnly)) {
        // This adaptor is a child of the same object and would otherwise list itself.
        if (adaptor == this)
            continue;
        const QMetaObject *meta = adaptor->metaObject();
        const QString name = QString::fromLatin1(meta->classInfo(meta->indexOfClassInfo("D-Bus Interface")).value());
        if (interfaceName.isEmpty() || name == interfaceName)
            found << adaptor;
    }
    if (found.isEmpty())
        throw Refusal(QDBusError::UnknownInterface, QStringLiteral("No such interface: %1").arg(interfaceName));
    return found;
}

QDBusVariant MprisPropertiesAdaptor::Get(const QString &interfaceName, const QString &propertyName,
                                         const QDBusMessage &call)
{
    QDBusVariant value;
    m_service->run(call, [&] {
        for (QDBusAbstractAdaptor *adaptor : adaptors(interfaceName)) {
            const QMetaObject *meta = adaptor->metaObject();
            const int index = meta->indexOfProperty(propertyName.toLatin1().constData());
            // indexOfProperty() gives -1 for an unknown name and a number below the offset for
            // inherited ones such as objectName; neither is offered to clients.
            if (index >= meta->propertyOffset()) {
                value = QDBusVariant(meta->property(index).read(adaptor));
                return;
            }
        }
        throw Refusal(QDBusError::UnknownProperty, QStringLiteral("No such property: %1").arg(propertyName));
    });
    // After an error this is still empty, but run() has marked the reply as delayed, so Qt does
    // not send it.
    return value;
}

QVariantMap MprisPropertiesAdaptor::GetAll(const QString &interfaceName, const QDBusMessage &call)
{
    QVariantMap values;
    m_service->run(call, [&] {
        for (QDBusAbstractAdaptor *adaptor : adaptors(interfaceName)) {
            const QMetaObject *meta = adaptor->metaObject();
            // Position is included here, unlike in refresh(). Without an interface name, the
            // properties of both adaptors go into one map.
            for (int i = meta->propertyOffset(); i < meta->propertyCount(); ++i)
                values.insert(QString::fromLatin1(meta->property(i).name()), meta->property(i).read(adaptor));
        }
    });
    return values;
}

void MprisPropertiesAdaptor::Set(const QString &interfaceName, const QString &propertyName, const QDBusVariant &value,
                                 const QDBusMessage &call)
{
    m_service->run(call, [&] {
        for (QDBusAbstractAdaptor *adaptor : adaptors(interfaceName)) {
            const QMetaObject *meta = adaptor->metaObject();
            const int index = meta->indexOfProperty(propertyName.toLatin1().constData());
            if (index < meta->propertyOffset())
                continue;
            const QMetaProperty property = meta->property(index);
            // Read-only is reported apart from unknown: the property exists, and the client learns
            // that it cannot be set.
            if (!property.isWritable())
                throw Refusal(QDBusError::PropertyReadOnly, QStringLiteral("%1 is read-only").arg(propertyName));
            // The value must be of the property's own D-Bus type: no conversion from a string
            // or an integer, which Qt would otherwise make without a word.
            const QVariant given = value.variant();
            // Volume is a double, so an integer 1 or the string "1" is refused, and only 1.0 is
            // taken.
            if (given.metaType() != property.metaType())
                throw Refusal(QDBusError::InvalidArgs, QStringLiteral("%1 の値の型が違います (%2)。")
                                       .arg(propertyName, QString::fromLatin1(given.typeName())));
            if (auto *player = qobject_cast<MprisPlayerAdaptor *>(adaptor))
                player->write(propertyName, given);
            else if (auto *root = qobject_cast<MprisRootAdaptor *>(adaptor); root && propertyName == u"Fullscreen")
                root->setFullscreen(given.toBool());
            // The first adaptor that has the property settles the call; the error below is for a
            // name that none of them has.
            return;
        }
        throw Refusal(QDBusError::UnknownProperty, QStringLiteral("No such property: %1").arg(propertyName));
    });
}

} // namespace desktop
