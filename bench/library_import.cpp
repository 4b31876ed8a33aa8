// A folder of many tagged files put into the library (フォルダをライブラリに追加), against the
// window's bulk add of the same files: COUNT mp3 files with titles of their own in 100 album
// folders under 10 artist folders. Each run starts with an empty library of its own:
//   add:     the window's add of the files (TForm1::addFiles), the pace to keep;
//   import:  the control's folder import of the top folder, the walk included, the playlist
//            untouched;
//   again:   the same import once more, every file known to the library.
// For each: wall time, CPU time (every thread and the header readers), the longest time the
// GUI thread did not answer a ping posted every 2 ms, and how many records the search finds.
//   library_import [COUNT]    (default 10000; needs an X display and the ffmpeg command)
// Targets: import <= 1.1x the window's add; longest stall <= 100 ms.

#include "app/ErrorGuard.h"
#include "app/Main.h"
#include "engine/MpvPlayerControl.h"
#include "library/FolderImport.h"
#include "library/MediaLibrary.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QListWidget>
#include <QProcess>
#include <QTemporaryDir>
#include <QTextStream>

extern "C" {
#include <libavutil/log.h>
}

#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <clocale>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

// CPU seconds of the helper processes still running, which getrusage counts only once they
// have ended.
double childrenCpuSeconds()
{
    double ticks = 0;
    const QDir tasks(QStringLiteral("/proc/self/task"));
    for (const QString &task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile children(tasks.filePath(task + QStringLiteral("/children")));
        if (!children.open(QIODevice::ReadOnly))
            continue;
        for (const QByteArray &pid : children.readAll().split(' ')) {
            QFile stat(QStringLiteral("/proc/%1/stat").arg(QString::fromLatin1(pid.trimmed())));
            if (pid.trimmed().isEmpty() || !stat.open(QIODevice::ReadOnly))
                continue;
            const QByteArray line = stat.readAll();
            const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
            if (fields.size() > 12)
                ticks += fields[11].toDouble() + fields[12].toDouble();
        }
    }
    return ticks / double(sysconf(_SC_CLK_TCK));
}

double cpuSeconds()
{
    double total = 0;
    for (const int who : {RUSAGE_SELF, RUSAGE_CHILDREN}) {
        rusage usage{};
        getrusage(who, &usage);
        total += double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
            + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    }
    return total + childrenCpuSeconds();
}

class PingEvent : public QEvent
{
public:
    explicit PingEvent(Clock::time_point sent) : QEvent(QEvent::User), sent(sent) {}
    const Clock::time_point sent;
};

// Answers pings on the GUI thread and keeps the longest wait.
class PingAnswerer : public QObject
{
public:
    qint64 longestUs = 0;

protected:
    bool event(QEvent *e) override
    {
        if (e->type() != QEvent::User)
            return QObject::event(e);
        const auto waited =
            std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - static_cast<PingEvent *>(e)->sent).count();
        longestUs = std::max<qint64>(longestUs, waited);
        return true;
    }
};

// Pings the GUI thread from a thread of its own for as long as it lives.
class Pinger
{
public:
    explicit Pinger(PingAnswerer *answerer)
        : m_thread([this, answerer] {
              while (!m_stop) {
                  QCoreApplication::postEvent(answerer, new PingEvent(Clock::now()));
                  std::this_thread::sleep_for(std::chrono::milliseconds(2));
              }
          })
    {
    }
    ~Pinger()
    {
        m_stop = true;
        m_thread.join();
    }

private:
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

// One tagged mp3 made by ffmpeg, copied COUNT times with its title's number rewritten in place
// (the tag is Latin-1 and the number keeps its width, so each copy stays a valid file).
bool makeFiles(const QString &root, int count, QStringList &paths)
{
    const QString first = root + QStringLiteral("/source.mp3");
    QProcess ffmpeg;
    ffmpeg.start(QStringLiteral("ffmpeg"),
                 {"-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i", "sine=frequency=440:duration=3", "-c:a",
                  "libmp3lame", "-b:a", "128k", "-id3v2_version", "3", "-metadata", "title=Song 000000", "-metadata",
                  "artist=山田太郎", "-metadata", "album=アルバム", "-metadata", "track=1", first});
    if (!ffmpeg.waitForFinished(60000) || ffmpeg.exitCode() != 0)
        return false;
    QFile source(first);
    if (!source.open(QIODevice::ReadOnly))
        return false;
    const QByteArray bytes = source.readAll();
    source.close();
    QFile::remove(first);
    const qsizetype number = bytes.indexOf("Song 000000") + 5;
    if (number < 5)
        return false;
    for (int i = 0; i < count; ++i) {
        const QString folder = root + QStringLiteral("/artist%1/album%2").arg(i / 1000, 2, 10, QLatin1Char('0')).arg(i / 100, 3, 10, QLatin1Char('0'));
        if (i % 100 == 0 && !QDir().mkpath(folder))
            return false;
        const QString path = folder + QStringLiteral("/track%1.mp3").arg(i % 100, 3, 10, QLatin1Char('0'));
        QByteArray copy = bytes;
        copy.replace(number, 6, QByteArray::number(i).rightJustified(6, '0'));
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(copy) != copy.size())
            return false;
        paths << path;
    }
    return true;
}

