// saisei opened from outside the window: its command line, and one instance per session that
// takes the files of later starts. The real program runs on a private session bus per test.

#include "SessionBus.h"
#include "app/CommandLine.h"
#include "app/Main.h"
#include "desktop/Mpris.h"
#include "desktop/SingleInstance.h"
#include "support/ByteNames.h"
#include "support/FakeWindow.h"
#include "support/XWindows.h"

#include <QDBusInterface>
#include <QDBusMessage>
#include <QListWidget>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <cerrno>
#include <csignal>
#include <memory>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

QString programPath()
{
    return qEnvironmentVariable("SAISEI_TEST_BINARY_DIR") + QStringLiteral("/saisei");
}

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

bool makeTone(const QString &path, int frequency)
{
    QProcess ffmpeg;
    ffmpeg.start(QStringLiteral("ffmpeg"), {"-v", "error", "-nostdin", "-y", "-f", "lavfi", "-i",
                                            QStringLiteral("sine=frequency=%1:duration=20").arg(frequency), path});
    return ffmpeg.waitForFinished(60000) && ffmpeg.exitStatus() == QProcess::NormalExit && ffmpeg.exitCode() == 0;
}

// The environment of a program that finds the test's bus as its session bus.
QProcessEnvironment sessionOf(const SessionBus &bus)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus.address());
    return env;
}

// A run of the real program that is ended with the test.
struct Program {
    QProcess process;
    Program(const QProcessEnvironment &env, const QStringList &arguments, const QString &workingDir = {})
    {
        QProcessEnvironment programEnv = env;
        programEnv.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        process.setProcessEnvironment(programEnv);
        if (!workingDir.isEmpty())
            process.setWorkingDirectory(workingDir);
        process.start(programPath(), arguments);
    }
    ~Program()
    {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(5000);
        }
    }
    QStringList windows() const { return topLevelWindowNames(process.processId()); }
};

// The environment of a start whose engine module takes ms milliseconds to load.
void loadSlowly(QProcessEnvironment &env, int ms)
{
    env.insert(QStringLiteral("LD_PRELOAD"),
               qEnvironmentVariable("SAISEI_TEST_BINARY_DIR") + QStringLiteral("/tests/app/libslow_engine_load.so"));
    env.insert(QStringLiteral("SAISEI_TEST_ENGINE_LOAD_MS"), QString::number(ms));
}

// Runs playerctl on the bus to its end, while this process goes on answering there.
int playerctl(const SessionBus &bus, const QStringList &arguments)
{
    QProcess process;
    process.setProcessEnvironment(sessionOf(bus));
    process.start(QStringLiteral("playerctl"), QStringList{QStringLiteral("-p"), QStringLiteral("saisei")} + arguments);
    if (!process.waitForStarted())
        return -1;
    QEventLoop loop;
    QObject::connect(&process, &QProcess::finished, &loop, &QEventLoop::quit);
    QTimer::singleShot(20000, &loop, &QEventLoop::quit);
    if (process.state() != QProcess::NotRunning)
        loop.exec();
    return process.state() == QProcess::NotRunning ? process.exitCode() : -1;
}

// A run of the real program whose arguments are bytes, ended with the test: QProcess hands
// each argument over as text, and a file name that is no UTF-8 would not survive that.
struct ProgramOfBytes {
    pid_t pid = -1;
    int status = -1; // the exit status, once it has ended
    ProgramOfBytes(const QProcessEnvironment &env, const QList<QByteArray> &arguments, const QString &workingDir)
    {
        QProcessEnvironment programEnv = env;
        programEnv.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        const QByteArray program = QFile::encodeName(programPath());
        const QByteArray dir = QFile::encodeName(workingDir);
        QList<QByteArray> environment;
        for (const QString &entry : programEnv.toStringList())
            environment << entry.toUtf8();
        std::vector<char *> argv{const_cast<char *>(program.constData())};
        for (const QByteArray &argument : arguments)
            argv.push_back(const_cast<char *>(argument.constData()));
        argv.push_back(nullptr);
        std::vector<char *> envp;
        for (const QByteArray &entry : environment)
            envp.push_back(const_cast<char *>(entry.constData()));
        envp.push_back(nullptr);
        pid = ::fork();
        if (pid == 0) {
            if (::chdir(dir.constData()) == 0)
                ::execve(program.constData(), argv.data(), envp.data());
            ::_exit(127);
        }
    }
    ~ProgramOfBytes()
    {
        if (running()) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
    }
    bool running()
    {
        if (pid <= 0 || status >= 0)
            return false;
        int raw = 0;
        if (::waitpid(pid, &raw, WNOHANG) != pid)
            return true;
        status = WIFEXITED(raw) ? WEXITSTATUS(raw) : 256;
        return false;
    }
    QStringList windows() const { return topLevelWindowNames(pid); }
};

