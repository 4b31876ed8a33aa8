// The one key table: a key has one meaning, every action has a key and one owner.

#include "player/KeyTable.h"

#include <QtTest>

#include <algorithm>
#include <map>

// Both tests walk the rows of keyBindings() and tally them in local maps, so they share no state
// and need no window.
class TestKeyTable : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void eachKeyHasOneMeaning();
    void eachActionHasAKeyAndOneOwner();
};

void TestKeyTable::eachKeyHasOneMeaning()
{
    std::map<int, int> rows;
    // A second row for a key brings its count to 2 and fails below, even if both rows name the
    // same action.
    for (const KeyBinding &row : keyBindings())
        ++rows[row.key];
    for (const auto &[key, count] : rows)
        QVERIFY2(count == 1, qPrintable(QStringLiteral("key 0x%1 has several rows").arg(key, 0, 16)));
}

void TestKeyTable::eachActionHasAKeyAndOneOwner()
{
    std::map<KeyAction, KeyBinding::Owner> owners;
    for (const KeyBinding &row : keyBindings()) {
        // emplace keeps an existing entry, so it->second is the owner from the action's first row;
        // further keys for that action must name the same one.
        const auto [it, first] = owners.emplace(row.action, row.owner);
        QVERIFY2(first || it->second == row.owner, qPrintable(QStringLiteral("action %1 has two owners").arg(int(row.action))));
    }
    // Takes the enumerators as consecutive: a gap would fail as an action without a key, and a new
    // last action needs this bound moved.
    for (int action = int(KeyAction::PlayPause); action <= int(KeyAction::LibrarySearch); ++action)
        QVERIFY2(owners.count(KeyAction(action)), qPrintable(QStringLiteral("action %1 has no key").arg(action)));
    // Escape is the control's, which owns full screen; nothing else takes it.
    const auto escape = std::find_if(keyBindings().begin(), keyBindings().end(),
                                     [](const KeyBinding &row) { return row.key == Qt::Key_Escape; });
    // Returns from the test if no row has Escape, before the end iterator is dereferenced.
    QVERIFY(escape != keyBindings().end());
    QCOMPARE(escape->action, KeyAction::LeaveFullScreen);
    QCOMPARE(escape->owner, KeyBinding::Control);
}

QTEST_GUILESS_MAIN(TestKeyTable)
#include "tst_keytable.moc"
