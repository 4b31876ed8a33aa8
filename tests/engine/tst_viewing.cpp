// What the control offers a viewer beyond the window's commands, against the real engine on
// media made at test time: chapters, seeks that add up, speed, resume, full screen.
//
// SAISEI_TEST_SCREENSHOTS=<folder> keeps a picture of the screen at the moments worth looking
// at (the hover text, the resume notice, the full-screen bar, the picture across the screen).

#include "engine/session/Chapters.h"
#include "engine/view/ControlMenu.h"
#include "engine/input/FullScreenVideo.h"
#include "engine/mpv/MpvEngine.h"
#include "engine/MpvPlayerControl.h"
#include "engine/settings/RememberedSettings.h"
#include "engine/session/AbLoop.h"
#include "engine/view/Screenshots.h"
#include "engine/view/SeekThumbnails.h"
#include "engine/view/ThumbnailPopup.h"
#include "engine/view/TransportBar.h"
#include "engine/view/VideoNotice.h"
#include "player/LocalPath.h"
#include "player/TagText.h"
#include "support/PlayerWindow.h"
#include "support/Ffmpeg.h"
#include "support/ByteNames.h"
#include "support/Waits.h"
#include "support/XWindows.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QListWidget>
#include <QProcess>
#include <QRegularExpression>
#include <QScreen>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QToolButton>
#include <QToolTip>
#include <QTextDocument>
#include <QThread>
#include <QTimer>
#include <QStyleHints>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <QtTest>

#include <signal.h>
#include <sys/prctl.h>
#include <sys/time.h>
#include <unistd.h>

namespace {

// A window of the X display as the X server has it (not as Qt believes it is).
struct XGeometry {
    QRect rect;        // absolute, on the screen
    quint64 parent = 0;
    QList<QPair<quint64, QSize>> children;
};

XGeometry xGeometry(quint64 window)
{
    XGeometry g;
    QProcess p;
    p.start(QStringLiteral("xwininfo"), {QStringLiteral("-children"), QStringLiteral("-id"), QString::number(window)});
    p.waitForFinished(10000);
    const QString children = QString::fromUtf8(p.readAllStandardOutput());
    const QRegularExpression parent(QStringLiteral("Parent window id: (0x[0-9a-f]+)"));
    if (const auto m = parent.match(children); m.hasMatch())
        g.parent = m.captured(1).toULongLong(nullptr, 16);
    const QRegularExpression child(QStringLiteral("^\\s+(0x[0-9a-f]+) .*\\s(\\d+)x(\\d+)\\+-?\\d+\\+-?\\d+\\s"),
                                   QRegularExpression::MultilineOption);
    for (auto it = child.globalMatch(children); it.hasNext();) {
        const auto m = it.next();
        g.children.append({m.captured(1).toULongLong(nullptr, 16), QSize(m.captured(2).toInt(), m.captured(3).toInt())});
    }
    p.start(QStringLiteral("xwininfo"), {QStringLiteral("-id"), QString::number(window)});
    p.waitForFinished(10000);
    const QString info = QString::fromUtf8(p.readAllStandardOutput());
    const auto number = [&info](const char *label) {
        const QRegularExpression re(QStringLiteral("%1:\\s+(-?\\d+)").arg(QLatin1String(label)));
        return re.match(info).captured(1).toInt();
    };
    g.rect = QRect(number("Absolute upper-left X"), number("Absolute upper-left Y"), number("Width"),
                   number("Height"));
    return g;
}

} // namespace

class TestViewing : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir dir;
    EmptiedByBytes emptied{dir.path()};
    std::unique_ptr<PlayerWindow> window;
    QListWidget *list = nullptr;
    MpvPlayerControl *player = nullptr;

    QString file(const QString &name) const { return dir.filePath(name); }
    void makePlayer();    PlayerMediaPtr append(const QString &path)
    {
        PlayerMediaPtr media = player->mediaCollection()->add(path);
        player->currentPlaylist()->appendItem(media);
        return media;
    }
    // Plays path (appended), and pauses once it is open.
    void openPaused(const QString &path);
    void seekAndLand(double seconds);
    double enginePosition() const { return player->engine()->number(EngineProperty::TimePos); }
    // A key pressed on the keyboard goes to the widget with the focus.
    void key(Qt::Key key)
    {
        QWidget *focus = QApplication::focusWidget();
        QTest::keyClick(focus ? focus : window.get(), key);
    }
    void snapshot(const QString &name);

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void chapterSteps();
    void chapterMarksAndHover();
    void turnedFilmThumbnail();
    void listKeepsItsKeys();
    void keySeeksAddUp_data();
    void keySeeksAddUp();
    void speedKeys();
    void windowKeysAnswer();
    void wheelTurnsTheVolume();
    void abLoopReturnsToA();
    void delayKeys();
    void frameSteps();
    void screenshotKeys();
    void repeatOneFile();
    void resume_data();
    void resume();
    void resumeBringsBackTracksAndDelays();
    void fullScreenFillsTheScreen_data();
    void fullScreenFillsTheScreen();
    void fullScreenBarFollowsTheMouse();
    void doubleClickIsNoClick_data();
    void doubleClickIsNoClick();

private:
    bool colourfulAt(const QRect &area) const;
};

void TestViewing::initTestCase()
{
    QVERIFY(dir.isValid());
    // The library and the remembered settings must outlive a control, and be this run's own:
    // suites of other builds on the machine share the test mode's folders under $HOME.
    qputenv("HOME", QFile::encodeName(dir.path()));
    QStandardPaths::setTestModeEnabled(true);
    QFile meta(file("chapters.txt"));
    QVERIFY(meta.open(QIODevice::WriteOnly));
    meta.write(";FFMETADATA1\n"
               "[CHAPTER]\nTIMEBASE=1/1000\nSTART=0\nEND=10000\ntitle=はじまり\n"
               "[CHAPTER]\nTIMEBASE=1/1000\nSTART=10000\nEND=20000\ntitle=中盤\n"
               "[CHAPTER]\nTIMEBASE=1/1000\nSTART=20000\nEND=30000\ntitle=終わり\n");
    meta.close();
    const QStringList video{"-f", "lavfi", "-i", "testsrc=size=320x180:rate=10", "-f", "lavfi", "-i",
                            "sine=frequency=440", "-c:v", "libx264", "-preset", "ultrafast", "-g", "10",
                            "-pix_fmt", "yuv420p", "-c:a", "aac"};
    QVERIFY(ffmpeg(QStringList{"-i", file("chapters.txt")} + video
                   + QStringList{"-map", "1:v", "-map", "2:a", "-map_chapters", "0", "-t", "30", file("chapters.mkv")}));
    QVERIFY(ffmpeg(video + QStringList{"-t", "60", file("long.mkv")}));
}