// What playerctl prints on the bus, its line end cut; this process goes on answering there.
QString playerctlOutput(const SessionBus &bus, const QStringList &arguments)
{
    QProcess process;
    process.setProcessEnvironment(sessionOf(bus));
    process.start(QStringLiteral("playerctl"), QStringList{QStringLiteral("-p"), QStringLiteral("saisei")} + arguments);
    if (!process.waitForStarted())
        return {};
    QEventLoop loop;
    QObject::connect(&process, &QProcess::finished, &loop, &QEventLoop::quit);
    QTimer::singleShot(20000, &loop, &QEventLoop::quit);
    if (process.state() != QProcess::NotRunning)
        loop.exec();
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

// Lets the program run for a moment, so that a box it would open has time to show.
void settle(int ms = 1000)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

QStringList lineNames(const QListWidget *list)
{
    QStringList names;
    for (int i = 0; i < list->count(); ++i)
        names << list->item(i)->text().section(u'=', 0, 0);
    return names;
}

} // namespace

class TestSingleInstance : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void parse_data();
    void parse();
    void answersWithoutAWindow_data();
    void answersWithoutAWindow();
    void commandLineFilesAreOpened_data();
    void commandLineFilesAreOpened();
    void secondStartHandsItsFilesToTheFirst();
    void secondStartPlaysItsFilesNow_data();
    void secondStartPlaysItsFilesNow();
    void namesThatAreNoText_data();
    void namesThatAreNoText();
    void handedFilesComeInOrder();
    void startsDuringAnAddWaitForIt();
    void startDuringTheLoadComesAfterTheFirst();
    void sessionFilesDuringAnAddKeepTheirTurn();
    void closeDuringTheLoadOrAnAdd_data();
    void closeDuringTheLoadOrAnAdd();
    void withoutABusEachStartIsAWindow();
    void hugeOpenUriKeepsTheServiceAnswering();
    void quitSignalsCloseTheWindow_data();
    void quitSignalsCloseTheWindow();

private:
    QTemporaryDir media;
    EmptiedByBytes emptied{media.path()};
    // 3000 short sounds: an add that runs for seconds.
    QTemporaryDir many;
    bool needsDisplay();
    // A start's environment on the bus, with a library and settings of its own.
    QProcessEnvironment isolated(const SessionBus &bus, const QTemporaryDir &home) const
    {
        QProcessEnvironment env = sessionOf(bus);
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
        env.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
        return env;
    }
};

void TestSingleInstance::initTestCase()
{
    QVERIFY(media.isValid());
    QVERIFY(makeTone(media.filePath("a.wav"), 440));
    QVERIFY(makeTone(media.filePath("b.wav"), 660));
    // A file that exists but is no media: the control refuses it.
    QFile notes(media.filePath("notes.txt"));
    QVERIFY(notes.open(QIODevice::WriteOnly) && notes.write("not a sound\n") > 0);

    // Playlists: entries relative to the playlist's own folder, absolute ones, missing ones,
    // a URL and a nested playlist (both left out), in UTF-8 and in Shift-JIS ("曲" is 8B C8).
    QVERIFY(makeTone(media.filePath(QStringLiteral("曲.wav")), 550));
    const QByteArray root = QFile::encodeName(media.path());
    QVERIFY(writeFile(media.filePath("sub/album.m3u"), "../missing.wav\n../b.wav\n../a.wav\n"));
    QVERIFY(writeFile(media.filePath("abs.m3u"),
                      "#EXTM3U\n#EXTINF:20,x\n" + root + "/missing.wav\n" + root + "/\xE6\x9B\xB2.wav\n"));
    QVERIFY(writeFile(media.filePath("sjis.m3u"), "#EXTM3U\r\n\x8b\xc8.wav\r\nb.wav\r\n"));
    QVERIFY(writeFile(media.filePath("list.m3u8"), "#EXTM3U\nftp://example.org/x.mp3\nabs.m3u\nb.wav\n"));
    QVERIFY(writeFile(media.filePath("list.pls"), "[playlist]\nFile2=b.wav\nFile1=missing.wav\nNumberOfEntries=2\n"));
    QVERIFY(writeFile(media.filePath("nothing.m3u"), "missing.wav\nnotes.txt\nftp://example.org/x.mp3\n"));

    QVERIFY(many.isValid());
    QProcess ffmpeg;
    ffmpeg.start(QStringLiteral("ffmpeg"), {"-v", "error", "-nostdin", "-y", "-f", "lavfi", "-i",
                                            "sine=frequency=500:duration=0.2", media.filePath("short.wav")});
    QVERIFY(ffmpeg.waitForFinished(60000) && ffmpeg.exitCode() == 0);
    for (int i = 0; i < 3000; ++i)
        QVERIFY(QFile::copy(media.filePath("short.wav"), many.filePath(QStringLiteral("%1.wav").arg(i, 4, 10, QChar(u'0')))));
}

bool TestSingleInstance::needsDisplay()
{
    if (QGuiApplication::platformName() == QLatin1String("xcb"))
        return true;
    QTest::qSkip("needs an X display", __FILE__, __LINE__);
    return false;
}

