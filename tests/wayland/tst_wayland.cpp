// The control under a Wayland compositor (a headless weston of the test's own): Qt's wayland
// platform, no native video window, and a clip that really plays and is really drawn.

#include "engine/MpvPlayerControl.h"
#include "engine/input/FullScreenVideo.h"
#include "engine/view/TransportBar.h"
#include "engine/view/VideoNotice.h"
#include "engine/view/VideoView.h"

#include <QGuiApplication>
#include <QOpenGLWidget>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <QtTest>

#include "support/PlayerWindow.h"
#include "support/Waits.h"

class TestWayland : public QObject
{
    Q_OBJECT

    QTemporaryDir dir;
    std::unique_ptr<PlayerWindow> window;
    MpvPlayerControl *player = nullptr;

    // A control in a window of its own, 400 x 360, shown; on the video path named (a value of
    // SAISEI_VIDEO_OUTPUT, empty: the one the display gets).
    void showPlayer(const QString &path = {});
    // What the video area shows, overlays included.
    QImage shown() const;
    // Appends name (from the suite's folder) and plays it.
    void play(const QString &name);

private Q_SLOTS:
    void cleanup();
    void initTestCase();
    void playsAClip_data();
    void playsAClip();
    void overlaysAndFullScreen_data();
    void overlaysAndFullScreen();
    void audioShowsItsNames_data();
    void audioShowsItsNames();
};

namespace {

bool varied(const QImage &frame)
{
    if (frame.isNull())
        return false;
    const QRgb first = frame.pixel(frame.width() / 4, frame.height() / 2);
    return frame.pixel(3 * frame.width() / 4, frame.height() / 2) != first
           || frame.pixel(frame.width() / 2, frame.height() / 4) != first;
}

// The share of pixels of `part` that differ from `frame` at `at` (by more than a rounding).
double differing(const QImage &frame, const QImage &part, QPoint at)
{
    const QImage a = frame.convertToFormat(QImage::Format_RGB32);
    const QImage b = part.convertToFormat(QImage::Format_RGB32);
    qsizetype differ = 0, total = 0;
    for (int y = 0; y < b.height(); ++y) {
        for (int x = 0; x < b.width(); ++x) {
            if (!a.valid(at.x() + x, at.y() + y))
                continue;
            const QRgb p = a.pixel(at.x() + x, at.y() + y);
            const QRgb q = b.pixel(x, y);
            ++total;
            if (qAbs(qRed(p) - qRed(q)) > 8 || qAbs(qGreen(p) - qGreen(q)) > 8 || qAbs(qBlue(p) - qBlue(q)) > 8)
                ++differ;
        }
    }
    return total ? double(differ) / double(total) : 1.0;
}

} // namespace

void TestWayland::showPlayer(const QString &path)
{
    qputenv("SAISEI_VIDEO_OUTPUT", path.toLatin1());
    window = std::make_unique<PlayerWindow>(QSize(400, 360));
    qunsetenv("SAISEI_VIDEO_OUTPUT");
    player = window->player();
    QVERIFY(window->showAndWait());
    if (path == u"gl" && player->videoPath() != VideoView::Kind::OpenGL)
        QSKIP("no OpenGL on this display");
}

QImage TestWayland::shown() const
{
    // The GL window view draws the overlays into its frames; over the software view they are
    // Qt's own child widgets.
    QWidget *video = player->videoWidget();
    if (auto *gl = qobject_cast<GlWindowVideoView *>(video))
        return gl->picture();
    // Its window's image where the area lies: the notice within it, the bar of full screen
    // beside it.
    QWidget *top = video->window();
    return top->grab(QRect(video->mapTo(top, QPoint(0, 0)), video->size())).toImage();
}

namespace {

// The two paths a Wayland display can have.
void pathRows()
{
    QTest::addColumn<QString>("path");
    QTest::newRow("GL window") << QStringLiteral("gl");
    QTest::newRow("software") << QStringLiteral("software");
}

} // namespace

void TestWayland::play(const QString &name)
{
    window->play(dir.filePath(name));
}

void TestWayland::cleanup()
{
    window.reset();
    player = nullptr;
}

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
    ffmpeg.start(QStringLiteral("ffmpeg"),
                 {"-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i", "testsrc=size=320x240:rate=25",
                  "-t", "30", "-pix_fmt", "yuv420p", dir.filePath(QStringLiteral("long.mp4"))});
    QVERIFY(ffmpeg.waitForFinished(60000));
    QCOMPARE(ffmpeg.exitCode(), 0);
    ffmpeg.start(QStringLiteral("ffmpeg"),
                 {"-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i", "sine=frequency=440", "-t", "30",
                  "-metadata", "title=夜明けの歌", "-metadata", "artist=山田 花子",
                  dir.filePath(QStringLiteral("tagged.flac"))});
    QVERIFY(ffmpeg.waitForFinished(60000));
    QCOMPARE(ffmpeg.exitCode(), 0);
}

void TestWayland::playsAClip_data()
{
    QTest::addColumn<QString>("path");
    QTest::newRow("the display's own") << QString();
    QTest::newRow("GL window") << QStringLiteral("gl");
}

