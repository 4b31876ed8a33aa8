// The window's keys and drops: what each key asks of the control, that a key which cannot act
// asks nothing and shows nothing, and that dropped files and folders come in where they land.

#include "app/ErrorGuard.h"
#include "app/Main.h"
#include "engine/MpvPlayerControl.h"
#include "support/FakeWindow.h"

#include <QListWidget>
#include <QMimeData>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// The calls that change something; reads are left out of the comparison.
QStringList actions(const QStringList &log)
{
    static const QStringList acting = {"controls.play", "controls.pause", "controls.setCurrentPosition",
                                       "settings.setVolume", "settings.setMute", "player.setFullScreenVideo"};
    QStringList result;
    for (const QString &entry : log) {
        if (acting.contains(entry.section(u'(', 0, 0)))
            result << entry;
    }
    return result;
}

// Makes the window the active one, as a user's click on it would; keys go to the active window.
bool activate(QWidget *window)
{
    window->show();
    if (!QTest::qWaitForWindowExposed(window))
        return false;
    window->activateWindow();
    return QTest::qWaitForWindowActive(window);
}

// Drags the URLs onto the window at a point of the widget and drops them there, as the window
// system hands a drop to the top-level window.
bool dropOn(QWidget *widget, const QList<QUrl> &urls)
{
    QWindow *window = widget->window()->windowHandle();
    const QPoint at = widget->mapTo(widget->window(), widget->rect().center());
    QMimeData data;
    data.setUrls(urls);
    QDragEnterEvent enter(at, Qt::CopyAction | Qt::MoveAction | Qt::LinkAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(window, &enter);
    if (!enter.isAccepted())
        return false;
    QDropEvent drop(at, Qt::CopyAction | Qt::MoveAction | Qt::LinkAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(window, &drop);
    return drop.isAccepted();
}

QStringList lineNames(const QListWidget *list)
{
    QStringList names;
    for (int i = 0; i < list->count(); ++i)
        names << list->item(i)->text().section(u'=', 0, 0);
    return names;
}

bool ffmpeg(const QStringList &args)
{
    QProcess p;
    p.start(QStringLiteral("ffmpeg"), QStringList{"-v", "error", "-nostdin", "-y"} + args);
    return p.waitForFinished(60000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

} // namespace

class TestKeysDrops : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void keys_data();
    void keys();
    void drops_data();
    void drops();
    void keysWithTheRealControl();
};

void TestKeysDrops::keys_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<QStringList>("available"); // what controls.isAvailable answers true for
    QTest::addColumn<double>("position");
    QTest::addColumn<int>("volume");
    QTest::addColumn<bool>("mute");
    QTest::addColumn<bool>("fullScreen");
    QTest::addColumn<QString>("failing");
    QTest::addColumn<QStringList>("expected");

    const QStringList none;
    const QStringList seekable{"CurrentPosition"};
    QTest::newRow("Space plays") << int(Qt::Key_Space) << QStringList{"Play"} << 0.0 << 50 << false << false << ""
                                 << QStringList{"controls.play"};
    QTest::newRow("Space pauses") << int(Qt::Key_Space) << QStringList{"Pause"} << 0.0 << 50 << false << false << ""
                                  << QStringList{"controls.pause"};
    QTest::newRow("Space with nothing to play") << int(Qt::Key_Space) << none << 0.0 << 50 << false << false << ""
                                                << none;
    QTest::newRow("Space, play fails") << int(Qt::Key_Space) << QStringList{"Play"} << 0.0 << 50 << false << false
                                       << "controls.play" << QStringList{"controls.play"};
    QTest::newRow("Right") << int(Qt::Key_Right) << seekable << 10.0 << 50 << false << false << ""
                           << QStringList{"controls.setCurrentPosition(15)"};
    QTest::newRow("Left") << int(Qt::Key_Left) << seekable << 12.5 << 50 << false << false << ""
                          << QStringList{"controls.setCurrentPosition(7.5)"};
    QTest::newRow("Left near the start") << int(Qt::Key_Left) << seekable << 3.0 << 50 << false << false << ""
                                         << QStringList{"controls.setCurrentPosition(0)"};
    QTest::newRow("Right, not seekable") << int(Qt::Key_Right) << none << 10.0 << 50 << false << false << "" << none;
    QTest::newRow("Left, position unreadable") << int(Qt::Key_Left) << seekable << 10.0 << 50 << false << false
                                               << "controls.currentPosition" << none;
    QTest::newRow("Up") << int(Qt::Key_Up) << none << 0.0 << 50 << false << false << ""
                        << QStringList{"settings.setVolume"};
    QTest::newRow("Down") << int(Qt::Key_Down) << none << 0.0 << 50 << false << false << ""
                          << QStringList{"settings.setVolume"};
    QTest::newRow("Up near the top") << int(Qt::Key_Up) << none << 0.0 << 98 << false << false << ""
                                     << QStringList{"settings.setVolume"};
    QTest::newRow("Up at the top") << int(Qt::Key_Up) << none << 0.0 << 100 << false << false << "" << none;
    QTest::newRow("Down at the bottom") << int(Qt::Key_Down) << none << 0.0 << 0 << false << false << "" << none;
    QTest::newRow("Up, volume refused") << int(Qt::Key_Up) << none << 0.0 << 50 << false << false
                                        << "settings.setVolume" << QStringList{"settings.setVolume"};
    QTest::newRow("M mutes") << int(Qt::Key_M) << none << 0.0 << 50 << false << false << ""
                             << QStringList{"settings.setMute"};
    QTest::newRow("M unmutes") << int(Qt::Key_M) << none << 0.0 << 50 << true << false << ""
                               << QStringList{"settings.setMute"};
    QTest::newRow("F enters full screen") << int(Qt::Key_F) << none << 0.0 << 50 << false << false << ""
                                          << QStringList{"player.setFullScreenVideo(true)"};
    QTest::newRow("F leaves it") << int(Qt::Key_F) << none << 0.0 << 50 << false << true << ""
                                 << QStringList{"player.setFullScreenVideo(false)"};
    QTest::newRow("F11 enters full screen") << int(Qt::Key_F11) << none << 0.0 << 50 << false << false << ""
                                            << QStringList{"player.setFullScreenVideo(true)"};
    QTest::newRow("Esc leaves full screen") << int(Qt::Key_Escape) << none << 0.0 << 50 << false << true << ""
                                            << QStringList{"player.setFullScreenVideo(false)"};
    QTest::newRow("Esc, not in full screen") << int(Qt::Key_Escape) << none << 0.0 << 50 << false << false << ""
                                             << none;
}

void TestKeysDrops::keys()
{
    QFETCH(int, key);
    QFETCH(QStringList, available);
    QFETCH(double, position);
    QFETCH(int, volume);
    QFETCH(bool, mute);
    QFETCH(bool, fullScreen);
    QFETCH(QString, failing);
    QFETCH(QStringList, expected);

    FakeWindow w(false);
    for (const QString &name : available)
        w.fake->available[name] = true;
    w.fake->position = position;
    w.fake->volumeValue = volume;
    w.fake->muteValue = mute;
    w.fake->fullScreen = fullScreen;
    if (!failing.isEmpty())
        w.fake->failAt << failing;
    QVERIFY(activate(w.form.get()));

    // The list has the focus, and arrows and Space are its own keys there: the window's win.
    w.form->ListBox1->setFocus();
    QTest::keyClick(w.form->ListBox1, Qt::Key(key));

    QCOMPARE(actions(w.fake->log), expected);
    QCOMPARE(w.errors, QStringList());
    if (failing.isEmpty()) {
        const int step = key == Qt::Key_Up ? 5 : key == Qt::Key_Down ? -5 : 0;
        QCOMPARE(w.fake->volumeValue, std::clamp(volume + step, 0, 100));
        QCOMPARE(w.fake->muteValue, key == Qt::Key_M ? !mute : mute);
        QCOMPARE(w.fake->fullScreen, key == Qt::Key_F || key == Qt::Key_F11 ? !fullScreen
                                     : key == Qt::Key_Escape                 ? false
                                                                             : fullScreen);
    }
}

void TestKeysDrops::drops_data()
{
    QTest::addColumn<QString>("target"); // "list" or "video"
    QTest::addColumn<QStringList>("dropped"); // names in the folder, or URLs with a scheme
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<int>("plays");

    QTest::newRow("files on the list") << "list" << QStringList{"b.mp3", "a.mp3"} << true
                                       << QStringList{"b.mp3", "a.mp3"} << 1;
    QTest::newRow("files on the video") << "video" << QStringList{"a.mp3"} << true << QStringList{"a.mp3"} << 1;
    QTest::newRow("a folder: its files by name") << "video" << QStringList{"album", "a.mp3"} << true
                                                 << QStringList{"01 一.flac", "02.flac", "10.flac", "a.mp3"} << 1;
    QTest::newRow("not local files") << "list" << QStringList{"http://example.org/a.mp3", "sftp://h/b.mp3"} << false
                                     << QStringList() << 0;
    QTest::newRow("local among remote") << "list" << QStringList{"http://example.org/x.mp3", "b.mp3"} << true
                                        << QStringList{"b.mp3"} << 1;
    QTest::newRow("gone before the drop") << "list" << QStringList{"missing.mp3"} << true << QStringList() << 0;
    QTest::newRow("refused by the control") << "video" << QStringList{"bad.mp3", "a.mp3"} << true
                                            << QStringList{"a.mp3"} << 1;
    QTest::newRow("only refused by the control") << "list" << QStringList{"bad.mp3"} << true << QStringList() << 0;
}

void TestKeysDrops::drops()
{
    QFETCH(QString, target);
    QFETCH(QStringList, dropped);
    QFETCH(bool, accepted);
    QFETCH(QStringList, lines);
    QFETCH(int, plays);

    QTemporaryDir dir;
    for (const char *name : {"a.mp3", "b.mp3", "bad.mp3", "album/10.flac", "album/02.flac", "album/01 一.flac",
                             "album/inner/x.mp3"}) {
        const QString path = dir.filePath(QString::fromUtf8(name));
        QVERIFY(QDir().mkpath(QFileInfo(path).path()));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    QList<QUrl> urls;
    for (const QString &name : dropped)
        urls << (name.contains(u':') ? QUrl(name) : QUrl::fromLocalFile(dir.filePath(name)));

    FakeWindow w(false);
    w.fake->failAt << QStringLiteral("mediaCollection.add(") + dir.filePath("bad.mp3") + u')';
    QVERIFY(activate(w.form.get()));
    QWidget *on = target == QLatin1String("list") ? w.form->ListBox1->viewport() : static_cast<QWidget *>(w.form->player);
    QCOMPARE(dropOn(on, urls), accepted);

    // The files are read once the drop is over.
    QTRY_COMPARE(lineNames(w.form->ListBox1), lines);
    QTest::qWait(50);
    QCOMPARE(lineNames(w.form->ListBox1), lines);
    QCOMPARE(w.fake->log.count(QStringLiteral("controls.play")), plays);
    QCOMPARE(w.errors, QStringList());
}

// The keys on the real control playing a real file, in the window and in the video's
// full-screen window.
void TestKeysDrops::keysWithTheRealControl()
{
    QTemporaryDir dir;
    const QString clip = dir.filePath("clip.mp4");
    QVERIFY(ffmpeg({"-f", "lavfi", "-i", "testsrc=size=160x120:rate=25", "-f", "lavfi", "-i", "sine=frequency=440",
                    "-t", "30", "-pix_fmt", "yuv420p", clip}));

    QStringList errors;
    setErrorReporter([&](const QString &message) { errors << message; });
    TForm1 form([](QWidget *parent) { return new MpvPlayerControl(parent); });
    auto *control = static_cast<MpvPlayerControl *>(form.player);
    QVERIFY(activate(&form));

    // Nothing loaded: no key can act, and none says so.
    for (const Qt::Key key : {Qt::Key_Space, Qt::Key_Right, Qt::Key_Left})
        QTest::keyClick(form.ListBox1, key);
    QCOMPARE(control->playState(), PlayState::Undefined);

    form.addFiles({clip});
    QTRY_COMPARE_WITH_TIMEOUT(control->playState(), PlayState::Playing, 10000);
    QTRY_VERIFY(control->controls()->isAvailable(QStringLiteral("CurrentPosition")));

    QTest::keyClick(form.ListBox1, Qt::Key_Space);
    QTRY_COMPARE(control->playState(), PlayState::Paused);
    const double before = control->controls()->currentPosition();
    QTest::keyClick(form.ListBox1, Qt::Key_Right);
    QTRY_VERIFY(control->controls()->currentPosition() >= before + 4.5);
    QTest::keyClick(form.ListBox1, Qt::Key_Left);
    QTRY_VERIFY(qAbs(control->controls()->currentPosition() - before) < 0.5);

    const int volume = control->settings()->volume();
    QTest::keyClick(form.ListBox1, Qt::Key_Down);
    QCOMPARE(control->settings()->volume(), volume - 5);
    QTest::keyClick(form.ListBox1, Qt::Key_Up);
    QCOMPARE(control->settings()->volume(), volume);
    const bool muted = control->settings()->mute();
    QTest::keyClick(form.ListBox1, Qt::Key_M);
    QCOMPARE(control->settings()->mute(), !muted);
    QTest::keyClick(form.ListBox1, Qt::Key_M);
    QCOMPARE(control->settings()->mute(), muted);

    QTest::keyClick(form.ListBox1, Qt::Key_F);
    QVERIFY(control->isFullScreenVideo());
    QWidget *fullScreenWindow = control->videoWidget()->window();
    QVERIFY(fullScreenWindow != &form);
    QVERIFY(activate(fullScreenWindow));
    // Keys reach the player from the full-screen window too.
    QTest::keyClick(fullScreenWindow, Qt::Key_Space);
    QTRY_COMPARE(control->playState(), PlayState::Playing);
    QTest::keyClick(fullScreenWindow, Qt::Key_Escape);
    QTRY_VERIFY(!control->isFullScreenVideo());
    QVERIFY(activate(&form));
    QTest::keyClick(form.ListBox1, Qt::Key_F11);
    QVERIFY(control->isFullScreenVideo());
    QTest::keyClick(control->videoWidget()->window(), Qt::Key_F11);
    QTRY_VERIFY(!control->isFullScreenVideo());

    QCOMPARE(errors, QStringList());
    setErrorReporter({});
}

QTEST_MAIN(TestKeysDrops)
#include "tst_keysdrops.moc"
