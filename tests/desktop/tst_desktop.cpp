// The real program on a private session bus: MPRIS2 driven by playerctl, the idle inhibit seen
// by stand-ins of the desktop's services, and the remembered volume across a restart.

#include "SessionBus.h"
#include "support/Ffmpeg.h"
#include "support/StreamServer.h"
#include "support/XWindows.h"
#include "desktop/DesktopIdentity.h"

#include <QDBusConnectionInterface>
#include <QDBusInterface>
#include <QDBusReply>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <QtTest>

#include <sys/stat.h>

namespace {

constexpr char Service[] = "org.mpris.MediaPlayer2.saisei";
constexpr char ObjectPath[] = "/org/mpris/MediaPlayer2";
constexpr char PlayerInterface[] = "org.mpris.MediaPlayer2.Player";

struct Output
{
    int code = -1;
    QString out;
    QString err;
};

// Runs a process to its end while this process goes on answering on the bus.
Output runWithLoop(QProcess &process, const QString &program, const QStringList &args)
{
    process.start(program, args);
    QEventLoop loop;
    QObject::connect(&process, &QProcess::finished, &loop, &QEventLoop::quit);
    QTimer::singleShot(20000, &loop, &QEventLoop::quit);
    if (process.state() != QProcess::NotRunning)
        loop.exec();
    Output result;
    if (process.state() == QProcess::NotRunning)
        result.code = process.exitCode();
    result.out = QString::fromUtf8(process.readAllStandardOutput()).trimmed();
    result.err = QString::fromUtf8(process.readAllStandardError()).trimmed();
    return result;
}

} // namespace

class TestDesktop : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir media;
    std::unique_ptr<QTemporaryDir> home;
    std::unique_ptr<SessionBus> bus;
    std::unique_ptr<QProcess> program;

    QString file(const QString &name) const { return media.filePath(name); }
    QString uri(const QString &name) const { return QUrl::fromLocalFile(file(name)).toString(); }
    QString settingsFile() const { return home->filePath(QStringLiteral("config/saisei/player.conf")); }

    QProcessEnvironment environment(const QString &busAddress) const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), busAddress);
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), home->filePath(QStringLiteral("config")));
        env.insert(QStringLiteral("XDG_DATA_HOME"), home->filePath(QStringLiteral("data")));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        return env;
    }

    // Starts the program on the test's bus and waits until it is on the bus.
    void start()
    {
        program = std::make_unique<QProcess>();
        program->setProcessEnvironment(environment(bus->address()));
        program->start(qEnvironmentVariable("SAISEI_TEST_BINARY_DIR") + QStringLiteral("/saisei"), {});
        QVERIFY(program->waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(bus->connection().interface()->isServiceRegistered(QLatin1String(Service)), 30000);
    }

    Output playerctl(const QStringList &args)
    {
        QProcess p;
        p.setProcessEnvironment(environment(bus->address()));
        return runWithLoop(p, QStringLiteral("playerctl"), QStringList{QStringLiteral("-p"), QStringLiteral("saisei")} + args);
    }
    QString status() { return playerctl({QStringLiteral("status")}).out; }
    QString title() { return playerctl({QStringLiteral("metadata"), QStringLiteral("xesam:title")}).out; }
    double position() { return playerctl({QStringLiteral("position")}).out.toDouble(); }

    QVariant property(const char *interface, const char *name)
    {
        QDBusInterface properties(QLatin1String(Service), QLatin1String(ObjectPath),
                                  QStringLiteral("org.freedesktop.DBus.Properties"), bus->connection());
        const QDBusReply<QDBusVariant> reply =
            properties.call(QStringLiteral("Get"), QLatin1String(interface), QLatin1String(name));
        return reply.isValid() ? reply.value().variant() : QVariant();
    }

    // Asks the program to quit as the session would, and waits for its end.
    void quit()
    {
        QDBusMessage call = QDBusMessage::createMethodCall(QLatin1String(Service), QLatin1String(ObjectPath),
                                                           QStringLiteral("org.mpris.MediaPlayer2"), QStringLiteral("Quit"));
        // Not waited for here: the program talks to this process's stand-ins as it closes.
        bus->connection().asyncCall(call);
        QTRY_COMPARE_WITH_TIMEOUT(program->state(), QProcess::NotRunning, 30000);
        QCOMPARE(program->exitStatus(), QProcess::NormalExit);
        QCOMPARE(program->exitCode(), 0);
    }

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void rootProperties();
    void transportWithPlayerctl();
    void idleInhibit_data();
    void idleInhibit();
    void volumeAcrossRestart_data();
    void volumeAcrossRestart();
    void openUriOfAFolderAnswersAtOnce();
    void nonRegularFilesAreIgnored_data();
    void nonRegularFilesAreIgnored();
    void withoutSessionBus();
    void radioTitleInCaptionAndRemote();
};