void TestWayland::playsAClip()
{
    QFETCH(QString, path);
    showPlayer(path);

    if (path.isEmpty()) {
        // A foreign window cannot be embedded here: the GL view where a GPU draws GL, the
        // software view where the CPU would.
        const bool software = !whyCpuDrawsGl().isEmpty();
        QCOMPARE(player->videoPath(), software ? VideoView::Kind::Software : VideoView::Kind::OpenGL);
    }
    auto *gl = qobject_cast<GlWindowVideoView *>(player->videoWidget());

    QList<int> states;
    QObject listener; // the control outlives this function (cleanup() ends it); the connection must not
    connect(player, &TMediaPlayerControl::PlayStateChange, &listener, [&](int state) { states.append(state); });
    play(QStringLiteral("clip.mp4"));
    LONG_TRY_VERIFY(states.contains(int(PlayState::Playing)));
    QVERIFY(player->status().startsWith(QStringLiteral("再生中")));

    // The picture reaches the view: the test pattern is not one colour.
    QTRY_VERIFY_WITH_TIMEOUT(varied(shown()), 10000);
    if (gl) {
        // In a window of its own, a subsurface of the main window, the size of the video
        // area; the main window stays a plain raster one, not composited with GL.
        QVERIFY(gl->surface()->isVisible());
        QCOMPARE(gl->surface()->parent(), window->windowHandle());
        QCOMPARE(gl->surface()->size(), gl->size());
        QCOMPARE(window->windowHandle()->surfaceType(), QSurface::RasterSurface);
        // It follows the area's size.
        window->resize(480, 420);
        LONG_TRY_COMPARE(gl->surface()->size(), gl->size());
        QCOMPARE(gl->picture().size(), gl->size() * gl->devicePixelRatio());
    } else {
        window->resize(480, 420);
        auto *software = static_cast<SoftwareVideoView *>(player->videoWidget());
        LONG_TRY_COMPARE(software->picture().size(), software->size() * software->devicePixelRatio());
    }

    // And it plays to its end in real time.
    LONG_TRY_VERIFY(states.contains(int(PlayState::MediaEnded)));
    QVERIFY(!player->status().startsWith(QStringLiteral("再生できません")));
}

// The notice and, in full screen, the transport bar lie over the picture: they are drawn on
// it. Full screen fills the screen with the picture and comes back.
void TestWayland::overlaysAndFullScreen_data()
{
    pathRows();
}

void TestWayland::overlaysAndFullScreen()
{
    QFETCH(QString, path);
    showPlayer(path);
    QWidget *video = player->videoWidget();
    auto *gl = qobject_cast<GlWindowVideoView *>(video);
    play(QStringLiteral("long.mp4"));
    LONG_TRY_VERIFY(varied(shown()));
    player->controls()->pause();
    LONG_TRY_COMPARE(player->playState(), PlayState::Paused);

    VideoNotice *notice = player->notice();
    notice->showNotice(QStringLiteral("前回の続きから再生 00:10 ・ Home で最初から"), 60000);
    QVERIFY(!notice->testAttribute(Qt::WA_NativeWindow));
    LONG_TRY_VERIFY(differing(shown(), notice->grab().toImage(), notice->pos()) < 0.02);
    notice->dismiss();
    LONG_TRY_VERIFY(differing(shown(), notice->grab().toImage(), notice->pos()) > 0.2);

    player->setFullScreenVideo(true);
    QWidget *full = player->fullScreen()->window();
    QVERIFY(full);
    QVERIFY(QTest::qWaitForWindowExposed(full));
    LONG_TRY_COMPARE(video->size(), full->size());
    if (gl) {
        LONG_TRY_COMPARE(gl->surface()->size(), full->size());
        QCOMPARE(gl->surface()->parent(), full->windowHandle());
    } else {
        auto *software = static_cast<SoftwareVideoView *>(video);
        LONG_TRY_COMPARE(software->picture().size(), full->size() * software->devicePixelRatio());
    }
    TransportBar *bar = player->transportBar();
    LONG_TRY_VERIFY(bar->isVisible());
    // The bar goes when the pointer rests: a move over the picture brings it back.
    LONG_TRY_VERIFY(([&] {
        QTest::mouseMove(video, QPoint(video->width() / 2, video->height() / 2));
        return bar->isVisible() && differing(shown(), bar->grab().toImage(), bar->pos()) < 0.02;
    }()));
    QVERIFY(varied(shown().copy(0, 0, full->width(), bar->y())));

    player->setFullScreenVideo(false);
    LONG_TRY_COMPARE(video->parentWidget(), player);
    if (gl) {
        LONG_TRY_COMPARE(gl->surface()->parent(), window->windowHandle());
        LONG_TRY_COMPARE(gl->surface()->size(), gl->size());
    }
    LONG_TRY_VERIFY(varied(shown()));
    // The bar is back under the picture, not over it.
    QVERIFY(!video->geometry().intersects(bar->geometry()));
}

// Audio without a picture: no window over the area, which names the item itself.
void TestWayland::audioShowsItsNames_data()
{
    pathRows();
}

void TestWayland::audioShowsItsNames()
{
    QFETCH(QString, path);
    showPlayer(path);
    auto *view = dynamic_cast<VideoView *>(player->videoWidget());
    QVERIFY(view);
    play(QStringLiteral("tagged.flac"));
    LONG_TRY_COMPARE(player->playState(), PlayState::Playing);
    LONG_TRY_COMPARE(view->noPictureText().value(0), QStringLiteral("夜明けの歌"));
    if (auto *gl = qobject_cast<GlWindowVideoView *>(player->videoWidget()))
        QVERIFY(!gl->surface()->isVisible());
    // Light text on the dark background, in the middle.
    const QImage image = shown();
    int light = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            light += qGray(image.pixel(x, y)) > 128;
    QVERIFY(light > 30);
}

QTEST_MAIN(TestWayland)
#include "tst_wayland.moc"