void TestViewing::init()
{
    QFile::remove(RememberedSettings::defaultPath());
    makePlayer();
}

void TestViewing::makePlayer()
{
    list = new QListWidget;
    list->addItems({QStringLiteral("一"), QStringLiteral("二"), QStringLiteral("三")});
    list->setFixedHeight(60);
    window = std::make_unique<PlayerWindow>(QSize(640, 480), list);
    player = window->player();
    QVERIFY(window->showAndWait());
    window->activateWindow();
    player->setFocus();
}

void TestViewing::cleanup()
{
    window.reset();
    player = nullptr;
    list = nullptr;
}

void TestViewing::openPaused(const QString &path)
{
    append(path);
    player->controls()->play();
    LONG_TRY_COMPARE(player->playState(), PlayState::Playing);
    player->controls()->pause();
    LONG_TRY_COMPARE(player->playState(), PlayState::Paused);
}

void TestViewing::seekAndLand(double seconds)
{
    player->controls()->setCurrentPosition(seconds);
    LONG_TRY_VERIFY(std::abs(enginePosition() - seconds) < 0.2);
    LONG_TRY_COMPARE(player->controls()->currentPosition(), enginePosition());
}

void TestViewing::snapshot(const QString &name)
{
    const QString folder = qEnvironmentVariable("SAISEI_TEST_SCREENSHOTS");
    if (folder.isEmpty())
        return;
    QTest::qWait(300); // only for the picture: the assertions never wait on this
    QGuiApplication::primaryScreen()->grabWindow(0).save(folder + u'/' + name + QStringLiteral(".png"));
}

void TestViewing::chapterSteps()
{
    openPaused(file("chapters.mkv"));
    LONG_TRY_COMPARE(player->chapters().size(), 3);
    QCOMPARE(player->chapters().at(1).title, QStringLiteral("中盤"));
    QCOMPARE(player->chapters().at(2).time, 20.0);

    const auto at = [this](double seconds) {
        return std::abs(player->controls()->currentPosition() - seconds) < 0.3 && std::abs(enginePosition() - seconds) < 0.3;
    };
    key(Qt::Key_PageDown);
    LONG_TRY_VERIFY(at(10));
    // The picture says where the key went.
    QVERIFY(player->notice()->isVisible());
    QCOMPARE(player->notice()->text(), QStringLiteral("チャプター 2/3: \u2068中盤\u2069"));
    key(Qt::Key_PageDown);
    LONG_TRY_VERIFY(at(20));
    QCOMPARE(player->notice()->text(), QStringLiteral("チャプター 3/3: \u2068終わり\u2069"));
    // From the last chapter there is nowhere further to go.
    key(Qt::Key_PageDown);
    QTest::qWait(300);
    QVERIFY(at(20));
    // Just begun: back to the chapter before.
    key(Qt::Key_PageUp);
    LONG_TRY_VERIFY(at(10));
    // Well into a chapter: back to its start.
    seekAndLand(17);
    key(Qt::Key_PageUp);
    LONG_TRY_VERIFY(at(10));
    key(Qt::Key_PageUp);
    LONG_TRY_VERIFY(at(0));
}

void TestViewing::chapterMarksAndHover()
{
    window->resize(900, 500);
    openPaused(file("chapters.mkv"));
    SeekSlider *seek = static_cast<SeekSlider *>(player->transportBar()->seekSlider());
    LONG_TRY_COMPARE(seek->chapters().size(), 3);
    QVERIFY2(seek->maximum() >= 300 && seek->maximum() <= 302, qPrintable(QString::number(seek->maximum())));
    // The marks stand where a click would seek to their chapter.
    for (const double start : {10.0, 20.0})
        QVERIFY2(std::abs(seek->secondsAt(seek->markX(start)) - start) <= 0.3, qPrintable(QString::number(start)));
    // Chapter names come from the file: each is isolated from the time before it.
    const auto named = [](const char *time, const char *name) {
        return QString::fromUtf8(time) + QStringLiteral(" ・ ") + TagText::isolated(QString::fromUtf8(name));
    };
    QCOMPARE(seek->hoverText(seek->markX(15)), named("00:15", "中盤"));
    QCOMPARE(seek->hoverText(seek->markX(3)), named("00:03", "はじまり"));
    QCOMPARE(seek->hoverText(seek->markX(29)), named("00:29", "終わり"));

    // Over a film the time follows the pointer at once, with the picture of that moment above
    // it: the keyframe before it, 240 pixels wide, made outside the window's thread.
    const QPoint point(seek->markX(25), seek->height() / 2);
    QTest::mouseMove(seek, point);
    // The move arrives through the display.
    LONG_TRY_VERIFY(player->transportBar()->findChild<ThumbnailPopup *>());
    ThumbnailPopup *popup = player->transportBar()->findChild<ThumbnailPopup *>();
    LONG_TRY_VERIFY(popup->isVisible());
    QCOMPARE(popup->text(), named("00:25", "終わり"));
    LONG_TRY_VERIFY(!popup->picture().isNull());
    QCOMPARE(popup->picture().size(), QSize(SeekThumbnails::Size, 135));
    QVERIFY(popup->geometry().bottom() < seek->mapToGlobal(QPoint(0, 0)).y());
    const QImage at25 = popup->picture();
    snapshot(QStringLiteral("hover"));
    // Another moment, another picture (the test pattern counts the seconds); back again, the
    // kept one at once.
    QTest::mouseMove(seek, QPoint(seek->markX(5), seek->height() / 2));
    LONG_TRY_VERIFY(popup->picture() != at25);
    QTest::mouseMove(seek, point);
    // The move arrives through the display; with it, the kept picture.
    LONG_TRY_COMPARE(popup->text(), named("00:25", "終わり"));
    QCOMPARE(popup->picture(), at25);
    QTest::mouseMove(player->videoWidget());
    LONG_TRY_VERIFY(!popup->isVisible());

    // Without pictures (a sound file) the time is a tooltip.
    player->thumbnails()->setFile(QString());
    QTest::mouseMove(seek, point);
    LONG_TRY_VERIFY(QToolTip::isVisible());
    QCOMPARE(QToolTip::text(), TagText::plainToolTip(named("00:25", "終わり")));

    // A chapter without a title is named by its number.
    QList<Chapter> untitled{{0, QString()}, {12, QStringLiteral("  ")}};
    seek->setChapters(untitled);
    QCOMPARE(seek->hoverText(seek->markX(14)), named("00:14", "チャプター 2"));

    // A title of markup shows as it stands: the tooltip's document holds the very text, and
    // reads no image from the path it names.
    const QString markup = QStringLiteral("<b>BOLD</b><font color=red size=7>RED</font><img src='%1'><a href='x'>link</a>")
                               .arg(file("red.png"));
    seek->setChapters({{0, markup}});
    QTest::mouseMove(seek, QPoint(seek->markX(2), seek->height() / 2));
    LONG_TRY_VERIFY(QToolTip::isVisible() && QToolTip::text().contains(QStringLiteral("&lt;b&gt;")));
    QTextDocument shown;
    shown.setHtml(QToolTip::text());
    QCOMPARE(shown.toPlainText(), seek->hoverText(seek->markX(2)));
    QVERIFY(seek->hoverText(seek->markX(2)).endsWith(TagText::isolated(markup)));
    QVERIFY(shown.toHtml().indexOf(QStringLiteral("<img")) < 0);
}

