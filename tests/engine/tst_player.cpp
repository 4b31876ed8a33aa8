// The real control against the real engine, on media made at test time with ffmpeg.

#include "library/MediaLibrary.h"
#include "engine/view/ControlMenu.h"
#include "engine/mpv/EngineOptions.h"
#include "engine/mpv/MpvEngine.h"
#include "engine/MpvPlayerControl.h"
#include "engine/settings/ControlSettings.h"
#include "engine/settings/RememberedSettings.h"
#include "engine/view/TransportBar.h"
#include "engine/view/VideoView.h"
#include "support/PlayerWindow.h"
#include "support/Ffmpeg.h"
#include "support/SoundServer.h"
#include "support/StreamServer.h"
#include "support/FlatPng.h"
#include "support/Waits.h"

#include <QElapsedTimer>
#include <QInputDialog>
#include <QMessageBox>
#include <QOpenGLContext>
#include <QProcess>
#include <QScreen>
#include <QStyleHints>
#include <QToolButton>
#include <QVBoxLayout>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtTest>

#include <mpv/client.h>

#include <algorithm>
#include <climits>
#include <limits>

#include <sys/prctl.h>
#include <sys/stat.h>

#include <csignal>

namespace {

QList<int> ints(const QSignalSpy &spy)
{
    QList<int> values;
    for (const auto &args : spy)
        values.append(args.at(0).toInt());
    return values;
}

bool hasColour(const QImage &image)
{
    // The test picture has saturated bars; a plain background has none.
    for (int y = 0; y < image.height(); y += 7) {
        for (int x = 0; x < image.width(); x += 7) {
            const QColor c = image.pixelColor(x, y);
            if (c.saturation() > 128 && c.value() > 96)
                return true;
        }
    }
    return false;
}

// Light pixels on the dark background: drawn text.
int lightPixels(const QImage &image)
{
    int light = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (image.pixelColor(x, y).lightness() > 150)
                ++light;
        }
    }
    return light;
}

// The share of pixels that differ between two images of one size (by more than a rounding).
double differingShare(const QImage &a, const QImage &b)
{
    if (a.size() != b.size() || a.isNull())
        return 1.0;
    qsizetype differ = 0;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y);
            const QRgb q = b.pixel(x, y);
            differ += qAbs(qRed(p) - qRed(q)) > 24 || qAbs(qGreen(p) - qGreen(q)) > 24 || qAbs(qBlue(p) - qBlue(q)) > 24;
        }
    }
    return double(differ) / double(qsizetype(a.width()) * a.height());
}

} // namespace

class TestPlayer : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir dir;
    std::unique_ptr<PlayerWindow> window;
    MpvPlayerControl *player = nullptr;

    QString file(const QString &name) const { return dir.filePath(name); }
    // A control in a window of its own, shown.
    void makePlayer();

    PlayerMediaPtr append(const QString &name)
    {
        PlayerMediaPtr media = player->mediaCollection()->add(file(name));
        player->currentPlaylist()->appendItem(media);
        return media;
    }

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void addReadsTags();
    void refusedInputs_data();
    void refusedInputs();
    void openAndPlayStateSequence();
    void pauseSeekStop();
    void positionAtThePaceItShows();
    void pictureIsShown_data();
    void pictureIsShown();
    void largePicturesAreShown_data();
    void largePicturesAreShown();
    void pictureTooLargeSaysSo();
    void replacingWhileOpening();
    void softwareRenderers_data();
    void softwareRenderers();
    void gpuDevices_data();
    void gpuDevices();
    void everyVideoPathPlays_data();
    void everyVideoPathPlays();
    void x11OutputOnlyWhereTheDisplayTakesIt_data();
    void x11OutputOnlyWhereTheDisplayTakesIt();
    void turnedFilmStandsUpright_data();
    void turnedFilmStandsUpright();
    void endOfListAndStepping();
    void loopAndPlayCount();
    void removeCurrentItem();
    void settingsDefaultsAndReadBack();
    void settingsRefused();
    void refusedByTheEngine_data();
    void refusedByTheEngine();
    void rememberedVolumeAndMute_data();
    void rememberedVolumeAndMute();
    void unknownNamesAreUnavailable();
    void clickOnVideo();
    void transportBarFollows();
    void durationLearntInPlaybackIsKept();
    void glViewWithoutRenderContext_data();
    void glViewWithoutRenderContext();
    void numbersBeforeIntConversion_data();
    void numbersBeforeIntConversion();
    void closingMidPlay();
    void gaplessRunFollowsEachItem();
    void nextItemChangedWhileGivenAhead_data();
    void nextItemChangedWhileGivenAhead();
    void localFileOpensNothingElse_data();
    void localFileOpensNothingElse();
    void soundServerSeesSaisei();
    void streamsOpenedOnPurpose();
    void radioTitleNamesTheStream();
    void streamThatBreaksOffSaysSo();
    void slowFileOpensWhileTheControlAnswers();
    void pagesGoThroughYtDlp_data();
    void pagesGoThroughYtDlp();
    void loudnessFollowsTheTags_data();
    void loudnessFollowsTheTags();
};

void TestPlayer::initTestCase()
{
    QVERIFY(dir.isValid());
    QStandardPaths::setTestModeEnabled(true);
    QVERIFY(ffmpeg({"-f", "lavfi", "-i", "testsrc=size=320x240:rate=25", "-f", "lavfi", "-i", "sine=frequency=440",
                    "-t", "3", "-metadata", "title=日本語のタイトル", "-metadata", "artist=100% テスト",
                    "-pix_fmt", "yuv420p", file("clip.mp4")}));
    QVERIFY(ffmpeg({"-f", "lavfi", "-i", "sine=frequency=660:duration=1", "-metadata", "title=一曲目", file("one.mp3")}));
    QVERIFY(ffmpeg({"-f", "lavfi", "-i", "sine=frequency=880:duration=1", file("two.wav")}));
    // A radio's sound: constant bitrate (4000 bytes a second), no tags, so that it can be sent
    // over and over at its pace.
    QVERIFY(ffmpeg({"-f", "lavfi", "-i", "sine=frequency=440:duration=20", "-ac", "1", "-ar", "22050", "-b:a", "32k",
                    "-write_xing", "0", "-id3v2_version", "0", "-f", "mp3", file("radio.mp3")}));
    QVERIFY(ffmpeg({"-f", "lavfi", "-i", "sine=frequency=500:duration=2", "-f", "lavfi", "-i",
                    "testsrc=size=160x160:duration=1", "-map", "0:a", "-map", "1:v", "-frames:v", "1", "-c:v", "png",
                    "-disposition:v", "attached_pic", "-id3v2_version", "3", file("cover.mp3")}));
    QVERIFY(ffmpeg({"-f", "lavfi", "-i", "sine=frequency=500:duration=2", "-f", "lavfi", "-i",
                    "testsrc=size=160x160:duration=1", "-map", "0:a", "-map", "1:v", "-frames:v", "1", "-c:v", "mjpeg",
                    "-disposition:v", "attached_pic", file("cover.flac")}));
    QVERIFY(ffmpeg({"-f", "lavfi", "-i", "sine=frequency=550:duration=2", "-metadata", "title=夜明けの歌", "-metadata",
                    "artist=山田 花子", "-metadata", "album=はじまりの朝", file("tagged.flac")}));
    // An album: tones of one format, each its own title.
    const QStringList titles{"一番", "二番", "三番"};
    for (int i = 0; i < titles.size(); ++i)
        QVERIFY(ffmpeg({"-f", "lavfi", "-i", QStringLiteral("sine=frequency=%1:sample_rate=44100:duration=1.5").arg(330 + 110 * i),
                        "-ac", "2", "-metadata", QStringLiteral("title=%1").arg(titles.at(i)),
                        file(QStringLiteral("track%1.flac").arg(i + 1))}));

    // Matroska written as a live stream states no length; the engine learns it while playing.
    QVERIFY(ffmpeg({"-f", "lavfi", "-i", "testsrc=size=160x120:rate=25:duration=2", "-c:v", "libx264", "-preset",
                    "ultrafast", "-f", "matroska", "-live", "1", file("live.mkv")}));
    QFile(file("empty.mp3")).open(QIODevice::WriteOnly);
    QFile random(file("random.mp3"));
    QVERIFY(random.open(QIODevice::WriteOnly));
    QByteArray noise(64 * 1024, Qt::Uninitialized);
    for (char &c : noise)
        c = char(QRandomGenerator::global()->bounded(256));
    random.write(noise);
    random.close();
    QFile clip(file("clip.mp4"));
    QVERIFY(clip.open(QIODevice::ReadOnly));
    QFile truncated(file("truncated.mp4"));
    QVERIFY(truncated.open(QIODevice::WriteOnly));
    truncated.write(clip.read(clip.size() / 3));
    truncated.close();
    // A tone and its copies tagged 6 dB down, by album and track or by track alone.
    const QStringList tone{"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=44100:duration=6", "-ac", "2"};
    QVERIFY(ffmpeg(tone + QStringList{file("plain.flac")}));
    QVERIFY(ffmpeg(tone + QStringList{"-metadata", "REPLAYGAIN_TRACK_GAIN=-6.00 dB", "-metadata",
                                      "REPLAYGAIN_TRACK_PEAK=0.125", "-metadata", "REPLAYGAIN_ALBUM_GAIN=-6.00 dB",
                                      "-metadata", "REPLAYGAIN_ALBUM_PEAK=0.125", file("album-6.flac")}));
    QVERIFY(ffmpeg(tone + QStringList{"-metadata", "REPLAYGAIN_TRACK_GAIN=-6.00 dB", "-metadata",
                                      "REPLAYGAIN_TRACK_PEAK=0.125", file("track-6.flac")}));
    QCOMPARE(::mkfifo(QFile::encodeName(file("fifo.mp3")).constData(), 0600), 0);
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("folder.mp3")));
}

void TestPlayer::init()
{
    // Every case starts from the defaults, whatever an earlier one left remembered.
    QFile::remove(RememberedSettings::defaultPath());
    makePlayer();
}

void TestPlayer::makePlayer()
{
    window = std::make_unique<PlayerWindow>(QSize(480, 400));
    player = window->player();
    QVERIFY(window->showAndWait());
}

void TestPlayer::cleanup()
{
    window.reset();
    player = nullptr;
}