void TestSingleInstance::parse_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("action");
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<QList<int>>("qt"); // the arguments the application object gets
    QTest::addColumn<QString>("message");

    using A = CommandLine::Action;
    const QString hint = QStringLiteral("\n使い方は「saisei --help」で表示できます。");
    QTest::newRow("nothing") << QStringList{"saisei"} << int(A::Run) << QStringList() << QList<int>() << "";
    QTest::newRow("files and URIs in order")
        << QStringList{"saisei", "b.mp3", "file:///m/a.mp3", "http://h/c.mp3"} << int(A::Run)
        << QStringList{"b.mp3", "file:///m/a.mp3", "http://h/c.mp3"} << QList<int>() << "";
    QTest::newRow("Qt's own options pass") << QStringList{"saisei", "-platform", "xcb", "-style=fusion", "-reverse", "a.mp3"}
                                          << int(A::Run) << QStringList{"a.mp3"} << QList<int>{1, 2, 3, 4} << "";
    QTest::newRow("ours among Qt's") << QStringList{"saisei", "--verbose", "-display", ":1", "a.mp3"} << int(A::Run)
                                     << QStringList{"a.mp3"} << QList<int>{2, 3} << "";
    QTest::newRow("a file named like an option") << QStringList{"saisei", "--", "--help", "-v"} << int(A::Run)
                                                 << QStringList{"--help", "-v"} << QList<int>() << "";
    QTest::newRow("after --, Qt's options are files")
        << QStringList{"saisei", "--", "-stylesheet", "red.qss", "red.mp3"} << int(A::Run)
        << QStringList{"-stylesheet", "red.qss", "red.mp3"} << QList<int>() << "";
    QTest::newRow("after a file, a Qt option is no option")
        << QStringList{"saisei", "a.mp3", "-platformpluginpath", "plugins"} << int(A::Error) << QStringList()
        << QList<int>() << "saisei: 不明なオプションです: -platformpluginpath" + hint;
    QTest::newRow("a Qt option without its value") << QStringList{"saisei", "-platform"} << int(A::Error) << QStringList()
                                                    << QList<int>() << "saisei: オプションの値がありません (-platform)" + hint;
    QTest::newRow("--help") << QStringList{"saisei", "a.mp3", "--help"} << int(A::Help) << QStringList{"a.mp3"}
                            << QList<int>() << "";
    QTest::newRow("-h") << QStringList{"saisei", "-h"} << int(A::Help) << QStringList() << QList<int>() << "";
    QTest::newRow("--version") << QStringList{"saisei", "--version"} << int(A::Version) << QStringList() << QList<int>()
                               << "";
    QTest::newRow("-v") << QStringList{"saisei", "-v"} << int(A::Version) << QStringList() << QList<int>() << "";
    QTest::newRow("unknown long option") << QStringList{"saisei", "--fullscreen", "a.mp3"} << int(A::Error) << QStringList()
                                         << QList<int>() << "saisei: 不明なオプションです: --fullscreen" + hint;
    QTest::newRow("unknown short options") << QStringList{"saisei", "-x", "-q"} << int(A::Error) << QStringList()
                                           << QList<int>() << "saisei: 不明なオプションです: -x, -q" + hint;
    QTest::newRow("a dash word, as typed") << QStringList{"saisei", "-leading.mp3"} << int(A::Error) << QStringList()
                                           << QList<int>() << "saisei: 不明なオプションです: -leading.mp3" + hint;
}

void TestSingleInstance::parse()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, action);
    QFETCH(QStringList, files);
    QFETCH(QList<int>, qt);
    QFETCH(QString, message);

    const CommandLine line = parseCommandLine(arguments);
    QCOMPARE(int(line.action), action);
    if (line.action != CommandLine::Action::Error)
        QCOMPARE(line.files, files);
    QCOMPARE(line.qtArguments, qt);
    QCOMPARE(line.message, message);
}

// --help, --version and a wrong option are answered on the terminal, with no display at all.
void TestSingleInstance::answersWithoutAWindow_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("out");  // a pattern
    QTest::addColumn<QString>("err");  // a pattern

    QTest::newRow("--help") << QStringList{"--help"} << 0 << "^使い方: saisei \\[オプション\\] \\[ファイル\\.\\.\\.\\]\n(.|\n)*--version" << "^$";
    QTest::newRow("--version") << QStringList{"--version"} << 0
                               << "^saisei " + QRegularExpression::escape(QStringLiteral(SAISEI_VERSION)) + "\n$" << "^$";
    QTest::newRow("unknown option") << QStringList{"--bogus", "a.mp3"} << 2 << "^$"
                                    << "^saisei: 不明なオプションです: --bogus\n使い方は「saisei --help」で表示できます。\n$";
    QTest::newRow("option without its value") << QStringList{"-platform"} << 2 << "^$" << "オプションの値がありません";
}

