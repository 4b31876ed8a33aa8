// The transport bar against the control's test double: what it offers follows what the
// control allows, a read that fails shows in the bar itself, and a refused request is told.
#include "engine/view/TransportBar.h"
#include "support/FakePlayer.h"

#include <QAccessible>
#include <QLabel>
#include <QMessageBox>
#include <QShortcut>
#include <QSlider>
#include <QToolButton>
#include <QtTest>

class TestTransportBar : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<FakePlayer> fake;
    TransportBar *bar = nullptr;

    // What the bar offers, in a fixed order: play/pause, stop, previous, next, seek, mute, volume.
    QList<bool> enabled() const
    {
        return {bar->playPauseButton()->isEnabled(), bar->stopButton()->isEnabled(),
                bar->previousButton()->isEnabled(),  bar->nextButton()->isEnabled(),
                bar->seekSlider()->isEnabled(),      bar->muteButton()->isEnabled(),
                bar->volumeSlider()->isEnabled()};
    }

private Q_SLOTS:
    void init()
    {
        fake = std::make_unique<FakePlayer>();
        auto media = fake->newMedia(QStringLiteral("a"), QStringLiteral("/m/a.mp4"));
        media->durationValue = 125;
        fake->current = media;
        fake->position = 61.5;
        fake->available = {{"Pause", true}, {"Stop", true}, {"Next", true}, {"CurrentPosition", true}};
        bar = new TransportBar(fake.get());
    }
    void cleanup() { fake.reset(); }

    void followsTheControl()
    {
        QCOMPARE(enabled(), (QList<bool>{true, true, false, true, true, true, true}));
        QCOMPARE(bar->timeLabel()->text(), QStringLiteral("01:01 / 02:05"));
        QCOMPARE(bar->playPauseButton()->toolTip(), QStringLiteral("一時停止"));

        fake->available = {{"Play", true}};
        fake->position = 3;
        fake->raiseAvailability();
        QCOMPARE(enabled(), (QList<bool>{true, false, false, false, false, true, true}));
        QCOMPARE(bar->playPauseButton()->toolTip(), QStringLiteral("再生"));
        Q_EMIT fake->positionChanged();
        QCOMPARE(bar->timeLabel()->text(), QStringLiteral("00:03 / 02:05"));
    }

    void aFailedReadShowsInTheBar_data()
    {
        QTest::addColumn<QString>("failing");
        QTest::addColumn<QList<bool>>("offered");
        // The control cannot say what it allows: nothing is offered, and the bar says why.
        QTest::newRow("controls") << "player.controls" << QList<bool>{false, false, false, false, false, false, false};
        QTest::newRow("availability") << "controls.isAvailable"
                                      << QList<bool>{false, false, false, false, false, false, false};
        QTest::newRow("volume") << "settings.volume" << QList<bool>{false, false, false, false, false, false, false};
        // Only the time cannot be read: the buttons stay, the seek bar goes.
        QTest::newRow("position") << "controls.currentPosition" << QList<bool>{true, true, false, true, false, true, true};
        QTest::newRow("length") << "media.duration" << QList<bool>{true, true, false, true, false, true, true};
    }
    void aFailedReadShowsInTheBar()
    {
        QFETCH(QString, failing);
        QFETCH(QList<bool>, offered);
        fake->failAt = {failing};
        fake->raiseAvailability();
        QCOMPARE(enabled(), offered);
        QCOMPARE(bar->timeLabel()->text(), QStringLiteral("--:-- / --:--"));
        QVERIFY2(bar->timeLabel()->toolTip().contains(failing), qPrintable(bar->timeLabel()->toolTip()));

        // Once the control answers again, so does the bar.
        fake->failAt.clear();
        QTest::qWait(0); // the refresh after a first change waits for the next turn
        fake->raiseAvailability();
        QCOMPARE(enabled(), (QList<bool>{true, true, false, true, true, true, true}));
        QCOMPARE(bar->timeLabel()->text(), QStringLiteral("01:01 / 02:05"));
        QCOMPARE(bar->timeLabel()->toolTip(), QString());
        QCOMPARE(bar->toolTip(), QString());
    }

    void aRefusedRequestIsTold()
    {
        fake->failAt = {QStringLiteral("controls.pause")};
        bar->playPauseButton()->click();
        QTRY_VERIFY(bar->findChild<QMessageBox *>());
        auto *box = bar->findChild<QMessageBox *>();
        QVERIFY(box->text().contains(QStringLiteral("controls.pause")));
        box->close();
    }

    // Repeat steps from off to the playlist to the one file and back to off, one mode at a
    // time; shuffle is a switch. Both show what the control reports, whoever changed it.
    void repeatAndShuffle()
    {
        QToolButton *repeat = bar->repeatButton();
        const auto modes = [this] {
            return QList<bool>{fake->modes.value(QStringLiteral("loop")), fake->modes.value(QStringLiteral("loopTrack"))};
        };
        QCOMPARE(repeat->toolTip(), QStringLiteral("リピート: オフ"));
        repeat->click();
        QCOMPARE(modes(), (QList<bool>{true, false}));
        QCOMPARE(repeat->toolTip(), QStringLiteral("リピート: プレイリスト"));
        QVERIFY(repeat->isChecked());
        repeat->click();
        QCOMPARE(modes(), (QList<bool>{false, true}));
        QCOMPARE(repeat->toolTip(), QStringLiteral("リピート: 1 曲"));
        repeat->click();
        QCOMPARE(modes(), (QList<bool>{false, false}));
        QVERIFY(!repeat->isChecked());

        bar->shuffleButton()->click();
        QVERIFY(fake->modes.value(QStringLiteral("shuffle")));
        QCOMPARE(bar->shuffleButton()->toolTip(), QStringLiteral("シャッフル: オン"));

        // Changed from outside (a media remote): the bar follows.
        fake->modes[QStringLiteral("loopTrack")] = true;
        fake->modes[QStringLiteral("shuffle")] = false;
        QTest::qWait(0);
        fake->raiseAvailability();
        QCOMPARE(repeat->toolTip(), QStringLiteral("リピート: 1 曲"));
        QVERIFY(!bar->shuffleButton()->isChecked());

        // A control that cannot tell its modes: the two buttons say so, the rest goes on.
        fake->failAt = {QStringLiteral("settings.getMode")};
        QTest::qWait(0);
        fake->raiseAvailability();
        QVERIFY(!repeat->isEnabled());
        QVERIFY2(repeat->toolTip().contains(QStringLiteral("settings.getMode")), qPrintable(repeat->toolTip()));
        QVERIFY(bar->playPauseButton()->isEnabled());
    }

    // Ten thousand chapters: a mark only two pixels after the last one, so the groove
    // and the handle still show between them.
    void manyChaptersLeaveTheGrooveVisible()
    {
        SeekSlider slider(Qt::Horizontal);
        SeekSlider *seek = &slider;
        seek->setRange(0, sliderUnits(125, Rounding::Up));
        seek->resize(400, 24);
        QList<Chapter> chapters;
        for (int i = 1; i <= 10000; ++i)
            chapters.append({125.0 * i / 10001, QString()});
        seek->setChapters(chapters);
        const QImage shown = seek->grab().toImage();
        QVERIFY(seek->maximum() > 0);
        const QColor mark =
            seek->palette().color(seek->isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::WindowText);
        // Columns that hold a mark: a run of its colour as tall as a mark's half.
        int marked = 0;
        for (int x = 0; x < shown.width(); ++x) {
            int run = 0, longest = 0;
            for (int y = 0; y < shown.height(); ++y) {
                run = shown.pixelColor(x, y) == mark ? run + 1 : 0;
                longest = std::max(longest, run);
            }
            marked += longest >= 6 ? 1 : 0;
        }
        QVERIFY2(marked > 50 && marked < shown.width() * 3 / 4, qPrintable(QString::number(marked)));
    }

    // A keyboard reaches every control of the bar with Tab, and a screen reader hears its name;
    // a button reached so takes Space and Enter before the program's keys do.
    void reachedByTabAndNamed()
    {
        for (QWidget *widget : bar->findChildren<QWidget *>()) {
            if (!qobject_cast<QAbstractButton *>(widget) && !qobject_cast<QAbstractSlider *>(widget))
                continue;
            QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(widget);
            QVERIFY(accessible);
            QVERIFY2(!accessible->text(QAccessible::Name).isEmpty(), qPrintable(widget->toolTip()));
            QVERIFY2(widget->focusPolicy() == Qt::TabFocus, qPrintable(widget->toolTip()));
        }

        int programKeys = 0;
        auto *space = new QShortcut(QKeySequence(Qt::Key_Space), fake.get());
        space->setContext(Qt::ApplicationShortcut);
        connect(space, &QShortcut::activated, [&] { ++programKeys; });
        fake->resize(600, 80);
        fake->show();
        fake->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(fake.get()));

        // Elsewhere on the bar, Space is the program's.
        bar->volumeSlider()->setFocus(Qt::TabFocusReason);
        QTest::keyClick(bar->volumeSlider(), Qt::Key_Space);
        QCOMPARE(programKeys, 1);
        fake->log.clear();
        bar->stopButton()->setFocus(Qt::TabFocusReason);
        QTest::keyClick(bar->stopButton(), Qt::Key_Space);
        QCOMPARE(programKeys, 1);
        QVERIFY2(fake->log.contains(QStringLiteral("controls.stop")), qPrintable(fake->log.join(u' ')));
        bar->nextButton()->setFocus(Qt::TabFocusReason);
        QTest::keyClick(bar->nextButton(), Qt::Key_Return);
        QTRY_VERIFY2(fake->log.contains(QStringLiteral("controls.next")), qPrintable(fake->log.join(u' ')));
    }
};

QTEST_MAIN(TestTransportBar)
#include "tst_transportbar.moc"
