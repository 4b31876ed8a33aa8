// The control's play queue alone: stepping, shuffle passes, the history and play counts,
// with a scripted random source instead of the engine.

#include "engine/session/PlayQueue.h"

#include <QtTest>

#include <climits>

namespace {

PlayerMediaItemPtr item(const QString &name)
{
    MediaInfo info;
    info.name = name;
    info.path = QStringLiteral("/media/") + name;
    return std::make_shared<PlayerMediaItem>(info);
}

// A queue of the letters in layout, one entry a letter; the same letter is the same item,
// as when one media item is appended twice.
PlayQueue queueOf(const QString &layout, PlayQueue::RandomSource random = {})
{
    PlayQueue queue(std::move(random));
    QHash<QChar, PlayerMediaItemPtr> items;
    for (const QChar c : layout) {
        if (!items.contains(c))
            items.insert(c, item(QString(c)));
        queue.append(items.value(c));
    }
    return queue;
}

QString nameAt(const PlayQueue &queue, int index)
{
    return index < 0 ? QStringLiteral("-") : queue.at(index)->name();
}

} // namespace

class TestPlayQueue : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void stepping_data();
    void stepping();
    void shufflePasses_data();
    void shufflePasses();
    void shuffleWithoutLoopEndsThePass();
    void shuffleGoesBackTheWayItCame();
    void removingKeepsThePass();
    void shuffleDrawIsKept();
    void playCount_data();
    void playCount();
    void outOfRange();
    void entryNumbersNameEntriesNotItems();
};

void TestPlayQueue::stepping_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("current");
    QTest::addColumn<bool>("loop");
    QTest::addColumn<int>("next");        // wrap allowed
    QTest::addColumn<int>("nextNoWrap");
    QTest::addColumn<int>("previous");

    QTest::newRow("empty") << 0 << -1 << false << -1 << -1 << -1;
    QTest::newRow("none current") << 3 << -1 << false << 0 << 0 << 2;
    QTest::newRow("first") << 3 << 0 << false << 1 << 1 << -1;
    QTest::newRow("first, loop") << 3 << 0 << true << 1 << 1 << 2;
    QTest::newRow("middle") << 3 << 1 << false << 2 << 2 << 0;
    QTest::newRow("last") << 3 << 2 << false << -1 << -1 << 1;
    QTest::newRow("last, loop") << 3 << 2 << true << 0 << -1 << 1;
    QTest::newRow("single, loop") << 1 << 0 << true << 0 << -1 << 0;
}

void TestPlayQueue::stepping()
{
    QFETCH(int, count);
    QFETCH(int, current);
    QFETCH(bool, loop);
    PlayQueue queue = queueOf(QStringLiteral("ABC").left(count));
    queue.setLoop(loop);
    if (current >= 0)
        queue.makeCurrent(current);
    QTEST(queue.nextIndex(true), "next");
    QTEST(queue.nextIndex(false), "nextNoWrap");
    QTEST(queue.previousIndex(), "previous");
}

void TestPlayQueue::shufflePasses_data()
{
    QTest::addColumn<QString>("layout");
    QTest::addColumn<int>("pick"); // 0: always the first candidate, 1: always the last, 2: mixed
    // Whether the passes can always avoid a file twice in a row (with two of three entries
    // the same file, one pass in two has to play it twice).
    QTest::addColumn<bool>("noRepeat");

    const QList<QPair<QString, bool>> layouts = {
        {QStringLiteral("AB"), true}, {QStringLiteral("ABC"), true}, {QStringLiteral("AABB"), true},
        {QStringLiteral("ABAB"), true}, {QStringLiteral("AAB"), false}, {QStringLiteral("ABA"), false},
    };
    for (const auto &[layout, noRepeat] : layouts) {
        for (int pick : {0, 1, 2})
            QTest::addRow("%s, pick %d", qPrintable(layout), pick) << layout << pick << noRepeat;
    }
}

