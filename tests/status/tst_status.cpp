/*
 * Checks what the window shows about playback: panel 0 of the status bar for events, panel 1 for
 * the position line, and the title for the current item. The tests set values on a fake player,
 * raise an event or run one idle turn, then read the form. The fake's log shows which values were
 * read and in what order, and the window's error list shows whether a handler failed. The pure
 * text functions are checked directly from data tables, and one test starts this program again
 * under another locale.
 */
#include "app/ApplicationTitle.h"
#include "app/ErrorGuard.h"
#include "app/Main.h"
#include "status/StatusLines.h"
#include "support/FakeWindow.h"
#include "support/PaintCounter.h"
#include "support/PinnedLocale.h"

#include <QLabel>
#include <QStatusBar>
#include <QProcess>
#include <QtTest>

#include <climits>
#include <memory>

namespace {

struct Window : FakeWindow {
    // One idle turn, guarded as the window's idle hook guards it.
    bool idle()
    {
        // Starts true, so a true result from idle() means the handler did not leave it false.
        bool done = true;
        // A read that throws ends up in the window's errors and not in the test, which lets
        // idleFailureKeepsPanel go on to check the panel afterwards.
        runGuarded([&] { form->ApplicationEvents1Idle(form->ApplicationEvents1, done); });
        return done;
    }
};

// A player object that is no media item, so the caption code has something valid but of the wrong
// kind to reject.
class NotMedia : public IPlayerObject
{
};

} // namespace

// Qt Test runs the private slots in the order declared here. A slot ending in _data is no test of
// its own: it supplies the rows for the slot it is named after.
class TestStatus : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void stateLines_data();
    void stateLines();
    void panel0ShowsTheLatestEvent();
    void positionLine_data();
    void positionLine();
    void positionLineInUserLocale();
    void caption_data();
    void caption();
    void idleReadsInOrder();
    void idleWithoutMediaReadsNothingElse();
    void idleFailureKeepsPanel();
    void idleLineFollowsEachValue();
    void unchangedPanelIsNotRepainted();
    void longLineKeepsWindowWidth();
};

void TestStatus::stateLines_data()
{
    // Picks the function under test: true for playStateLine, false for openStateLine.
    QTest::addColumn<bool>("play");
    QTest::addColumn<int>("state");
    QTest::addColumn<QString>("expected");

    QTest::newRow("play 0") << true << 0 << "PlayState is Undefined";
    QTest::newRow("play 3") << true << 3 << "PlayState is Playing";
    QTest::newRow("play 10") << true << 10 << "PlayState is Ready";
    // Play states have names up to 10 and open states up to 21, so 11 here and 22 below are the
    // first numbers past the end.
    QTest::newRow("play 11") << true << 11 << "PlayState is Unknown";
    QTest::newRow("play -1") << true << -1 << "PlayState is Unknown";
    // The extremes, like -1, need a range check at both ends: a lookup with only an upper limit
    // would take a negative number as an index.
    QTest::newRow("play INT_MIN") << true << INT_MIN << "PlayState is Unknown";
    QTest::newRow("play INT_MAX") << true << INT_MAX << "PlayState is Unknown";
    QTest::newRow("open 0") << false << 0 << "OpenState is Undefined";
    QTest::newRow("open 11") << false << 11 << "OpenState is MediaLoading";
    QTest::newRow("open 13") << false << 13 << "OpenState is MediaOpen";
    QTest::newRow("open 21") << false << 21 << "OpenState is OpeningUnknownURL";
    QTest::newRow("open 22") << false << 22 << "OpenState is Unknown";
    QTest::newRow("open -1") << false << -1 << "OpenState is Unknown";
    QTest::newRow("open INT_MIN") << false << INT_MIN << "OpenState is Unknown";
}

void TestStatus::stateLines()
{
    QFETCH(bool, play);
    QFETCH(int, state);
    QFETCH(QString, expected);
    QCOMPARE(play ? playStateLine(state) : openStateLine(state), expected);
}