void TestSingleInstance::answersWithoutAWindow()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(QString, out);
    QFETCH(QString, err);

    QProcess program;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
    program.setProcessEnvironment(env);
    program.start(programPath(), arguments);
    QVERIFY(program.waitForFinished(10000));
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), exitCode);
    const QString stdoutText = QString::fromUtf8(program.readAllStandardOutput());
    const QString stderrText = QString::fromUtf8(program.readAllStandardError());
    QVERIFY2(QRegularExpression(out).match(stdoutText).hasMatch(), qPrintable(stdoutText));
    QVERIFY2(QRegularExpression(err).match(stderrText).hasMatch(), qPrintable(stderrText));
}

// Files named on the command line are added and the first plays, which puts its name in the
// caption; refused names leave no box behind.
void TestSingleInstance::commandLineFilesAreOpened_data()
{
    QTest::addColumn<QStringList>("arguments"); // relative to the media folder
    QTest::addColumn<QString>("caption");

    QTest::newRow("a file") << QStringList{"b.wav"} << "saisei : b";
    QTest::newRow("refused ones first") << QStringList{"missing.mp3", "ftp://example.org/x.mp3", "notes.txt", "a.wav"}
                                        << "saisei : a";
    QTest::newRow("URI") << QStringList{"file://" + media.filePath("b.wav")} << "saisei : b";
    QTest::newRow("only refused") << QStringList{"missing.mp3", "ftp://h/a.wav", "notes.txt", "nothing.m3u"}
                                  << "Form1";
    QTest::newRow("m3u, relative to its folder") << QStringList{"sub/album.m3u"} << "saisei : b";
    QTest::newRow("m3u, absolute") << QStringList{"abs.m3u"} << QStringLiteral("saisei : 曲");
    QTest::newRow("m3u, Shift-JIS") << QStringList{"sjis.m3u"} << QStringLiteral("saisei : 曲");
    QTest::newRow("m3u8") << QStringList{"list.m3u8"} << "saisei : b";
    QTest::newRow("pls") << QStringList{"list.pls"} << "saisei : b";
    QTest::newRow("m3u as a URI") << QStringList{"file://" + media.filePath("sub/album.m3u")} << "saisei : b";
}

void TestSingleInstance::commandLineFilesAreOpened()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, caption);
    if (!needsDisplay())
        return;
    SessionBus bus;
    QVERIFY(bus.isValid());

    Program program(sessionOf(bus), arguments, media.path());
    QVERIFY(program.process.waitForStarted());
    QTRY_COMPARE_WITH_TIMEOUT(program.windows(), QStringList{caption}, 30000);
    settle();
    QCOMPARE(program.windows(), QStringList{caption});
    QCOMPARE(program.process.state(), QProcess::Running);
}

// A second start, from another folder, hands its files to the running window and ends at
// once without a window of its own; a start with only refused files only raises it.
void TestSingleInstance::secondStartHandsItsFilesToTheFirst()
{
    if (!needsDisplay())
        return;
    SessionBus bus;
    QVERIFY(bus.isValid());

    Program first(sessionOf(bus), {});
    QTRY_COMPARE_WITH_TIMEOUT(first.windows(), QStringList{"Form1"}, 30000);

    Program second(sessionOf(bus), {"b.wav"}, media.path());
    QVERIFY(second.process.waitForFinished(10000));
    QCOMPARE(second.process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(second.process.exitCode(), 0);
    QTRY_COMPARE_WITH_TIMEOUT(first.windows(), QStringList{"saisei : b"}, 20000);

    Program third(sessionOf(bus), {"missing.mp3", "ftp://example.org/a.wav", "notes.txt"}, media.path());
    QVERIFY(third.process.waitForFinished(10000));
    QCOMPARE(third.process.exitCode(), 0);
    settle();
    QCOMPARE(first.windows(), QStringList{"saisei : b"});
}

// A second start while the first plays a file: its files (a playlist's entries) are added
// and the first of them plays at once.
void TestSingleInstance::secondStartPlaysItsFilesNow_data()
{
    QTest::addColumn<QStringList>("arguments"); // relative to the media folder
    QTest::addColumn<QString>("caption");

    QTest::newRow("a file") << QStringList{"b.wav"} << "saisei : b";
    QTest::newRow("m3u, relative to its folder") << QStringList{"sub/album.m3u"} << "saisei : b";
    QTest::newRow("m3u, absolute") << QStringList{"abs.m3u"} << QStringLiteral("saisei : 曲");
    QTest::newRow("m3u, Shift-JIS") << QStringList{"sjis.m3u"} << QStringLiteral("saisei : 曲");
    QTest::newRow("m3u8") << QStringList{"list.m3u8"} << "saisei : b";
    QTest::newRow("pls") << QStringList{"list.pls"} << "saisei : b";
}

void TestSingleInstance::secondStartPlaysItsFilesNow()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, caption);
    if (!needsDisplay())
        return;
    SessionBus bus;
    QVERIFY(bus.isValid());

    Program first(sessionOf(bus), {"a.wav"}, media.path());
    QTRY_COMPARE_WITH_TIMEOUT(first.windows(), QStringList{"saisei : a"}, 30000);

    // From another folder: the names are the second start's, the entries the playlist's.
    QTemporaryDir elsewhere;
    QStringList absolute;
    for (const QString &argument : arguments)
        absolute << media.filePath(argument);
    Program second(sessionOf(bus), absolute, elsewhere.path());
    QVERIFY(second.process.waitForFinished(10000));
    QCOMPARE(second.process.exitCode(), 0);
    QTRY_COMPARE_WITH_TIMEOUT(first.windows(), QStringList{caption}, 20000);
    settle(300);
    QCOMPARE(first.windows(), QStringList{caption});
}

