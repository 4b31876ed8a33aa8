// MPRIS2 and the idle inhibitor against the control's double, on a private bus: how the
// control's state maps to the interfaces, and what happens when the control fails.

#include "SessionBus.h"
#include "desktop/IdleInhibitor.h"
#include "desktop/Mpris.h"
#include "player/LocalPath.h"
#include "support/FakePlayer.h"

#include <QDBusMetaType>
#include <QDBusPendingCallWatcher>
#include <QEventLoop>
#include <QTimer>
#include <QtTest>

namespace {

// Runs MPRIS calls and idle inhibit requests over a private bus and judges them by what reaches
// FakePlayer. A test sets the fake's fields or raises its events, then reads the D-Bus reply, the
// emitted signals or the fake's log. Client and service use two connections but share the test's
// thread, so a client call is sent asynchronously and waited for in an event loop that also serves
// it. The inhibitor tests add a screen saver on a second thread, which can answer while the test's
// thread is blocked.
constexpr char Service[] = "org.mpris.MediaPlayer2.saisei";
constexpr char ObjectPath[] = "/org/mpris/MediaPlayer2";
constexpr char PlayerInterface[] = "org.mpris.MediaPlayer2.Player";

using Availability = QHash<QString, bool>;

// The screen saver stand-in answering from a thread of its own, as another process would, so
// that the inhibitor's last release, which waits for its answer, gets one.
struct ThreadedScreenSaver
{
    QThread thread;
    QDBusConnection bus;
    ScreenSaverStandIn *saver;
    // The result of publish, kept because a constructor cannot return it. The tests check it
    // before they make an inhibitor.
    bool published = false;

    // The saver is made without a parent, as an object with one cannot be moved to another thread.
    // The tests declare the record before this object, so that it is destroyed only after the
    // thread has stopped.
    ThreadedScreenSaver(InhibitRecord &record, const QDBusConnection &connection)
        : bus(connection), saver(new ScreenSaverStandIn(record))
    {
        thread.start();
        // Moved before it is published, so that even the first call from the bus is handled on the
        // new thread and not on the test's.
        saver->moveToThread(&thread);
        published = saver->publish(bus);
    }
    ~ThreadedScreenSaver()
    {
        // The order matters: unregistering first keeps further calls away, deleteLater leaves the
        // deletion to the thread the saver lives in, and wait is needed because destroying a
        // QThread that still runs aborts the program.
        bus.unregisterObject(QStringLiteral("/org/freedesktop/ScreenSaver"));
        saver->deleteLater();
        thread.quit();
        thread.wait();
    }
};

} // namespace

class TestSessionLogic : public QObject
{
    Q_OBJECT

private:
    // Built in init and torn down in cleanup, which QtTest runs around each data row, so no row
    // sees the bus, the fake or the log of another.
    std::unique_ptr<SessionBus> bus;
    // The service side: a connection of its own, as the program has.
    QDBusConnection service{QString()};
    std::unique_ptr<FakePlayer> fake;
    std::unique_ptr<desktop::Mpris> mpris;
    int addCalls = 0;
    // Paths received by the addFiles callback, in the order they came; init empties it.
    QStringList added;