// A phone's film stored on its side shows upright: its picture is as tall as a landscape
// one is wide.
void TestViewing::turnedFilmThumbnail()
{
    QVERIFY(ffmpeg({"-f", "lavfi", "-i", "testsrc=size=320x180:rate=10:duration=4", "-c:v", "libx264", "-preset",
                    "ultrafast", "-pix_fmt", "yuv420p", file("upright.mp4")}));
    // The turn is written when the stream is copied (an encoder writes none).
    QVERIFY(ffmpeg({"-i", file("upright.mp4"), "-c", "copy", "-metadata:s:v:0", "rotate=90", file("turned.mp4")}));
    openPaused(file("turned.mp4"));
    SeekSlider *seek = static_cast<SeekSlider *>(player->transportBar()->seekSlider());
    LONG_TRY_VERIFY(seek->maximum() > 0);
    QVERIFY(player->thumbnails()->hasFile());
    QTest::mouseMove(seek, QPoint(seek->width() / 2, seek->height() / 2));
    ThumbnailPopup *popup = player->transportBar()->findChild<ThumbnailPopup *>();
    QVERIFY(popup);
    LONG_TRY_VERIFY(!popup->picture().isNull());
    QCOMPARE(popup->picture().size(), QSize(135, SeekThumbnails::Size));
}

void TestViewing::listKeepsItsKeys()
{
    openPaused(file("chapters.mkv"));
    LONG_TRY_COMPARE(player->chapters().size(), 3);
    list->setFocus();
    list->setCurrentRow(0);
    LONG_TRY_COMPARE(QApplication::focusWidget(), list);
    key(Qt::Key_PageDown);
    QCOMPARE(list->currentRow(), 2);
    key(Qt::Key_Home);
    QCOMPARE(list->currentRow(), 0);
    QTest::qWait(300);
    QVERIFY(player->controls()->currentPosition() < 1);
    // The same keys reach the player once the list lets go of the focus.
    player->setFocus();
    key(Qt::Key_PageDown);
    LONG_TRY_VERIFY(std::abs(enginePosition() - 10) < 0.3);
    QCOMPARE(list->currentRow(), 0);
}

void TestViewing::keySeeksAddUp_data()
{
    QTest::addColumn<int>("gapMs");
    QTest::newRow("in one turn of the loop") << 0;
    QTest::newRow("30 ms apart") << 30;
    QTest::newRow("120 ms apart") << 120;
}

void TestViewing::keySeeksAddUp()
{
    QFETCH(int, gapMs);
    openPaused(file("long.mkv"));
    seekAndLand(10);
    const auto controls = player->controls();
    // What the window's Right key does, four times in quick succession.
    for (int i = 0; i < 4; ++i) {
        controls->setCurrentPosition(controls->currentPosition() + 5);
        if (gapMs)
            QTest::qWait(gapMs);
    }
    // Each step starts from where the last one goes, not from where playback still is.
    QVERIFY2(std::abs(controls->currentPosition() - 30) < 0.1, qPrintable(QString::number(controls->currentPosition())));
    LONG_TRY_VERIFY(std::abs(enginePosition() - 30) < 0.2);
    LONG_TRY_COMPARE(controls->currentPosition(), enginePosition());
}

void TestViewing::speedKeys()
{
    openPaused(file("long.mkv"));
    QLabel *rate = player->transportBar()->rateLabel();
    QVERIFY(!rate->isVisible());
    key(Qt::Key_BracketRight);
    key(Qt::Key_BracketRight);
    QCOMPARE(player->settings()->rate(), 1.2);
    QVERIFY(player->notice()->isVisible());
    QCOMPARE(player->notice()->text(), QStringLiteral("速度 ×1.2"));
    LONG_TRY_COMPARE(player->engine()->readString("speed").toDouble(), 1.2);
    LONG_TRY_VERIFY(rate->isVisible());
    QCOMPARE(rate->text(), QStringLiteral("×1.2"));
    for (int i = 0; i < 3; ++i)
        key(Qt::Key_BracketLeft);
    QCOMPARE(player->settings()->rate(), 0.9);
    LONG_TRY_COMPARE(rate->text(), QStringLiteral("×0.9"));
    for (int i = 0; i < 10; ++i)
        key(Qt::Key_BracketLeft);
    QCOMPARE(player->settings()->rate(), 0.25);
    key(Qt::Key_Backspace);
    QCOMPARE(player->settings()->rate(), 1.0);
    LONG_TRY_COMPARE(player->engine()->readString("speed").toDouble(), 1.0);
    LONG_TRY_VERIFY(!rate->isVisible());
}

