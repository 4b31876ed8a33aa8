// The list as a user works it directly: a double click or Enter on a line plays that line as
// "選択ファイルを再生" does, the list keeps its own moving keys while it has the focus, and the
// line of the item in play is shown in bold. Its lines keep their text.
#include "app/ErrorGuard.h"
#include "app/Main.h"

#include <QKeyEvent>
#include <QListWidget>
#include <QPersistentModelIndex>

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

// The player's keys are application-wide shortcuts, which Qt tries before the focused widget
// sees the key. While the list has the focus, its own moving keys override them: a user who
// clicked a line and presses Down wants the next line, not a softer sound.
class ListKeys : public QObject
{
public:
    explicit ListKeys(TForm1 &form) : QObject(&form), m_form(form) {}

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::ShortcutOverride && isListKey(*static_cast<QKeyEvent *>(event))) {
            event->accept();
            return true;
        }
        if (event->type() == QEvent::KeyPress && isEnter(*static_cast<QKeyEvent *>(event))) {
            runGuarded([&] { m_form.N7Click(watched); });
            return true;
        }
        return false;
    }

private:
    TForm1 &m_form;
};

// Keeps the current entry's line bold. The line stands at the entry's index, as every line
// does; the mark is made once the command or event that moved either has finished (a
// removal moves the entry before its line goes), and follows its line while lines come and
// go, so that a long add does not look through the whole list at every file.
class PlayingLine : public QObject
{
public:
    explicit PlayingLine(TForm1 &form) : QObject(&form), m_form(form) {}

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
        QListWidget *list = m_form.ListBox1;
        if (!list || !m_form.player)
            return;
        const int row = m_form.player->currentIndex();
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

    TForm1 &m_form;
    QPersistentModelIndex m_marked;
    bool m_pending = false;
};

} // namespace

void TForm1::wireList()
{
    ListBox1->installEventFilter(new ListKeys(*this));
    // A start gives the keys to the player; the list takes its own once it is clicked or
    // tabbed to. In a window already on the screen the control is shown by the layout a
    // turn of the loop later, and a widget not yet shown takes no focus: ask again then.
    if (player->focusPolicy() != Qt::NoFocus) {
        player->setFocus();
        QMetaObject::invokeMethod(player, [control = player] { control->setFocus(); }, Qt::QueuedConnection);
    }
    connect(ListBox1, &QListWidget::itemDoubleClicked, this,
            [this] { runGuarded([&] { N7Click(ListBox1); }); });

    auto *playing = new PlayingLine(*this);
    connect(player, &TMediaPlayerControl::currentIndexChanged, playing, &PlayingLine::markLater);
    const QAbstractItemModel *lines = ListBox1->model();
    connect(lines, &QAbstractItemModel::rowsInserted, playing, &PlayingLine::markLater);
    connect(lines, &QAbstractItemModel::rowsRemoved, playing, &PlayingLine::markLater);
    connect(lines, &QAbstractItemModel::modelReset, playing, &PlayingLine::markLater);
    playing->markLater();
}