    // A call from the client side, answered while this thread serves it.
    QDBusMessage call(const QString &method, const QVariantList &args = {}, const char *interface = PlayerInterface)
    {
        QDBusMessage message = QDBusMessage::createMethodCall(QLatin1String(Service), QLatin1String(ObjectPath),
                                                              QLatin1String(interface), method);
        message.setArguments(args);
        // A blocking call would hold up the very thread that has to answer it. After 10 seconds
        // without an answer the call finishes with an error reply, so the loop below ends in any
        // case.
        QDBusPendingCallWatcher watcher(bus->connection().asyncCall(message, 10000));
        QEventLoop loop;
        connect(&watcher, &QDBusPendingCallWatcher::finished, &loop, &QEventLoop::quit);
        // Enters the loop only while the reply is outstanding, so that a call already finished
        // cannot leave it waiting for a signal that has passed.
        if (!watcher.isFinished())
            loop.exec();
        return watcher.reply();
    }
    // Reads one property through the standard Properties interface. Failure does not stop the test
    // here: with no arguments, or with an error text that is no QDBusVariant, the result is an
    // invalid QVariant, which fails a comparison with an expected word.
    QVariant get(const char *name, const char *interface = PlayerInterface)
    {
        const QDBusMessage reply = call(QStringLiteral("Get"), {QLatin1String(interface), QLatin1String(name)},
                                        "org.freedesktop.DBus.Properties");
        return reply.arguments().isEmpty() ? QVariant() : qvariant_cast<QDBusVariant>(reply.arguments().first()).variant();
    }
    // The value is wrapped in QDBusVariant because Set takes a variant as its third argument. The
    // wrapped type survives the trip, so QVariant(1) arrives as an integer, which the rows on
    // wrong types rely on. The whole message is returned so that the caller can check the error
    // name.
    QDBusMessage set(const char *name, const QVariant &value)
    {
        return call(QStringLiteral("Set"), {QLatin1String(PlayerInterface), QLatin1String(name),
                                            QVariant::fromValue(QDBusVariant(value))},
                    "org.freedesktop.DBus.Properties");
    }
    // Appends an item to the fake's playlist without making it current; a test assigns
    // fake->current itself. The duration is in seconds. The pointer returned is the one in the
    // playlist, so later changes to it are seen by the service.
    std::shared_ptr<FakeMedia> addMedia(const QString &name, double duration)
    {
        auto media = fake->newMedia(name, QStringLiteral("/media/") + name);
        media->durationValue = duration;
        fake->playlist.push_back(media);
        return media;
    }
    // Leaves the commands of the log and drops the reads listed here, which the service may make
    // at any time and in any number. A log of controls.currentPosition and
    // controls.setCurrentPosition(6.5) gives only the second. A new kind of read in the service
    // has to be added here, or the comparisons of exact call lists fail.
    QStringList controlCalls() const
    {
        QStringList calls;
        for (const QString &entry : fake->log)
            if (!entry.startsWith(QLatin1String("controls.isAvailable")) && !entry.startsWith(QLatin1String("player."))
                && entry != QLatin1String("controls.currentPosition") && !entry.startsWith(QLatin1String("media."))
                && entry != QLatin1String("controls.currentEntry"))
                calls << entry;
        return calls;
    }

private Q_SLOTS:
    void init();
    void cleanup();

    void playbackStatus_data();
    void playbackStatus();
    void methodsCallTheControl_data();
    void methodsCallTheControl();
    void settersMapToTheControl_data();
    void settersMapToTheControl();
    void refusedWritesCarryTheControlsMessage();
    void metadataFromTheItem();
    void failuresAnswerErrors();
    void changesAreSentOnceAndOnlyOnChange();
    void openUriTakesLocalFilesOnly_data();
    void openUriTakesLocalFilesOnly();
    void openUriOfNoPathKeepsServing();
    void inhibitFollowsPlayStateAndPicture();
    void inhibitAskedForAndGoneBeforeTheAnswer();
};

void TestSessionLogic::init()
{
    bus = std::make_unique<SessionBus>();
    QVERIFY(bus->isValid());
    // The connection's name is global to the process, and connectToBus hands back an open
    // connection of the same name. Cleanup therefore has to disconnect this one, or the next test
    // would talk to the previous bus.
    service = QDBusConnection::connectToBus(bus->address(), QStringLiteral("service-side"));
    QVERIFY(service.isConnected());
    fake = std::make_unique<FakePlayer>();
    addCalls = 0;
    added.clear();
    desktop::SessionCallbacks callbacks;
    callbacks.addFiles = [this](const QStringList &paths) {
        ++addCalls;
        added += paths;
    };
    mpris = std::make_unique<desktop::Mpris>(fake.get(), callbacks);
    QVERIFY(mpris->publish(service));
    // Drops what was logged while the interface was made and published, so that a test finds only
    // the calls it caused.
    fake->log.clear();
}

// Takes init apart in reverse: Mpris goes before the fake and the connection it was given, and the
// bus goes last. Overwriting service lets go of the test's own handle before the named connection
// is closed. The fake may already be gone, as failuresAnswerErrors resets it, and a second reset
// does nothing.
void TestSessionLogic::cleanup()
{
    mpris.reset();
    fake.reset();
    service = QDBusConnection(QString());
    QDBusConnection::disconnectFromBus(QStringLiteral("service-side"));
    bus.reset();
}

void TestSessionLogic::playbackStatus_data()
{
    QTest::addColumn<bool>("media");
    QTest::addColumn<Availability>("available");
    QTest::addColumn<QString>("status");
    // The status is read from what the control offers, with no play state set: Pause on offer
    // means Playing, Play together with Stop means Paused, and Play alone means Stopped.
    const Availability playing{{"Pause", true}, {"Stop", true}};
    const Availability paused{{"Play", true}, {"Stop", true}};
    const Availability stopped{{"Play", true}};
    QTest::newRow("playing") << true << playing << "Playing";
    QTest::newRow("paused or opened without start") << true << paused << "Paused";
    QTest::newRow("stopped, the item kept") << true << stopped << "Stopped";
    QTest::newRow("nothing current") << false << stopped << "Stopped";
}