// Files whose names are no UTF-8, named by their bytes on the command line of a first or a
// second start, or by a file:// URI with the bytes percent-encoded: the window's caption shows
// the reading the user can read, and the file plays, its URI keeping its bytes.
void TestSingleInstance::namesThatAreNoText_data()
{
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QString>("way");

    const QByteArray shiftJis = shiftJisTesuto + ".wav";
    for (const char *way : {"first start", "second start", "second start, URI"}) {
        QTest::addRow("Shift-JIS, %s", way) << shiftJis << QStringLiteral("saisei : テスト") << way;
        QTest::addRow("0xFF, %s", way) << QByteArray("\xff.wav") << QStringLiteral("saisei : \uFFFD") << way;
    }
}

void TestSingleInstance::namesThatAreNoText()
{
    QFETCH(QByteArray, name);
    QFETCH(QString, caption);
    QFETCH(QString, way);
    if (!needsDisplay())
        return;
    const QByteArray folder = QFile::encodeName(media.filePath(QStringLiteral("bytes")));
    QVERIFY(::mkdir(folder.constData(), 0700) == 0 || errno == EEXIST);
    const QByteArray path = folder + '/' + name;
    QVERIFY(::link(QFile::encodeName(media.filePath("a.wav")).constData(), path.constData()) == 0 || errno == EEXIST);
    SessionBus bus;
    QVERIFY(bus.isValid());

    std::unique_ptr<Program> first;
    std::unique_ptr<ProgramOfBytes> firstOfBytes;
    if (way == "first start") {
        firstOfBytes = std::make_unique<ProgramOfBytes>(sessionOf(bus), QList<QByteArray>{name}, QFile::decodeName(folder));
        QTRY_COMPARE_WITH_TIMEOUT(firstOfBytes->windows(), QStringList{caption}, 30000);
    } else {
        first = std::make_unique<Program>(sessionOf(bus), QStringList{});
        QTRY_COMPARE_WITH_TIMEOUT(first->windows(), QStringList{"Form1"}, 30000);
        if (way == "second start") {
            ProgramOfBytes second(sessionOf(bus), {path}, media.path());
            QTRY_VERIFY_WITH_TIMEOUT(!second.running(), 10000);
            QCOMPARE(second.status, 0);
        } else {
            Program second(sessionOf(bus), {"file://" + QString::fromLatin1(path.toPercentEncoding("/"))}, media.path());
            QVERIFY(second.process.waitForFinished(10000));
            QCOMPARE(second.process.exitCode(), 0);
        }
        QTRY_COMPARE_WITH_TIMEOUT(first->windows(), QStringList{caption}, 20000);
    }
    QTRY_COMPARE_WITH_TIMEOUT(playerctlOutput(bus, {QStringLiteral("status")}), QStringLiteral("Playing"), 10000);
    QCOMPARE(playerctlOutput(bus, {QStringLiteral("metadata"), QStringLiteral("xesam:url")}),
             "file://" + QString::fromLatin1(path.toPercentEncoding("/")));
}