// The window's seek, volume and mute keys act through the object model, then tell the
// control, which says on the picture what they changed.
void TestViewing::windowKeysAnswer()
{
    openPaused(file("long.mkv"));
    seekAndLand(10);
    player->controls()->setCurrentPosition(35);
    player->keyActed(KeyAction::SeekForward);
    QVERIFY(player->notice()->isVisible());
    QCOMPARE(player->notice()->text(), QStringLiteral("00:35 / 01:00"));
    player->settings()->setVolume(55);
    player->keyActed(KeyAction::VolumeUp);
    QCOMPARE(player->notice()->text(), QStringLiteral("音量 55"));
    player->settings()->setMute(true);
    player->keyActed(KeyAction::Mute);
    QCOMPARE(player->notice()->text(), QStringLiteral("音量 55 (ミュート)"));
    // Gone after a moment.
    LONG_TRY_VERIFY(!player->notice()->isVisible());
}

void TestViewing::wheelTurnsTheVolume()
{
    openPaused(file("long.mkv"));
    player->settings()->setVolume(50);
    QWidget *video = player->videoWidget();
    const auto turn = [video](int delta) {
        const QPointF at(video->width() / 2, video->height() / 2);
        QWheelEvent wheel(at, video->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        QApplication::sendEvent(video, &wheel);
    };
    turn(120);
    QCOMPARE(player->settings()->volume(), 55);
    QCOMPARE(player->notice()->text(), QStringLiteral("音量 55"));
    LONG_TRY_COMPARE(player->engine()->readString("volume").toDouble(), 55.0);
    // A touchpad's small steps make a notch together; down turns it down.
    turn(-60);
    QCOMPARE(player->settings()->volume(), 55);
    turn(-60);
    QCOMPARE(player->settings()->volume(), 50);
    for (int i = 0; i < 12; ++i)
        turn(-120);
    QCOMPARE(player->settings()->volume(), 0);
}

// L marks A, then B: playback that reaches B goes back to A, until a third L clears both.
// The points show on the seek bar, and a new file starts without them.
void TestViewing::abLoopReturnsToA()
{
    openPaused(file("long.mkv"));
    seekAndLand(10);
    key(Qt::Key_L);
    QCOMPARE(player->notice()->text(), QStringLiteral("A-B ループ: A 00:10"));
    seekAndLand(12);
    key(Qt::Key_L);
    QCOMPARE(player->notice()->text(), QStringLiteral("A-B ループ: 00:10 - 00:12"));
    // Where playback is, as the engine tells it (the sound's frames make it a little later).
    LONG_TRY_VERIFY(std::abs(player->engine()->readString("ab-loop-a").toDouble() - 10) < 0.1);
    LONG_TRY_VERIFY(std::abs(player->engine()->readString("ab-loop-b").toDouble() - 12) < 0.1);
    QCOMPARE(player->engine()->readString("ab-loop-a").toDouble(), *player->abLoop().a());
    // Back to A, past B, over and over.
    seekAndLand(10.5);
    player->controls()->play();
    // Read from the engine each time: the kept position moves only once a second.
    const auto now = [this] { return player->engine()->readString("time-pos").toDouble(); };
    LONG_TRY_VERIFY(now() > 11.5);
    LONG_TRY_VERIFY(now() < 11);
    LONG_TRY_VERIFY(now() > 11.5);
    snapshot("ab-loop");
    player->controls()->pause();
    key(Qt::Key_L);
    QCOMPARE(player->notice()->text(), QStringLiteral("A-B ループ: オフ"));
    LONG_TRY_COMPARE(player->engine()->readString("ab-loop-a"), QStringLiteral("no"));
    LONG_TRY_COMPARE(player->engine()->readString("ab-loop-b"), QStringLiteral("no"));

    // Set again, then another file: it plays through.
    key(Qt::Key_L);
    QVERIFY(player->abLoop().a().has_value());
    const PlayerMediaPtr other = append(file("chapters.mkv"));
    player->controls()->setCurrentItem(other);
    LONG_TRY_COMPARE(player->currentMedia(), other);
    QVERIFY(!player->abLoop().a().has_value());
    LONG_TRY_COMPARE(player->engine()->readString("ab-loop-a"), QStringLiteral("no"));
}

// z and x move the subtitles a tenth of a second, Ctrl with + and - the sound; each says where
// it is. A new file starts with none.
void TestViewing::delayKeys()
{
    openPaused(file("long.mkv"));
    key(Qt::Key_Z);
    QCOMPARE(player->notice()->text(), QStringLiteral("字幕の遅延 -0.1 秒"));
    key(Qt::Key_X);
    key(Qt::Key_X);
    QCOMPARE(player->notice()->text(), QStringLiteral("字幕の遅延 +0.1 秒"));
    LONG_TRY_COMPARE(player->engine()->readString("sub-delay").toDouble(), 0.1);
    QWidget *focus = QApplication::focusWidget() ? QApplication::focusWidget() : window.get();
    QTest::keyClick(focus, Qt::Key_Plus, Qt::ControlModifier | Qt::ShiftModifier);
    QTest::keyClick(focus, Qt::Key_Equal, Qt::ControlModifier);
    QCOMPARE(player->notice()->text(), QStringLiteral("音声の遅延 +0.2 秒"));
    for (int i = 0; i < 5; ++i)
        QTest::keyClick(focus, Qt::Key_Minus, Qt::ControlModifier);
    QCOMPARE(player->notice()->text(), QStringLiteral("音声の遅延 -0.3 秒"));
    LONG_TRY_COMPARE(player->engine()->readString("audio-delay").toDouble(), -0.3);

    const PlayerMediaPtr other = append(file("chapters.mkv"));
    player->controls()->setCurrentItem(other);
    LONG_TRY_COMPARE(player->currentMedia(), other);
    LONG_TRY_COMPARE(player->engine()->readString("audio-delay").toDouble(), 0.0);
    LONG_TRY_COMPARE(player->engine()->readString("sub-delay").toDouble(), 0.0);
}

// . steps one frame (a tenth of a second in this film) and stays paused; , steps back.
void TestViewing::frameSteps()
{
    openPaused(file("long.mkv"));
    seekAndLand(10);
    // One frame is a tenth of a second here; the position the engine tells may also count
    // a sound frame.
    // Read from the engine each time: the kept position follows a step only at the next second.
    const auto now = [this] { return player->engine()->readString("time-pos").toDouble(); };
    const auto movedBy = [&now](double from, double by) { return std::abs(now() - from - by) < 0.06; };
    const auto where = [&now] { return QString::number(now()); };
    // A step taken while the engine still ends a seek is lost in it: the seek is let finish.
    LONG_TRY_COMPARE(player->engine()->readString("seeking"), QStringLiteral("no"));
    const double start = now();
    key(Qt::Key_Period);
    QCOMPARE(player->notice()->text(), QStringLiteral("コマ送り"));
    LONG_TRY_VERIFY2(movedBy(start, 0.1), qPrintable(where()));
    const double one = now();
    key(Qt::Key_Period);
    LONG_TRY_VERIFY2(movedBy(one, 0.1), qPrintable(where()));
    LONG_TRY_COMPARE(player->playState(), PlayState::Paused);
    LONG_TRY_VERIFY(player->engine()->flag(EngineProperty::Pause));
    const double two = now();
    key(Qt::Key_Comma);
    QCOMPARE(player->notice()->text(), QStringLiteral("コマ戻し"));
    LONG_TRY_VERIFY2(movedBy(two, -0.1), qPrintable(where()));
    // Stepped while playing: it pauses there.
    player->controls()->play();
    LONG_TRY_COMPARE(player->playState(), PlayState::Playing);
    key(Qt::Key_Period);
    LONG_TRY_COMPARE(player->playState(), PlayState::Paused);
    LONG_TRY_VERIFY(player->engine()->flag(EngineProperty::Pause));
}

// s writes the picture with its subtitles, S without, as PNG files named by the title and the
// moment, in the pictures folder; the notice names each once it is written.
void TestViewing::screenshotKeys()
{
    openPaused(file("long.mkv"));
    seekAndLand(12.5);
    key(Qt::Key_S);
    LONG_TRY_VERIFY(player->notice()->text().startsWith(QStringLiteral("スクリーンショット: ")));
    const QDir folder(Screenshots::folder());
    QStringList shots = folder.entryList({QStringLiteral("*.png")}, QDir::Files);
    QCOMPARE(shots.size(), 1);
    QVERIFY2(QRegularExpression(QStringLiteral("^long 00-00-12\\.5\\d\\d\\.png$")).match(shots.first()).hasMatch(),
             qPrintable(shots.first()));
    QVERIFY2(player->notice()->text().contains(shots.first()), qPrintable(player->notice()->text()));
    const QImage picture(folder.filePath(shots.first()));
    QCOMPARE(picture.size(), QSize(320, 180));
    QVERIFY(picture.pixelColor(20, 20) != picture.pixelColor(300, 20)); // the test pattern's bars
    // Again, without subtitles: a second file beside the first.
    QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : window.get(), Qt::Key_S,
                    Qt::ShiftModifier);
    LONG_TRY_COMPARE(folder.entryList({QStringLiteral("*.png")}, QDir::Files).size(), 2);
    const QStringList both = folder.entryList({QStringLiteral("*.png")}, QDir::Files);
    const QString second = both.at(both.first() == shots.first() ? 1 : 0);
    LONG_TRY_VERIFY(player->notice()->text().contains(second));
    QVERIFY(!QImage(folder.filePath(second)).isNull());
    // A shot of a moment already taken never replaces the first file.
    const QString once = player->screenshots()->take(QStringLiteral("同じ"), 3, false);
    const QString twice = player->screenshots()->take(QStringLiteral("同じ"), 3, false);
    QCOMPARE(QFileInfo(once).fileName(), QStringLiteral("同じ 00-00-03.000.png"));
    QCOMPARE(QFileInfo(twice).fileName(), QStringLiteral("同じ 00-00-03.000 (2).png"));
    LONG_TRY_VERIFY(QFileInfo::exists(once) && QFileInfo::exists(twice));
}