void TestSessionLogic::playbackStatus()
{
    QFETCH(bool, media);
    QFETCH(Availability, available);
    QFETCH(QString, status);
    if (media)
        fake->current = addMedia(QStringLiteral("a.mp4"), 10);
    fake->available = available;
    QCOMPARE(get("PlaybackStatus").toString(), status);
}

void TestSessionLogic::methodsCallTheControl_data()
{
    QTest::addColumn<QString>("method");
    QTest::addColumn<QVariantList>("args");
    QTest::addColumn<Availability>("available");
    QTest::addColumn<QStringList>("calls");
    const Availability playing{{"Pause", true}, {"Stop", true}};
    const Availability paused{{"Play", true}, {"Stop", true}};
    // The number at the end is the current entry's, which the test sets to 7. A client that still
    // holds the path ending in 6 names an entry that is no longer current.
    const QString track = QStringLiteral("/io/github/saisei/Saisei/track/7");
    // Neither Next nor Previous is in the availability of these rows, and the control is still
    // expected to be called.
    QTest::newRow("next") << "Next" << QVariantList() << playing << QStringList{"controls.next"};
    QTest::newRow("previous") << "Previous" << QVariantList() << playing << QStringList{"controls.previous"};
    QTest::newRow("play-pause while playing") << "PlayPause" << QVariantList() << playing << QStringList{"controls.pause"};
    QTest::newRow("play-pause while paused") << "PlayPause" << QVariantList() << paused << QStringList{"controls.play"};
    // Play while playing, like Pause while paused, is a command the control does not offer at that
    // moment: it gets a plain reply and no call.
    QTest::newRow("play while playing") << "Play" << QVariantList() << playing << QStringList();
    QTest::newRow("play while paused") << "Play" << QVariantList() << paused << QStringList{"controls.play"};
    QTest::newRow("pause while paused") << "Pause" << QVariantList() << paused << QStringList();
    QTest::newRow("stop") << "Stop" << QVariantList() << playing << QStringList{"controls.stop"};
    // Seek is relative and in microseconds, from position 4 in an item of 10 seconds: 2500000
    // gives 4 + 2.5 = 6.5, -9000000 gives -5 and is raised to 0, and 7000000 gives 11, past the
    // end, which moves to the next item.
    QTest::newRow("seek forward") << "Seek" << QVariantList{qlonglong(2500000)} << playing
                                  << QStringList{"controls.setCurrentPosition(6.5)"};
    QTest::newRow("seek before the start") << "Seek" << QVariantList{qlonglong(-9000000)} << playing
                                           << QStringList{"controls.setCurrentPosition(0)"};
    QTest::newRow("seek past the end") << "Seek" << QVariantList{qlonglong(7000000)} << playing
                                       << QStringList{"controls.next"};
    // SetPosition is absolute, so 2500000 is 2.5 whatever the position was. Unlike Seek, a target
    // past the end (11 of 10 seconds) is ignored and does not skip to the next item.
    QTest::newRow("set position") << "SetPosition"
                                  << QVariantList{QVariant::fromValue(QDBusObjectPath(track)), qlonglong(2500000)}
                                  << playing << QStringList{"controls.setCurrentPosition(2.5)"};
    QTest::newRow("set position, stale track")
        << "SetPosition"
        << QVariantList{QVariant::fromValue(QDBusObjectPath(QStringLiteral("/io/github/saisei/Saisei/track/6"))),
                        qlonglong(2500000)}
        << playing << QStringList();
    QTest::newRow("set position past the end")
        << "SetPosition" << QVariantList{QVariant::fromValue(QDBusObjectPath(track)), qlonglong(11000000)} << playing
        << QStringList();
}

void TestSessionLogic::methodsCallTheControl()
{
    QFETCH(QString, method);
    QFETCH(QVariantList, args);
    QFETCH(Availability, available);
    QFETCH(QStringList, calls);
    fake->current = addMedia(QStringLiteral("a.mp4"), 10);
    fake->entryValue = 7;
    fake->position = 4;
    fake->available = available;
    const QDBusMessage reply = call(method, args);
    // Calls that are ignored, such as a stale track, also expect a plain reply and no error.
    QCOMPARE(reply.type(), QDBusMessage::ReplyMessage);
    QCOMPARE(controlCalls(), calls);
}

