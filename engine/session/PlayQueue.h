#pragma once

// The control's current playlist as a queue: its entries, the current one, the order shuffle
// plays them in and how often the current entry is still to be played. Plain logic, no
// engine and no widgets: the control drives it and tells the window what changed.
//
// Thread affinity: one thread at a time (the control's GUI thread). Failures throw PlayerError.

#include "engine/PlayerMediaItem.h"

#include <QSet>

#include <functional>
#include <memory>
#include <vector>

class PlayQueue
{
public:
    // A number from 0 to bound - 1, for a bound of at least 1.
    using RandomSource = std::function<int(int bound)>;

    // Without a source, shuffle draws from the process's global generator.
    explicit PlayQueue(RandomSource random = {});

    int count() const { return int(m_items.size()); }
    bool isEmpty() const { return m_items.empty(); }
    // Throws for an index outside 0 .. count() - 1.
    const PlayerMediaItemPtr &at(int index) const;
    // -1 and empty while no entry is current.
    int currentIndex() const { return m_current; }
    PlayerMediaItemPtr current() const;
    // The number of the current entry, given when it was appended and never given again;
    // -1 while no entry is current.
    qint64 currentEntry() const;
    // The number of the entry at index (which must be in range), and the index of the entry
    // with that number, or -1 when it has left the queue.
    qint64 entryAt(int index) const;
    int indexOfEntry(qint64 entry) const;

    void append(PlayerMediaItemPtr item);
    // The first entry holding the item, or -1.
    int indexOf(const PlayerMediaPtr &item) const;
    // The entry to open for the item: the current one when it holds the item, else the first.
    int entryFor(const PlayerMediaPtr &item) const;
    // Removes the entry; when it was the current one, no entry is current afterwards.
    void removeAt(int index);

    // The entry that follows the current one (wrap: past the end when loop is on), or -1.
    // In shuffle the entry is drawn once and kept while it is still to be played in this
    // pass, so that the entry the engine was given ahead is the one that plays next, and
    // the next step goes there too.
    int nextIndex(bool wrap) const;
    // The entry before the current one (in shuffle, the one played before it), or -1.
    int previousIndex() const;
    // Makes the entry current; true when that is a change. Going back (to previousIndex())
    // takes the step off the shuffle history instead of adding one.
    enum class Step { Forward, Back };
    bool makeCurrent(int index, Step step = Step::Forward);

    bool loop() const { return m_loop; }
    void setLoop(bool on) { m_loop = on; }
    bool shuffle() const { return m_shuffle; }
    // Either way a new shuffle pass begins, with the current entry counted as played.
    void setShuffle(bool on);

    int playCount() const { return m_playCount; }
    // Throws for a count below 1. The current entry gets the new count too, less the plays
    // it has had.
    void setPlayCount(int count);
    int playsLeft() const { return m_playsLeft; }
    // The current entry starts its plays afresh.
    void restartPlays() { m_playsLeft = m_playCount; }
    // At the end of a play: true, counting it, when the current entry is to play again.
    bool takeRepeat();

private:
    int draw(int bound) const;

    RandomSource m_random;
    std::vector<PlayerMediaItemPtr> m_items;
    std::vector<qint64> m_entries; // in step with m_items
    qint64 m_lastEntry = 0;
    int m_current = -1;
    bool m_loop = false;
    bool m_shuffle = false;
    // The entries played in this pass of shuffle mode (by position: one item may be listed
    // more than once), and the items in the order they were played.
    QSet<int> m_passPlayed;
    std::vector<std::weak_ptr<PlayerMediaItem>> m_history;
    // The entry shuffle drew to play next (its number), -1 before a draw.
    mutable qint64 m_drawn = -1;
    int m_playCount = 1;
    int m_playsLeft = 1;
};