// With loop on, shuffle plays every entry once per pass (an item listed twice is played
// twice), and not the same file twice in a row while the pass holds another one, however
// the draws fall.
void TestPlayQueue::shufflePasses()
{
    QFETCH(QString, layout);
    QFETCH(int, pick);
    QFETCH(bool, noRepeat);
    quint32 state = 7;
    PlayQueue queue = queueOf(layout, [&](int bound) {
        if (pick == 0)
            return 0;
        if (pick == 1)
            return bound - 1;
        state = state * 1103515245 + 12345;
        return int((state >> 16) % quint32(bound));
    });
    queue.setLoop(true);
    queue.setShuffle(true);

    QList<int> played;
    int index = queue.nextIndex(false);
    for (int n = 0; n < 4 * queue.count(); ++n) {
        QVERIFY(index >= 0);
        queue.makeCurrent(index);
        played.append(index);
        index = queue.nextIndex(true);
    }
    for (int pass = 0; pass < 4; ++pass) {
        QList<int> entries = played.mid(pass * queue.count(), queue.count());
        std::sort(entries.begin(), entries.end());
        QList<int> all;
        for (int i = 0; i < queue.count(); ++i)
            all.append(i);
        QCOMPARE(entries, all);
    }
    for (int n = 1; noRepeat && n < played.size(); ++n) {
        QVERIFY2(queue.at(played[n]) != queue.at(played[n - 1]),
                 qPrintable(QStringLiteral("the same file twice in a row at play %1").arg(n)));
    }
}

void TestPlayQueue::shuffleWithoutLoopEndsThePass()
{
    PlayQueue queue = queueOf(QStringLiteral("AAB"), [](int) { return 0; });
    queue.setShuffle(true);
    QStringList order;
    for (int index = queue.nextIndex(false); index >= 0; index = queue.nextIndex(true)) {
        queue.makeCurrent(index);
        order.append(nameAt(queue, index));
        QVERIFY(order.size() <= 3);
    }
    QCOMPARE(order, QStringList({"A", "B", "A"}));
}

void TestPlayQueue::shuffleGoesBackTheWayItCame()
{
    PlayQueue queue = queueOf(QStringLiteral("ABCD"), [](int bound) { return bound - 1; });
    queue.setShuffle(true);
    QStringList forward;
    for (int index = queue.nextIndex(false); index >= 0; index = queue.nextIndex(true)) {
        queue.makeCurrent(index);
        forward.append(nameAt(queue, index));
    }
    QStringList back{nameAt(queue, queue.currentIndex())};
    for (int index = queue.previousIndex(); index >= 0; index = queue.previousIndex()) {
        queue.makeCurrent(index, PlayQueue::Step::Back);
        back.prepend(nameAt(queue, index));
    }
    QCOMPARE(back, forward);
}

// The entry drawn for "next" stays the next one until it is played or leaves the queue:
// the control gives it to the engine ahead, and what plays must be what was given.
void TestPlayQueue::shuffleDrawIsKept()
{
    int draws = 0;
    PlayQueue queue = queueOf(QStringLiteral("ABCDE"), [&draws](int bound) {
        ++draws;
        return draws % bound;
    });
    queue.setShuffle(true);
    queue.makeCurrent(0);
    const int next = queue.nextIndex(true);
    QCOMPARE(draws, 1);
    for (int i = 0; i < 3; ++i)
        QCOMPARE(queue.nextIndex(true), next);
    QCOMPARE(draws, 1);
    // Other entries coming and going change nothing.
    queue.append(item(QStringLiteral("F")));
    const QString drawn = nameAt(queue, next);
    queue.removeAt(next == 4 ? 3 : 4);
    QCOMPARE(nameAt(queue, queue.nextIndex(true)), drawn);
    QCOMPARE(draws, 1);
    // The drawn entry leaving, or being played, means a new draw.
    queue.removeAt(queue.nextIndex(true));
    const int redrawn = queue.nextIndex(true);
    QCOMPARE(draws, 2);
    QVERIFY(nameAt(queue, redrawn) != drawn);
    queue.makeCurrent(redrawn);
    QVERIFY(queue.nextIndex(true) != redrawn);
    QCOMPARE(draws, 3);
    // So does a new pass.
    queue.setShuffle(true);
    queue.nextIndex(true);
    QCOMPARE(draws, 4);
}