// The volume and rate columns hold the fake's values after the write. In rows that write neither,
// or are refused, they are the starting values 50 and 1.0, which shows that nothing was changed on
// the way.
void TestSessionLogic::settersMapToTheControl_data()
{
    QTest::addColumn<QString>("property");
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<QStringList>("calls");
    QTest::addColumn<int>("volume");
    QTest::addColumn<double>("rate");
    QTest::addColumn<QString>("error"); // the D-Bus error answered; empty: a plain reply
    const QString none;
    const QString invalid = QStringLiteral("org.freedesktop.DBus.Error.InvalidArgs");
    // MPRIS volume runs from 0 to 1, the control's from 0 to 100: 0.42 becomes 42, while 1.7 and
    // -0.5 are brought to the ends, 100 and 0.
    QTest::newRow("volume") << "Volume" << QVariant(0.42) << QStringList{"settings.setVolume"} << 42 << 1.0 << none;
    QTest::newRow("volume above 1") << "Volume" << QVariant(1.7) << QStringList{"settings.setVolume"} << 100 << 1.0 << none;
    QTest::newRow("volume below 0") << "Volume" << QVariant(-0.5) << QStringList{"settings.setVolume"} << 0 << 1.0 << none;
    // The type has to be a double. A string or an integer is refused and not converted, and so is
    // NaN, which cannot be brought into the range.
    QTest::newRow("volume as a string") << "Volume" << QVariant(QStringLiteral("0.3")) << QStringList() << 50 << 1.0 << invalid;
    QTest::newRow("volume as an integer") << "Volume" << QVariant(1) << QStringList() << 50 << 1.0 << invalid;
    QTest::newRow("volume not a number") << "Volume" << QVariant(qQNaN()) << QStringList() << 50 << 1.0 << invalid;
    QTest::newRow("rate") << "Rate" << QVariant(1.5) << QStringList{"settings.setRate"} << 50 << 1.5 << none;
    // A rate beyond the range is clamped and not refused: 9.0 is stored as 4.0.
    QTest::newRow("rate above the range") << "Rate" << QVariant(9.0) << QStringList{"settings.setRate"} << 50 << 4.0 << none;
    // Zero is passed on as a pause and leaves the stored rate at 1.0, so a later play has a usable
    // speed.
    QTest::newRow("rate 0 pauses") << "Rate" << QVariant(0.0) << QStringList{"controls.pause"} << 50 << 1.0 << none;
    // Each accepted word writes both modes, in this order, so the log is the same for Playlist,
    // Track and None. Only reading LoopStatus back, at the end of the test, tells them apart.
    const QStringList loopCalls{"settings.setMode(loopTrack)", "settings.setMode(loop)"};
    QTest::newRow("loop over the playlist") << "LoopStatus" << QVariant(QStringLiteral("Playlist")) << loopCalls << 50
                                            << 1.0 << none;
    QTest::newRow("loop over one track") << "LoopStatus" << QVariant(QStringLiteral("Track")) << loopCalls << 50 << 1.0
                                         << none;
    QTest::newRow("no loop") << "LoopStatus" << QVariant(QStringLiteral("None")) << loopCalls << 50 << 1.0 << none;
    QTest::newRow("loop: an unknown word") << "LoopStatus" << QVariant(QStringLiteral("Always")) << QStringList() << 50
                                           << 1.0 << invalid;
    QTest::newRow("loop as an integer") << "LoopStatus" << QVariant(2) << QStringList() << 50 << 1.0 << invalid;
    QTest::newRow("shuffle") << "Shuffle" << QVariant(true) << QStringList{"settings.setMode(shuffle)"} << 50 << 1.0 << none;
    QTest::newRow("shuffle as a string") << "Shuffle" << QVariant(QStringLiteral("true")) << QStringList() << 50 << 1.0
                                         << invalid;
    QTest::newRow("read-only") << "PlaybackStatus" << QVariant(QStringLiteral("Playing")) << QStringList() << 50 << 1.0
                               << QStringLiteral("org.freedesktop.DBus.Error.PropertyReadOnly");
    QTest::newRow("unknown property") << "Loudness" << QVariant(1.0) << QStringList() << 50 << 1.0
                                      << QStringLiteral("org.freedesktop.DBus.Error.UnknownProperty");
}