// Repeat of one file: at its end it starts again, with no end of file between.
void TestViewing::repeatOneFile()
{
    const PlayerMediaPtr one = append(file("long.mkv"));
    append(file("chapters.mkv"));
    player->controls()->play();
    LONG_TRY_COMPARE(player->playState(), PlayState::Playing);
    player->settings()->setMode(QStringLiteral("loopTrack"), true);
    QVERIFY(player->settings()->getMode(QStringLiteral("loopTrack")));
    LONG_TRY_COMPARE(player->engine()->readString("loop-file"), QStringLiteral("inf"));
    QSignalSpy media(player, &TMediaPlayerControl::MediaChange);
    seekAndLand(58.5);
    LONG_TRY_VERIFY(enginePosition() < 2);
    QCOMPARE(player->currentMedia(), one);
    QCOMPARE(media.count(), 0);
    QCOMPARE(player->playState(), PlayState::Playing);
    player->settings()->setMode(QStringLiteral("loopTrack"), false);
    LONG_TRY_COMPARE(player->engine()->readString("loop-file"), QStringLiteral("no"));
}

void TestViewing::resume_data()
{
    QTest::addColumn<double>("stoppedAt");
    QTest::addColumn<QString>("how");
    QTest::addColumn<double>("resumedAt"); // -1: from the beginning

    QTest::newRow("stopped") << 20.0 << "stop" << 20.0;
    QTest::newRow("window closed") << 31.5 << "close" << 31.5;
    QTest::newRow("another item") << 20.0 << "switch" << 20.0;
    QTest::newRow("in the first 10 s") << 8.0 << "stop" << -1.0;
    QTest::newRow("in the last 5 %") << 58.0 << "stop" << -1.0;
    QTest::newRow("an earlier position cleared near the end") << 58.0 << "kept, then near the end" << -1.0;
    QTest::newRow("the file changed") << 20.0 << "stop, then the file changes" << -1.0;
    QTest::newRow("turned off") << 20.0 << "turned off" << -1.0;
    // Kept by the bytes of a name that is no text.
    QTest::newRow("a Shift-JIS name") << 20.0 << "stop, by a Shift-JIS name" << 20.0;
    QTest::newRow("a 0xFF name") << 20.0 << "stop, by a 0xFF name" << 20.0;
}