void TestDesktop::initTestCase()
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        QSKIP("needs an X display");
    QVERIFY(media.isValid());
    QVERIFY(ffmpeg({"-f", "lavfi", "-i", "testsrc=size=160x120:rate=10", "-f", "lavfi", "-i", "sine=frequency=440", "-t", "30",
                    "-metadata", "title=一本目", "-metadata", "artist=テスト奏者", "-metadata", "album=試験アルバム",
                    "-pix_fmt", "yuv420p", file("first.mp4")}));
    QVERIFY(ffmpeg({"-f", "lavfi", "-i", "testsrc=size=160x120:rate=10", "-f", "lavfi", "-i", "sine=frequency=550", "-t", "30",
                    "-metadata", "title=二本目", "-pix_fmt", "yuv420p", file("second.mp4")}));
    QVERIFY(ffmpeg({"-f", "lavfi", "-i", "sine=frequency=660:duration=30", "-metadata", "title=三曲目", file("tone.mp3")}));
    QVERIFY(ffmpeg({"-f", "lavfi", "-i", "testsrc=size=160x120:rate=10", "-f", "lavfi", "-i", "sine=frequency=770", "-t", "3",
                    "-pix_fmt", "yuv420p", file("short.mp4")}));
}

void TestDesktop::init()
{
    home = std::make_unique<QTemporaryDir>();
    QVERIFY(home->isValid());
    bus = std::make_unique<SessionBus>();
    QVERIFY2(bus->isValid(), "dbus-daemon did not start");
}

void TestDesktop::cleanup()
{
    if (program && program->state() != QProcess::NotRunning) {
        program->kill();
        program->waitForFinished();
    }
    program.reset();
    bus.reset();
    home.reset();
}

void TestDesktop::rootProperties()
{
    start();
    QCOMPARE(property("org.mpris.MediaPlayer2", "Identity").toString(), QStringLiteral("saisei"));
    QCOMPARE(property("org.mpris.MediaPlayer2", "DesktopEntry").toString(), QLatin1String(desktop::AppId));
    QCOMPARE(property("org.mpris.MediaPlayer2", "SupportedUriSchemes").toStringList(), (QStringList{"file", "http", "https"}));
    QCOMPARE(property("org.mpris.MediaPlayer2", "SupportedMimeTypes").toStringList(), desktop::supportedMimeTypes());
    QCOMPARE(property("org.mpris.MediaPlayer2", "HasTrackList").toBool(), false);
    QCOMPARE(property("org.mpris.MediaPlayer2", "CanQuit").toBool(), true);
    QCOMPARE(property("org.mpris.MediaPlayer2", "CanRaise").toBool(), true);
    QCOMPARE(property(PlayerInterface, "CanControl").toBool(), true);
    // Nothing added yet: nothing to play, no track.
    QCOMPARE(status(), QStringLiteral("Stopped"));
    QCOMPARE(property(PlayerInterface, "CanPlay").toBool(), false);
    QCOMPARE(property(PlayerInterface, "Metadata").value<QDBusArgument>().currentType(), int(QDBusArgument::MapType));
    const Output play = playerctl({QStringLiteral("play")});
    QCOMPARE(status(), QStringLiteral("Stopped"));
    Q_UNUSED(play);
    quit();
}

