#include "InfoBox.h"

#include <QGridLayout>
#include <QGuiApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QStyle>

#include <algorithm>

namespace {

// The lines as the view shows them: the reports end every line with CR LF, the view wants LF
// between lines and none after the last.
QString shownText(const QString &text)
{
    QString shown = text;
    shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    shown.replace(u'\r', u'\n');
    if (shown.endsWith(u'\n'))
        shown.chop(1);
    return shown;
}

// The pixels the text needs without scrolling. Only the first characters of a line are
// measured: a line longer than any screen scrolls whatever its exact width.
QSize textExtent(const QString &shown, const QFontMetrics &metrics, int widthWanted)
{
    const int charsEnough = widthWanted / std::max(1, metrics.averageCharWidth()) * 2 + 1;
    int width = 0;
    int lines = 0;
    for (const QStringView line : QStringView(shown).split(u'\n')) {
        ++lines;
        if (width < widthWanted)
            width = std::max(width, metrics.horizontalAdvance(line.left(charsEnough).toString()));
    }
    return {width, lines * metrics.lineSpacing()};
}

} // namespace

InfoBox::InfoBox(const QString &caption, const QString &text, const QFont &font, QWidget *parent)
    : QMessageBox(QMessageBox::Information, caption, QString(), QMessageBox::Ok, parent)
{
    setFont(font);
    // The label keeps the text for text() and screen readers, but is never shown; without a
    // text control of its own it does not lay the text out either.
    setTextFormat(Qt::PlainText);
    setTextInteractionFlags(Qt::NoTextInteraction);
    setText(text);
    setDefaultButton(QMessageBox::Ok);
    setEscapeButton(QMessageBox::Ok);

    view = new QPlainTextEdit(this);
    view->setObjectName(QStringLiteral("qt_msgbox_text"));
    view->setReadOnly(true);
    view->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    view->setLineWrapMode(QPlainTextEdit::NoWrap);
    view->setTabChangesFocus(true);
    view->setFrameShape(QFrame::NoFrame);
    QPalette palette = view->palette();
    palette.setColor(QPalette::Base, palette.color(QPalette::Window));
    view->setPalette(palette);
    view->setPlainText(shownText(text));

    // The view takes the label's place in the box's grid.
    auto *grid = qobject_cast<QGridLayout *>(layout());
    auto *label = findChild<QLabel *>(QStringLiteral("qt_msgbox_label"));
    int row = 0, column = 2, rowSpan = 1, columnSpan = 1;
    if (grid && label && grid->indexOf(label) >= 0) {
        grid->getItemPosition(grid->indexOf(label), &row, &column, &rowSpan, &columnSpan);
        label->hide();
    }
    if (grid)
        grid->addWidget(view, row, column, rowSpan, columnSpan);

    // The box around the view (icon, margins, buttons), then the view as large as its text
    // within the largest box; a scroll bar takes room beside the text it scrolls.
    view->setMinimumSize(1, 1);
    layout()->activate();
    const QSize chrome = layout()->totalMinimumSize() - QSize(1, 1);
    const QSize room = largestSize() - chrome;
    const int margins = 2 * int(view->document()->documentMargin()) + 2;
    const QSize needed = textExtent(view->toPlainText(), QFontMetrics(view->font()), room.width())
        + QSize(margins + view->cursorWidth(), margins);
    const int bar = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, view);
    QSize wanted = needed;
    if (needed.height() > room.height())
        wanted.rwidth() += bar;
    if (needed.width() > room.width())
        wanted.rheight() += bar;
    view->setMinimumSize(wanted.boundedTo(room).expandedTo(QSize(1, 1)));
}

QSize InfoBox::largestSize() const
{
    const QScreen *screen = parentWidget() ? parentWidget()->screen() : QGuiApplication::primaryScreen();
    const QRect available = screen ? screen->availableGeometry() : QRect(0, 0, 800, 600);
    // Three quarters leave room for the window frame and show the box as a box.
    return available.size() * 3 / 4;
}

void InfoBox::showEvent(QShowEvent *event)
{
    // QMessageBox sizes itself here, narrower than its content on a wide text; the box is
    // made as large as its layout needs, never larger than largestSize().
    QMessageBox::showEvent(event);
    layout()->activate();
    setFixedSize(size().expandedTo(layout()->totalMinimumSize()).boundedTo(largestSize()));
    if (QPushButton *ok = defaultButton())
        ok->setFocus();
}