struct Run {
    double seconds = 0;
    double cpu = 0;
    double longestStallMs = 0;
    int found = 0;    // records the search finds by the files' common title
    int playlist = 0; // entries of the playlist afterwards
};

// A window with its control, shown and settled, whose library lives in dataHome.
std::unique_ptr<TForm1> freshWindow(const QString &dataHome)
{
    qputenv("XDG_DATA_HOME", QFile::encodeName(dataHome));
    auto form = std::make_unique<TForm1>([](QWidget *parent) { return new MpvPlayerControl(parent); });
    form->show();
    QElapsedTimer shown;
    shown.start();
    while (shown.elapsed() < 500)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    return form;
}

template <typename Work>
Run measure(TForm1 &form, Work &&work)
{
    auto *control = static_cast<MpvPlayerControl *>(form.player);
    PingAnswerer answerer;
    Run run;
    {
        Pinger pinger(&answerer);
        const double cpuBefore = cpuSeconds();
        QElapsedTimer clock;
        clock.start();
        work(*control);
        run.seconds = clock.nsecsElapsed() / 1e9;
        run.cpu = cpuSeconds() - cpuBefore;
        QCoreApplication::processEvents();
    }
    run.longestStallMs = answerer.longestUs / 1000.0;
    run.found = control->library().search(QStringLiteral("song"), 1 << 30).size();
    run.playlist = control->currentPlaylist()->count();
    return run;
}

void importFolder(MpvPlayerControl &control, const QString &root)
{
    FolderImport *import = control.addFolderToLibrary(root);
    bool done = false;
    QObject::connect(import, &FolderImport::finished, [&done] { done = true; });
    while (!done)
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
}

QString line(const char *name, const Run &run, double pace)
{
    return QStringLiteral("%1 %2 s (%3x the add), CPU %4 s, longest stall %5 ms, %6 found, playlist %7\n")
        .arg(QLatin1String(name), -8)
        .arg(run.seconds, 0, 'f', 3)
        .arg(pace > 0 ? run.seconds / pace : 0, 0, 'f', 2)
        .arg(run.cpu, 0, 'f', 3)
        .arg(run.longestStallMs, 0, 'f', 1)
        .arg(run.found)
        .arg(run.playlist);
}

} // namespace

int main(int argc, char *argv[])
{
    QTemporaryDir home;
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.filePath(QStringLiteral("config"))));
    if (qEnvironmentVariableIsEmpty("SAISEI_PROBE_HELPER"))
        qputenv("SAISEI_PROBE_HELPER", SAISEI_PROBE_HELPER_PATH);
    QApplication app(argc, argv);
    std::setlocale(LC_NUMERIC, "C");
    av_log_set_level(AV_LOG_QUIET);
    QTextStream out(stdout);
    const int count = argc > 1 ? QString::fromLocal8Bit(argv[1]).toInt() : 10000;

    QTemporaryDir media;
    QStringList paths;
    QElapsedTimer making;
    making.start();
    if (count <= 0 || count > 999999 || !makeFiles(media.path(), count, paths)) {
        QTextStream(stderr) << "could not make the files (is ffmpeg installed?)\n";
        return 2;
    }
    out << count << " files made in " << making.elapsed() << " ms\n";
    out.flush();
    QStringList errors;
    setErrorReporter([&](const QString &message) { errors << message; });

    Run add, import, again;
    {
        auto form = freshWindow(home.filePath(QStringLiteral("data-add")));
        add = measure(*form, [&](MpvPlayerControl &) { form->addFiles(paths); });
    }
    {
        auto form = freshWindow(home.filePath(QStringLiteral("data-import")));
        import = measure(*form, [&](MpvPlayerControl &control) { importFolder(control, media.path()); });
        again = measure(*form, [&](MpvPlayerControl &control) { importFolder(control, media.path()); });
    }

    out << "files:  " << count << " in " << count / 100 << " folders\n";
    out << line("add:", add, add.seconds);
    out << line("import:", import, add.seconds);
    out << line("again:", again, add.seconds);
    out << "targets: import <= 1.1x the add, longest stall <= 100 ms\n";
    if (!errors.isEmpty())
        out << "errors: " << errors.join(QStringLiteral(" | ")) << "\n";
    out.flush();
    const bool complete = add.found == count && import.found == count && again.found == count && import.playlist == 0;
    return complete && errors.isEmpty() ? 0 : 1;
}