void TestSessionLogic::settersMapToTheControl()
{
    QFETCH(QString, property);
    QFETCH(QVariant, value);
    QFETCH(QStringList, calls);
    QFETCH(int, volume);
    QFETCH(double, rate);
    QFETCH(QString, error);
    fake->current = addMedia(QStringLiteral("a.mp4"), 10);
    // Makes the fake count as playing, so that the row with rate 0 has a Pause to call.
    fake->available = {{"Pause", true}};
    const QDBusMessage reply = set(property.toLatin1().constData(), value);
    QCOMPARE(reply.type(), error.isEmpty() ? QDBusMessage::ReplyMessage : QDBusMessage::ErrorMessage);
    // A plain reply has an empty error name, so this one comparison covers the accepted rows and
    // the refused ones.
    QCOMPARE(reply.errorName(), error);
    QCOMPARE(controlCalls(), calls);
    QCOMPARE(fake->volumeValue, volume);
    QCOMPARE(fake->rateValue, rate);
    // The loop read back is the one set: the track's and the playlist's exclude each other.
    if (property == QLatin1String("LoopStatus") && error.isEmpty())
        QCOMPARE(get("LoopStatus").toString(), value.toString());
}

void TestSessionLogic::refusedWritesCarryTheControlsMessage()
{
    fake->failAt = {QStringLiteral("settings.setVolume")};
    const QDBusMessage reply = set("Volume", 0.5);
    QCOMPARE(reply.type(), QDBusMessage::ErrorMessage);
    // The text of the control's exception reaches the client unchanged, naming the call that
    // failed.
    QCOMPARE(reply.errorMessage(), QStringLiteral("テスト用の失敗: settings.setVolume"));

    // Reads still go through the same interface: one property, all of them, and the root's.
    QCOMPARE(get("Volume").toDouble(), 0.5);
    QCOMPARE(get("Identity", "org.mpris.MediaPlayer2").toString(), QStringLiteral("saisei"));
    const QDBusMessage all = call(QStringLiteral("GetAll"), {QLatin1String(PlayerInterface)},
                                  "org.freedesktop.DBus.Properties");
    QCOMPARE(all.type(), QDBusMessage::ReplyMessage);
    // A map inside a reply arrives as a QDBusArgument that is still packed, so it takes qdbus_cast
    // to read it.
    const QVariantMap values = qdbus_cast<QVariantMap>(all.arguments().first());
    QVERIFY(values.contains(QStringLiteral("CanSeek")));
    // Identity belongs to the root interface; GetAll must answer for the interface it was asked
    // about and not mix in the other's properties.
    QVERIFY(!values.contains(QStringLiteral("Identity")));
    QCOMPARE(call(QStringLiteral("GetAll"), {QStringLiteral("org.example.None")}, "org.freedesktop.DBus.Properties")
                 .errorName(),
             QStringLiteral("org.freedesktop.DBus.Error.UnknownInterface"));

    // The introspection data names the standard interface once.
    const QDBusMessage xml = call(QStringLiteral("Introspect"), {}, "org.freedesktop.DBus.Introspectable");
    // The quotes are part of the text searched for, so only the complete name as an attribute
    // value is counted.
    QCOMPARE(xml.arguments().first().toString().count(QStringLiteral("\"org.freedesktop.DBus.Properties\"")), 1);
}

void TestSessionLogic::metadataFromTheItem()
{
    auto media = addMedia(QStringLiteral("名前.mkv"), 61.5);
    // Tag names differ in case between containers; the first of a name counts.
    media->attributes = {{"TITLE", "題名"}, {"Artist", "歌手"}, {"album", "盤"}, {"title", "二つ目"}};
    fake->current = media;
    fake->entryValue = 3;
    const QDBusArgument argument = get("Metadata").value<QDBusArgument>();
    const QVariantMap metadata = qdbus_cast<QVariantMap>(argument);
    QCOMPARE(qdbus_cast<QDBusObjectPath>(metadata.value("mpris:trackid")).path(),
             QStringLiteral("/io/github/saisei/Saisei/track/3"));
    // MPRIS gives lengths in microseconds: 61.5 seconds are 61500000.
    QCOMPARE(metadata.value("mpris:length").toLongLong(), 61500000);
    QCOMPARE(metadata.value("xesam:title").toString(), QStringLiteral("題名"));
    QCOMPARE(qdbus_cast<QStringList>(metadata.value("xesam:artist")), QStringList{"歌手"});
    QCOMPARE(metadata.value("xesam:album").toString(), QStringLiteral("盤"));
    // The URI carries the UTF-8 bytes of the name percent-encoded, three for each of the two
    // characters.
    QCOMPARE(metadata.value("xesam:url").toString(), QStringLiteral("file:///media/%E5%90%8D%E5%89%8D.mkv"));

    // Without tags the item's name is the title; without a length none is given.
    media->attributes.clear();
    // Zero stands for an unknown length, so the key is left out and not sent as 0.
    media->durationValue = 0;
    const QVariantMap bare = qdbus_cast<QVariantMap>(get("Metadata").value<QDBusArgument>());
    QCOMPARE(bare.value("xesam:title").toString(), QStringLiteral("名前.mkv"));
    QVERIFY(!bare.contains("mpris:length"));
    QVERIFY(!bare.contains("xesam:artist"));

    // A name that is no text keeps its bytes in the URI.
    auto shiftJis = addMedia(LocalPath::fromBytes("\x83\x65\x83\x58\x83\x67.mp3"), 3);
    fake->current = shiftJis;
    const QVariantMap bytes = qdbus_cast<QVariantMap>(get("Metadata").value<QDBusArgument>());
    // Only bytes outside ASCII are escaped. 0x65, 0x58 and 0x67 are the letters e, X and g and
    // stay as they are, which gives %83e%83X%83g.
    QCOMPARE(bytes.value("xesam:url").toString(), QStringLiteral("file:///media/%83e%83X%83g.mp3"));
}