void TestPlayer::addReadsTags()
{
    const PlayerMediaPtr media = player->mediaCollection()->add(file("clip.mp4"));
    QCOMPARE(media->name(), QStringLiteral("日本語のタイトル"));
    QCOMPARE(media->sourceURL(), file("clip.mp4"));
    QVERIFY(qAbs(media->duration() - 3.0) < 0.2);
    QCOMPARE(media->durationString(), QStringLiteral("00:03"));
    QCOMPARE(media->imageSourceWidth(), 320);
    QCOMPARE(media->imageSourceHeight(), 240);

    QStringList values;
    for (int i = 0; i < media->attributeCount(); ++i)
        values.append(media->getItemInfo(media->getAttributeName(i)));
    QVERIFY2(values.contains(QStringLiteral("100% テスト")), qPrintable(values.join(u'|')));
    QVERIFY_THROWS_EXCEPTION(PlayerError, media->getAttributeName(-1));
    QVERIFY_THROWS_EXCEPTION(PlayerError, media->getAttributeName(media->attributeCount()));
    QVERIFY_THROWS_EXCEPTION(PlayerError, media->getItemInfo(QStringLiteral("そんな属性はない")));

    const PlayerMediaPtr tone = player->mediaCollection()->add(file("one.mp3"));
    QCOMPARE(tone->imageSourceWidth(), 0);
    QCOMPARE(tone->imageSourceHeight(), 0);
}

void TestPlayer::refusedInputs_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("empty") << "empty.mp3";
    QTest::newRow("random bytes") << "random.mp3";
    QTest::newRow("truncated") << "truncated.mp4";
    QTest::newRow("fifo") << "fifo.mp3";
    QTest::newRow("directory") << "folder.mp3";
    QTest::newRow("missing") << "missing.mp3";
}

void TestPlayer::refusedInputs()
{
    QFETCH(QString, name);
    // Refused when added, or failing with a reason once played; either way the control
    // goes on, and the next good file plays.
    PlayerMediaPtr bad;
    try {
        bad = player->mediaCollection()->add(file(name));
    } catch (const PlayerError &e) {
        QVERIFY(!QString::fromUtf8(e.what()).isEmpty());
    }
    if (bad) {
        player->currentPlaylist()->appendItem(bad);
        player->controls()->play();
        LONG_TRY_VERIFY(player->status().startsWith(QStringLiteral("再生できません: ")));
        QCOMPARE(player->playState(), PlayState::Stopped);
    }
    const PlayerMediaPtr good = append(QStringLiteral("one.mp3"));
    player->controls()->setCurrentItem(good);
    player->controls()->play();
    LONG_TRY_COMPARE(player->playState(), PlayState::Playing);
    QCOMPARE(player->status(), QStringLiteral("再生中: 一曲目"));
}

void TestPlayer::openAndPlayStateSequence()
{
    QSignalSpy open(player, &TMediaPlayerControl::OpenStateChange);
    QSignalSpy play(player, &TMediaPlayerControl::PlayStateChange);
    QSignalSpy status(player, &TMediaPlayerControl::StatusChange);
    QSignalSpy media(player, &TMediaPlayerControl::MediaChange);
    const PlayerMediaPtr clip = append(QStringLiteral("clip.mp4"));
    QVERIFY(!player->currentMedia());
    QCOMPARE(player->controls()->currentPositionString(), QString());

    player->controls()->play();
    QCOMPARE(media.count(), 1);
    QCOMPARE(media.at(0).at(0).value<PlayerObjectPtr>(), PlayerObjectPtr(clip));
    QCOMPARE(player->currentMedia(), clip);
    LONG_TRY_COMPARE(player->playState(), PlayState::Playing);
    QCOMPARE(ints(open), (QList<int>{8, 9, 10, 11, 12, 13}));
    QCOMPARE(ints(play), (QList<int>{9, 3}));
    QCOMPARE(player->status(), QStringLiteral("再生中: 日本語のタイトル"));
    QVERIFY(status.count() >= 2);

    // To the end of a one-item list: ended, then stopped, the item stays current.
    LONG_TRY_COMPARE(player->playState(), PlayState::Stopped);
    QCOMPARE(ints(play), (QList<int>{9, 3, 8, 1}));
    QCOMPARE(player->status(), QStringLiteral("再生終了"));
    QCOMPARE(player->currentMedia(), clip);
    QCOMPARE(media.count(), 1);
    QVERIFY(player->controls()->isAvailable(QStringLiteral("Play")));
}

void TestPlayer::pauseSeekStop()
{
    append(QStringLiteral("clip.mp4"));
    auto controls = player->controls();
    controls->play();
    LONG_TRY_VERIFY(controls->currentPosition() > 0.3);
    QVERIFY(controls->isAvailable(QStringLiteral("Pause")));
    QVERIFY(!controls->isAvailable(QStringLiteral("Play")));

    controls->pause();
    LONG_TRY_COMPARE(player->playState(), PlayState::Paused);
    QCOMPARE(player->status(), QStringLiteral("一時停止"));
    QVERIFY(controls->isAvailable(QStringLiteral("Play")));
    QTest::qWait(100);
    const double held = controls->currentPosition();
    QTest::qWait(300);
    QCOMPARE(controls->currentPosition(), held);

    controls->setCurrentPosition(2.0);
    LONG_TRY_VERIFY(qAbs(controls->currentPosition() - 2.0) < 0.05);
    QCOMPARE(controls->currentPositionString(), QStringLiteral("00:02"));
    QCOMPARE(player->playState(), PlayState::Paused);
    QVERIFY_THROWS_EXCEPTION(PlayerError, controls->setCurrentPosition(-1));
    QVERIFY_THROWS_EXCEPTION(PlayerError, controls->setCurrentPosition(60));

    controls->play();
    LONG_TRY_COMPARE(player->playState(), PlayState::Playing);
    controls->stop();
    QCOMPARE(player->playState(), PlayState::Stopped);
    QCOMPARE(player->status(), QStringLiteral("停止"));
    QCOMPARE(controls->currentPositionString(), QString());
    QCOMPARE(controls->currentPosition(), 0.0);
    QVERIFY(player->currentMedia());
    QVERIFY_THROWS_EXCEPTION(PlayerError, controls->setCurrentPosition(1));
    QVERIFY(!controls->isAvailable(QStringLiteral("Stop")));

    // Playing again starts from the beginning.
    controls->play();
    LONG_TRY_COMPARE(player->playState(), PlayState::Playing);
    QVERIFY(controls->currentPosition() < 1.0);
}

void TestPlayer::pictureIsShown_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("picture");
    QTest::addColumn<QStringList>("text");
    QTest::newRow("video") << "clip.mp4" << true << QStringList();
    QTest::newRow("mp3 with cover art") << "cover.mp3" << true << QStringList();
    QTest::newRow("FLAC with cover art") << "cover.flac" << true << QStringList();
    QTest::newRow("audio with a title alone") << "one.mp3" << false << QStringList{"一曲目"};
    QTest::newRow("audio with its tags") << "tagged.flac" << false
                                         << QStringList{"夜明けの歌", "山田 花子", "はじまりの朝"};
}

// Video and cover art are shown as pictures (colour on the screen, not a black area); audio
// without a picture names the item in the middle of the area.
void TestPlayer::pictureIsShown()
{
    QFETCH(QString, name);
    QFETCH(bool, picture);
    QFETCH(QStringList, text);
    append(name);
    player->controls()->play();
    LONG_TRY_COMPARE(player->playState(), PlayState::Playing);
    QWidget *video = player->videoWidget();
    // What is on the screen: the native view's window holds the engine's own.
    const auto screen = [&] {
        switch (player->videoPath()) {
        case VideoView::Kind::Software:
            return static_cast<SoftwareVideoView *>(video)->picture().isNull() ? video->grab().toImage()
                                                                                : static_cast<SoftwareVideoView *>(video)->picture();
        case VideoView::Kind::OpenGL:
            return static_cast<GlWindowVideoView *>(video)->picture();
        case VideoView::Kind::OpenGLWidget:
            return static_cast<QOpenGLWidget *>(video)->grabFramebuffer();
        case VideoView::Kind::Native:
        case VideoView::Kind::X11Software:
            break;
        }
        return video->screen()->grabWindow(video->winId()).toImage();
    };
    auto *view = dynamic_cast<VideoView *>(video);
    QVERIFY(view);
    if (picture) {
        LONG_TRY_VERIFY(hasColour(screen()));
    } else {
        QCOMPARE(view->noPictureText(), text);
        LONG_TRY_VERIFY(lightPixels(screen()) > 30);
        const QImage shot = screen();
        QVERIFY(!hasColour(shot));
        // The text sits in the middle: the outer quarters on the left and right are bare.
        QCOMPARE(lightPixels(shot.copy(0, 0, shot.width() / 8, shot.height())), 0);
        QCOMPARE(lightPixels(shot.copy(shot.width() * 7 / 8, 0, shot.width() / 8, shot.height())), 0);
        QCOMPARE(lightPixels(shot.copy(0, 0, shot.width(), shot.height() / 4)), 0);
    }
    // Stopped, the area is bare.
    player->controls()->stop();
    QVERIFY(view->noPictureText().isEmpty());
    LONG_TRY_COMPARE(lightPixels(screen()), 0);
}

void TestPlayer::largePicturesAreShown_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("side");
    QTest::addColumn<int>("listedSide"); // the library lists a cover as no picture of the file
    QTest::newRow("16000 x 16000 RGBA PNG") << "big.png" << 16000 << 16000;
    QTest::newRow("8192 x 8192 16-bit RGBA PNG") << "deep.png" << 8192 << 8192;
    QTest::newRow("MP3 with a 16000 x 16000 cover") << "bigcover.mp3" << 16000 << 0;
}

// Pictures whose decoded frame is 0.5 to 1 GiB: the header reading's bounds are its own, and
// must not keep the engine from decoding them.
void TestPlayer::largePicturesAreShown()
{
    QFETCH(QString, name);
    QFETCH(int, side);
    QFETCH(int, listedSide);
    const QByteArray red = QByteArray::fromHex("ff0000ff");
    if (!QFile::exists(file("big.png")))
        QVERIFY(writeFlatPng(file("big.png"), 16000, 16000, 8, 6, red));
    if (name == u"deep.png" && !QFile::exists(file(name)))
        QVERIFY(writeFlatPng(file(name), 8192, 8192, 16, 6, QByteArray::fromHex("ffff00000000ffff")));
    if (name == u"bigcover.mp3" && !QFile::exists(file(name)))
        QVERIFY(ffmpeg({"-f", "lavfi", "-i", "sine=frequency=500:duration=30", "-i", file("big.png"), "-map", "0:a",
                        "-map", "1:v", "-c:v", "copy", "-disposition:v", "attached_pic", "-id3v2_version", "3",
                        file(name)}));

    const PlayerMediaPtr media = append(name);
    QCOMPARE(media->imageSourceWidth(), listedSide);
    QCOMPARE(media->imageSourceHeight(), listedSide);
    player->controls()->play();
    // Decoding and scaling a gigabyte frame takes seconds on a busy machine.
    constexpr int slow = 120000;
    QTRY_COMPARE_WITH_TIMEOUT(player->engine()->readString("dwidth"), QString::number(side), slow);
    QCOMPARE(player->engine()->readString("dheight"), QString::number(side));
    QWidget *video = player->videoWidget();
    const auto shown = [&] {
        if (player->videoPath() == VideoView::Kind::Software)
            return hasColour(static_cast<SoftwareVideoView *>(video)->picture());
        return hasColour(video->grab().toImage()) || hasColour(video->screen()->grabWindow(video->winId()).toImage());
    };
    QTRY_VERIFY_WITH_TIMEOUT(shown(), slow);
    QVERIFY2(!player->status().startsWith(QStringLiteral("再生できません")), qPrintable(player->status()));
}