// This test is the running window (with the control's double), the real program the later
// start: its files arrive in the order named, a folder as its files by name, refused ones
// dropped without a word, and the window comes out of minimized.
void TestSingleInstance::handedFilesComeInOrder()
{
    SessionBus bus;
    QVERIFY(bus.isValid());
    QTemporaryDir dir;
    for (const char *name : {"c.mp3", "b.mp3", "album/02.flac", "album/01.flac", "album/inner/x.mp3"}) {
        const QString path = dir.filePath(QString::fromUtf8(name));
        QVERIFY(QDir().mkpath(QFileInfo(path).path()));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
    }

    FakeWindow w(false);
    desktop::SingleInstance instance(bus.connection());
    QCOMPARE(instance.claim(), desktop::SingleInstance::Claim::Owner);
    instance.serve(*w.form, [&](const QStringList &uris) { runGuarded([&] { w.form->addFromOutside(uris); }); });
    w.form->showMinimized();

    QVERIFY(writeFile(dir.filePath("album/list.m3u"), "#EXTM3U\n02.flac\ngone.flac\n../c.mp3\ninner/x.mp3\n"));
    QVERIFY(writeFile(dir.filePath("list.pls"), "[playlist]\nFile2=album/01.flac\nFile1=b.mp3\n"));
    Program later(sessionOf(bus), {"c.mp3", "missing.mp3", "album", "ftp://h/y.mp3", "file://" + dir.filePath("b.mp3")},
                  dir.path());
    // The program waits on this process's answer: keep the event loop running meanwhile.
    QTRY_COMPARE_WITH_TIMEOUT(later.process.state(), QProcess::NotRunning, 10000);
    QCOMPARE(later.process.exitCode(), 0);
    QTRY_COMPARE(lineNames(w.form->ListBox1), (QStringList{"c.mp3", "01.flac", "02.flac", "b.mp3"}));
    QCOMPARE(w.fake->log.count(QStringLiteral("controls.play")), 1);

    // Playlists, from another folder: their entries in their order, where they were named.
    Program lists(sessionOf(bus), {dir.filePath("album/list.m3u"), "b.mp3", "list.pls"}, dir.path());
    QTRY_COMPARE_WITH_TIMEOUT(lists.process.state(), QProcess::NotRunning, 10000);
    QCOMPARE(lists.process.exitCode(), 0);
    QTRY_COMPARE(lineNames(w.form->ListBox1).mid(4),
                 (QStringList{"02.flac", "c.mp3", "x.mp3", "b.mp3", "b.mp3", "01.flac"}));
    QCOMPARE(w.fake->log.count(QStringLiteral("controls.play")), 2);
    QVERIFY(w.form->isVisible());
    QVERIFY(!(w.form->windowState() & Qt::WindowMinimized));

    // Only refused names, one of them by the control: nothing is added, nothing plays, no box.
    w.fake->log.clear();
    w.fake->failAt << QStringLiteral("mediaCollection.add");
    Program refused(sessionOf(bus), {"missing.mp3", "smb://h/s/a.mp3", "c.mp3"}, dir.path());
    QTRY_COMPARE_WITH_TIMEOUT(refused.process.state(), QProcess::NotRunning, 10000);
    QCOMPARE(refused.process.exitCode(), 0);
    settle(300);
    QCOMPARE(w.fake->log.count(QStringLiteral("mediaCollection.add(") + dir.filePath("c.mp3") + u')'), 1);
    QCOMPARE(w.fake->log.count(QStringLiteral("controls.play")), 0);
    QCOMPARE(w.errors, QStringList());
    QCOMPARE(w.form->ListBox1->count(), 10);
}

// A start that arrives while the files of the one before are still being added (the add runs
// a loop of its own) is taken after it: the files stay in the order of the starts.
void TestSingleInstance::startsDuringAnAddWaitForIt()
{
    SessionBus bus;
    QVERIFY(bus.isValid());
    QTemporaryDir dir;
    for (const char *name : {"1.mp3", "2.mp3", "3.mp3", "4.mp3"}) {
        QFile file(dir.filePath(QString::fromLatin1(name)));
        QVERIFY(file.open(QIODevice::WriteOnly));
    }

    QWidget window;
    desktop::SingleInstance instance(bus.connection());
    QCOMPARE(instance.claim(), desktop::SingleInstance::Claim::Owner);
    QStringList added;
    std::unique_ptr<Program> second;
    instance.serve(window, [&](const QStringList &uris) {
        for (const QString &uri : uris) {
            added << QUrl(uri).fileName();
            // The first file takes long: the next start comes in and ends meanwhile.
            if (!second) {
                second = std::make_unique<Program>(sessionOf(bus), QStringList{"3.mp3", "4.mp3"}, dir.path());
                QTRY_COMPARE_WITH_TIMEOUT(second->process.state(), QProcess::NotRunning, 10000);
            }
        }
    });

    Program first(sessionOf(bus), {"1.mp3", "2.mp3"}, dir.path());
    QTRY_COMPARE_WITH_TIMEOUT(added.size(), 4, 20000);
    QCOMPARE(added, (QStringList{"1.mp3", "2.mp3", "3.mp3", "4.mp3"}));
    QCOMPARE(second->process.exitCode(), 0);
}

// A second start while the first one's engine still loads: the first start's own files are
// listed first, the second's after them (and, opened last, they play).
void TestSingleInstance::startDuringTheLoadComesAfterTheFirst()
{
    if (!needsDisplay())
        return;
    SessionBus bus;
    QVERIFY(bus.isValid());
    QTemporaryDir home;
    QProcessEnvironment env = isolated(bus, home);
    loadSlowly(env, 3000);

    Program first(env, {"a.wav"}, media.path());
    QTRY_COMPARE_WITH_TIMEOUT(first.windows(), QStringList{"Form1"}, 30000);
    Program second(isolated(bus, home), {"b.wav"}, media.path());
    QVERIFY(second.process.waitForFinished(10000));
    QCOMPARE(second.process.exitCode(), 0);
    // Still loading: nothing is listed yet.
    QCOMPARE(first.windows(), QStringList{"Form1"});

    // The latest file opened from outside plays now; the one before it in the list is the
    // first start's own.
    QTRY_COMPARE_WITH_TIMEOUT(first.windows(), QStringList{"saisei : b"}, 30000);
    QCOMPARE(playerctl(bus, {QStringLiteral("previous")}), 0);
    QTRY_COMPARE_WITH_TIMEOUT(first.windows(), QStringList{"saisei : a"}, 10000);
}