void TestDesktop::transportWithPlayerctl()
{
    SignalRecorder recorder;
    QDBusConnection connection = bus->connection();
    QVERIFY(connection.connect(QString(), QLatin1String(ObjectPath), QLatin1String(PlayerInterface),
                               QStringLiteral("Seeked"), &recorder, SLOT(onSeeked(qlonglong))));
    QVERIFY(connection.connect(QString(), QLatin1String(ObjectPath), QStringLiteral("org.freedesktop.DBus.Properties"),
                               QStringLiteral("PropertiesChanged"), &recorder,
                               SLOT(onPropertiesChanged(QString, QVariantMap, QStringList))));
    start();

    // Files come in as chosen files do, and an opened file plays at once, whatever played.
    QCOMPARE(playerctl({QStringLiteral("open"), uri(QStringLiteral("first.mp4"))}).code, 0);
    QTRY_COMPARE_WITH_TIMEOUT(status(), QStringLiteral("Playing"), 15000);
    QTRY_COMPARE_WITH_TIMEOUT(title(), QStringLiteral("一本目"), 10000);
    QCOMPARE(playerctl({QStringLiteral("open"), uri(QStringLiteral("second.mp4"))}).code, 0);
    QTRY_COMPARE_WITH_TIMEOUT(title(), QStringLiteral("二本目"), 10000);
    QCOMPARE(playerctl({QStringLiteral("previous")}).code, 0);
    QTRY_COMPARE_WITH_TIMEOUT(title(), QStringLiteral("一本目"), 10000);
    QTRY_COMPARE_WITH_TIMEOUT(status(), QStringLiteral("Playing"), 10000);

    const Output metadata = playerctl({QStringLiteral("metadata")});
    qInfo().noquote() << "playerctl metadata:\n" + metadata.out;
    const auto shows = [&](const QString &key, const QString &value) {
        const QRegularExpression line(QStringLiteral("^saisei %1 +%2$").arg(key, QRegularExpression::escape(value)),
                                      QRegularExpression::MultilineOption);
        return metadata.out.contains(line);
    };
    QVERIFY(shows(QStringLiteral("xesam:title"), QStringLiteral("一本目")));
    QVERIFY(shows(QStringLiteral("xesam:artist"), QStringLiteral("テスト奏者")));
    QVERIFY(shows(QStringLiteral("xesam:album"), QStringLiteral("試験アルバム")));
    QVERIFY(shows(QStringLiteral("xesam:url"), uri(QStringLiteral("first.mp4"))));
    const QString length = playerctl({QStringLiteral("metadata"), QStringLiteral("mpris:length")}).out;
    QVERIFY2(qAbs(length.toLongLong() - 30000000) < 100000, qPrintable(length));
    // playerctl prints an object path in quotes.
    const QString firstTrack = playerctl({QStringLiteral("metadata"), QStringLiteral("mpris:trackid")}).out.remove(u'\'');
    QVERIFY(firstTrack.startsWith(QStringLiteral("/")));

    // Steady playback sends no property changes: the position is read, not pushed.
    QTRY_VERIFY_WITH_TIMEOUT(position() > 0.5, 10000);
    recorder.changes.clear();
    QTest::qWait(1500);
    QCOMPARE(recorder.changes.size(), 0);

    // A follower sees the track change.
    QProcess follow;
    follow.setProcessEnvironment(environment(bus->address()));
    follow.start(QStringLiteral("playerctl"), {"-p", "saisei", "--follow", "metadata", "--format", "{{ title }}"});
    QString followed;
    connect(&follow, &QProcess::readyReadStandardOutput, this,
            [&] { followed += QString::fromUtf8(follow.readAllStandardOutput()); });
    QTRY_VERIFY_WITH_TIMEOUT(followed.contains(QStringLiteral("一本目")), 10000);

    // Next and previous are the real next and previous items.
    QCOMPARE(playerctl({QStringLiteral("next")}).code, 0);
    QTRY_COMPARE_WITH_TIMEOUT(title(), QStringLiteral("二本目"), 10000);
    QTRY_VERIFY_WITH_TIMEOUT(followed.contains(QStringLiteral("二本目")), 10000);
    QVERIFY(playerctl({QStringLiteral("metadata"), QStringLiteral("mpris:trackid")}).out != firstTrack);
    QTRY_COMPARE_WITH_TIMEOUT(status(), QStringLiteral("Playing"), 10000);
    QCOMPARE(property(PlayerInterface, "CanGoNext").toBool(), false);
    QCOMPARE(playerctl({QStringLiteral("previous")}).code, 0);
    QTRY_COMPARE_WITH_TIMEOUT(title(), QStringLiteral("一本目"), 10000);
    follow.kill();
    follow.waitForFinished();

    // Play-pause toggles; the change reaches the bus as a property change.
    QTRY_COMPARE_WITH_TIMEOUT(status(), QStringLiteral("Playing"), 10000);
    recorder.changes.clear();
    QCOMPARE(playerctl({QStringLiteral("play-pause")}).code, 0);
    QTRY_COMPARE_WITH_TIMEOUT(status(), QStringLiteral("Paused"), 10000);
    QTRY_VERIFY(std::any_of(recorder.changes.cbegin(), recorder.changes.cend(), [](const QVariantMap &m) {
        return m.value(QStringLiteral("PlaybackStatus")) == QStringLiteral("Paused");
    }));
    QCOMPARE(playerctl({QStringLiteral("play-pause")}).code, 0);
    QTRY_COMPARE_WITH_TIMEOUT(status(), QStringLiteral("Playing"), 10000);
    QCOMPARE(playerctl({QStringLiteral("pause")}).code, 0);
    QTRY_COMPARE_WITH_TIMEOUT(status(), QStringLiteral("Paused"), 10000);

    // Position: set through the current track id; the jump is announced.
    recorder.seeked.clear();
    const Output seek = playerctl({QStringLiteral("position"), QStringLiteral("12")});
    QVERIFY2(seek.code == 0, qPrintable(seek.err));
    QTRY_VERIFY_WITH_TIMEOUT(qAbs(position() - 12.0) < 0.5, 10000);
    QTRY_VERIFY_WITH_TIMEOUT(!recorder.seeked.isEmpty(), 10000);
    QVERIFY2(qAbs(recorder.seeked.last() - 12000000) < 500000, qPrintable(QString::number(recorder.seeked.last())));
    // A request for a track that is no longer current is dropped.
    QDBusMessage stale = QDBusMessage::createMethodCall(QLatin1String(Service), QLatin1String(ObjectPath),
                                                       QLatin1String(PlayerInterface), QStringLiteral("SetPosition"));
    stale << QVariant::fromValue(QDBusObjectPath(firstTrack + QStringLiteral("0"))) << qlonglong(25000000);
    QCOMPARE(connection.call(stale).type(), QDBusMessage::ReplyMessage);
    QCOMPARE(playerctl({QStringLiteral("position"), QStringLiteral("3-")}).code, 0);
    QTRY_VERIFY_WITH_TIMEOUT(qAbs(position() - 9.0) < 0.5, 10000);

    // Volume: 0.0 to 1.0 on the bus, 0 to 100 in the control.
    QCOMPARE(playerctl({QStringLiteral("volume"), QStringLiteral("0.3")}).code, 0);
    QCOMPARE(playerctl({QStringLiteral("volume")}).out.toDouble(), 0.3);

    // Loop and shuffle are the control's modes.
    QCOMPARE(playerctl({QStringLiteral("loop"), QStringLiteral("Playlist")}).code, 0);
    QCOMPARE(playerctl({QStringLiteral("loop")}).out, QStringLiteral("Playlist"));
    QCOMPARE(property(PlayerInterface, "CanGoPrevious").toBool(), true);
    QCOMPARE(playerctl({QStringLiteral("loop"), QStringLiteral("None")}).code, 0);
    QCOMPARE(property(PlayerInterface, "CanGoPrevious").toBool(), false);

    // A refused call answers an error with the program's own message, and the program goes on.
    const Output refused = playerctl({QStringLiteral("open"), QStringLiteral("ftp://example.invalid/a.mp4")});
    QVERIFY(refused.code != 0);
    QVERIFY2(refused.err.contains(QStringLiteral("「ftp」")), qPrintable(refused.err));
    QDBusMessage previous = QDBusMessage::createMethodCall(QLatin1String(Service), QLatin1String(ObjectPath),
                                                          QLatin1String(PlayerInterface), QStringLiteral("Previous"));
    const QDBusMessage error = connection.call(previous);
    QCOMPARE(error.type(), QDBusMessage::ErrorMessage);
    QVERIFY2(error.errorMessage().contains(QStringLiteral("プレイリストの先頭です")), qPrintable(error.errorMessage()));
    QCOMPARE(title(), QStringLiteral("一本目"));

    // A playlist opens as its entries, the first of them at once; what it cannot name is left out.
    QFile list(file(QStringLiteral("list.m3u")));
    QVERIFY(list.open(QIODevice::WriteOnly));
    QVERIFY(list.write("#EXTM3U\nmissing.mp4\nftp://example.org/x.mp3\ntone.mp3\n") > 0);
    list.close();
    QCOMPARE(playerctl({QStringLiteral("open"), uri(QStringLiteral("list.m3u"))}).code, 0);
    QTRY_COMPARE_WITH_TIMEOUT(title(), QStringLiteral("三曲目"), 10000);

    QCOMPARE(playerctl({QStringLiteral("stop")}).code, 0);
    QTRY_COMPARE_WITH_TIMEOUT(status(), QStringLiteral("Stopped"), 10000);
    quit();
}