// A picture larger than any decoder takes: the status says so, with its size.
void TestPlayer::pictureTooLargeSaysSo()
{
    QVERIFY(writeFlatPng(file("huge.png"), 20000, 20000, 8, 0, QByteArray(1, char(200))));
    const PlayerMediaPtr media = append(QStringLiteral("huge.png"));
    QCOMPARE(media->imageSourceWidth(), 20000);
    QCOMPARE(media->imageSourceHeight(), 20000);
    player->controls()->play();
    QTRY_COMPARE_WITH_TIMEOUT(player->status(), QStringLiteral("再生できません: 画像が大きすぎて表示できません（20000 x 20000）"),
                              60000);
}

void TestPlayer::replacingWhileOpening()
{
    // Requests faster than the engine opens files: only the last one counts, and the
    // events of the files it replaced never reach the state machine.
    const PlayerMediaPtr one = append(QStringLiteral("one.mp3"));
    const PlayerMediaPtr clip = append(QStringLiteral("clip.mp4"));
    QSignalSpy play(player, &TMediaPlayerControl::PlayStateChange);
    auto controls = player->controls();
    controls->play();
    controls->stop();
    controls->play();
    controls->setCurrentItem(clip);
    controls->setCurrentItem(one);
    controls->setCurrentItem(clip);
    LONG_TRY_COMPARE(player->playState(), PlayState::Playing);
    QCOMPARE(player->currentMedia(), clip);
    QCOMPARE(player->status(), QStringLiteral("再生中: 日本語のタイトル"));
    QCOMPARE(ints(play), (QList<int>{9, 1, 9, 3}));
    QTest::qWait(500);
    QCOMPARE(player->playState(), PlayState::Playing);
    QVERIFY(controls->currentPosition() > 0.2);
}

void TestPlayer::softwareRenderers_data()
{
    QTest::addColumn<QString>("renderer");
    QTest::addColumn<bool>("software");
    QTest::newRow("llvmpipe") << "llvmpipe (LLVM 15.0.6, 256 bits)" << true;
    QTest::newRow("softpipe") << "softpipe" << true;
    QTest::newRow("old swrast") << "Software Rasterizer" << true;
    QTest::newRow("WSL without a GPU") << "D3D12 (Microsoft Basic Render Driver)" << true;
    QTest::newRow("Intel") << "Mesa Intel(R) UHD Graphics 620 (KBL GT2)" << false;
    QTest::newRow("AMD") << "AMD Radeon RX 580 Series (polaris10, LLVM 15.0.6, DRM 3.49, 6.1.0-13-amd64)" << false;
    QTest::newRow("NVIDIA") << "NVIDIA GeForce GTX 1060 6GB/PCIe/SSE2" << false;
    QTest::newRow("a virtual machine's GPU") << "virgl (Intel(R) UHD Graphics 620)" << false;
}

void TestPlayer::softwareRenderers()
{
    QFETCH(QString, renderer);
    QFETCH(bool, software);
    QCOMPARE(isSoftwareRenderer(renderer), software);
}

void TestPlayer::gpuDevices_data()
{
    QTest::addColumn<QStringList>("nodes");
    QTest::addColumn<bool>("gpu");
    QTest::newRow("a virtual machine or a container without one") << QStringList{} << false;
    QTest::newRow("an empty DRM folder") << QStringList{"dri/"} << false;
    QTest::newRow("Intel or AMD") << QStringList{"dri/card0", "dri/renderD128"} << true;
    QTest::newRow("a render node alone") << QStringList{"dri/renderD128"} << true;
    QTest::newRow("NVIDIA's own driver") << QStringList{"nvidiactl", "nvidia0"} << true;
    QTest::newRow("something else in the folder") << QStringList{"dri/by-path/", "null", "fb0"} << false;
}

// No GPU device, no GPU: the path is chosen without asking GL's driver.
void TestPlayer::gpuDevices()
{
    QFETCH(QStringList, nodes);
    QFETCH(bool, gpu);
    QTemporaryDir devices;
    for (const QString &node : nodes) {
        const QString path = devices.filePath(node);
        if (node.endsWith(u'/'))
            QVERIFY(QDir().mkpath(path));
        else
            QVERIFY(QDir().mkpath(QFileInfo(path).path()) && QFile(path).open(QIODevice::WriteOnly));
    }
    QCOMPARE(EngineOptions::gpuDeviceVisible(devices.path()), gpu);
}

void TestPlayer::x11OutputOnlyWhereTheDisplayTakesIt_data()
{
    QTest::addColumn<QStringList>("server");
    QTest::addColumn<bool>("taken");
    QTest::newRow("24-bit colour, shared memory") << QStringList{"-screen", "0", "320x240x24"} << true;
    QTest::newRow("16-bit colour") << QStringList{"-screen", "0", "320x240x16"} << false;
    QTest::newRow("no shared memory, as on a remote display")
        << QStringList{"-screen", "0", "320x240x24", "-extension", "MIT-SHM"} << false;
}

// The X11 software output puts frames of 32-bit pixels through memory shared with the server:
// a display of another depth, or one that cannot share memory, gets Qt's painting instead.
void TestPlayer::x11OutputOnlyWhereTheDisplayTakesIt()
{
    QFETCH(QStringList, server);
    QFETCH(bool, taken);
    QProcess xvfb;
    xvfb.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
    // The server picks a free display and writes its number.
    xvfb.start(QStringLiteral("Xvfb"), QStringList{"-displayfd", "1", "-nolisten", "tcp"} + server);
    QVERIFY(xvfb.waitForStarted());
    const auto stop = qScopeGuard([&xvfb] {
        xvfb.terminate();
        xvfb.waitForFinished(5000);
    });
    QTRY_VERIFY_WITH_TIMEOUT(xvfb.canReadLine(), TestWaits::LimitMs);
    const QByteArray display = ':' + xvfb.readLine().trimmed();
    const QByteArray own = qgetenv("DISPLAY");
    qputenv("DISPLAY", display);
    const bool available = X11VideoView::available();
    qputenv("DISPLAY", own);
    QCOMPARE(available, taken);
}

void TestPlayer::everyVideoPathPlays_data()
{
    QTest::addColumn<QString>("path");
    QTest::newRow("the display's own") << QString();
    QTest::newRow("native window") << "native";
    QTest::newRow("OpenGL render API, a window of its own") << "gl";
    QTest::newRow("OpenGL render API in a QOpenGLWidget") << "glwidget";
    QTest::newRow("software render API") << "software";
    QTest::newRow("software render API, put to X11 through shared memory") << "x11";
}

// Each path shows the picture, a subtitle and the notice, as the screen shows them.
void TestPlayer::everyVideoPathPlays()
{
    QFETCH(QString, path);
    if (!QFile::exists(file("subtitled.mkv"))) {
        QFile subtitles(file("subtitles.ass"));
        QVERIFY(subtitles.open(QIODevice::WriteOnly));
        subtitles.write("[Script Info]\nScriptType: v4.00+\nPlayResX: 320\nPlayResY: 240\n\n[V4+ Styles]\n"
                        "Format: Name, Fontname, Fontsize, PrimaryColour, OutlineColour, BackColour, Bold, "
                        "BorderStyle, Outline, Shadow, Alignment, MarginV\n"
                        "Style: Default,Sans,36,&H00FFFFFF,&H00000000,&H00000000,1,1,2,0,2,12\n\n[Events]\n"
                        "Format: Layer, Start, End, Style, Text\n"
                        "Dialogue: 0,0:00:00.00,0:00:30.00,Default,字幕の表示テスト\n");
        subtitles.close();
        QVERIFY(ffmpeg({"-f", "lavfi", "-i", "testsrc=size=320x240:rate=25", "-i", file("subtitles.ass"), "-t", "20",
                        "-map", "0:v", "-map", "1:s", "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p",
                        "-c:s", "ass", "-metadata:s:s:0", "language=jpn", file("subtitled.mkv")}));
    }
    // The path is chosen once, when the control is made: by the display and its GL renderer,
    // or by the variable. Where no GL context can be had, "gl" ends up software.
    window.reset();
    qputenv("SAISEI_VIDEO_OUTPUT", path.toLatin1());
    init();
    qunsetenv("SAISEI_VIDEO_OUTPUT");
    const bool cpuGl = !whyCpuDrawsGl().isEmpty();
    // Software drawing on X11 puts its frames through shared memory wherever the display
    // takes them (a local X server of 24-bit colour, as the test's).
    QVERIFY(X11VideoView::available());
    if (path.isEmpty())
        QCOMPARE(player->videoPath(), cpuGl ? VideoView::Kind::X11Software : VideoView::Kind::Native);
    else if (path == u"native")
        QCOMPARE(player->videoPath(), VideoView::Kind::Native);
    else if (path == u"software")
        QCOMPARE(player->videoPath(), VideoView::Kind::Software);
    else if (path == u"x11")
        QCOMPARE(player->videoPath(), VideoView::Kind::X11Software);
    else if (player->videoPath() == VideoView::Kind::Software)
        QSKIP("no GL context on this display");
    // No GPU device, no hardware decoder tried for each file.
    if (!EngineOptions::gpuDevicePresent())
        QCOMPARE(player->engine()->readString("hwdec"), QStringLiteral("no"));

    append(QStringLiteral("subtitled.mkv"));
    player->controls()->play();
    LONG_TRY_COMPARE(player->playState(), PlayState::Playing);
    QWidget *video = player->videoWidget();
    // What the screen shows in the video area, whichever window draws it.
    const auto screen = [video] {
        const QPoint at = video->mapToGlobal(QPoint(0, 0));
        return video->screen()->grabWindow(0, at.x(), at.y(), video->width(), video->height()).toImage();
    };
    LONG_TRY_VERIFY(hasColour(screen()));
    // The picture fills the area, at any scale of the screen (tst_player_scale2): a picture
    // made at the area's size in logical pixels and drawn in device pixels would leave the
    // lower right quarter empty.
    const auto lowerRight = [&screen] {
        const QImage image = screen();
        return image.copy(image.width() / 2, image.height() / 2, image.width() / 2, image.height() / 2);
    };
    LONG_TRY_VERIFY(hasColour(lowerRight()));
    player->controls()->pause();
    LONG_TRY_COMPARE(player->playState(), PlayState::Paused);
    LONG_TRY_COMPARE(player->engine()->readString("sub-text"), QStringLiteral("字幕の表示テスト"));

    // The subtitle: the bottom of the picture changes when it goes. The picture with it is
    // taken once it stands still (the engine draws a paused picture again a moment after a
    // change).
    const auto bottom = [&screen] {
        const QImage image = screen();
        return image.copy(0, image.height() * 2 / 3, image.width(), image.height() / 3);
    };
    const auto still = [](const auto &grab) {
        QImage image = grab();
        for (int i = 0; i < TestWaits::LimitMs / 500; ++i) {
            QTest::qWait(500);
            QImage next = grab();
            if (differingShare(image, next) == 0)
                break;
            image = next;
        }
        return image;
    };
    const QImage withSubtitle = still(bottom);
    player->toggleSubtitles();
    LONG_TRY_COMPARE(player->engine()->readString("sid"), QStringLiteral("no"));
    LONG_TRY_VERIFY(differingShare(withSubtitle, bottom()) > 0.01);

    // The notice, over the picture (and none of the answers to the keys above).
    player->notice()->dismiss();
    const QImage before = still(screen);
    player->notice()->showNotice(QStringLiteral("通知の表示テスト"), 60000);
    // The notice's place in the grabbed picture's own pixels.
    const qreal ratio = before.devicePixelRatio();
    const QRectF logical = player->notice()->geometry();
    const QRect at = QRectF(logical.topLeft() * ratio, logical.size() * ratio).toRect();
    LONG_TRY_VERIFY(differingShare(before.copy(at), screen().copy(at)) > 0.2);
    player->notice()->dismiss();
    // Gone, it leaves the paused picture as it was under it.
    LONG_TRY_VERIFY(differingShare(before.copy(at), screen().copy(at)) < 0.01);

    player->controls()->play();
    QTest::mouseDClick(video, Qt::LeftButton);
    QVERIFY(player->isFullScreenVideo());
    // The program's keys act in the active window, which full screen becomes.
    QVERIFY(QTest::qWaitForWindowActive(video->window()));
    LONG_TRY_COMPARE(video->size(), video->screen()->size());
    // A QOpenGLWidget loses its GL context in the move to the full-screen window, and the
    // engine's output goes with it: that path is kept for measuring, in a window only.
    if (player->videoPath() != VideoView::Kind::OpenGLWidget)
        LONG_TRY_VERIFY(hasColour(screen()));
    QTest::keyClick(video, Qt::Key_Escape);
    LONG_TRY_VERIFY(!player->isFullScreenVideo());
}