void TestStatus::panel0ShowsTheLatestEvent()
{
    Window w;
    // Before any event the panel is empty; QCOMPARE treats a null and an empty string as equal.
    QCOMPARE(w.form->panelText(0), QString());

    w.fake->raiseOpenState(13);
    QCOMPARE(w.form->panelText(0), "OpenState is MediaOpen");
    w.fake->statusText = QStringLiteral("再生中");
    w.fake->raiseStatus();
    QCOMPARE(w.form->panelText(0), "再生中");
    w.fake->raisePlayState(2);
    QCOMPARE(w.form->panelText(0), "PlayState is Paused");
    // An empty status text is an event like the others: it must wipe "PlayState is Paused", not
    // leave it standing.
    w.fake->statusText.clear();
    w.fake->raiseStatus();
    QCOMPARE(w.form->panelText(0), QString());
    // An unpaired surrogate from the control becomes the default character.
    w.fake->statusText = QStringLiteral("a") + QChar(0xD800);
    w.fake->raiseStatus();
    QCOMPARE(w.form->panelText(0), QStringLiteral("a\uFFFD"));

    // raiseStatus() ran three times, so three reads mean one per status event and none for the
    // open and play state events.
    QCOMPARE(w.fake->log.count(QStringLiteral("player.status")), 3);
    QCOMPARE(w.errors, QStringList());
}

void TestStatus::positionLine_data()
{
    QTest::addColumn<QString>("positionText");
    QTest::addColumn<double>("position");
    QTest::addColumn<QString>("durationText");
    QTest::addColumn<double>("duration");
    QTest::addColumn<QString>("expected");

    QTest::newRow("playing") << "01:23" << 83.5 << "03:45" << 225.25 << "01:23(83.50秒) / 03:45(225.25秒)";
    QTest::newRow("no position text") << "" << 0.0 << "03:45" << 225.25 << "00:00(0.00秒) / 03:45(225.25秒)";
    QTest::newRow("no texts") << "" << 0.0 << "" << 0.0 << "00:00(0.00秒) / (0.00秒)";
    QTest::newRow("over an hour") << "1:02:05" << 3725.5 << "1:02:05" << 3725.5
                                  << "1:02:05(3725.50秒) / 1:02:05(3725.50秒)";
    // The texts must go into the line as data; used as part of a format they would swallow the
    // numbers.
    QTest::newRow("format signs in a text") << "%s%f" << 1.0 << "%d" << 2.0 << "%s%f(1.00秒) / %d(2.00秒)";
}

void TestStatus::positionLine()
{
    QFETCH(QString, positionText);
    QFETCH(double, position);
    QFETCH(QString, durationText);
    QFETCH(double, duration);
    QFETCH(QString, expected);
    // The leading :: is needed because this slot has the same name as the function and hides it.
    QCOMPARE(::positionLine(positionText, position, durationText, duration), expected);
}

// Qt takes the user's locale from the environment once, at start; so the line is checked in a
// second run of this test under a German locale, where the decimal separator is a comma.
void TestStatus::positionLineInUserLocale()
{
    // The second run takes this branch and returns; without it that run would start a further one,
    // and so on.
    if (qEnvironmentVariableIsSet("SAISEI_TEST_LOCALE_CHILD")) {
        // Shows that the German locale took effect, so a failure on the next line is about the
        // formatting.
        QCOMPARE(QLocale::system().decimalPoint(), QStringLiteral(","));
        QCOMPARE(::positionLine("1:02:05", 3725.5, "03:45", 225.25), "1:02:05(3725,50秒) / 03:45(225,25秒)");
        return;
    }
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // LC_ALL overrides LANG and the other LC_ variables inherited from the caller.
    env.insert(QStringLiteral("LC_ALL"), QStringLiteral("de_DE.UTF-8"));
    env.insert(QStringLiteral("SAISEI_TEST_LOCALE_CHILD"), QStringLiteral("1"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    child.setProcessEnvironment(env);
    // Error output is merged in so that the failure messages below show all the child wrote.
    child.setProcessChannelMode(QProcess::MergedChannels);
    // The argument limits the child to this one test function.
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("positionLineInUserLocale")});
    QVERIFY(child.waitForFinished(60000));
    const QByteArray output = child.readAll();
    QVERIFY2(child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0, output.constData());
    // The exit code is also 0 when a test is skipped, so the PASS line itself is required.
    QVERIFY2(output.contains("PASS   : TestStatus::positionLineInUserLocale()"), output.constData());
}