void TestDesktop::idleInhibit_data()
{
    QTest::addColumn<bool>("screenSaver");
    QTest::newRow("screen saver service") << true;
    QTest::newRow("desktop portal") << false;
}

void TestDesktop::idleInhibit()
{
    QFETCH(bool, screenSaver);
    InhibitRecord record;
    ScreenSaverStandIn saver(record);
    PortalStandIn portal(record);
    // Where a screen saver service exists it is used; the portal only stands in for it.
    QVERIFY(portal.publish(bus->connection()));
    if (screenSaver)
        QVERIFY(saver.publish(bus->connection()));
    start();
    const auto held = [&] { return int(record.held.size()); };

    QCOMPARE(playerctl({QStringLiteral("open"), uri(QStringLiteral("first.mp4"))}).code, 0);
    QCOMPARE(playerctl({QStringLiteral("open"), uri(QStringLiteral("tone.mp3"))}).code, 0);
    QCOMPARE(playerctl({QStringLiteral("open"), uri(QStringLiteral("short.mp4"))}).code, 0);
    // Each opened file plays at once (the calls are answered once the files are queued, and
    // added next): back to the first, the long video.
    QTRY_COMPARE_WITH_TIMEOUT(title(), QStringLiteral("short"), 10000);
    QCOMPARE(playerctl({QStringLiteral("previous")}).code, 0);
    QCOMPARE(playerctl({QStringLiteral("previous")}).code, 0);
    QTRY_COMPARE_WITH_TIMEOUT(title(), QStringLiteral("一本目"), 10000);
    QTRY_COMPARE_WITH_TIMEOUT(held(), 1, 15000);
    if (screenSaver) {
        QCOMPARE(record.applications.first(), QStringLiteral("saisei"));
    } else {
        QCOMPARE(portal.lastFlags, 8u);
    }
    QCOMPARE(record.reasons.first(), QStringLiteral("動画を再生中"));

    const QList<QPair<QString, int>> steps = {
        {QStringLiteral("pause"), 0}, {QStringLiteral("play"), 1}, {QStringLiteral("stop"), 0},
        {QStringLiteral("play"), 1},
        // An item without a picture.
        {QStringLiteral("next"), 0},
        // A short video that ends the list.
        {QStringLiteral("next"), 1},
    };
    for (const auto &[command, expected] : steps) {
        QCOMPARE(playerctl({command}).code, 0);
        QTRY_COMPARE_WITH_TIMEOUT(held(), expected, 15000);
    }
    QTRY_COMPARE_WITH_TIMEOUT(status(), QStringLiteral("Stopped"), 15000);
    QCOMPARE(held(), 0);

    // Back to the long video, then the window closes while it plays.
    QCOMPARE(playerctl({QStringLiteral("previous")}).code, 0);
    QCOMPARE(playerctl({QStringLiteral("previous")}).code, 0);
    QTRY_COMPARE_WITH_TIMEOUT(title(), QStringLiteral("一本目"), 10000);
    QTRY_COMPARE_WITH_TIMEOUT(held(), 1, 15000);
    const int inhibits = record.inhibits;
    quit();
    QCOMPARE(held(), 0);
    QCOMPARE(record.releases, inhibits);
    QCOMPARE(record.mostHeld, 1);
}