void TestSessionLogic::failuresAnswerErrors()
{
    fake->current = addMedia(QStringLiteral("a.mp4"), 10);
    fake->available = {{"Next", true}};
    fake->failAt = {QStringLiteral("controls.next")};
    const QDBusMessage reply = call(QStringLiteral("Next"));
    QCOMPARE(reply.type(), QDBusMessage::ErrorMessage);
    QCOMPARE(reply.errorMessage(), QStringLiteral("テスト用の失敗: controls.next"));

    // Every read failing: the properties still answer, with "nothing".
    fake->failAt = {QStringLiteral("player.controls"), QStringLiteral("player.settings"),
                    QStringLiteral("player.currentMedia"), QStringLiteral("player.currentPlaylist")};
    const QDBusMessage all = call(QStringLiteral("GetAll"), {QLatin1String(PlayerInterface)},
                                  "org.freedesktop.DBus.Properties");
    QCOMPARE(all.type(), QDBusMessage::ReplyMessage);
    QCOMPARE(get("PlaybackStatus").toString(), QStringLiteral("Stopped"));
    QCOMPARE(get("CanGoNext").toBool(), false);
    // Reads fall back to a default when the control fails, but a command has to report it, or the
    // client would take it as done.
    QCOMPARE(call(QStringLiteral("PlayPause")).type(), QDBusMessage::ErrorMessage);

    // The control gone: errors, no crash.
    fake.reset();
    const QDBusMessage gone = call(QStringLiteral("Play"));
    QCOMPARE(gone.type(), QDBusMessage::ErrorMessage);
    QVERIFY(!gone.errorMessage().isEmpty());
    QCOMPARE(get("PlaybackStatus").toString(), QStringLiteral("Stopped"));
}

void TestSessionLogic::changesAreSentOnceAndOnlyOnChange()
{
    SignalRecorder recorder;
    // The empty service name accepts the signal from any sender on the bus; path, interface and
    // name do the filtering.
    QVERIFY(bus->connection().connect(QString(), QLatin1String(ObjectPath),
                                      QStringLiteral("org.freedesktop.DBus.Properties"),
                                      QStringLiteral("PropertiesChanged"), &recorder,
                                      SLOT(onPropertiesChanged(QString, QVariantMap, QStringList))));
    QVERIFY(bus->connection().connect(QString(), QLatin1String(ObjectPath), QLatin1String(PlayerInterface),
                                      QStringLiteral("Seeked"), &recorder, SLOT(onSeeked(qlonglong))));
    // A round trip, so that the subscriptions are in place.
    get("Volume");

    // The fields are set first and the events raised after. Two events for one change must end in
    // one signal, with 40 sent as 0.4 and no unchanged property beside it.
    fake->volumeValue = 40;
    fake->raiseAvailability();
    fake->raiseStatus();
    QTRY_COMPARE(recorder.changes.size(), 1);
    QCOMPARE(recorder.changes.first(), (QVariantMap{{"Volume", 0.4}}));

    // The same again changes nothing; so do events that leave every property as it was.
    fake->raiseAvailability();
    fake->raisePlayState(3);
    // The position moves all the time, so it must not cause a PropertiesChanged; clients ask for
    // it, and learn of jumps through Seeked.
    fake->position = 2;
    get("Volume");
    // That nothing is sent can only be seen by giving a wrong signal time to arrive.
    QTest::qWait(100);
    QCOMPARE(recorder.changes.size(), 1);

    // A new current item: status and metadata in one signal.
    fake->current = addMedia(QStringLiteral("b.mp3"), 5);
    fake->entryValue = 1;
    fake->available = {{"Pause", true}, {"Stop", true}};
    fake->raiseMediaChange(fake->current);
    fake->raisePlayState(3);
    QTRY_COMPARE(recorder.changes.size(), 2);
    const QVariantMap change = recorder.changes.last();
    QCOMPARE(change.value("PlaybackStatus").toString(), QStringLiteral("Playing"));
    QVERIFY(change.contains("Metadata"));
    QVERIFY(change.contains("CanPause"));
    QVERIFY(!change.contains("Volume"));
    QVERIFY(!change.contains("Position"));

    fake->position = 3.25;
    fake->raiseSeeked();
    // The jump is announced in microseconds: 3.25 seconds are 3250000.
    QTRY_COMPARE(recorder.seeked, QList<qlonglong>{3250000});
}

