/*
 * Keeps the playlist as two vectors in step, items and entry numbers, with one current index into
 * both. The two query functions for next and previous only propose an index; makeCurrent commits
 * it and is where the shuffle pass and history advance. Positions shift when an entry is removed
 * while entry numbers do not, so what must outlive a removal is held by number or by weak pointer,
 * and the positions held are renumbered.
 */
#include "engine/session/PlayQueue.h"

#include <QRandomGenerator>

PlayQueue::PlayQueue(RandomSource random) : m_random(std::move(random)) {}

int PlayQueue::draw(int bound) const
{
    return m_random ? m_random(bound) : QRandomGenerator::global()->bounded(bound);
}

// The reference points into the vector, so it does not outlast an append or a removal.
const PlayerMediaItemPtr &PlayQueue::at(int index) const
{
    if (index < 0 || index >= count())
        throw PlayerError(QStringLiteral("プレイリストの番号 %1 は範囲外です (項目数 %2)。")
                              .arg(index)
                              .arg(count()));
    return m_items[index];
}

PlayerMediaItemPtr PlayQueue::current() const
{
    return m_current >= 0 ? m_items[m_current] : nullptr;
}

void PlayQueue::append(PlayerMediaItemPtr item)
{
    m_items.push_back(std::move(item));
    // Counting up before use makes the first number 1, so -1 can stand for no entry.
    m_entries.push_back(++m_lastEntry);
}

qint64 PlayQueue::currentEntry() const
{
    return m_current >= 0 ? m_entries.at(m_current) : -1;
}

qint64 PlayQueue::entryAt(int index) const
{
    // Called only for its range check, which throws before the vector is indexed.
    at(index);
    return m_entries[index];
}

int PlayQueue::indexOf(const PlayerMediaPtr &item) const
{
    for (int i = 0; i < count(); ++i) {
        if (m_items[i] == item)
            return i;
    }
    return -1;
}

int PlayQueue::indexOfEntry(qint64 entry) const
{
    for (int i = 0; i < count(); ++i) {
        if (m_entries[i] == entry)
            return i;
    }
    return -1;
}

int PlayQueue::entryFor(const PlayerMediaPtr &item) const
{
    if (m_current >= 0 && m_items[m_current] == item)
        return m_current;
    return indexOf(item);
}

void PlayQueue::removeAt(int index)
{
    at(index);
    m_items.erase(m_items.begin() + index);
    m_entries.erase(m_entries.begin() + index);
    if (index < m_current)
        --m_current;
    else if (index == m_current)
        m_current = -1;
    // Positions above the removed one move down: with 0, 1 and 3 played, removing 1 leaves 0 and
    // 2. The drawn entry needs no such step, being kept by number.
    QSet<int> played;
    for (const int i : std::as_const(m_passPlayed)) {
        if (i != index)
            played.insert(i > index ? i - 1 : i);
    }
    m_passPlayed = played;
}

int PlayQueue::nextIndex(bool wrap) const
{
    if (isEmpty())
        return -1;
    if (m_shuffle) {
        QList<int> candidates;
        for (int i = 0; i < count(); ++i) {
            if (i != m_current && !m_passPlayed.contains(i))
                candidates.append(i);
        }
        // The pass is used up: a new one may draw anything but the current entry, unless that is
        // the only one.
        if (candidates.isEmpty() && wrap && m_loop) {
            for (int i = 0; i < count(); ++i) {
                if (i != m_current || count() == 1)
                    candidates.append(i);
            }
        }
        // Another file first: one listed twice is not played twice in a row while others wait.
        if (m_current >= 0) {
            QList<int> others;
            for (const int i : std::as_const(candidates)) {
                if (m_items[i] != m_items[m_current])
                    others.append(i);
            }
            if (!others.isEmpty())
                candidates = others;
        }
        if (candidates.isEmpty())
            return -1;
        // A repeated call returns the same draw while it is still a candidate; a removed entry
        // gives -1 here and a new draw follows.
        const int kept = indexOfEntry(m_drawn);
        if (kept >= 0 && candidates.contains(kept))
            return kept;
        const int drawn = candidates.at(draw(int(candidates.size())));
        m_drawn = m_entries[drawn];
        return drawn;
    }
    if (m_current < 0)
        return 0;
    if (m_current + 1 < count())
        return m_current + 1;
    return m_loop && wrap ? 0 : -1;
}

int PlayQueue::previousIndex() const
{
    if (isEmpty())
        return -1;
    if (m_shuffle) {
        // The item played before this one, if it is still listed.
        if (m_history.empty())
            return -1;
        // The history does not keep items alive: one that is gone locks to null and the loop never
        // runs.
        const auto item = m_history.back().lock();
        for (int i = 0; item && i < count(); ++i) {
            if (m_items[i] == item && i != m_current)
                return i;
        }
        return -1;
    }
    if (m_current < 0)
        return count() - 1;
    if (m_current > 0)
        return m_current - 1;
    return m_loop ? count() - 1 : -1;
}

bool PlayQueue::makeCurrent(int index, Step step)
{
    at(index);
    const bool changed = index != m_current;
    if (m_shuffle && step == Step::Back && !m_history.empty())
        m_history.pop_back();
    else if (m_shuffle && m_current >= 0 && changed)
        m_history.push_back(m_items[m_current]);
    m_current = index;
    if (m_shuffle) {
        // A full pass starts over with this entry: with three entries all played, going to 1
        // leaves just 1 marked.
        if (m_passPlayed.size() >= count())
            m_passPlayed.clear();
        m_passPlayed.insert(index);
    }
    return changed;
}

void PlayQueue::setShuffle(bool on)
{
    m_shuffle = on;
    m_drawn = -1;
    m_passPlayed.clear();
    m_history.clear();
    if (on && m_current >= 0)
        m_passPlayed.insert(m_current);
}

void PlayQueue::setPlayCount(int count)
{
    if (count < 1)
        throw PlayerError(QStringLiteral("再生回数 %1 は指定できません (1 以上)。").arg(count));
    // Subtracting first cannot overflow: 1 <= plays left <= play count.
    const int played = m_playCount - m_playsLeft;
    // With 3 plays set and 2 left, one is used: a new count of 5 leaves 4, a new count of 1 still
    // leaves 1.
    m_playsLeft = count > played ? count - played : 1;
    m_playCount = count;
}

bool PlayQueue::takeRepeat()
{
    // The play just ending is still counted, so a count of 3 yields true, true, then false.
    if (m_playsLeft <= 1)
        return false;
    --m_playsLeft;
    return true;
}