void TestStatus::caption_data()
{
    QTest::addColumn<PlayerObjectPtr>("item");
    QTest::addColumn<QString>("expected"); // null: an error, caption unchanged

    const auto media = [](const QString &name) {
        auto item = std::make_shared<FakeMedia>();
        item->nameValue = name;
        return PlayerObjectPtr(item);
    };
    QTest::newRow("name") << media("abc") << applicationTitle() + " : abc";
    // An empty name is still a name: the separator stays and no error is raised.
    QTest::newRow("empty name") << media("") << applicationTitle() + " : ";
    QTest::newRow("Japanese name") << media("夜の曲") << applicationTitle() + " : 夜の曲";
    QTest::newRow("not media") << PlayerObjectPtr(std::make_shared<NotMedia>()) << QString();
    QTest::newRow("empty item") << PlayerObjectPtr() << QString();
}

void TestStatus::caption()
{
    QFETCH(PlayerObjectPtr, item);
    QFETCH(QString, expected);

    Window w;
    // A known title makes "unchanged" testable in the rows that expect an error.
    w.form->setWindowTitle(QStringLiteral("before"));
    w.fake->raiseMediaChange(item);
    // The test is for null, not empty: only a null expected value marks an error row.
    QCOMPARE(w.form->windowTitle(), expected.isNull() ? QStringLiteral("before") : expected);
    QCOMPARE(w.errors.size(), expected.isNull() ? 1 : 0);
}

void TestStatus::idleReadsInOrder()
{
    // The log is compared whole, so building the window and the media must add nothing to it. The
    // nine entries are one check that media is present, then two for each of the four values: the
    // object, then its property.
    Window w;
    w.fake->current = w.fake->newMedia(QStringLiteral("a"), QStringLiteral("/m/a"));
    w.fake->current->durationText = QStringLiteral("03:45");
    w.fake->current->durationValue = 225.25;
    w.fake->positionText = QStringLiteral("01:23");
    w.fake->position = 83.5;

    QVERIFY(w.idle());
    QCOMPARE(w.form->panelText(1), "01:23(83.50秒) / 03:45(225.25秒)");
    // Each value through the control afresh, in the order of the line's recipe.
    QCOMPARE(w.fake->log, (QStringList{"player.currentMedia", "player.currentMedia", "media.durationString",
                                       "player.controls", "controls.currentPositionString",
                                       "player.currentMedia", "media.duration", "player.controls",
                                       "controls.currentPosition"}));
    QCOMPARE(w.errors, QStringList());
}

void TestStatus::idleWithoutMediaReadsNothingElse()
{
    Window w;
    w.fake->current = w.fake->newMedia(QStringLiteral("a"), QStringLiteral("/m/a"));
    w.idle();
    const QString line = w.form->panelText(1);
    // Without a line already there, finding it unchanged below would prove nothing.
    QVERIFY(!line.isEmpty());

    w.fake->current.reset();
    // Drops the reads of the first turn, so the log holds the second turn only.
    w.fake->log.clear();
    QVERIFY(w.idle());
    QCOMPARE(w.fake->log, QStringList{"player.currentMedia"});
    QCOMPARE(w.form->panelText(1), line);
}

void TestStatus::idleFailureKeepsPanel()
{
    Window w;
    w.fake->current = w.fake->newMedia(QStringLiteral("a"), QStringLiteral("/m/a"));
    w.fake->positionText = QStringLiteral("00:01");
    w.idle();
    const QString line = w.form->panelText(1);

    w.fake->positionText = QStringLiteral("00:02");
    // This is the last of the four reads, so the new text 00:02 has already been fetched when the
    // failure comes. The panel must not show a half-updated line.
    w.fake->failAt << QStringLiteral("controls.currentPosition");
    w.idle();
    QCOMPARE(w.form->panelText(1), line);
    QCOMPARE(w.errors.size(), 1);
}