void TestViewing::resume()
{
    QFETCH(double, stoppedAt);
    QFETCH(QString, how);
    QFETCH(double, resumedAt);
    // A file of its own for each row: the library outlives the control.
    QString path = file(QStringLiteral("resume-%1.mkv").arg(QTest::currentDataTag()).replace(u' ', u'_'));
    if (how.contains(QLatin1String(" by a "))) {
        const QByteArray name = how.contains(QLatin1String("Shift-JIS")) ? shiftJisTesuto : QByteArray("\xff");
        path = LocalPath::fromBytes(QFile::encodeName(dir.path()) + "/resume-" + name + ".mkv");
        QCOMPARE(::link(QFile::encodeName(file("long.mkv")).constData(), LocalPath::toBytes(path).constData()), 0);
    } else {
        QVERIFY(QFile::copy(file("long.mkv"), path));
    }

    if (how == QLatin1String("turned off")) {
        // The switch as the player's menu offers it.
        player->menu()->rebuild();
        QVERIFY(player->menu()->actions().contains(player->resumeAction()));
        QCOMPARE(player->resumeAction()->text(), QStringLiteral("続きから再生"));
        QVERIFY(player->resumeAction()->isChecked());
        player->resumeAction()->trigger();
        QVERIFY(!player->resumeEnabled());
    }
    openPaused(path);
    if (how == QLatin1String("kept, then near the end")) {
        seekAndLand(20);
        player->controls()->stop();
        player->controls()->play();
        LONG_TRY_COMPARE(player->playState(), PlayState::Playing);
        LONG_TRY_VERIFY(player->notice()->isVisible());
    }
    seekAndLand(stoppedAt);
    if (how == QLatin1String("switch")) {
        const PlayerMediaPtr other = player->mediaCollection()->add(file("chapters.mkv"));
        player->currentPlaylist()->appendItem(other);
        player->controls()->setCurrentItem(other);
    } else if (how != QLatin1String("close")) {
        player->controls()->stop();
    }
    if (how.contains(QLatin1String("changes"))) {
        const struct timeval times[2] = {{1000000000, 0}, {1000000000, 0}};
        QCOMPARE(::utimes(QFile::encodeName(path).constData(), times), 0);
    }

    // A new run of the control, on the same library.
    cleanup();
    makePlayer();
    QCOMPARE(player->resumeEnabled(), how != QLatin1String("turned off"));
    QCOMPARE(player->resumeAction()->isChecked(), player->resumeEnabled());
    append(path);
    player->controls()->play();
    LONG_TRY_COMPARE(player->playState(), PlayState::Playing);
    VideoNotice *notice = player->notice();
    if (resumedAt < 0) {
        QVERIFY(player->controls()->currentPosition() < 3);
        QVERIFY(!notice->isVisible());
        return;
    }
    QVERIFY2(std::abs(player->controls()->currentPosition() - resumedAt) < 1.0,
             qPrintable(QString::number(player->controls()->currentPosition())));
    QVERIFY(notice->isVisible());
    QCOMPARE(notice->text(), QStringLiteral("前回の続きから再生 %1 ・ Home で最初から").arg(formatClock(resumedAt)));
    if (how == QLatin1String("stop")) {
        snapshot(QStringLiteral("resume"));
        // It goes by itself after 4 s, not before.
        QTest::qWait(2500);
        QVERIFY(notice->isVisible());
        LONG_TRY_VERIFY(!notice->isVisible());
    }
    // Home starts it from the beginning.
    key(Qt::Key_Home);
    QVERIFY(!notice->isVisible());
    LONG_TRY_VERIFY(player->controls()->currentPosition() < 2 && enginePosition() < 2);
}

// A film left with its second sound track, its subtitles off and both delays moved comes back
// so, at its place, in the next run.
void TestViewing::resumeBringsBackTracksAndDelays()
{
    QFile subtitle(file("tracks.srt"));
    QVERIFY(subtitle.open(QIODevice::WriteOnly));
    subtitle.write("1\n00:00:00,000 --> 00:00:40,000\nにほんご\n\n");
    subtitle.close();
    QVERIFY(ffmpeg({"-f", "lavfi", "-i", "testsrc=size=320x180:rate=10:duration=40", "-f", "lavfi", "-i",
                    "sine=frequency=440:duration=40", "-f", "lavfi", "-i", "sine=frequency=880:duration=40", "-i",
                    file("tracks.srt"), "-map", "0", "-map", "1", "-map", "2", "-map", "3", "-c:v", "libx264", "-preset",
                    "ultrafast", "-g", "10", "-c:a", "aac", "-c:s", "srt", "-metadata:s:a:0", "language=jpn",
                    "-metadata:s:a:1", "language=eng", "-metadata:s:s:0", "language=jpn", file("tracks.mkv")}));
    openPaused(file("tracks.mkv"));
    LONG_TRY_COMPARE(player->engine()->readString("aid"), QStringLiteral("1"));
    LONG_TRY_COMPARE(player->engine()->readString("sid"), QStringLiteral("1"));
    key(Qt::Key_NumberSign); // the second sound
    key(Qt::Key_V);          // no subtitles
    key(Qt::Key_X);
    key(Qt::Key_X);
    key(Qt::Key_X);
    QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : window.get(), Qt::Key_Minus,
                    Qt::ControlModifier);
    LONG_TRY_COMPARE(player->engine()->readString("aid"), QStringLiteral("2"));
    LONG_TRY_COMPARE(player->engine()->readString("sid"), QStringLiteral("no"));
    seekAndLand(20);
    player->controls()->stop();

    cleanup();
    makePlayer();
    append(file("tracks.mkv"));
    player->controls()->play();
    LONG_TRY_COMPARE(player->playState(), PlayState::Playing);
    LONG_TRY_VERIFY(std::abs(enginePosition() - 20) < 1);
    QCOMPARE(player->engine()->readString("aid"), QStringLiteral("2"));
    QCOMPARE(player->engine()->readString("sid"), QStringLiteral("no"));
    LONG_TRY_COMPARE(player->engine()->readString("sub-delay").toDouble(), 0.3);
    LONG_TRY_COMPARE(player->engine()->readString("audio-delay").toDouble(), -0.1);

    // Another file starts with its own.
    const PlayerMediaPtr other = append(file("long.mkv"));
    player->controls()->setCurrentItem(other);
    LONG_TRY_COMPARE(player->currentMedia(), other);
    LONG_TRY_COMPARE(player->engine()->readString("sub-delay").toDouble(), 0.0);
    LONG_TRY_COMPARE(player->engine()->readString("audio-delay").toDouble(), 0.0);
}