void TestPlayer::turnedFilmStandsUpright_data()
{
    QTest::addColumn<QString>("path");
    QTest::newRow("native window") << "native";
    QTest::newRow("software render API") << "software";
    QTest::newRow("software render API, put to X11") << "x11";
}

// A phone's film stored on its side (a turn in its header) is shown upright, on every path:
// the software output, which cannot turn pictures itself, aborted the whole program on it.
void TestPlayer::turnedFilmStandsUpright()
{
    QFETCH(QString, path);
    if (!QFile::exists(file("turned.mp4"))) {
        QVERIFY(ffmpeg({"-f", "lavfi", "-i", "testsrc=size=320x180:rate=10:duration=10", "-c:v", "libx264", "-preset",
                        "ultrafast", "-pix_fmt", "yuv420p", file("lying.mp4")}));
        // Written when the stream is copied (an encoder writes no turn).
        QVERIFY(ffmpeg({"-i", file("lying.mp4"), "-c", "copy", "-metadata:s:v:0", "rotate=90", file("turned.mp4")}));
    }
    window.reset();
    qputenv("SAISEI_VIDEO_OUTPUT", path.toLatin1());
    init();
    qunsetenv("SAISEI_VIDEO_OUTPUT");
    append(QStringLiteral("turned.mp4"));
    player->controls()->play();
    LONG_TRY_COMPARE(player->playState(), PlayState::Playing);
    QWidget *video = player->videoWidget();
    // The coloured part of the video area (the picture; the rest is the black of its bars).
    const auto pictureArea = [video] {
        const QPoint at = video->mapToGlobal(QPoint(0, 0));
        const QImage shown = video->screen()->grabWindow(0, at.x(), at.y(), video->width(), video->height()).toImage();
        QRect area;
        for (int y = 0; y < shown.height(); y += 2)
            for (int x = 0; x < shown.width(); x += 2)
                if (qGray(shown.pixel(x, y)) > 40)
                    area |= QRect(x, y, 1, 1);
        return area;
    };
    LONG_TRY_VERIFY2(pictureArea().height() > pictureArea().width() * 3 / 2,
                     qPrintable(QStringLiteral("%1x%2").arg(pictureArea().width()).arg(pictureArea().height())));
    QCOMPARE(player->playState(), PlayState::Playing);
}

void TestPlayer::endOfListAndStepping()
{
    const PlayerMediaPtr one = append(QStringLiteral("one.mp3"));
    const PlayerMediaPtr two = append(QStringLiteral("two.wav"));
    auto controls = player->controls();
    QVERIFY(controls->isAvailable(QStringLiteral("Next")));

    QSignalSpy media(player, &TMediaPlayerControl::MediaChange);
    QSignalSpy play(player, &TMediaPlayerControl::PlayStateChange);
    controls->play();
    QCOMPARE(player->currentMedia(), one);
    QVERIFY(controls->isAvailable(QStringLiteral("Next")));
    QVERIFY(!controls->isAvailable(QStringLiteral("Previous")));
    QVERIFY_THROWS_EXCEPTION(PlayerError, controls->previous());

    // The end of the first goes on to the second, and the end of the list stops.
    LONG_TRY_COMPARE(player->currentMedia(), two);
    LONG_TRY_COMPARE(player->playState(), PlayState::Stopped);
    QCOMPARE(media.count(), 2);
    QCOMPARE(ints(play), (QList<int>{9, 3, 8, 9, 3, 8, 1}));
    QVERIFY(!controls->isAvailable(QStringLiteral("Next")));
    QVERIFY_THROWS_EXCEPTION(PlayerError, controls->next());

    controls->previous();
    QCOMPARE(player->currentMedia(), one);
    LONG_TRY_COMPARE(player->playState(), PlayState::Playing);
    controls->next();
    QCOMPARE(player->currentMedia(), two);
    LONG_TRY_COMPARE(player->playState(), PlayState::Playing);
}

void TestPlayer::loopAndPlayCount()
{
    const PlayerMediaPtr one = append(QStringLiteral("one.mp3"));
    const PlayerMediaPtr two = append(QStringLiteral("two.wav"));
    auto settings = player->settings();
    settings->setMode(QStringLiteral("loop"), true);
    QVERIFY(player->controls()->isAvailable(QStringLiteral("Previous")));

    // At the end of the list loop mode starts it again.
    QSignalSpy media(player, &TMediaPlayerControl::MediaChange);
    player->controls()->setCurrentItem(two);
    LONG_TRY_COMPARE(media.count(), 2);
    QCOMPARE(player->currentMedia(), one);
    LONG_TRY_COMPARE(player->playState(), PlayState::Playing);

    // Shuffle plays every item once per pass (the current one counts), in any order;
    // previous goes back the way it came.
    player->controls()->stop();
    settings->setMode(QStringLiteral("loop"), false);
    settings->setMode(QStringLiteral("shuffle"), true);
    const PlayerMediaPtr first = player->currentMedia();
    QVERIFY(player->controls()->isAvailable(QStringLiteral("Next")));
    player->controls()->next();
    QVERIFY(player->currentMedia() != first);
    QVERIFY(!player->controls()->isAvailable(QStringLiteral("Next")));
    QVERIFY_THROWS_EXCEPTION(PlayerError, player->controls()->next());
    player->controls()->previous();
    QCOMPARE(player->currentMedia(), first);
    settings->setMode(QStringLiteral("shuffle"), false);

    // A play count of 2 plays the item twice before going on.
    settings->setMode(QStringLiteral("loop"), false);
    settings->setPlayCount(2);
    player->controls()->stop();
    QSignalSpy play(player, &TMediaPlayerControl::PlayStateChange);
    player->controls()->play();
    LONG_TRY_COMPARE(player->currentMedia(), two);
    QCOMPARE(ints(play).count(8), 2);
}

void TestPlayer::removeCurrentItem()
{
    const PlayerMediaPtr one = append(QStringLiteral("one.mp3"));
    const PlayerMediaPtr two = append(QStringLiteral("two.wav"));
    auto playlist = player->currentPlaylist();
    QCOMPARE(playlist->count(), 2);
    QCOMPARE(playlist->Item(1), two);
    QVERIFY_THROWS_EXCEPTION(PlayerError, playlist->Item(2));
    QVERIFY_THROWS_EXCEPTION(PlayerError, playlist->Item(-1));

    player->controls()->play();
    LONG_TRY_COMPARE(player->playState(), PlayState::Playing);
    playlist->removeItem(one);
    QCOMPARE(player->playState(), PlayState::Stopped);
    QCOMPARE(playlist->count(), 1);
    QCOMPARE(player->currentMedia(), two);
    QVERIFY_THROWS_EXCEPTION(PlayerError, playlist->removeItem(one));
    playlist->removeItem(two);
    QVERIFY(!player->currentMedia());
    QVERIFY(!player->controls()->isAvailable(QStringLiteral("Play")));
    QVERIFY_THROWS_EXCEPTION(PlayerError, player->controls()->play());
}

void TestPlayer::settingsDefaultsAndReadBack()
{
    auto s = player->settings();
    QCOMPARE(s->autoStart(), true);
    QCOMPARE(s->volume(), 50);
    QCOMPARE(s->balance(), 0);
    QCOMPARE(s->rate(), 1.0);
    QCOMPARE(s->playCount(), 1);
    QCOMPARE(s->mute(), false);
    QCOMPARE(s->enableErrorDialogs(), false);
    QCOMPARE(s->getMode(QStringLiteral("loop")), false);
    QCOMPARE(s->getMode(QStringLiteral("shuffle")), false);
    QVERIFY(s->isAvailable(QStringLiteral("Rate")));
    QVERIFY(player->versionInfo().startsWith(QStringLiteral("saisei メディアプレイヤー ")));
    QVERIFY(player->versionInfo().contains(QStringLiteral("mpv ")));

    s->setVolume(30);
    s->setMute(true);
    s->setRate(1.5);
    s->setBalance(-40);
    s->setAutoStart(false);
    s->setMode(QStringLiteral("shuffle"), true);
    QCOMPARE(s->volume(), 30);
    QCOMPARE(s->mute(), true);
    QCOMPARE(s->rate(), 1.5);
    QCOMPARE(s->balance(), -40);
    QCOMPARE(s->autoStart(), false);
    QCOMPARE(s->getMode(QStringLiteral("shuffle")), true);
    // The engine really got them.
    LONG_TRY_COMPARE(player->engine()->readString("volume").toDouble(), 30.0);
    LONG_TRY_COMPARE(player->engine()->readString("mute"), QStringLiteral("yes"));
    LONG_TRY_COMPARE(player->engine()->readString("speed").toDouble(), 1.5);
    LONG_TRY_VERIFY(player->engine()->readString("af").contains(QStringLiteral("c1=0.60*c1")));

    // Without auto start a chosen item opens but waits for play.
    const PlayerMediaPtr one = append(QStringLiteral("one.mp3"));
    player->controls()->setCurrentItem(one);
    LONG_TRY_COMPARE(player->playState(), PlayState::Ready);
    QCOMPARE(player->openState(), OpenState::MediaOpen);
    QVERIFY(player->controls()->isAvailable(QStringLiteral("Play")));
    player->controls()->play();
    LONG_TRY_COMPARE(player->playState(), PlayState::Playing);
}

