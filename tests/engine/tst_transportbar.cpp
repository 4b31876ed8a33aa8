// The transport bar against the control's test double: what it offers follows what the
// control allows, a read that fails shows in the bar itself, and a refused request is told.
#include "engine/view/TransportBar.h"
#include "support/FakePlayer.h"

#include <QLabel>
#include <QMessageBox>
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
};

QTEST_MAIN(TestTransportBar)
#include "tst_transportbar.moc"