void TestStatus::idleLineFollowsEachValue()
{
    // Panel 1 is formatted again only when what it is made of changed: each of its four
    // values, alone, must still show, and so must a value going back to an earlier one.
    Window w;
    // Held here as well as in current, so the changes below act on the very object the window
    // reads.
    auto media = w.fake->newMedia(QStringLiteral("a"), QStringLiteral("/m/a"));
    w.fake->current = media;
    media->durationText = QStringLiteral("03:45");
    media->durationValue = 225.25;
    w.fake->positionText = QStringLiteral("01:23");
    w.fake->position = 83.5;
    const auto expectLine = [&] {
        QVERIFY(w.idle());
        QCOMPARE(w.form->panelText(1), ::positionLine(w.fake->positionText, w.fake->position,
                                                      media->durationText, media->durationValue));
    };
    expectLine();
    // The changes add up. Going back to 83.5 gives 01:24(83.50秒) / 03:46(226.00秒), a line not
    // shown before. The last steps cover zero, which must not pass for "no value", and NaN, which
    // compares unequal even to itself.
    const std::function<void()> changes[] = {
        [&] { w.fake->position = 83.75; },
        [&] { w.fake->positionText = QStringLiteral("01:24"); },
        [&] { media->durationValue = 226; },
        [&] { media->durationText = QStringLiteral("03:46"); },
        [&] { w.fake->position = 83.5; },         // back to an earlier value
        [&] { w.fake->position = 0.0; },
        [&] { w.fake->position = std::nan(""); },
    };
    for (const auto &change : changes) {
        const QString before = w.form->panelText(1);
        change();
        expectLine();
        // Each change must be visible at two decimals: 83.5 to 83.75 is, but 83.75 to 83.751 would
        // fail here.
        QVERIFY(w.form->panelText(1) != before);
    }
    QCOMPARE(w.errors, QStringList());
}

void TestStatus::unchangedPanelIsNotRepainted()
{
    Window w;
    w.fake->current = w.fake->newMedia(QStringLiteral("a"), QStringLiteral("/m/a"));
    w.fake->positionText = QStringLiteral("00:01");
    auto *panel = w.form->StatusBar1->findChild<QLabel *>(QStringLiteral("Panel1"));
    QVERIFY(panel);
    PaintCounter counter;
    panel->installEventFilter(&counter);
    // A new text repaints the panel more than once (the bar lays itself out again); wait
    // until the panel has been quiet for a while.
    const auto settle = [&] {
        // Waits in steps of 100 ms, during which events are handled, until one passes without a
        // paint; gives false if the panel never comes to rest in time.
        return QTest::qWaitFor([&] {
            const int before = counter.paints;
            QTest::qWait(100);
            return counter.paints == before;
        });
    };
    w.form->show();
    QVERIFY(QTest::qWaitForWindowExposed(w.form.get()));
    w.idle();
    // Paints arrive through the event loop, so the count is polled, not read once.
    QTRY_VERIFY(counter.paints > 0);
    QVERIFY(settle());

    // Reset only after the panel has settled, or a late paint from the first line would be counted
    // against the idle turns below.
    counter.paints = 0;
    w.idle();
    w.idle();
    QVERIFY(settle());
    QCOMPARE(counter.paints, 0);

    // The counter does see a repaint when the line changes.
    w.fake->positionText = QStringLiteral("00:02");
    w.idle();
    QTRY_VERIFY(counter.paints > 0);
}

// Panel 1 ends at the bar's right end: a line longer than the panel is cut there and does
// not push the window wider.
void TestStatus::longLineKeepsWindowWidth()
{
    Window w;
    w.form->show();
    QVERIFY(QTest::qWaitForWindowExposed(w.form.get()));
    const int width = w.form->width();
    w.fake->current = w.fake->newMedia(QStringLiteral("a"), QStringLiteral("/m/a"));
    w.fake->positionText = QStringLiteral("1:02:05");
    w.fake->position = 3725.5;
    w.fake->current->durationText = QStringLiteral("10:02:05");
    w.fake->current->durationValue = 36125.25;
    // The line is now 1:02:05(3725.50秒) / 10:02:05(36125.25秒), set while the window is already
    // shown.
    w.idle();
    // The layouts settle in posted events: have them all done before looking.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    QCoreApplication::processEvents();
    QCOMPARE(w.form->width(), width);
    // The width alone could still be right while a larger minimum waits to widen the window at a
    // later layout.
    QVERIFY(w.form->minimumSizeHint().width() <= width);
}

// The tables expect a decimal point, as in 83.50, but the child run must still see the comma that
// LC_ALL brings.
SAISEI_TEST_MAIN_PINNED_LOCALE(TestStatus)
#include "tst_status.moc"
