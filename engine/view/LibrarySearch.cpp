#include "engine/view/LibrarySearch.h"

#include "player/LocalPath.h"
#include "player/PlayerObjectModel.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMimeData>
#include <QUrl>
#include <QVBoxLayout>

namespace {

constexpr int pathRole = Qt::UserRole;

// A record that can be played: its line takes clicks and keys, and can be dragged.
bool isPlayable(const QListWidgetItem *item)
{
    return item && (item->flags() & Qt::ItemIsEnabled);
}

void greyOut(QListWidgetItem *item)
{
    item->setFlags(item->flags() & ~(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled));
}

// The list of results, whose lines are dragged as the files they name (file URLs, as a file
// manager drags them), so that whatever takes dropped files (the window's playlist) takes
// them. Only copied: the line stays in the list.
class ResultList : public QListWidget
{
public:
    using QListWidget::QListWidget;

protected:
    QStringList mimeTypes() const override { return {QStringLiteral("text/uri-list")}; }

    QMimeData *mimeData(const QList<QListWidgetItem *> &items) const override
    {
        QList<QUrl> urls;
        for (QListWidgetItem *item : items) {
            const QString path = item->data(pathRole).toString();
            // Gone since it was listed: not handed on.
            if (isPlayable(item) && LocalPath::kindOf(path) == LocalPath::Kind::File)
                urls << QUrl(LocalPath::toFileUri(path));
        }
        if (urls.isEmpty())
            return nullptr;
        auto *data = new QMimeData;
        data->setUrls(urls);
        return data;
    }

    Qt::DropActions supportedDropActions() const override { return Qt::CopyAction; }
};

// One line of the list: the name, then what else tells the record apart. Each part stays apart
// from the others, whatever its own text holds.
QString lineText(const LibraryEntry &entry)
{
    QStringList parts{entry.name};
    for (const QString &part : {entry.artist, entry.album}) {
        if (!part.isEmpty())
            parts << part;
    }
    QString text = parts.join(QStringLiteral(" - "));
    if (entry.duration > 0)
        text += QStringLiteral("  (%1)").arg(formatClock(entry.duration));
    return text;
}

} // namespace

LibrarySearch::LibrarySearch(Search search, QWidget *parent)
    : QDialog(parent)
    , m_search(std::move(search))
    , m_box(new QLineEdit(this))
    , m_results(new ResultList(this))
    , m_count(new QLabel(this))
{
    setObjectName(QStringLiteral("librarySearch"));
    setWindowTitle(QStringLiteral("ライブラリ検索"));
    m_box->setObjectName(QStringLiteral("searchBox"));
    m_box->setPlaceholderText(QStringLiteral("曲名、アーティスト、アルバム、ファイル名"));
    m_box->setClearButtonEnabled(true);
    m_results->setObjectName(QStringLiteral("searchResults"));
    m_results->setUniformItemSizes(true);
    m_results->setDragDropMode(QAbstractItemView::DragOnly);
    m_results->setDefaultDropAction(Qt::CopyAction);
    m_count->setObjectName(QStringLiteral("searchCount"));
    m_count->setTextFormat(Qt::PlainText);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_box);
    layout->addWidget(m_results, 1);
    layout->addWidget(m_count);
    resize(520, 420);

    m_box->installEventFilter(this);
    m_results->installEventFilter(this);
    // textChanged carries committed text only: a preedit of the input method changes nothing.
    connect(m_box, &QLineEdit::textChanged, this, &LibrarySearch::refresh);
    connect(m_box, &QLineEdit::returnPressed, this, &LibrarySearch::chooseFromBox);
    // A double click, or Enter on a line of the list.
    connect(m_results, &QListWidget::itemActivated, this, &LibrarySearch::choose);
    refresh(QString());
}

void LibrarySearch::present()
{
    // What the library holds may have grown since the last time.
    refresh(m_box->text());
    show();
    raise();
    activateWindow();
    m_box->setFocus(Qt::ActiveWindowFocusReason);
    m_box->selectAll();
}

void LibrarySearch::refresh(const QString &query)
{
    const QList<LibraryEntry> found = m_search(query);
    m_results->clear();
    for (const LibraryEntry &entry : found) {
        auto *item = new QListWidgetItem(lineText(entry), m_results);
        item->setData(pathRole, entry.path);
        item->setToolTip(QStringLiteral("<p style='white-space:pre'>%1</p>").arg(LocalPath::shown(entry.path).toHtmlEscaped()));
        // A file gone since it was added stays in the library, but cannot be played: greyed,
        // and neither a click nor the keys choose it.
        if (LocalPath::kindOf(entry.path) != LocalPath::Kind::File) {
            greyOut(item);
            item->setText(item->text() + QStringLiteral("  [ファイルがありません]"));
        }
    }
    m_count->setText(found.isEmpty() && !query.trimmed().isEmpty() ? QStringLiteral("見つかりません")
                                                                   : QStringLiteral("%1 件").arg(found.size()));
}

void LibrarySearch::chooseFromBox()
{
    QListWidgetItem *item = m_results->currentItem();
    if (item && item->isSelected() && isPlayable(item)) {
        choose(item);
        return;
    }
    for (int row = 0; row < m_results->count(); ++row) {
        if (isPlayable(m_results->item(row))) {
            choose(m_results->item(row));
            return;
        }
    }
}

void LibrarySearch::choose(QListWidgetItem *item)
{
    if (!isPlayable(item))
        return;
    const QString path = item->data(pathRole).toString();
    // Gone since it was listed: greyed now, and not played.
    if (LocalPath::kindOf(path) != LocalPath::Kind::File) {
        greyOut(item);
        return;
    }
    hide();
    Q_EMIT chosen(path);
}

bool LibrarySearch::moveInList(int key)
{
    if (key != Qt::Key_Up && key != Qt::Key_Down && key != Qt::Key_PageUp && key != Qt::Key_PageDown)
        return false;
    // The list moves as if it had the focus, skipping the greyed lines; the box keeps it.
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
    QCoreApplication::sendEvent(m_results, &press);
    if (QListWidgetItem *item = m_results->currentItem())
        item->setSelected(true);
    return true;
}

bool LibrarySearch::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::ShortcutOverride) {
        // The program's keys are shortcuts of the whole application; while this window types,
        // its own keys come first. Ctrl and Alt keys (Ctrl+Q, Ctrl+F) stay the program's.
        const auto *key = static_cast<QKeyEvent *>(event);
        if (!(key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))) {
            event->accept();
            return true;
        }
    } else if (event->type() == QEvent::KeyPress && watched == m_box) {
        const auto *key = static_cast<QKeyEvent *>(event);
        if (key->modifiers() == Qt::NoModifier || key->modifiers() == Qt::KeypadModifier) {
            if (moveInList(key->key()))
                return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}
