// Adding many tagged files through the window, against reading the same headers in one
// thread: the time of a fresh add (every file read), of the same add again (every file known
// to the library), the in-process libavformat floor (MediaProbe::probeInProcess on each file, one
// after another, as the library reads them), and the longest time the GUI thread did not
// answer during the adds (a ping posted every 2 ms from another thread, as a window
// manager's ping would wait).
//   bulk_add [COUNT]          (default 1000; needs an X display and the ffmpeg command)
// Targets: fresh <= 1.2x the floor, known <= 0.1x the floor, longest stall <= 100 ms.

#include "app/ErrorGuard.h"
#include "app/Main.h"
#include "library/MediaProbe.h"
#include "engine/MpvPlayerControl.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QDir>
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

// CPU seconds of the whole process (every thread) or of the calling thread alone.
// CPU seconds of the child processes still running (the helpers that read headers), which
// getrusage counts only once they have ended.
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
            // Fields after the command name, which ends with the last ')': utime and stime are
            // the 12th and 13th of them.
            const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
            if (fields.size() > 12)
                ticks += fields[11].toDouble() + fields[12].toDouble();
        }
    }
    return ticks / double(sysconf(_SC_CLK_TCK));
}

double cpuSeconds(int who)
{
    rusage usage {};
    getrusage(who, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
        + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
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
    std::atomic<qint64> longestUs{0};

protected:
    bool event(QEvent *e) override
    {
        if (e->type() != QEvent::User)
            return QObject::event(e);
        const auto waited = std::chrono::duration_cast<std::chrono::microseconds>(
            Clock::now() - static_cast<PingEvent *>(e)->sent).count();
        if (waited > longestUs)
            longestUs = waited;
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

bool makeFiles(const QTemporaryDir &dir, int count, QStringList &paths)
{
    const QString first = dir.filePath(QStringLiteral("source.mp3"));
    QProcess ffmpeg;
    ffmpeg.start(QStringLiteral("ffmpeg"),
                 {"-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i", "sine=frequency=440:duration=3",
                  "-c:a", "libmp3lame", "-b:a", "128k", "-id3v2_version", "3", "-metadata", "title=テスト曲",
                  "-metadata", "artist=山田太郎", "-metadata", "album=アルバム", "-metadata", "track=1",
                  "-metadata", "date=2001", "-metadata", "genre=Pop", first});
    if (!ffmpeg.waitForFinished(60000) || ffmpeg.exitCode() != 0)
        return false;
    QFile source(first);
    if (!source.open(QIODevice::ReadOnly))
        return false;
    const QByteArray bytes = source.readAll();
    for (int i = 0; i < count; ++i) {
        const QString path = dir.filePath(QStringLiteral("track%1.mp3").arg(i, 4, 10, QLatin1Char('0')));
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
            return false;
        paths << path;
    }
    return true;
}

struct AddResult {
    double seconds = 0;
    double cpu = 0;    // every thread, and the helper processes
    double guiCpu = 0; // the GUI thread alone
    double longestStallMs = 0;
    int lines = 0;
};

AddResult addThroughTheWindow(const QStringList &paths)
{
    TForm1 form([](QWidget *parent) { return new MpvPlayerControl(parent); });
    form.show();
    QElapsedTimer shown;
    shown.start();
    while (shown.elapsed() < 500)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);

    PingAnswerer answerer;
    AddResult result;
    QElapsedTimer clock;
    {
        Pinger pinger(&answerer);
        const double cpuBefore = cpuSeconds(RUSAGE_SELF) + childrenCpuSeconds();
        const double guiBefore = cpuSeconds(RUSAGE_THREAD);
        clock.start();
        form.addFiles(paths);
        result.seconds = clock.nsecsElapsed() / 1e9;
        result.cpu = cpuSeconds(RUSAGE_SELF) + childrenCpuSeconds() - cpuBefore;
        result.guiCpu = cpuSeconds(RUSAGE_THREAD) - guiBefore;
        // The pings still queued measure the end of the add.
        QCoreApplication::processEvents();
    }
    result.longestStallMs = answerer.longestUs / 1000.0;
    result.lines = form.ListBox1->count();
    return result;
}

} // namespace

int main(int argc, char *argv[])
{
    QTemporaryDir home;
    qputenv("XDG_DATA_HOME", home.filePath(QStringLiteral("data")).toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", home.filePath(QStringLiteral("config")).toLocal8Bit());
    if (qEnvironmentVariableIsEmpty("SAISEI_PROBE_HELPER"))
        qputenv("SAISEI_PROBE_HELPER", SAISEI_PROBE_HELPER_PATH);
    QApplication app(argc, argv);
    std::setlocale(LC_NUMERIC, "C");
    // libavformat's warnings on stderr would be part of what is measured.
    av_log_set_level(AV_LOG_QUIET);
    QTextStream out(stdout);
    const int count = argc > 1 ? QString::fromLocal8Bit(argv[1]).toInt() : 1000;

    QTemporaryDir media;
    QStringList paths;
    if (count <= 0 || !makeFiles(media, count, paths)) {
        QTextStream(stderr) << "could not make the files (is ffmpeg installed?)\n";
        return 2;
    }
    QStringList errors;
    setErrorReporter([&](const QString &message) { errors << message; });

    QElapsedTimer clock;
    const double floorCpuBefore = cpuSeconds(RUSAGE_THREAD);
    clock.start();
    int read = 0;
    for (const QString &path : paths) {
        MediaProbe::probeInProcess(path);
        ++read;
    }
    const double floor = clock.nsecsElapsed() / 1e9;
    const double floorCpu = cpuSeconds(RUSAGE_THREAD) - floorCpuBefore;

    const AddResult fresh = addThroughTheWindow(paths);
    const AddResult known = addThroughTheWindow(paths);

    out << "files:  " << count << "\n";
    out << QStringLiteral("floor:  %1 s (MediaProbe::probeInProcess, one thread)\n").arg(floor, 0, 'f', 3);
    out << QStringLiteral("fresh:  %1 s = %2x floor (target <= 1.2x), %3 lines, longest stall %4 ms\n")
               .arg(fresh.seconds, 0, 'f', 3).arg(fresh.seconds / floor, 0, 'f', 2).arg(fresh.lines)
               .arg(fresh.longestStallMs, 0, 'f', 1);
    out << QStringLiteral("known:  %1 s = %2x floor (target <= 0.1x), %3 lines, longest stall %4 ms\n")
               .arg(known.seconds, 0, 'f', 3).arg(known.seconds / floor, 0, 'f', 2).arg(known.lines)
               .arg(known.longestStallMs, 0, 'f', 1);
    // CPU time, which other load on the machine does not stretch as it stretches wall time.
    out << QStringLiteral("cpu:    floor %1 s; fresh %2 s (GUI thread %3 s); known %4 s (GUI thread %5 s)\n")
               .arg(floorCpu, 0, 'f', 3).arg(fresh.cpu, 0, 'f', 3).arg(fresh.guiCpu, 0, 'f', 3)
               .arg(known.cpu, 0, 'f', 3).arg(known.guiCpu, 0, 'f', 3);
    out << QStringLiteral("stall:  %1 ms longest (target <= 100 ms)\n")
               .arg(std::max(fresh.longestStallMs, known.longestStallMs), 0, 'f', 1);
    if (!errors.isEmpty())
        out << "errors: " << errors.join(QStringLiteral(" | ")) << "\n";
    out.flush();
    return fresh.lines == count && known.lines == count && errors.isEmpty() ? 0 : 1;
}
