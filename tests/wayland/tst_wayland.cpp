// The control under a Wayland compositor (a headless weston of the test's own): Qt's wayland
// platform, no native video window, and a clip that really plays and is really drawn.

#include "engine/MpvPlayerControl.h"
#include "engine/VideoView.h"

#include <QGuiApplication>
#include <QOpenGLContext>
#include <QOpenGLWidget>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <QtTest>

class TestWayland : public QObject
{
    Q_OBJECT

    QTemporaryDir dir;

private Q_SLOTS:
    void initTestCase();
    void playsAClip();
};

void TestWayland::initTestCase()
{
    QCOMPARE(QGuiApplication::platformName(), QStringLiteral("wayland"));
    QVERIFY(dir.isValid());
    QStandardPaths::setTestModeEnabled(true);
    QProcess ffmpeg;
    ffmpeg.start(QStringLiteral("ffmpeg"),
                 {"-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i", "testsrc=size=320x240:rate=25",
                  "-f", "lavfi", "-i", "sine=frequency=440", "-t", "2", "-pix_fmt", "yuv420p",
                  dir.filePath(QStringLiteral("clip.mp4"))});
    QVERIFY(ffmpeg.waitForFinished(60000));
    QCOMPARE(ffmpeg.exitCode(), 0);
}

void TestWayland::playsAClip()
{
    QWidget window;
    window.resize(400, 360);
    auto *layout = new QVBoxLayout(&window);
    auto *player = new MpvPlayerControl(&window);
    layout->addWidget(player);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    // A foreign window cannot be embedded here: the GL view where GL can be had.
    QOpenGLContext probe;
    const VideoView::Kind expected = probe.create() ? VideoView::Kind::OpenGL : VideoView::Kind::Software;
    QCOMPARE(player->videoPath(), expected);

    QList<int> states;
    connect(player, &TMediaPlayerControl::PlayStateChange, this, [&](int state) { states.append(state); });
    const PlayerMediaPtr media = player->mediaCollection()->add(dir.filePath(QStringLiteral("clip.mp4")));
    player->currentPlaylist()->appendItem(media);
    player->controls()->play();
    QTRY_VERIFY_WITH_TIMEOUT(states.contains(int(PlayState::Playing)), 15000);
    QVERIFY(player->status().startsWith(QStringLiteral("再生中")));

    // The picture reaches the view: the test pattern is not one colour.
    QImage frame;
    QTRY_VERIFY_WITH_TIMEOUT(([&] {
        if (auto *gl = qobject_cast<QOpenGLWidget *>(player->videoWidget()))
            frame = gl->grabFramebuffer();
        else
            frame = static_cast<SoftwareVideoView *>(player->videoWidget())->picture();
        if (frame.isNull())
            return false;
        const QRgb first = frame.pixel(frame.width() / 4, frame.height() / 2);
        return frame.pixel(3 * frame.width() / 4, frame.height() / 2) != first
               || frame.pixel(frame.width() / 2, frame.height() / 4) != first;
    }()), 10000);

    // And it plays to its end in real time.
    QTRY_VERIFY_WITH_TIMEOUT(states.contains(int(PlayState::MediaEnded)), 15000);
    QVERIFY(!player->status().startsWith(QStringLiteral("再生できません")));
}

QTEST_MAIN(TestWayland)
#include "tst_wayland.moc"