void TestPlayer::settingsRefused()
{
    auto s = player->settings();
    QVERIFY_THROWS_EXCEPTION(PlayerError, s->setVolume(101));
    QVERIFY_THROWS_EXCEPTION(PlayerError, s->setVolume(-1));
    QVERIFY_THROWS_EXCEPTION(PlayerError, s->setBalance(101));
    QVERIFY_THROWS_EXCEPTION(PlayerError, s->setPlayCount(0));
    QVERIFY_THROWS_EXCEPTION(PlayerError, s->setRate(0));
    QVERIFY_THROWS_EXCEPTION(PlayerError, s->getMode(QStringLiteral("repeat")));
    QVERIFY_THROWS_EXCEPTION(PlayerError, s->setMode(QStringLiteral("Loop"), true));
    QCOMPARE(s->volume(), 50);
    QCOMPARE(s->balance(), 0);
}

void TestPlayer::rememberedVolumeAndMute_data()
{
    QTest::addColumn<QByteArray>("stored");
    QTest::addColumn<bool>("writable");
    QTest::addColumn<int>("volumeAtStart");
    QTest::addColumn<bool>("muteAtStart");
    QTest::newRow("nothing stored") << QByteArray() << true << 50 << false;
    QTest::newRow("stored") << QByteArray("[player]\nvolume=20\nmute=true\n") << true << 20 << true;
    QTest::newRow("broken file") << QByteArray("\xff\xfe[[\nvolume=\x01\n=\n[pl", 20) << true << 50 << false;
    QTest::newRow("out of range") << QByteArray("[player]\nvolume=-3\nmute=yes\n") << true << 50 << false;
    QTest::newRow("folder cannot be made") << QByteArray() << false << 50 << false;
}

void TestPlayer::rememberedVolumeAndMute()
{
    QFETCH(QByteArray, stored);
    QFETCH(bool, writable);
    QFETCH(int, volumeAtStart);
    QFETCH(bool, muteAtStart);
    const QString path = RememberedSettings::defaultPath();
    const QString folder = QFileInfo(path).path();
    QDir(folder).removeRecursively();
    QFile::remove(folder);
    QVERIFY(QDir().mkpath(QFileInfo(folder).path()));
    if (!writable) {
        // A file where the folder should be.
        QFile blocker(folder);
        QVERIFY(blocker.open(QIODevice::WriteOnly));
    } else if (!stored.isNull()) {
        QVERIFY(QDir().mkpath(folder));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(stored);
    }
    const auto restart = [this] {
        cleanup();
        makePlayer();
    };
    restart();
    QCOMPARE(player->settings()->volume(), volumeAtStart);
    QCOMPARE(player->settings()->mute(), muteAtStart);
    // The engine starts with them.
    LONG_TRY_COMPARE(player->engine()->readString("volume").toDouble(), double(volumeAtStart));
    LONG_TRY_COMPARE(player->engine()->readString("mute"), muteAtStart ? QStringLiteral("yes") : QStringLiteral("no"));

    player->settings()->setVolume(35);
    player->settings()->setMute(!muteAtStart);
    QCOMPARE(player->settings()->volume(), 35);
    restart();
    if (writable) {
        QCOMPARE(player->settings()->volume(), 35);
        QCOMPARE(player->settings()->mute(), !muteAtStart);
        LONG_TRY_COMPARE(player->engine()->readString("volume").toDouble(), 35.0);
    } else {
        QCOMPARE(player->settings()->volume(), 50);
        QCOMPARE(player->settings()->mute(), false);
    }
    QFile::remove(folder);
}

void TestPlayer::refusedByTheEngine_data()
{
    QTest::addColumn<QString>("setting");
    QTest::addColumn<double>("taken");
    QTest::addColumn<double>("refused");
    QTest::addColumn<QString>("status");

    QTest::newRow("volume") << "volume" << 30.0 << 80.0 << "音量を 80 に変更できません: ";
    QTest::newRow("mute") << "mute" << 1.0 << 0.0 << "ミュートを解除できません: ";
    QTest::newRow("rate") << "rate" << 1.5 << 2.0 << "再生速度を 2 に変更できません: ";
    QTest::newRow("balance") << "balance" << 20.0 << -40.0 << "ステレオバランスを -40 に変更できません: ";
    QTest::newRow("dual mono side") << "side" << double(DualMono::Side::Main) << double(DualMono::Side::Second)
                                    << "音声チャンネルを 副音声 (右) にできません: ";
}

// A change the engine refuses after the call has returned: the control goes back to the value
// the engine still has and says so in its status. The engine's answer is given here by the
// test: within the ranges the control accepts, this libmpv refuses none of these.
void TestPlayer::refusedByTheEngine()
{
    QFETCH(QString, setting);
    QFETCH(double, taken);
    QFETCH(double, refused);
    QFETCH(QString, status);
    auto s = player->settings();
    const auto set = [&](double value) {
        if (setting == u"volume")
            s->setVolume(int(value));
        else if (setting == u"mute")
            s->setMute(value != 0);
        else if (setting == u"rate")
            s->setRate(value);
        else if (setting == u"side")
            player->controlSettings().setDualMonoSide(DualMono::Side(int(value)));
        else
            s->setBalance(int(value));
    };
    const auto read = [&]() -> double {
        if (setting == u"volume")
            return s->volume();
        if (setting == u"mute")
            return s->mute() ? 1 : 0;
        if (setting == u"rate")
            return s->rate();
        if (setting == u"side")
            return int(player->controlSettings().dualMonoSide());
        return s->balance();
    };
    MpvEngine *engine = player->engine();
    QSignalSpy accepted(engine, &MpvEngine::propertySet);
    set(taken);
    const quint64 first = engine->lastRequest();
    LONG_TRY_VERIFY(std::any_of(accepted.cbegin(), accepted.cend(),
                            [&](const QList<QVariant> &args) { return args.at(0).toULongLong() == first; }));
    QCOMPARE(read(), taken);

    QSignalSpy statusChanges(player, &TMediaPlayerControl::StatusChange);
    set(refused);
    QCOMPARE(read(), refused);
    Q_EMIT engine->commandFailed(engine->lastRequest(), MPV_ERROR_PROPERTY_ERROR);
    QCOMPARE(read(), taken);
    QCOMPARE(statusChanges.count(), 1);
    QVERIFY2(player->status().startsWith(status), qPrintable(player->status()));

    // A refusal of a request that a later one replaced changes nothing.
    set(refused);
    const quint64 replaced = engine->lastRequest();
    set(taken);
    Q_EMIT engine->commandFailed(replaced, MPV_ERROR_PROPERTY_ERROR);
    QCOMPARE(read(), taken);
    QCOMPARE(statusChanges.count(), 1);
}

void TestPlayer::unknownNamesAreUnavailable()
{
    append(QStringLiteral("one.mp3"));
    auto controls = player->controls();
    QVERIFY(controls->isAvailable(QStringLiteral("Play")));
    for (const char *name : {"play", "Rewind", "", "FastForward ", "Rate"})
        QVERIFY2(!controls->isAvailable(QString::fromLatin1(name)), name);
    QVERIFY(!player->settings()->isAvailable(QStringLiteral("rate")));
}

void TestPlayer::clickOnVideo()
{
    QSignalSpy click(player, &TMediaPlayerControl::Click);
    QWidget *video = player->videoWidget();
    QTest::mouseClick(video, Qt::LeftButton, Qt::ShiftModifier, QPoint(20, 30));
    QTest::mouseClick(video, Qt::LeftButton, Qt::ControlModifier | Qt::AltModifier, QPoint(5, 6));
    // The other buttons are no click on the picture: the right one opens the control's menu.
    QTest::mouseClick(video, Qt::MiddleButton, Qt::NoModifier, QPoint(7, 8));
    QTest::mouseClick(video, Qt::RightButton, Qt::NoModifier, QPoint(9, 10));
    LONG_TRY_VERIFY(player->menu()->isVisible());
    player->menu()->hide();
    // A click is told once no double click can follow it.
    LONG_TRY_COMPARE(click.count(), 2);
    QCOMPARE(click.at(0), (QList<QVariant>{short(1), short(1), 20, 30}));
    QCOMPARE(click.at(1), (QList<QVariant>{short(1), short(6), 5, 6}));

    // A double click toggles full screen, and is no click; Esc leaves it, with the video back
    // in place.
    QTest::mouseDClick(video, Qt::LeftButton);
    QVERIFY(player->isFullScreenVideo());
    QTest::qWait(QGuiApplication::styleHints()->mouseDoubleClickInterval() + 200);
    QCOMPARE(click.count(), 2);
    QVERIFY(video->window() != window.get());
    QVERIFY(QTest::qWaitForWindowActive(video->window()));
    QTest::keyClick(video, Qt::Key_Escape);
    LONG_TRY_VERIFY(!player->isFullScreenVideo());
    QCOMPARE(video->parentWidget(), player);
}

// A 25 fps clip: the position is reported when what shows of it changes (a second on the
// clock, a step of the seek bar), not with every frame, and where a pause stopped it exactly.
void TestPlayer::positionAtThePaceItShows()
{
    append(QStringLiteral("clip.mp4"));
    QList<double> seen;
    QObject scope;
    connect(player, &TMediaPlayerControl::positionChanged, &scope,
            [&] { seen.append(player->controls()->currentPosition()); });
    QElapsedTimer playing;
    player->controls()->play();
    LONG_TRY_COMPARE(player->playState(), PlayState::Playing);
    playing.start();
    seen.clear();
    LONG_TRY_VERIFY(player->controls()->currentPosition() > 2.0);
    const double seconds = playing.elapsed() / 1000.0;
    // Frames alone would make 25 a second; the seek bar needs no more than ten.
    QVERIFY2(seen.size() <= 12 * seconds + 2, qPrintable(QStringLiteral("%1 in %2 s").arg(seen.size()).arg(seconds)));
    QVERIFY2(seen.size() >= 2 * seconds, qPrintable(QStringLiteral("%1 in %2 s").arg(seen.size()).arg(seconds)));
    QVERIFY(std::is_sorted(seen.cbegin(), seen.cend()));

    player->controls()->pause();
    LONG_TRY_COMPARE(player->playState(), PlayState::Paused);
    LONG_TRY_VERIFY(qAbs(player->controls()->currentPosition() - player->engine()->readString("time-pos").toDouble()) < 0.001);
}