void TestDesktop::volumeAcrossRestart_data()
{
    QTest::addColumn<QByteArray>("storedBefore");
    QTest::addColumn<double>("volumeAtStart");
    QTest::newRow("nothing stored") << QByteArray() << 0.5;
    QTest::newRow("stored") << QByteArray("[player]\nvolume=20\nmute=false\n") << 0.2;
    QTest::newRow("broken file") << QByteArray("\x00\xff[[[\nvolume=\x01\n=\n[pl", 20) << 0.5;
    QTest::newRow("out of range") << QByteArray("[player]\nvolume=250\nmute=2\n") << 0.5;
}

void TestDesktop::volumeAcrossRestart()
{
    QFETCH(QByteArray, storedBefore);
    QFETCH(double, volumeAtStart);
    if (!storedBefore.isNull()) {
        QVERIFY(QDir().mkpath(QFileInfo(settingsFile()).path()));
        QFile stored(settingsFile());
        QVERIFY(stored.open(QIODevice::WriteOnly));
        stored.write(storedBefore);
    }
    start();
    QCOMPARE(playerctl({QStringLiteral("volume")}).out.toDouble(), volumeAtStart);
    QCOMPARE(playerctl({QStringLiteral("volume"), QStringLiteral("0.35")}).code, 0);
    quit();

    start();
    QCOMPARE(playerctl({QStringLiteral("volume")}).out.toDouble(), 0.35);
    quit();
}