void TestViewing::fullScreenFillsTheScreen_data()
{
    QTest::addColumn<QString>("windowManager");
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("playing");
    QTest::newRow("native window, no window manager, paused") << QString() << "native" << false;
    // A window manager takes every top-level window it sees into a frame, and carries out a
    // resize of any child of the root window itself, when it comes to it: any moment the
    // video's own window spends as a child of the root shows. It shows more often while the
    // film plays, which keeps the machine busy.
    QTest::newRow("native window, openbox, paused") << QStringLiteral("openbox") << "native" << false;
    QTest::newRow("native window, openbox, playing") << QStringLiteral("openbox") << "native" << true;
    QTest::newRow("software view, openbox, playing") << QStringLiteral("openbox") << "software" << true;
    QTest::newRow("X11 software view, openbox, paused") << QStringLiteral("openbox") << "x11" << false;
}

// Whether the screen shows saturated colours (the test picture's bars) within the area.
bool TestViewing::colourfulAt(const QRect &area) const
{
    const QImage image = player->screen()->grabWindow(0, area.x(), area.y(), area.width(), area.height()).toImage();
    int coloured = 0;
    for (int y = 0; y < image.height(); y += 5) {
        for (int x = 0; x < image.width(); x += 5) {
            const QColor c = image.pixelColor(x, y);
            coloured += c.saturation() > 128 && c.value() > 96;
        }
    }
    return coloured > (image.width() / 5) * (image.height() / 5) / 4;
}

void TestViewing::fullScreenFillsTheScreen()
{
    QFETCH(QString, windowManager);
    QFETCH(QString, path);
    QFETCH(bool, playing);
    // A film of the size users have, as they watch it.
    if (!QFile::exists(file("hd.mkv"))) {
        QVERIFY(ffmpeg({"-f", "lavfi", "-i", "testsrc=size=1280x720:rate=10", "-f", "lavfi", "-i",
                        "sine=frequency=440", "-c:v", "libx264", "-preset", "ultrafast", "-g", "10", "-pix_fmt",
                        "yuv420p", "-c:a", "aac", "-t", "120", file("hd.mkv")}));
    }
    window.reset();
    qputenv("SAISEI_VIDEO_OUTPUT", path.toLatin1());
    makePlayer();
    qunsetenv("SAISEI_VIDEO_OUTPUT");
    QProcess manager;
    if (!windowManager.isEmpty()) {
        if (QStandardPaths::findExecutable(windowManager).isEmpty())
            QFAIL(qPrintable(windowManager + QStringLiteral(" is not installed (scripts/setup-debian.sh)")));
        // The manager ends with this process, even one ended by a timeout or a crash: one left
        // behind on the display would change what the suites after this one see.
        manager.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
        manager.start(windowManager, {});
        QVERIFY(manager.waitForStarted());
        QProcess probe;
        QTRY_VERIFY_WITH_TIMEOUT(([&probe] {
                                     probe.start(QStringLiteral("xprop"), {"-root", "_NET_SUPPORTING_WM_CHECK"});
                                     probe.waitForFinished();
                                     return probe.readAllStandardOutput().contains("window id");
                                 }()),
                                 10000);
    }
    const auto stopManager = qScopeGuard([&manager] {
        if (manager.state() != QProcess::NotRunning) {
            manager.terminate();
            manager.waitForFinished(5000);
        }
    });

    if (playing) {
        append(file("hd.mkv"));
        player->controls()->play();
        LONG_TRY_COMPARE(player->playState(), PlayState::Playing);
    } else {
        openPaused(file("hd.mkv"));
    }
    QWidget *video = player->videoWidget();
    const QRect screen = player->screen()->geometry();
    // The view is a window of its own, with the picture's window inside.
    const bool native = player->videoPath() == VideoView::Kind::Native || player->videoPath() == VideoView::Kind::X11Software;
    // Twenty rounds, each wait of its own limit: a step that never comes fails where it stalls,
    // not at the end of the whole function's time.
    constexpr int StepLimitMs = 10000;
    for (int i = 0; i < 20; ++i) {
        RootChildrenWatch rootChildren;
        QVERIFY(rootChildren.isValid());
        player->setFullScreenVideo(true);
        QWidget *full = player->fullScreen()->window();
        QVERIFY(full);
        QTRY_COMPARE_WITH_TIMEOUT(QRect(video->mapToGlobal(QPoint(0, 0)), video->size()), screen, StepLimitMs);
        // What the screen shows: the picture across it, not in a corner (its lower right
        // quarter has the test picture's colours).
        const QRect quarter(screen.center(), screen.size() / 4);
        QTRY_VERIFY2_WITH_TIMEOUT(colourfulAt(quarter), qPrintable(QStringLiteral("round %1").arg(i)), StepLimitMs);
        if (native) {
            // What the X server shows: the video's window in the full-screen one, covering
            // the screen, and the engine's picture window inside it as large.
            QTRY_COMPARE_WITH_TIMEOUT(xGeometry(video->winId()).rect, screen, StepLimitMs);
            const XGeometry x = xGeometry(video->winId());
            QCOMPARE(x.parent, quint64(full->winId()));
            for (const auto &child : x.children) {
                if (child.first != quint64(player->notice()->winId()))
                    QTRY_COMPARE_WITH_TIMEOUT(xGeometry(child.first).rect.size(), screen.size(), StepLimitMs);
            }
            // On its way the video's window went from window to window: as a child of the
            // root, its resize would have been the window manager's to carry out, late.
            QVERIFY(!rootChildren.becameRootChild(quint32(video->winId())));
        }
        // The picture is still across the screen after those looks (a resize carried out late
        // takes it back to the corner).
        QVERIFY2(colourfulAt(quarter), qPrintable(QStringLiteral("round %1").arg(i)));
        if (i == 0)
            snapshot(QStringLiteral("fullscreen-%1-%2-%3").arg(path, windowManager.isEmpty() ? QStringLiteral("bare") : windowManager,
                                                               playing ? QStringLiteral("playing") : QStringLiteral("paused")));
        player->setFullScreenVideo(false);
        QCOMPARE(video->parentWidget(), player);
        QTRY_VERIFY_WITH_TIMEOUT(video->isVisible(), StepLimitMs);
        QTRY_COMPARE_WITH_TIMEOUT(video->width(), player->width(), StepLimitMs);
        if (native) {
            QTRY_COMPARE_WITH_TIMEOUT(xGeometry(video->winId()).rect.size(), video->size(), StepLimitMs);
            QVERIFY(!rootChildren.becameRootChild(quint32(video->winId())));
        }
    }
    if (playing)
        QCOMPARE(player->playState(), PlayState::Playing);
}