void TestPlayer::transportBarFollows()
{
    append(QStringLiteral("clip.mp4"));
    TransportBar *bar = player->transportBar();
    // Changes that come together in one turn of the loop show together at the next.
    LONG_TRY_VERIFY(bar->playPauseButton()->isEnabled());
    QVERIFY(!bar->stopButton()->isEnabled());
    bar->playPauseButton()->click();
    LONG_TRY_COMPARE(player->playState(), PlayState::Playing);
    QVERIFY(bar->stopButton()->isEnabled());
    LONG_TRY_VERIFY(bar->seekSlider()->value() > 0);
    QCOMPARE(bar->seekSlider()->maximum(), 30);
    bar->playPauseButton()->click();
    LONG_TRY_COMPARE(player->playState(), PlayState::Paused);
    bar->volumeSlider()->setValue(20);
    QCOMPARE(player->settings()->volume(), 20);
    bar->muteButton()->click();
    QCOMPARE(player->settings()->mute(), true);
    bar->stopButton()->click();
    QCOMPARE(player->playState(), PlayState::Stopped);
}

void TestPlayer::durationLearntInPlaybackIsKept()
{
    const PlayerMediaPtr media = append(QStringLiteral("live.mkv"));
    QCOMPARE(media->duration(), 0.0);
    QSignalSpy changes(player, &TMediaPlayerControl::MediaChange);
    player->controls()->play();
    // The engine estimates the length from the last timestamps it finds.
    LONG_TRY_VERIFY(media->duration() > 0.5);
    QVERIFY(!changes.isEmpty());
    // The media report shows it, and the library has kept it for the next add.
    const QString shown = QString::number(media->duration(), 'f', 3);
    QCOMPARE(media->getItemInfo(QStringLiteral("Duration")), shown);
    MediaLibrary &library = player->library();
    const int probes = library.probeCount();
    const MediaInfo known = library.add(file("live.mkv"));
    QCOMPARE(library.probeCount(), probes);
    QCOMPARE(QString::number(known.duration, 'f', 3), shown);
}

// A GL view whose render context cannot be made (here: the engine's one render context is
// taken) says so and shows its background; nothing is thrown into Qt's paint.
void TestPlayer::glViewWithoutRenderContext_data()
{
    QTest::addColumn<bool>("ownWindow");
    QTest::newRow("a window of its own") << true;
    QTest::newRow("QOpenGLWidget") << false;
}

void TestPlayer::glViewWithoutRenderContext()
{
    QFETCH(bool, ownWindow);
    QOpenGLContext probe;
    if (!probe.create())
        QSKIP("no OpenGL on this display");
    MpvEngine engine(MpvEngine::Output::RenderSoftware, 0);
    SoftwareVideoView first(nullptr);
    first.attach(engine.handle());
    std::unique_ptr<VideoView> view;
    std::unique_ptr<QSignalSpy> unavailable;
    if (ownWindow) {
        auto *gl = new GlWindowVideoView(nullptr);
        view.reset(gl);
        unavailable = std::make_unique<QSignalSpy>(gl, &GlWindowVideoView::renderUnavailable);
    } else {
        auto *gl = new GlVideoView(nullptr);
        view.reset(gl);
        unavailable = std::make_unique<QSignalSpy>(gl, &GlVideoView::renderUnavailable);
    }
    view->attach(engine.handle());
    view->setShowPicture(true);
    QWidget *widget = view->widget();
    widget->resize(160, 120);
    widget->show();
    QVERIFY(QTest::qWaitForWindowExposed(widget));
    LONG_TRY_COMPARE(unavailable->count(), 1);
    widget->update();
    QTest::qWait(50);
    QCOMPARE(unavailable->count(), 1);
    QCOMPARE(unavailable->at(0).at(0).toString(), QStringLiteral("映像の描画を準備できません (OpenGL)。"));
    if (ownWindow) // the background, not an empty window over it
        QVERIFY(!static_cast<GlWindowVideoView *>(widget)->surface()->isVisible());
}

void TestPlayer::numbersBeforeIntConversion_data()
{
    QTest::addColumn<double>("seconds");
    QTest::addColumn<int>("up");
    QTest::addColumn<int>("down");
    QTest::addColumn<QString>("clock");

    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    QTest::newRow("ordinary") << 3.25 << 33 << 32 << "00:03";
    QTest::newRow("zero") << 0.0 << 0 << 0 << "00:00";
    QTest::newRow("negative") << -5.0 << 0 << 0 << "00:00";
    QTest::newRow("NaN") << nan << 0 << 0 << "00:00";
    QTest::newRow("infinite") << inf << 0 << 0 << "00:00";
    QTest::newRow("beyond the bar") << 3.0e8 << INT_MAX << INT_MAX << "83333:20:00";
    QTest::newRow("corrupt header") << 1.0e300 << INT_MAX << INT_MAX << "1000000:00:00";
}

// A corrupt header's length or a NaN from the engine is shown as a number, never converted
// to int out of range.
void TestPlayer::numbersBeforeIntConversion()
{
    QFETCH(double, seconds);
    QTEST(sliderUnits(seconds, Rounding::Up), "up");
    QTEST(sliderUnits(seconds, Rounding::Down), "down");
    QTEST(formatClock(seconds), "clock");
}

void TestPlayer::closingMidPlay()
{
    append(QStringLiteral("clip.mp4"));
    player->controls()->play();
    LONG_TRY_COMPARE(player->playState(), PlayState::Playing);
    auto controls = player->controls();
    window.reset();
    player = nullptr;
    // An object model reference outliving the control fails cleanly.
    QVERIFY_THROWS_EXCEPTION(PlayerError, controls->play());
}

// What a run through the list looked like from outside: each event of the control, and at
// each start of playback the file the engine was really playing.
struct RunRecord {
    QObject scope; // the recording ends with the record
    QList<int> open;
    QList<int> play;
    QStringList status;
    QList<PlayerMediaPtr> media;
    QStringList playingPaths;
    QStringList playingItems;
    QList<int> enginePositions;
};

namespace {

void record(MpvPlayerControl *player, RunRecord &run)
{
    QObject::connect(player, &TMediaPlayerControl::OpenStateChange, &run.scope, [&run](int s) { run.open.append(s); });
    QObject::connect(player, &TMediaPlayerControl::StatusChange, &run.scope,
                     [&run, player] { run.status.append(player->status()); });
    QObject::connect(player, &TMediaPlayerControl::MediaChange, &run.scope, [&run](const PlayerObjectPtr &m) {
        run.media.append(std::dynamic_pointer_cast<IPlayerMedia>(m));
    });
    QObject::connect(player, &TMediaPlayerControl::PlayStateChange, &run.scope, [&run, player](int s) {
        run.play.append(s);
        if (s != int(PlayState::Playing))
            return;
        run.playingPaths.append(player->engine()->readString("path"));
        run.playingItems.append(player->currentMedia()->sourceURL());
        run.enginePositions.append(player->engine()->readString("playlist-playing-pos").toInt());
    });
}

} // namespace

void TestPlayer::gaplessRunFollowsEachItem()
{
    QList<PlayerMediaPtr> items;
    for (const char *name : {"track1.flac", "track2.flac", "track3.flac"})
        items.append(append(QString::fromLatin1(name)));
    RunRecord run;
    record(player, run);
    player->controls()->play();
    LONG_TRY_COMPARE(player->playState(), PlayState::Stopped);

    // Every item opens, plays and ends with the events of an item played alone.
    const QList<int> opening{8, 9, 10, 11, 12, 13};
    QCOMPARE(run.open, opening + opening + opening);
    QCOMPARE(run.play, (QList<int>{9, 3, 8, 9, 3, 8, 9, 3, 8, 1}));
    QCOMPARE(run.media, items);
    QCOMPARE(run.status, (QStringList{"開いています: 一番", "再生中: 一番", "再生終了", "開いています: 二番", "再生中: 二番",
                                      "再生終了", "開いています: 三番", "再生中: 三番", "再生終了"}));
    QCOMPARE(player->currentMedia(), items.last());
    // The engine played each file as its item came up, and went on to the second and third
    // from its own playlist (given ahead), not from a new load that would empty it.
    const QStringList paths{file("track1.flac"), file("track2.flac"), file("track3.flac")};
    QCOMPARE(run.playingPaths, paths);
    QCOMPARE(run.playingItems, paths);
    QCOMPARE(run.enginePositions, (QList<int>{0, 1, 1}));
}

void TestPlayer::nextItemChangedWhileGivenAhead_data()
{
    QTest::addColumn<QString>("change");
    QTest::addColumn<QStringList>("played");
    QTest::newRow("next removed") << "remove" << QStringList{"track1.flac", "track3.flac"};
    QTest::newRow("next moved to the end") << "move" << QStringList{"track1.flac", "track3.flac", "track2.flac"};
    QTest::newRow("shuffle turned on") << "shuffle" << QStringList();
    QTest::newRow("next removed as the engine goes on") << "remove at the end" << QStringList{"track1.flac", "track3.flac"};
}

// The engine was given the second item ahead; the list changes before the first ends. What
// plays next is what the list now says, and the engine plays that very file.
void TestPlayer::nextItemChangedWhileGivenAhead()
{
    QFETCH(QString, change);
    QFETCH(QStringList, played);
    QList<PlayerMediaPtr> items;
    for (const char *name : {"track1.flac", "track2.flac", "track3.flac"})
        items.append(append(QString::fromLatin1(name)));
    auto playlist = player->currentPlaylist();
    RunRecord run;
    record(player, run);
    if (change == u"remove at the end") {
        // At the end of the first item the engine has gone on to the second already.
        QObject::connect(player, &TMediaPlayerControl::PlayStateChange, &run.scope, [&](int s) {
            if (s == int(PlayState::MediaEnded) && playlist->count() == 3)
                playlist->removeItem(items.at(1));
        });
    }
    player->controls()->play();
    LONG_TRY_COMPARE(player->playState(), PlayState::Playing);
    if (change != u"remove at the end") {
        // Given ahead, and past the middle: a file this short is read to its end at once, so
        // the engine has opened the next one by now. (The position is reported in steps of
        // about a tenth of a second; a window closer to the end could be stepped over.)
        LONG_TRY_COMPARE(player->engine()->readString("playlist-count"), QStringLiteral("2"));
        LONG_TRY_VERIFY(player->controls()->currentPosition() > 0.5);
        QCOMPARE(player->currentMedia(), items.at(0));
        if (change == u"remove") {
            playlist->removeItem(items.at(1));
        } else if (change == u"move") {
            playlist->removeItem(items.at(1));
            playlist->appendItem(items.at(1));
        } else {
            // Another draw: whichever it is, the engine plays it.
            player->settings()->setMode(QStringLiteral("shuffle"), true);
        }
    }
    LONG_TRY_COMPARE(player->playState(), PlayState::Stopped);
    if (played.isEmpty()) {
        QCOMPARE(run.playingItems.size(), 3);
        QCOMPARE(run.playingItems.first(), file("track1.flac"));
    } else {
        for (QString &name : played)
            name = file(name);
        QCOMPARE(run.playingItems, played);
    }
    QCOMPARE(run.playingPaths, run.playingItems);
    QStringList mediaPaths;
    for (const PlayerMediaPtr &m : run.media)
        mediaPaths.append(m->sourceURL());
    QCOMPARE(mediaPaths, run.playingItems);
    QCOMPARE(run.play.count(int(PlayState::Playing)), run.playingItems.size());
}