// While an add runs, a later start hands its files over, then the session asks to open one
// (MPRIS OpenUri): they are listed in the order they came, after the add.
void TestSingleInstance::sessionFilesDuringAnAddKeepTheirTurn()
{
    SessionBus bus;
    QVERIFY(bus.isValid());
    QTemporaryDir dir;
    for (const char *name : {"1.mp3", "2.mp3", "3.mp3", "4.mp3"}) {
        QFile file(dir.filePath(QString::fromLatin1(name)));
        QVERIFY(file.open(QIODevice::WriteOnly));
    }

    FakeWindow w(false);
    const auto open = [&](const QStringList &names) { runGuarded([&] { w.form->addFromOutside(names); }); };
    desktop::SingleInstance instance(bus.connection());
    QCOMPARE(instance.claim(), desktop::SingleInstance::Claim::Owner);
    instance.serve(*w.form, open);
    desktop::SessionCallbacks callbacks;
    callbacks.addFiles = open;
    desktop::Mpris mpris(w.fake, callbacks);
    QVERIFY(mpris.publish(bus.connection()));

    // The control answers the first file of an add, then holds the second.
    w.fake->addsReady = 1;
    int openUri = -1;
    std::unique_ptr<Program> second;
    QTimer poll;
    poll.setInterval(20);
    connect(&poll, &QTimer::timeout, this, [&] {
        if (second || w.form->ListBox1->count() != 1)
            return;
        second = std::make_unique<Program>(sessionOf(bus), QStringList{"3.mp3"}, dir.path());
        QTRY_COMPARE_WITH_TIMEOUT(second->process.state(), QProcess::NotRunning, 10000);
        openUri = playerctl(bus, {QStringLiteral("open"), QUrl::fromLocalFile(dir.filePath("4.mp3")).toString()});
        w.fake->releaseAdds(10);
    });
    poll.start();

    Program first(sessionOf(bus), {"1.mp3", "2.mp3"}, dir.path());
    QTRY_COMPARE_WITH_TIMEOUT(w.form->ListBox1->count(), 4, 30000);
    poll.stop();
    QCOMPARE(lineNames(w.form->ListBox1), (QStringList{"1.mp3", "2.mp3", "3.mp3", "4.mp3"}));
    QCOMPARE(second->process.exitCode(), 0);
    QCOMPARE(openUri, 0);
    QCOMPARE(w.errors, QStringList());
}

void TestSingleInstance::closeDuringTheLoadOrAnAdd_data()
{
    QTest::addColumn<bool>("duringTheLoad"); // else once the add shows its progress
    QTest::newRow("during the load") << true;
    QTest::newRow("during the add, from the close box") << false;
}

// A start with a folder of 3000 files, closed once by its close box (the window system's
// request) while its engine loads, or while the add shows its progress dialog: the program
// ends soon after, as the add stops at the file it is at, instead of adding and playing on
// with the close lost.
void TestSingleInstance::closeDuringTheLoadOrAnAdd()
{
    QFETCH(bool, duringTheLoad);
    if (!needsDisplay())
        return;
    SessionBus bus;
    QVERIFY(bus.isValid());
    QTemporaryDir home;
    QProcessEnvironment env = isolated(bus, home);
    if (duringTheLoad) {
        loadSlowly(env, 3000);
        // The control, made after the window closed, takes the native video window without
        // asking the GL driver: Mesa sets its screen up once and frees it with the display,
        // which a program ending this early never closes, and the leak checker of the sanitizer
        // run would count that block (its stack, taken by the fast unwinder, names no library
        // to suppress it by).
        env.insert(QStringLiteral("SAISEI_VIDEO_OUTPUT"), QStringLiteral("native"));
    }

    Program program(env, {many.path()});
    quint32 window = 0;
    QTRY_VERIFY_WITH_TIMEOUT((window = findWindow(program.process.processId(), QStringLiteral("^Form1$"))) != 0, 30000);
    if (duringTheLoad) {
        // Well inside the load's three seconds, once the window takes requests.
        settle(1000);
        QCOMPARE(program.windows(), QStringList{"Form1"});
    } else {
        // The progress dialog is the window's second one.
        QTRY_VERIFY_WITH_TIMEOUT(program.windows().contains(QStringLiteral("saisei")), 30000);
    }
    QVERIFY(sendCloseRequest(window));
    QTRY_COMPARE_WITH_TIMEOUT(program.process.state(), QProcess::NotRunning, 20000);
    QCOMPARE(program.process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.process.exitCode(), 0);
}