void TestPlayQueue::removingKeepsThePass()
{
    // A, then B, played; removing A (before the current entry) leaves C as the only one
    // the pass still owes.
    PlayQueue queue = queueOf(QStringLiteral("ABCD"), [](int) { return 0; });
    queue.setShuffle(true);
    queue.makeCurrent(0);
    queue.makeCurrent(1);
    queue.removeAt(0);
    QCOMPARE(nameAt(queue, queue.currentIndex()), QStringLiteral("B"));
    QCOMPARE(nameAt(queue, queue.nextIndex(true)), QStringLiteral("C"));
    queue.makeCurrent(queue.nextIndex(true));
    QCOMPARE(nameAt(queue, queue.nextIndex(true)), QStringLiteral("D"));
    queue.makeCurrent(queue.nextIndex(true));
    QCOMPARE(queue.nextIndex(true), -1);

    // Removing the current entry leaves none current.
    queue.removeAt(queue.currentIndex());
    QCOMPARE(queue.currentIndex(), -1);
    QCOMPARE(queue.count(), 2);
}

void TestPlayQueue::playCount_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("played"); // repeats already taken of the current entry
    QTest::addColumn<int>("newCount");
    QTest::addColumn<int>("left");

    QTest::newRow("raise before playing") << 1 << 0 << 3 << 3;
    QTest::newRow("raise after one repeat") << 3 << 1 << 5 << 4;
    QTest::newRow("lower below what was played") << 5 << 3 << 2 << 1;
    QTest::newRow("lower to what is left") << 5 << 2 << 4 << 2;
    QTest::newRow("largest, fresh") << 3 << 0 << INT_MAX << INT_MAX;
    QTest::newRow("largest, played") << 3 << 2 << INT_MAX << INT_MAX - 2;
    QTest::newRow("from largest down") << INT_MAX << 0 << 1 << 1;
}

void TestPlayQueue::playCount()
{
    QFETCH(int, count);
    QFETCH(int, played);
    QFETCH(int, newCount);
    PlayQueue queue = queueOf(QStringLiteral("A"));
    queue.setPlayCount(count);
    queue.makeCurrent(0);
    queue.restartPlays();
    for (int n = 0; n < played; ++n)
        QVERIFY(queue.takeRepeat());
    queue.setPlayCount(newCount);
    QTEST(queue.playsLeft(), "left");
    QCOMPARE(queue.playCount(), newCount);
    QVERIFY_THROWS_EXCEPTION(PlayerError, queue.setPlayCount(0));
    QVERIFY_THROWS_EXCEPTION(PlayerError, queue.setPlayCount(INT_MIN));
    QCOMPARE(queue.playCount(), newCount);
}

void TestPlayQueue::outOfRange()
{
    PlayQueue queue = queueOf(QStringLiteral("AB"));
    QVERIFY_THROWS_EXCEPTION(PlayerError, queue.at(-1));
    QVERIFY_THROWS_EXCEPTION(PlayerError, queue.at(2));
    QVERIFY_THROWS_EXCEPTION(PlayerError, queue.removeAt(2));
    QCOMPARE(queue.count(), 2);
}

void TestPlayQueue::entryNumbersNameEntriesNotItems()
{
    // One item twice, then another: three entries, three numbers.
    PlayQueue queue = queueOf(QStringLiteral("aab"));
    QCOMPARE(queue.currentEntry(), qint64(-1));
    QList<qint64> numbers;
    for (int i = 0; i < 3; ++i) {
        queue.makeCurrent(i);
        numbers.append(queue.currentEntry());
    }
    QCOMPARE(QSet<qint64>(numbers.cbegin(), numbers.cend()).size(), 3);

    // An entry keeps its number when one before it goes, and a number is never given again.
    queue.removeAt(0);
    QCOMPARE(queue.currentEntry(), numbers[2]);
    queue.makeCurrent(0);
    QCOMPARE(queue.currentEntry(), numbers[1]);
    queue.append(queue.at(0));
    queue.makeCurrent(2);
    QVERIFY(!numbers.contains(queue.currentEntry()));
    queue.removeAt(2);
    QCOMPARE(queue.currentEntry(), qint64(-1));
}

QTEST_GUILESS_MAIN(TestPlayQueue)
#include "tst_playqueue.moc"