void TestPlayer::localFileOpensNothingElse_data()
{
    QTest::addColumn<QByteArray>("head"); // "@" stands for the test's own address
    QTest::newRow("an edit list") << QByteArray("# mpv EDL v0\nhttp://@/edl.mp3,0,1\n");
    QTest::newRow("a playlist") << QByteArray("#EXTM3U\nhttp://@/list.mp3\n");
    QTest::newRow("a stream's playlist")
        << QByteArray("#EXTM3U\n#EXT-X-TARGETDURATION:1\n#EXTINF:1,\nhttp://@/seg.ts\n#EXT-X-ENDLIST\n");
    QTest::newRow("a cue sheet") << QByteArray("FILE \"http://@/cue.mp3\" MP3\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n");
}

// A local file whose first bytes name something else (an address of this machine here) is
// read as what it is; the engine opens nothing it names.
void TestPlayer::localFileOpensNothingElse()
{
    QFETCH(QByteArray, head);
    QTcpServer server;
    QVERIFY(server.listen(QHostAddress::LocalHost));
    int connections = 0;
    connect(&server, &QTcpServer::newConnection, &server, [&] {
        while (QTcpSocket *socket = server.nextPendingConnection()) {
            ++connections;
            socket->close();
        }
    });
    // MP3 frames without a tag at their head, long enough for a reader to find them after
    // the text.
    QVERIFY(ffmpeg({"-f", "lavfi", "-i", "sine=frequency=440:duration=3", "-write_id3v2", "0", file("frames.mp3")}));
    QFile source(file("frames.mp3"));
    QVERIFY(source.open(QIODevice::ReadOnly));
    QFile disguised(file("disguised.mp3"));
    QVERIFY(disguised.open(QIODevice::WriteOnly));
    disguised.write(head.replace('@', QStringLiteral("127.0.0.1:%1").arg(server.serverPort()).toLatin1()) + source.readAll());
    disguised.close();

    // The header reader may take it for what it also is, or refuse it; the engine reads it
    // only in the first case.
    try {
        player->currentPlaylist()->appendItem(player->mediaCollection()->add(file("disguised.mp3")));
    } catch (const PlayerError &) {
        QCOMPARE(connections, 0);
        return;
    }
    player->controls()->play();
    // It plays as the MP3 it also is, or fails; either way it is done with soon.
    LONG_TRY_VERIFY(player->playState() == PlayState::MediaEnded || player->playState() == PlayState::Stopped);
    QTest::qWait(200);
    QCOMPARE(connections, 0);
}

// The sound server's mixer lists the program by its name and the stream by the media's title.
void TestPlayer::soundServerSeesSaisei()
{
    SoundServer sound;
    QString why;
    QVERIFY2(sound.start(&why), qPrintable(why));
    const QByteArray before = qgetenv("PULSE_SERVER");
    qputenv("PULSE_SERVER", sound.address().toUtf8());
    const auto restore = qScopeGuard([&] {
        window.reset();
        player = nullptr;
        if (before.isEmpty())
            qunsetenv("PULSE_SERVER");
        else
            qputenv("PULSE_SERVER", before);
    });
    append(QStringLiteral("tagged.flac"));
    player->controls()->play();
    const auto heard = [&] {
        for (const auto &stream : sound.streams())
            if (stream.value(QStringLiteral("application.name")) == QLatin1String("saisei")
                && stream.value(QStringLiteral("media.name")) == QStringLiteral("夜明けの歌"))
                return true;
        return false;
    };
    LONG_TRY_VERIFY(heard());
}

// A stream the user names by its http address plays; one that is not there, or a port where
// nothing listens, is said within the engine's network timeout; no other kind of address is
// taken, nor read as a file's name.
void TestPlayer::streamsOpenedOnPurpose()
{
    QFile tone(file("one.mp3"));
    QVERIFY(tone.open(QIODevice::ReadOnly));
    const QByteArray body = tone.readAll();
    QTcpServer server;
    QVERIFY(server.listen(QHostAddress::LocalHost));
    connect(&server, &QTcpServer::newConnection, &server, [&] {
        QTcpSocket *socket = server.nextPendingConnection();
        connect(socket, &QTcpSocket::readyRead, socket, [socket, &body] {
            const QByteArray request = socket->readAll();
            if (request.startsWith("GET /one.mp3 ")) {
                socket->write("HTTP/1.0 200 OK\r\nContent-Type: audio/mpeg\r\nContent-Length: "
                              + QByteArray::number(body.size()) + "\r\n\r\n" + body);
            } else {
                socket->write("HTTP/1.0 404 Not Found\r\nContent-Length: 0\r\n\r\n");
            }
            socket->disconnectFromHost();
        });
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    });
    const QString base = QStringLiteral("http://127.0.0.1:%1/").arg(server.serverPort());

    const PlayerMediaPtr stream = player->mediaCollection()->add(base + QStringLiteral("one.mp3"));
    QCOMPARE(stream->name(), QStringLiteral("one.mp3"));
    QCOMPARE(stream->sourceURL(), base + QStringLiteral("one.mp3"));
    player->currentPlaylist()->appendItem(stream);
    QSignalSpy states(player, &TMediaPlayerControl::PlayStateChange);
    player->controls()->play();
    LONG_TRY_VERIFY(states.contains(QVariantList{int(PlayState::Playing)}));
    // Played to its end, the last item of the list.
    LONG_TRY_VERIFY(states.contains(QVariantList{int(PlayState::MediaEnded)}));
    QVERIFY2(!player->status().startsWith(QStringLiteral("再生できません")), qPrintable(player->status()));

    // Nothing there, and nothing listening: each is said, and the player goes on.
    for (const QString &address : {base + QStringLiteral("gone.mp3"), QStringLiteral("http://127.0.0.1:1/x.mp3")}) {
        const PlayerMediaPtr missing = player->mediaCollection()->add(address);
        player->currentPlaylist()->appendItem(missing);
        player->controls()->setCurrentItem(missing);
        player->controls()->play();
        LONG_TRY_VERIFY2(player->status().startsWith(QStringLiteral("再生できません")), qPrintable(player->status()));
    }

    // Other kinds of address are refused by name.
    for (const char *address : {"ftp://127.0.0.1/x.mp3", "av://lavfi:sine", "edl://x.mp3", "smb://host/x.mp3"}) {
        try {
            player->mediaCollection()->add(QString::fromLatin1(address));
            QFAIL(address);
        } catch (const PlayerError &error) {
            const QString scheme = QString::fromLatin1(address).section(u':', 0, 0);
            QVERIFY2(QString::fromUtf8(error.what()).contains(QStringLiteral("「%1」").arg(scheme)), error.what());
        }
    }

    // Typed in the player's own menu (URLを開く..., Ctrl+L): the window is asked to open it; an
    // address of another kind is refused in a box.
    QSignalSpy asked(player, &TMediaPlayerControl::openRequested);
    const auto type = [this](const QString &text) {
        player->menu()->askForAddress();
        auto *dialog = player->findChild<QInputDialog *>(QStringLiteral("addressDialog"));
        QVERIFY(dialog);
        dialog->setTextValue(text);
        dialog->accept();
    };
    type(QStringLiteral(" ") + base + QStringLiteral("one.mp3 "));
    QCOMPARE(asked.size(), 1);
    QCOMPARE(asked.first().first().toStringList(), QStringList{base + QStringLiteral("one.mp3")});
    type(QStringLiteral("file:///etc/passwd"));
    QCOMPARE(asked.size(), 1);
    LONG_TRY_VERIFY(player->findChild<QMessageBox *>());
    QVERIFY(player->findChild<QMessageBox *>()->text().contains(QStringLiteral("「file」")));
}