// OpenUri of a big folder answers once its files are queued, not when they are all added:
// the add (its progress dialog) is still under way when the caller has its answer.
void TestDesktop::openUriOfAFolderAnswersAtOnce()
{
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    QVERIFY(ffmpeg({"-f", "lavfi", "-i", "sine=frequency=500:duration=0.2", folder.filePath(QStringLiteral("0000.wav"))}));
    for (int i = 1; i < 3000; ++i)
        QVERIFY(QFile::copy(folder.filePath(QStringLiteral("0000.wav")),
                            folder.filePath(QStringLiteral("%1.wav").arg(i, 4, 10, QChar(u'0')))));
    start();

    QDBusMessage call = QDBusMessage::createMethodCall(QLatin1String(Service), QLatin1String(ObjectPath),
                                                       QLatin1String(PlayerInterface), QStringLiteral("OpenUri"));
    call << QUrl::fromLocalFile(folder.path()).toString();
    QElapsedTimer answered;
    answered.start();
    const QDBusMessage reply = bus->connection().call(call, QDBus::Block, 25000);
    qInfo() << "OpenUri of 3000 files answered in" << answered.elapsed() << "ms";
    QCOMPARE(reply.type(), QDBusMessage::ReplyMessage);
    QTRY_VERIFY_WITH_TIMEOUT(topLevelWindowNames(program->processId()).contains(QStringLiteral("saisei")), 10000);
    // The files went in, the first plays.
    QTRY_COMPARE_WITH_TIMEOUT(status(), QStringLiteral("Playing"), 60000);
    quit();
}

void TestDesktop::nonRegularFilesAreIgnored_data()
{
    QTest::addColumn<QString>("file"); // under the test's home
    QTest::addColumn<QString>("kind");
    QTest::newRow("settings: FIFO") << "config/saisei/player.conf" << "fifo";
    QTest::newRow("settings: device") << "config/saisei/player.conf" << "device";
    QTest::newRow("settings lock: FIFO") << "config/saisei/player.conf.lock" << "fifo";
    QTest::newRow("library: FIFO") << "data/saisei/library.sqlite" << "fifo";
    QTest::newRow("library: device") << "data/saisei/library.sqlite" << "device";
    QTest::newRow("library's log: FIFO") << "data/saisei/library.sqlite-wal" << "fifo";
}

