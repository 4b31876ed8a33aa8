#include "ListLines.h"

#include "player/MediaPlayerControl.h"

#include <QKeyEvent>
#include <QListWidget>
#include <QPersistentModelIndex>
#include <QPointer>

#include <utility>

namespace {

Qt::KeyboardModifiers withoutKeypad(const QKeyEvent &key)
{
    return key.modifiers() & ~Qt::KeyboardModifiers(Qt::KeypadModifier);
}

// The keys the list moves its selection with.
bool isListKey(const QKeyEvent &key)
{
    if (withoutKeypad(key) != Qt::NoModifier)
        return false;
    switch (key.key()) {
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_Home:
    case Qt::Key_End:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
        return true;
    default:
        return false;
    }
}

bool isEnter(const QKeyEvent &key)
{
    return withoutKeypad(key) == Qt::NoModifier && (key.key() == Qt::Key_Return || key.key() == Qt::Key_Enter);
}

bool isDelete(const QKeyEvent &key)
{
    return withoutKeypad(key) == Qt::NoModifier && key.key() == Qt::Key_Delete;
}

class ListKeys : public QObject
{
public:
    ListKeys(QListWidget &list, std::function<void()> playSelected, std::function<void()> removeSelected)
        : QObject(&list), m_playSelected(std::move(playSelected)), m_removeSelected(std::move(removeSelected))
    {
    }

protected:
    bool eventFilter(QObject * /*watched*/, QEvent *event) override
    {
        if (event->type() == QEvent::ShortcutOverride && isListKey(*static_cast<QKeyEvent *>(event))) {
            event->accept();
            return true;
        }
        if (event->type() == QEvent::KeyPress && isEnter(*static_cast<QKeyEvent *>(event))) {
            m_playSelected();
            return true;
        }
        if (event->type() == QEvent::KeyPress && isDelete(*static_cast<QKeyEvent *>(event))) {
            m_removeSelected();
            return true;
        }
        return false;
    }

private:
    std::function<void()> m_playSelected;
    std::function<void()> m_removeSelected;
};

// Keeps the current entry's line bold. The line stands at the entry's index, as every line
// does; the mark is made once the command or event that moved either has finished (a
// removal moves the entry before its line goes), and follows its line while lines come and
// go, so that a long add does not look through the whole list at every file.
class PlayingLine : public QObject
{
public:
    PlayingLine(QListWidget &list, TMediaPlayerControl &player) : QObject(&list), m_list(list), m_player(&player) {}

    void markLater()
    {
        if (std::exchange(m_pending, true))
            return;
        QMetaObject::invokeMethod(
            this,
            [this] {
                m_pending = false;
                mark();
            },
            Qt::QueuedConnection);
    }

private:
    void mark()
    {
        // The control may go before the list when the window closes.
        if (!m_player)
            return;
        QListWidget *list = &m_list;
        const int row = m_player->currentIndex();
        if (m_marked.isValid() && m_marked.row() == row)
            return;
        if (m_marked.isValid())
            list->model()->setData(m_marked, QVariant(), Qt::FontRole);
        m_marked = QPersistentModelIndex();
        if (row < 0 || row >= list->count())
            return;
        // The list's own font, bold: an item font of its own would drop the window's.
        QFont bold = list->font();
        bold.setBold(true);
        list->item(row)->setFont(bold);
        m_marked = QPersistentModelIndex(list->model()->index(row, 0));
    }

    QListWidget &m_list;
    QPointer<TMediaPlayerControl> m_player;
    QPersistentModelIndex m_marked;
    bool m_pending = false;
};

} // namespace

void watchListKeys(QListWidget &list, std::function<void()> playSelected, std::function<void()> removeSelected)
{
    list.installEventFilter(new ListKeys(list, std::move(playSelected), std::move(removeSelected)));
}

void markPlayingLine(QListWidget &list, TMediaPlayerControl &player)
{
    auto *playing = new PlayingLine(list, player);
    QObject::connect(&player, &TMediaPlayerControl::currentIndexChanged, playing, &PlayingLine::markLater);
    const QAbstractItemModel *lines = list.model();
    QObject::connect(lines, &QAbstractItemModel::rowsInserted, playing, &PlayingLine::markLater);
    QObject::connect(lines, &QAbstractItemModel::rowsRemoved, playing, &PlayingLine::markLater);
    QObject::connect(lines, &QAbstractItemModel::modelReset, playing, &PlayingLine::markLater);
    playing->markLater();
}