namespace {

QByteArray contents(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

constexpr int radioRate = 4000; // bytes a second of radio.mp3

} // namespace

// A radio's own title (ICY) names the stream while it plays, as it changes: the item's name,
// the status and the media change the window's caption and the media remote follow. A title is
// text: markup stays as it was sent, controls go, legacy Japanese bytes are read, a long one
// is cut.
void TestPlayer::radioTitleNamesTheStream()
{
    StreamServer server;
    QVERIFY(server.listen());
    server.addRadio(QStringLiteral("/radio"), contents(file("radio.mp3")), radioRate);
    server.setTitle("最初の曲");
    const PlayerMediaPtr radio = player->mediaCollection()->add(server.url(QStringLiteral("/radio")));
    QCOMPARE(radio->name(), QStringLiteral("radio"));
    player->currentPlaylist()->appendItem(radio);
    QSignalSpy changes(player, &TMediaPlayerControl::MediaChange);
    player->controls()->play();
    LONG_TRY_COMPARE(radio->name(), QStringLiteral("最初の曲"));
    LONG_TRY_COMPARE(player->status(), QStringLiteral("再生中: 最初の曲"));
    QCOMPARE(changes.last().at(0).value<PlayerObjectPtr>(), PlayerObjectPtr(radio));
    // A live stream has no length, however much of it has come in.
    LONG_TRY_VERIFY(player->controls()->currentPosition() > 1.0);
    QCOMPARE(radio->duration(), 0.0);
    QCOMPARE(radio->durationString(), QString());

    const struct {
        QByteArray sent;
        QString shown;
    } titles[] = {
        {"夜明けの歌 / 山田 花子", QStringLiteral("夜明けの歌 / 山田 花子")},
        {"\x01<b>太字</b>\x07\t<i>斜体</i>\x1b\r\n", QStringLiteral("<b>太字</b> <i>斜体</i>")},
        // "日本の歌" in Shift-JIS, as a Japanese station's server may send it.
        {"\x93\xfa\x96\x7b\x82\xcc\x89\xcc", QStringLiteral("日本の歌")},
        {QStringLiteral("あ").repeated(300).toUtf8(), QStringLiteral("あ").repeated(199) + QChar(0x2026)},
    };
    for (const auto &title : titles) {
        server.setTitle(title.sent);
        LONG_TRY_COMPARE(radio->name(), title.shown);
        QCOMPARE(player->currentMedia()->name(), title.shown);
        LONG_TRY_COMPARE(player->status(), QStringLiteral("再生中: ") + title.shown);
        QVERIFY(std::any_of(changes.cbegin(), changes.cend(), [&](const QVariantList &change) {
            const auto media = std::dynamic_pointer_cast<IPlayerMedia>(change.at(0).value<PlayerObjectPtr>());
            return media == radio;
        }));
        QCOMPARE(player->playState(), PlayState::Playing);
    }

    // Played again, it goes by its own name until it says a title.
    server.setTitle("三曲目");
    player->controls()->stop();
    player->controls()->play();
    LONG_TRY_COMPARE(radio->name(), QStringLiteral("三曲目"));
}

// A radio that stops sending is said to have broken off; playback stops there and does not go
// on to the next item, as it does at the end of a file. The control goes on answering, and
// plays what it is asked next.
void TestPlayer::streamThatBreaksOffSaysSo()
{
    StreamServer server;
    QVERIFY(server.listen());
    server.addRadio(QStringLiteral("/breaks"), contents(file("radio.mp3")), radioRate, 3);
    server.setTitle("途切れる放送");
    server.addFile(QStringLiteral("/whole.mp3"), contents(file("one.mp3")));
    const PlayerMediaPtr radio = player->mediaCollection()->add(server.url(QStringLiteral("/breaks")));
    player->currentPlaylist()->appendItem(radio);
    const PlayerMediaPtr next = append(QStringLiteral("two.wav"));
    QSignalSpy states(player, &TMediaPlayerControl::PlayStateChange);
    player->controls()->play();
    LONG_TRY_COMPARE(player->playState(), PlayState::Playing);
    LONG_TRY_VERIFY2(player->status().startsWith(QStringLiteral("配信が途切れました: ")), qPrintable(player->status()));
    QCOMPARE(player->status(), QStringLiteral("配信が途切れました: 途切れる放送"));
    QCOMPARE(player->playState(), PlayState::Stopped);
    QCOMPARE(player->currentMedia(), radio);
    // Told at the end of the stream itself: nothing else was opened by then.
    const QList<int> seen = ints(states);
    QVERIFY2(!seen.contains(int(PlayState::MediaEnded)), qPrintable(QDebug::toString(seen)));
    QVERIFY2(seen.lastIndexOf(int(PlayState::Transitioning)) < seen.indexOf(int(PlayState::Playing)),
             qPrintable(QDebug::toString(seen)));
    player->controls()->setCurrentItem(next);
    player->controls()->play();
    LONG_TRY_COMPARE(player->playState(), PlayState::Playing);

    // A file over http that tells its length ends as a file does, and the list goes on.
    const PlayerMediaPtr whole = player->mediaCollection()->add(server.url(QStringLiteral("/whole.mp3")));
    player->currentPlaylist()->appendItem(whole);
    const PlayerMediaPtr after = append(QStringLiteral("one.mp3"));
    player->controls()->setCurrentItem(whole);
    player->controls()->play();
    LONG_TRY_COMPARE(player->currentMedia(), after);
    LONG_TRY_COMPARE(player->playState(), PlayState::Playing);
}

// A file that arrives slowly opens and plays; while it trickles in, the control answers its
// state reads, and the server, which sends from this thread's event loop, is never starved.
void TestPlayer::slowFileOpensWhileTheControlAnswers()
{
    StreamServer server;
    QVERIFY(server.listen());
    const QByteArray body = contents(file("radio.mp3")).left(4 * radioRate);
    // A little faster than it plays: the engine waits for the first of it, then plays on.
    server.addTrickledFile(QStringLiteral("/slow.mp3"), body, radioRate * 5 / 4);
    const PlayerMediaPtr slow = player->mediaCollection()->add(server.url(QStringLiteral("/slow.mp3")));
    player->currentPlaylist()->appendItem(slow);
    QSignalSpy states(player, &TMediaPlayerControl::PlayStateChange);
    player->controls()->play();
    QCOMPARE(player->playState(), PlayState::Transitioning);
    QCOMPARE(player->status(), QStringLiteral("開いています: slow.mp3"));
    QCOMPARE(player->controls()->currentPosition(), 0.0);
    LONG_TRY_COMPARE(player->playState(), PlayState::Playing);
    LONG_TRY_VERIFY(player->controls()->currentPosition() > 1.0);
    // Sent whole with its length: it ends as a file does.
    LONG_TRY_VERIFY(states.contains(QVariantList{int(PlayState::MediaEnded)}));
    QVERIFY2(player->status() == QStringLiteral("再生終了"), qPrintable(player->status()));
}

void TestPlayer::pagesGoThroughYtDlp_data()
{
    QTest::addColumn<bool>("installed");
    QTest::addColumn<QString>("answer"); // what yt-dlp prints for the page; %1 is the server
    QTest::addColumn<QString>("name");   // the name it plays under, or empty when it must fail
    QTest::addColumn<QString>("said");   // what the failure says

    const QString sound = QStringLiteral(R"("acodec": "mp3", "vcodec": "none", "ext": "mp3", "protocol": "http")");
    QTest::newRow("not installed") << false << QString() << QString() << QStringLiteral("yt-dlp が必要です");
    QTest::newRow("one address") << true
                                 << QStringLiteral(R"({"title": "ページの題", "url": "%1/one.mp3", %2})").arg(QStringLiteral("%1"), sound)
                                 << QStringLiteral("ページの題") << QString();
    QTest::newRow("joined parts") << true
                                  << QStringLiteral(R"({"title": "二つの部分", "requested_formats": [)"
                                                    R"({"format_id": "v", "url": "%1/clip.mp4", "vcodec": "h264", "acodec": "none", "ext": "mp4", "protocol": "http"},)"
                                                    R"({"format_id": "a", "url": "%1/one.mp3", %2}]})").arg(QStringLiteral("%1"), sound)
                                  << QStringLiteral("二つの部分") << QString();
    QTest::newRow("data address") << true
                                  << QStringLiteral(R"({"title": "x", "url": "data:audio/mpeg;base64,AAAA", %1})").arg(sound)
                                  << QString() << QStringLiteral("「data」");
    QTest::newRow("part over ftp") << true
                                   << QStringLiteral(R"({"title": "x", "requested_formats": [)"
                                                     R"({"format_id": "v", "url": "ftp://127.0.0.1:1/clip.mp4", "vcodec": "h264", "acodec": "none", "ext": "mp4", "protocol": "ftp"},)"
                                                     R"({"format_id": "a", "url": "%1/one.mp3", %2}]})").arg(QStringLiteral("%1"), sound)
                                   << QString() << QStringLiteral("「ftp」");
    QTest::newRow("a list of pages") << true
                                     << QStringLiteral(R"({"_type": "playlist", "title": "x", "entries": [{"url": "%1/page", "title": "y"}]})")
                                     << QString() << QStringLiteral("「memory」");
}

// An address that is no media (a video site's page) is handed to yt-dlp where it is installed,
// and played as what it resolves to, when that is http or https; anything else it resolves to
// is refused by its scheme. Without yt-dlp the failure says that it is needed. yt-dlp here is a
// stand-in that prints what the real one would for the page.
void TestPlayer::pagesGoThroughYtDlp()
{
    QFETCH(bool, installed);
    QFETCH(QString, answer);
    QFETCH(QString, name);
    QFETCH(QString, said);

    StreamServer server;
    QVERIFY(server.listen());
    server.addFile(QStringLiteral("/page"), "<!doctype html><title>page</title><p>no media here</p>", "text/html");
    server.addFile(QStringLiteral("/one.mp3"), contents(file("one.mp3")));
    server.addFile(QStringLiteral("/clip.mp4"), contents(file("clip.mp4")), "video/mp4");

    // The engine looks for yt-dlp once, as it starts: a PATH of the test's own.
    QTemporaryDir bin;
    QVERIFY(bin.isValid());
    if (installed) {
        QFile json(bin.filePath(QStringLiteral("page.json")));
        QVERIFY(json.open(QIODevice::WriteOnly));
        json.write(QString(answer).replace(QStringLiteral("%1"), server.url(QString())).toUtf8());
        json.close();
        QFile script(bin.filePath(QStringLiteral("yt-dlp")));
        QVERIFY(script.open(QIODevice::WriteOnly));
        script.write("#!/bin/sh\n# The page is the last argument; its answer is the file named after it.\n"
                     "for last do :; done\nexec cat \"$(dirname \"$0\")/${last##*/}.json\"\n");
        script.close();
        QVERIFY(script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    }
    const QByteArray path = qgetenv("PATH");
    qputenv("PATH", QFile::encodeName(bin.path()));
    cleanup();
    makePlayer();
    qputenv("PATH", path);

    const PlayerMediaPtr page = player->mediaCollection()->add(server.url(QStringLiteral("/page")));
    player->currentPlaylist()->appendItem(page);
    player->controls()->play();
    if (!name.isEmpty()) {
        LONG_TRY_VERIFY2(player->playState() == PlayState::Playing, qPrintable(player->status()));
        LONG_TRY_COMPARE(page->name(), name);
        return;
    }
    LONG_TRY_VERIFY2(player->status().startsWith(QStringLiteral("再生できません: ")), qPrintable(player->status()));
    QVERIFY2(player->status().contains(said), qPrintable(player->status()));
    QCOMPARE(player->playState(), PlayState::Stopped);
}

void TestPlayer::loudnessFollowsTheTags_data()
{
    using Loudness = ControlSettings::Loudness;
    QTest::addColumn<int>("loudness");
    QTest::addColumn<QString>("tagged");
    QTest::addColumn<double>("quieter"); // dB below the untagged twin
    QTest::newRow("album, album tags") << int(Loudness::Album) << "album-6.flac" << 6.0;
    QTest::newRow("album, track tags only") << int(Loudness::Album) << "track-6.flac" << 6.0;
    QTest::newRow("track") << int(Loudness::Track) << "album-6.flac" << 6.0;
    QTest::newRow("off") << int(Loudness::Off) << "album-6.flac" << 0.0;
}

// The level the sound server gets: a copy tagged -6 dB plays 6 dB below its untagged twin,
// and as loud with the tags ignored.
void TestPlayer::loudnessFollowsTheTags()
{
    QFETCH(int, loudness);
    QFETCH(QString, tagged);
    QFETCH(double, quieter);
    SoundServer sound;
    QString why;
    QVERIFY2(sound.start(&why), qPrintable(why));
    const QByteArray before = qgetenv("PULSE_SERVER");
    qputenv("PULSE_SERVER", sound.address().toUtf8());
    const auto restore = qScopeGuard([&] {
        window.reset();
        player = nullptr;
        if (before.isEmpty())
            qunsetenv("PULSE_SERVER");
        else
            qputenv("PULSE_SERVER", before);
    });
    QCOMPARE(player->controlSettings().loudness(), ControlSettings::Loudness::Album);
    player->controlSettings().setLoudness(ControlSettings::Loudness(loudness));
    const auto levelOf = [&](const QString &name) {
        player->controls()->setCurrentItem(append(name));
        [&] { LONG_TRY_COMPARE(player->playState(), PlayState::Playing); }();
        QTest::qWait(500); // past the start of the sound output
        if (!sound.startRecording())
            return qQNaN();
        QTest::qWait(1500);
        const double level = sound.stopRecording();
        player->controls()->stop();
        return level;
    };
    const double plain = levelOf(QStringLiteral("plain.flac"));
    const double tagged6 = levelOf(tagged);
    QVERIFY2(std::isfinite(plain) && plain > -70, qPrintable(QString::number(plain)));
    QVERIFY2(std::abs(plain - tagged6 - quieter) <= 0.5,
             qPrintable(QStringLiteral("%1 dB and %2 dB").arg(plain).arg(tagged6)));
}

QTEST_MAIN(TestPlayer)
#include "tst_player.moc"

