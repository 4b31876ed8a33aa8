// The seek bar's thumbnails on a 1080p H.264 film:
//   thumbnails FILE [ROUNDS]
// 1. the helper alone (started ahead, as the control starts it when a film opens): the time
//    of each picture at ROUNDS moments spread over the film, and the helper's peak memory;
// 2. the control in a window, the pointer moved over its seek bar every 16 ms for 3 s: how
//    long the first picture took from the first hover, and the window's longest stall (the
//    longest a 16 ms timer of the window's thread was late).
// thumbnails.sh makes the films and runs this.

#include "engine/MpvPlayerControl.h"
#include "engine/view/SeekThumbnails.h"
#include "engine/view/ThumbnailPopup.h"
#include "engine/view/TransportBar.h"
#include "library/ThumbnailHelper.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QMouseEvent>
#include <QSlider>
#include <QTextStream>
#include <QTimer>

#include <algorithm>
#include <cmath>

namespace {

QTextStream out(stdout);

// VmHWM of a process, in MB.
double peakMegabytes(qint64 pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').first().toDouble() / 1024;
    return -1;
}

double durationOf(MpvPlayerControl &player)
{
    const auto media = player.currentMedia();
    return media ? media->duration() : 0;
}

} // namespace

int main(int argc, char *argv[])
{
    if (qEnvironmentVariableIsEmpty("SAISEI_PROBE_HELPER"))
        qputenv("SAISEI_PROBE_HELPER", SAISEI_PROBE_HELPER_PATH);
    if (qEnvironmentVariableIsEmpty("SAISEI_THUMBNAIL_HELPER"))
        qputenv("SAISEI_THUMBNAIL_HELPER", SAISEI_THUMBNAIL_HELPER_PATH);
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 2) {
        QTextStream(stderr) << "usage: thumbnails FILE [ROUNDS]\n";
        return 2;
    }
    const QString path = args.at(1);
    const int rounds = args.size() > 2 ? args.at(2).toInt() : 20;

    MpvPlayerControl player;
    player.resize(640, 480);
    player.show();
    player.currentPlaylist()->appendItem(player.mediaCollection()->add(path));
    player.controls()->play();
    // Paused once it is open, at the start of the film.
    QEventLoop opening;
    QObject::connect(&player, &TMediaPlayerControl::PlayStateChange, &opening, [&](int state) {
        if (state == int(PlayState::Playing)) {
            player.controls()->pause();
            opening.quit();
        }
    });
    QTimer::singleShot(20000, &opening, &QEventLoop::quit);
    opening.exec();
    if (durationOf(player) <= 0) {
        QTextStream(stderr) << "the film does not open: " << player.status() << '\n';
        return 1;
    }
    const double duration = durationOf(player);

    // 1. The helper alone.
    {
        ThumbnailHelper::Maker maker;
        maker.prestart();
        QList<double> times;
        for (int i = 0; i < rounds; ++i) {
            const double at = duration * (i + 0.5) / rounds;
            QElapsedTimer clock;
            clock.start();
            maker.make(path, at, SeekThumbnails::Size, 3000);
            times.append(clock.nsecsElapsed() / 1e6);
        }
        std::sort(times.begin(), times.end());
        double sum = 0;
        for (double t : times)
            sum += t;
        out << QStringLiteral("helper: %1 pictures, mean %2 ms, median %3 ms, max %4 ms, peak memory %5 MB\n")
                   .arg(rounds)
                   .arg(sum / rounds, 0, 'f', 1)
                   .arg(times.at(rounds / 2), 0, 'f', 1)
                   .arg(times.last(), 0, 'f', 1)
                   .arg(peakMegabytes(maker.helperPid()), 0, 'f', 1);
    }

    // 2. The pointer over the control's seek bar, half a second after the above (the picture
    // of the start, made when the film opened, is delivered meanwhile).
    {
        QEventLoop settle;
        QTimer::singleShot(500, &settle, &QEventLoop::quit);
        settle.exec();
    }
    auto *seek = player.transportBar()->seekSlider();
    QElapsedTimer clock;
    clock.start();
    double firstPicture = -1;
    // The hover is the first move over the bar, which the first tick of the timer below sends.
    qint64 firstHover = -1;
    double firstMoment = -1;
    QObject::connect(player.thumbnails(), &SeekThumbnails::ready, &app, [&](double seconds) {
        if (firstPicture < 0) {
            firstPicture = (clock.nsecsElapsed() - firstHover) / 1e6;
            firstMoment = seconds;
        }
    });
    qint64 last = clock.nsecsElapsed();
    double longestLate = 0;
    int step = 0;
    const int steps = 3000 / 16;
    QTimer tick;
    tick.setInterval(16);
    tick.setTimerType(Qt::PreciseTimer);
    QObject::connect(&tick, &QTimer::timeout, &app, [&] {
        const qint64 now = clock.nsecsElapsed();
        longestLate = std::max(longestLate, (now - last) / 1e6 - 16);
        last = now;
        // Across the bar and back, a pixel or a few at a time, from about two thirds of the
        // way (the picture of the start is made when the film opens).
        const int x = int(std::abs(std::sin(0.8 + step * 0.02)) * (seek->width() - 1));
        const QPointF local(x, seek->height() / 2);
        if (firstHover < 0)
            firstHover = clock.nsecsElapsed();
        QMouseEvent move(QEvent::MouseMove, local, seek->mapToGlobal(local), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(seek, &move);
        if (++step >= steps)
            app.quit();
    });
    clock.restart();
    last = clock.nsecsElapsed();
    tick.start();
    app.exec();
    out << QStringLiteral("window: first picture (%4 s) %1 ms after the first hover, longest stall %2 ms over %3 moves\n")
               .arg(firstPicture, 0, 'f', 1)
               .arg(longestLate, 0, 'f', 1)
               .arg(steps)
               .arg(firstMoment, 0, 'f', 1);
    return 0;
}