void TestSessionLogic::openUriTakesLocalFilesOnly_data()
{
    QTest::addColumn<QString>("uri");
    QTest::addColumn<QStringList>("paths"); // empty: refused with an error
    // The callback gets a plain local path, so %20 has become a space.
    QTest::newRow("file") << "file:///media/a%20b.mp4" << QStringList{"/media/a b.mp4"};
    QTest::newRow("Japanese name") << "file:///media/%E6%9B%B2.mp3" << QStringList{"/media/曲.mp3"};
    QTest::newRow("Shift-JIS name") << "file:///media/%83e%83X%83g.mp3"
                                    << QStringList{LocalPath::fromBytes("/media/\x83\x65\x83\x58\x83\x67.mp3")};
    QTest::newRow("0xFF name") << "file:///media/%FF.mp3" << QStringList{LocalPath::fromBytes("/media/\xff.mp3")};
    // A file URI may name localhost as its host, which means this machine; with another host the
    // path would not be a local one.
    QTest::newRow("localhost") << "file://localhost/media/a.mp4" << QStringList{"/media/a.mp4"};
    QTest::newRow("other host") << "file://elsewhere/media/a.mp4" << QStringList();
    // A web address passes through unchanged and is not made into a path.
    QTest::newRow("web stream, as it is") << "https://example.invalid/a.mp4" << QStringList{"https://example.invalid/a.mp4"};
    QTest::newRow("another scheme") << "ftp://example.invalid/a.mp4" << QStringList();
    QTest::newRow("the engine's own") << "av://lavfi:sine" << QStringList();
    QTest::newRow("relative") << "a.mp4" << QStringList();
    QTest::newRow("empty") << "" << QStringList();
}

void TestSessionLogic::openUriTakesLocalFilesOnly()
{
    QFETCH(QString, uri);
    QFETCH(QStringList, paths);
    const QDBusMessage reply = call(QStringLiteral("OpenUri"), {uri});
    // Compared before the reply's type, so a refused URI that was still handed on shows up here.
    QCOMPARE(added, paths);
    if (paths.isEmpty()) {
        QCOMPARE(reply.type(), QDBusMessage::ErrorMessage);
        // What is no file and no stream is named by its scheme, or said to be no local file.
        const QString scheme = uri.section(QStringLiteral("://"), 0, 0);
        QVERIFY2(reply.errorMessage().contains(QStringLiteral("ローカルファイル"))
                     || reply.errorMessage().contains(QStringLiteral("「%1」").arg(scheme)),
                 qPrintable(reply.errorMessage()));
    } else {
        QCOMPARE(reply.type(), QDBusMessage::ReplyMessage);
    }
}

// A URI longer than any path is refused at once, with a short answer, and the service goes
// on answering (a 64 MB one, against the real program: tst_singleinstance).
void TestSessionLogic::openUriOfNoPathKeepsServing()
{
    // 4 MiB of one letter after the scheme.
    const QString huge = QStringLiteral("file:///") + QString(4 * 1024 * 1024, u'a');
    const QDBusMessage reply = call(QStringLiteral("OpenUri"), {huge});
    QCOMPARE(reply.type(), QDBusMessage::ErrorMessage);
    // An answer that quoted the URI would be as long as the URI itself. The failure text is cut to
    // 300 characters for the same reason.
    QVERIFY2(reply.errorMessage().size() < 200, qPrintable(reply.errorName() + u' ' + reply.errorMessage().left(300)));
    QCOMPARE(added, QStringList());
    // Uses call and not get, so that the error name is there to print if the service has stopped
    // answering.
    const QDBusMessage status = call(QStringLiteral("Get"), {QLatin1String(PlayerInterface), QStringLiteral("PlaybackStatus")},
                                     "org.freedesktop.DBus.Properties");
    QVERIFY2(status.type() == QDBusMessage::ReplyMessage, qPrintable(status.errorName() + u' ' + status.errorMessage()));
    const QDBusMessage next = call(QStringLiteral("OpenUri"), {QStringLiteral("file:///media/a.mp4")});
    QCOMPARE(next.type(), QDBusMessage::ReplyMessage);
    QCOMPARE(added, QStringList{"/media/a.mp4"});
}

