// Plays one file in the real control, with a video area of a given size, and exits when the
// file has ended: the control's side of the CPU comparison in video-cpu.sh.
//   play_file FILE [WIDTH HEIGHT]
// SAISEI_VIDEO_OUTPUT (native, gl, glwidget, software, x11) picks the video path to measure.

#include "engine/MpvPlayerControl.h"

#include <QApplication>
#include <QTextStream>

int main(int argc, char *argv[])
{
    if (qEnvironmentVariableIsEmpty("SAISEI_PROBE_HELPER"))
        qputenv("SAISEI_PROBE_HELPER", SAISEI_PROBE_HELPER_PATH);
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 2) {
        QTextStream(stderr) << "usage: play_file FILE [WIDTH HEIGHT]\n";
        return 2;
    }
    const int width = args.size() > 3 ? args.at(2).toInt() : 366;
    const int height = args.size() > 3 ? args.at(3).toInt() : 206;

    MpvPlayerControl player;
    player.videoWidget()->setFixedSize(width, height);
    int exitCode = 0;
    QObject::connect(&player, &TMediaPlayerControl::PlayStateChange, &app, [&](int state) {
        if (state == int(PlayState::Stopped))
            app.quit();
    });
    QObject::connect(&player, &TMediaPlayerControl::StatusChange, &app, [&] {
        if (player.status().startsWith(QStringLiteral("再生できません")))
            exitCode = 1;
    });
    player.show();
    try {
        auto media = player.mediaCollection()->add(args.at(1));
        player.currentPlaylist()->appendItem(media);
        player.controls()->play();
    } catch (const std::exception &e) {
        QTextStream(stderr) << e.what() << '\n';
        return 1;
    }
    app.exec();
    return exitCode;
}