// No session bus: the program runs on its own, silently, however many are started.
void TestSingleInstance::withoutABusEachStartIsAWindow()
{
    if (!needsDisplay())
        return;
    QTemporaryDir dir;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("unix:path=") + dir.filePath("no-bus"));

    Program first(env, {"a.wav"}, media.path());
    Program second(env, {"b.wav"}, media.path());
    QTRY_COMPARE_WITH_TIMEOUT(first.windows(), QStringList{"saisei : a"}, 30000);
    QTRY_COMPARE_WITH_TIMEOUT(second.windows(), QStringList{"saisei : b"}, 30000);
}

// An OpenUri of 64 MB, as a session bus lets through: refused at once with a short answer,
// and the program goes on answering its session.
void TestSingleInstance::hugeOpenUriKeepsTheServiceAnswering()
{
    if (!needsDisplay())
        return;
    SessionBus bus;
    QVERIFY(bus.isValid());
    QTemporaryDir home;
    Program program(isolated(bus, home), {media.filePath("a.wav")});
    QTRY_COMPARE_WITH_TIMEOUT(playerctlOutput(bus, {QStringLiteral("status")}), QStringLiteral("Playing"), 30000);
    QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.mpris.MediaPlayer2.saisei"),
                                                       QStringLiteral("/org/mpris/MediaPlayer2"),
                                                       QStringLiteral("org.mpris.MediaPlayer2.Player"),
                                                       QStringLiteral("OpenUri"));
    call << QStringLiteral("file:///") + QString(64 * 1024 * 1024, u'a');
    const QDBusMessage reply = bus.connection().call(call, QDBus::Block, 20000);
    QCOMPARE(reply.type(), QDBusMessage::ErrorMessage);
    QVERIFY2(reply.errorMessage().size() < 200, qPrintable(reply.errorName()));
    for (int i = 0; i < 3; ++i)
        QCOMPARE(playerctlOutput(bus, {QStringLiteral("status")}), QStringLiteral("Playing"));
}

void TestSingleInstance::quitSignalsCloseTheWindow_data()
{
    QTest::addColumn<int>("signal");
    QTest::addColumn<bool>("fullScreen");
    QTest::newRow("SIGTERM, the session's end") << SIGTERM << false;
    QTest::newRow("SIGINT, Ctrl+C") << SIGINT << false;
    QTest::newRow("SIGHUP, the terminal gone") << SIGHUP << false;
    // The full-screen video is a window of its own: it goes with the main window.
    QTest::newRow("SIGTERM in full screen") << SIGTERM << true;
}

// A signal that ends the program closes its window the normal way: the place in the file is
// kept, and the next start of the file resumes there.
void TestSingleInstance::quitSignalsCloseTheWindow()
{
    QFETCH(int, signal);
    QFETCH(bool, fullScreen);
    if (!needsDisplay())
        return;
    SessionBus bus;
    QVERIFY(bus.isValid());
    QTemporaryDir home;
    const QProcessEnvironment env = isolated(bus, home);
    const auto position = [&] { return playerctlOutput(bus, {QStringLiteral("position")}).toDouble(); };
    {
        Program program(env, {media.filePath("a.wav")});
        QTRY_COMPARE_WITH_TIMEOUT(playerctlOutput(bus, {QStringLiteral("status")}), QStringLiteral("Playing"), 30000);
        // Once the file is known to seek.
        QTRY_VERIFY_WITH_TIMEOUT(playerctl(bus, {QStringLiteral("position"), QStringLiteral("14")}) == 0, 10000);
        QTRY_VERIFY_WITH_TIMEOUT(position() >= 13.5, 10000);
        if (fullScreen) {
            // As a media remote asks for it.
            QDBusInterface root(QStringLiteral("org.mpris.MediaPlayer2.saisei"), QStringLiteral("/org/mpris/MediaPlayer2"),
                                QStringLiteral("org.mpris.MediaPlayer2"), bus.connection());
            QVERIFY(root.property("CanSetFullscreen").toBool());
            QVERIFY(!root.property("Fullscreen").toBool());
            QVERIFY(root.setProperty("Fullscreen", true));
            QTRY_VERIFY_WITH_TIMEOUT(root.property("Fullscreen").toBool(), 10000);
        }
        QCOMPARE(::kill(pid_t(program.process.processId()), signal), 0);
        QTRY_COMPARE_WITH_TIMEOUT(program.process.state(), QProcess::NotRunning, 20000);
        QCOMPARE(program.process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(program.process.exitCode(), 0);
    }
    Program again(env, {media.filePath("a.wav")});
    QTRY_COMPARE_WITH_TIMEOUT(playerctlOutput(bus, {QStringLiteral("status")}), QStringLiteral("Playing"), 30000);
    // Within seconds of the start, so from where it stopped, not from the beginning.
    QTRY_VERIFY_WITH_TIMEOUT(position() >= 13.5, 5000);
}

QTEST_MAIN(TestSingleInstance)
#include "tst_singleinstance.moc"