void TestSessionLogic::inhibitFollowsPlayStateAndPicture()
{
    InhibitRecord record;
    ThreadedScreenSaver saver(record, bus->connection());
    QVERIFY(saver.published);
    // The inhibitor speaks over the service connection and the screen saver over the bus's own, so
    // its requests cross the bus as they would between two processes.
    desktop::IdleInhibitor inhibitor(fake.get(), service);
    auto video = addMedia(QStringLiteral("v.mp4"), 10);
    video->width = 320;
    video->height = 240;
    auto audio = addMedia(QStringLiteral("a.mp3"), 10);
    fake->current = video;

    // Events as the control raises them; the count held after each.
    const QList<QPair<PlayState, int>> states = {
        {PlayState::Transitioning, 0}, {PlayState::Playing, 1}, {PlayState::Buffering, 1},
        {PlayState::Paused, 0},        {PlayState::Playing, 1}, {PlayState::MediaEnded, 0},
        {PlayState::Playing, 1},       {PlayState::Stopped, 0}, // an error ends in Stopped
        {PlayState::Playing, 1},
    };
    for (const auto &[state, held] : states) {
        fake->raisePlayState(int(state));
        // Polled on both sides, because the request and its answer travel after raisePlayState has
        // returned: first what the screen saver holds, then what the inhibitor believes it holds.
        QTRY_COMPARE(record.counts().held, held);
        QTRY_COMPARE(inhibitor.isHeld(), held == 1);
    }
    // The item changes to one without a picture while the state stays Playing.
    fake->current = audio;
    fake->raiseMediaChange(audio);
    QTRY_COMPARE(record.counts().held, 0);
    fake->current = video;
    fake->raiseMediaChange(video);
    QTRY_COMPARE(record.counts().held, 1);
    inhibitor.release();
    // Compared once, without polling: release waits for the screen saver's answer, so the count is
    // final when it returns.
    QCOMPARE(record.counts().held, 0);
    // Closed: no new inhibit whatever the control does.
    fake->raisePlayState(int(PlayState::Playing));
    QTest::qWait(100);
    const InhibitRecord::Counts counts = record.counts();
    QCOMPARE(counts.held, 0);
    QCOMPARE(counts.releases, counts.inhibits);
    // The field is read directly while the screen saver's thread is still running, so the record's
    // mutex is taken for it.
    QMutexLocker lock(&record.mutex);
    // The highest count over the whole run, which shows that no second inhibit was taken while one
    // was held, even for a moment between two checks.
    QCOMPARE(record.mostHeld, 1);
}

void TestSessionLogic::inhibitAskedForAndGoneBeforeTheAnswer()
{
    InhibitRecord record;
    ThreadedScreenSaver saver(record, bus->connection());
    QVERIFY(saver.published);
    auto video = addMedia(QStringLiteral("v.mp4"), 10);
    video->width = 320;
    video->height = 240;
    fake->current = video;
    {
        // In a scope of its own, so that its destructor runs while a request is still open and the
        // counts can be read afterwards.
        desktop::IdleInhibitor inhibitor(fake.get(), service);
        // Play and pause before the screen saver has answered: what it grants is let go.
        fake->raisePlayState(int(PlayState::Playing));
        // No event loop runs here between the two raises, so the answer to the inhibit is handled
        // only after the pause. Its cookie must then be released at once, or the screen would stay
        // awake.
        fake->raisePlayState(int(PlayState::Paused));
        QTRY_COMPARE(record.counts().releases, 1);
        QCOMPARE(record.counts().inhibits, 1);
        // Play, and the window closes before the answer.
        fake->raisePlayState(int(PlayState::Playing));
    }
    // Read without waiting: the destructor has to have obtained and released the second inhibit
    // before it returned. With the earlier pair that makes 2 inhibits, 2 releases and none held.
    const InhibitRecord::Counts counts = record.counts();
    QCOMPARE(counts.inhibits, 2);
    QCOMPARE(counts.releases, 2);
    QCOMPARE(counts.held, 0);
}

// The class with Q_OBJECT is defined in this source file, so the generated moc code has to be
// included below it.
QTEST_MAIN(TestSessionLogic)
#include "tst_sessionlogic.moc"