// A settings or library file that is no regular file (opening a FIFO waits for a writer, a
// device never ends) is passed over: the program starts with the defaults, plays from a
// library in memory, ends as usual, and leaves the thing as it found it.
void TestDesktop::nonRegularFilesAreIgnored()
{
    QFETCH(QString, file);
    QFETCH(QString, kind);
    const QString path = home->filePath(file);
    QVERIFY(QDir().mkpath(QFileInfo(path).path()));
    // A settings file once written through such a link replaced the device with a regular
    // file holding the settings; the link is then no device link at all, and the row would
    // read the settings back. Checked before and after.
    const auto isDevice = [](const char *name) {
        struct stat st {};
        return ::stat(name, &st) == 0 && S_ISCHR(st.st_mode);
    };
    if (kind == QLatin1String("fifo")) {
        QCOMPARE(mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    } else {
        QVERIFY2(isDevice("/dev/zero"), "/dev/zero is no device on this machine");
        QVERIFY(QFile::link(QStringLiteral("/dev/zero"), path));
    }

    start();
    QCOMPARE(playerctl({QStringLiteral("volume")}).out.toDouble(), 0.5);
    QCOMPARE(playerctl({QStringLiteral("open"), uri(QStringLiteral("tone.mp3"))}).code, 0);
    QTRY_COMPARE_WITH_TIMEOUT(status(), QStringLiteral("Playing"), 15000);
    QCOMPARE(playerctl({QStringLiteral("volume"), QStringLiteral("0.35")}).code, 0);
    quit();

    struct stat st {};
    QCOMPARE(::lstat(QFile::encodeName(path).constData(), &st), 0);
    QVERIFY(kind == QLatin1String("fifo") ? S_ISFIFO(st.st_mode) : S_ISLNK(st.st_mode));
    if (kind != QLatin1String("fifo"))
        QVERIFY(isDevice("/dev/zero"));
}

void TestDesktop::withoutSessionBus()
{
    // A bus address where nothing listens: the program starts, plays and ends as usual.
    program = std::make_unique<QProcess>();
    program->setProcessEnvironment(environment(QStringLiteral("unix:path=") + home->filePath(QStringLiteral("no-bus"))));
    program->start(qEnvironmentVariable("SAISEI_TEST_BINARY_DIR") + QStringLiteral("/saisei"), {});
    QVERIFY(program->waitForStarted());
    quint32 window = 0;
    QTRY_VERIFY_WITH_TIMEOUT((window = findWindow(program->processId(), QStringLiteral("^Form1$"))) != 0, 30000);
    QVERIFY(closeUntilEnded(*program, window));
    QCOMPARE(program->exitCode(), 0);
    const QString errors = QString::fromUtf8(program->readAllStandardError());
    QVERIFY2(!errors.contains(QStringLiteral("dbus"), Qt::CaseInsensitive), qPrintable(errors));
}

QTEST_MAIN(TestDesktop)
// A radio opened by a media remote is named by the title it sends as it changes: in the window's
// caption and in what the remote reads, as plain text.
void TestDesktop::radioTitleInCaptionAndRemote()
{
    QVERIFY(ffmpeg({"-f", "lavfi", "-i", "sine=frequency=440:duration=20", "-ac", "1", "-ar", "22050", "-b:a", "32k",
                    "-write_xing", "0", "-id3v2_version", "0", "-f", "mp3", file("radio.mp3")}));
    QFile sound(file("radio.mp3"));
    QVERIFY(sound.open(QIODevice::ReadOnly));
    StreamServer server;
    QVERIFY(server.listen());
    server.addRadio(QStringLiteral("/radio"), sound.readAll(), 4000);
    server.setTitle("朝のニュース");
    start();
    QCOMPARE(playerctl({QStringLiteral("open"), server.url(QStringLiteral("/radio"))}).code, 0);
    QTRY_COMPARE_WITH_TIMEOUT(title(), QStringLiteral("朝のニュース"), 30000);
    QTRY_VERIFY_WITH_TIMEOUT(topLevelWindowNames(program->processId()).contains(QStringLiteral("saisei : 朝のニュース")), 10000);
    for (const char *sent : {"<b>天気予報</b>", "交通情報 & 音楽"}) {
        server.setTitle(sent);
        QTRY_COMPARE_WITH_TIMEOUT(title(), QString::fromUtf8(sent), 30000);
        QTRY_VERIFY_WITH_TIMEOUT(
            topLevelWindowNames(program->processId()).contains(QStringLiteral("saisei : ") + QString::fromUtf8(sent)), 10000);
        QCOMPARE(status(), QStringLiteral("Playing"));
    }
    quit();
}

#include "tst_desktop.moc"