void TestViewing::fullScreenBarFollowsTheMouse()
{
    openPaused(file("long.mkv"));
    QWidget *video = player->videoWidget();
    TransportBar *bar = player->transportBar();
    player->setFullScreenVideo(true);
    FullScreenVideo *full = player->fullScreen();
    LONG_TRY_COMPARE(video->size(), player->screen()->geometry().size());
    // Shown on the way in, gone after the stillness with the pointer.
    QVERIFY(full->isBarShown());
    LONG_TRY_VERIFY(!full->isBarShown());
    QCOMPARE(video->cursor().shape(), Qt::BlankCursor);

    QElapsedTimer still;
    QTest::mouseMove(video, QPoint(video->width() / 2, video->height() / 3));
    still.start();
    LONG_TRY_VERIFY(full->isBarShown());
    QCOMPARE(video->cursor().shape(), Qt::ArrowCursor);
    // Over the bottom of the picture, the full width of the screen.
    QCOMPARE(bar->parentWidget(), full->window());
    QCOMPARE(bar->geometry().bottom(), video->geometry().bottom());
    QCOMPARE(bar->width(), video->width());
    if (player->videoPath() == VideoView::Kind::Native || player->videoPath() == VideoView::Kind::X11Software)
        LONG_TRY_COMPARE(xGeometry(bar->winId()).rect, QRect(bar->mapToGlobal(QPoint(0, 0)), bar->size()));
    snapshot(QStringLiteral("fullscreen-bar"));
    LONG_TRY_VERIFY(!full->isBarShown());
    QVERIFY2(still.elapsed() >= FullScreenVideo::stillnessMs - 100, qPrintable(QString::number(still.elapsed())));

    // The bar works there: its play button plays.
    QTest::mouseMove(video, QPoint(10, 10));
    LONG_TRY_VERIFY(full->isBarShown());
    bar->playPauseButton()->click();
    LONG_TRY_COMPARE(player->playState(), PlayState::Playing);

    // A double click leaves, and the bar is back under the video.
    QTest::mouseDClick(video, Qt::LeftButton);
    QVERIFY(!player->isFullScreenVideo());
    QCOMPARE(bar->parentWidget(), player);
    LONG_TRY_VERIFY(bar->isVisible());
    QCOMPARE(bar->geometry().top(), video->geometry().bottom() + 1);
    QCOMPARE(video->cursor().shape(), Qt::ArrowCursor);
    // And Esc, as before.
    player->setFullScreenVideo(true);
    QTest::keyClick(video, Qt::Key_Escape);
    LONG_TRY_VERIFY(!player->isFullScreenVideo());
}

void TestViewing::doubleClickIsNoClick_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("busy");
    // The video moves to another window between the press and the release of the double
    // click's second click: on the software path the release goes to the window it left.
    for (const char *path : {"native", "software", "x11"}) {
        QTest::addRow("%s, quiet", path) << QString::fromLatin1(path) << false;
        // The program busy between the two clicks, longer than the time for a double click (the
        // engine taking a moment, a window being made): the second click waits in the queue
        // while the time for the first one runs out.
        QTest::addRow("%s, busy between the clicks", path) << QString::fromLatin1(path) << true;
    }
}

// Double clicks of the real mouse (through the X server, as a user's come) toggle full screen
// and nothing else: their first click never plays or pauses. A single click after them is a
// click.
void TestViewing::doubleClickIsNoClick()
{
    QFETCH(QString, path);
    QFETCH(bool, busy);
    if (QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty())
        QFAIL("xdotool is not installed (scripts/setup-debian.sh)");
    window.reset();
    qputenv("SAISEI_VIDEO_OUTPUT", path.toLatin1());
    makePlayer();
    qunsetenv("SAISEI_VIDEO_OUTPUT");
    openPaused(file("long.mkv"));
    QSignalSpy clicks(player, &TMediaPlayerControl::Click);
    QWidget *video = player->videoWidget();
    const int doubleClickMs = QGuiApplication::styleHints()->mouseDoubleClickInterval();
    // The busy moment comes right after the first click was taken in.
    int releases = 0;
    QObject scope;
    const auto stall = [&](QObject *, QEvent *event) {
        if (event->type() == QEvent::MouseButtonRelease && busy && releases++ % 2 == 0)
            QTimer::singleShot(0, &scope, [doubleClickMs] { QThread::msleep(doubleClickMs + 400); });
    };
    struct Filter : QObject {
        std::function<void(QObject *, QEvent *)> see;
        bool eventFilter(QObject *watched, QEvent *event) override
        {
            see(watched, event);
            return false;
        }
    } filter;
    filter.see = stall;
    const auto clickAt = [](const QPoint &at, const QStringList &click) {
        QProcess xdotool;
        xdotool.start(QStringLiteral("xdotool"), QStringList{"mousemove", "--sync", QString::number(at.x()),
                                                             QString::number(at.y())}
                                                     + click);
        // The GUI thread goes on meanwhile: the clicks are taken in as they come.
        return QTest::qWaitFor([&xdotool] { return xdotool.state() == QProcess::NotRunning; }, 10000)
               && xdotool.exitCode() == 0;
    };
    const QStringList doubleClick{"click", "--repeat", "2", "--delay", "120", "1"};
    for (const bool fullScreen : {true, false, true, false}) {
        video->installEventFilter(&filter);
        QVERIFY(clickAt(video->mapToGlobal(video->rect().center()), doubleClick));
        LONG_TRY_COMPARE(player->isFullScreenVideo(), fullScreen);
        LONG_TRY_VERIFY(video->isVisible() && video->width() == (fullScreen ? video->screen()->size().width() : player->width()));
        video->removeEventFilter(&filter);
        // A single click now: the only one told.
        QVERIFY(clickAt(video->mapToGlobal(QPoint(20, 30)), {"click", "1"}));
        LONG_TRY_COMPARE(clicks.count(), 1);
        QCOMPARE(clicks.takeFirst(), (QList<QVariant>{short(1), short(0), 20, 30}));
        QCOMPARE(player->isFullScreenVideo(), fullScreen);
    }
}

QTEST_MAIN(TestViewing)
#include "tst_viewing.moc"
