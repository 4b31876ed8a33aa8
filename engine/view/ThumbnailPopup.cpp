/*
 * Draws a tooltip-like window: a thin frame, an optional picture and the text under it. showAt()
 * stores the anchor, text and picture, while setPicture() swaps the picture alone; both then call
 * place(), which sizes the window from what is stored, and update(), after which paintEvent()
 * draws it. place() and paintEvent() count the same margins separately, so a change to the layout
 * in one needs the same change in the other.
 */
#include "engine/view/ThumbnailPopup.h"

#include <QPainter>
#include <QScreen>

namespace {
constexpr int Margin = 3;
}

ThumbnailPopup::ThumbnailPopup(QWidget *parent) : QWidget(parent, Qt::ToolTip | Qt::FramelessWindowHint)
{
    setObjectName(QStringLiteral("thumbnailPopup"));
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void ThumbnailPopup::showAt(const QPoint &bottomCentre, const QString &text, const QImage &picture)
{
    m_anchor = bottomCentre;
    m_text = text;
    m_picture = picture;
    place();
    show();
    raise();
    update();
}

void ThumbnailPopup::setPicture(const QImage &picture)
{
    m_picture = picture;
    place();
    update();
}

void ThumbnailPopup::place()
{
    const QFontMetrics metrics(font());
    const int textWidth = metrics.horizontalAdvance(m_text);
    const int width = std::max(m_picture.isNull() ? 0 : m_picture.width(), textWidth) + 2 * Margin;
    const int height = (m_picture.isNull() ? 0 : m_picture.height() + Margin) + metrics.height() + 2 * Margin;
    QRect area(m_anchor.x() - width / 2, m_anchor.y() - height, width, height);
    if (const QScreen *screen = QWidget::screen()) {
        const QRect available = screen->geometry();
        // The inner max keeps the upper bound from falling below the lower one when the window is
        // wider than the screen, which std::clamp does not allow; the left edges then line up.
        area.moveLeft(std::clamp(area.left(), available.left(), std::max(available.left(), available.right() - width)));
        area.moveTop(std::max(area.top(), available.top()));
    }
    setGeometry(area);
}

void ThumbnailPopup::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), palette().color(QPalette::ToolTipBase));
    painter.setPen(palette().color(QPalette::Mid));
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
    int y = Margin;
    if (!m_picture.isNull()) {
        painter.drawImage(QPoint((width() - m_picture.width()) / 2, y), m_picture);
        y += m_picture.height() + Margin;
    }
    painter.setPen(palette().color(QPalette::ToolTipText));
    // The text as it stands: a chapter's title is never read as markup.
    painter.drawText(QRect(Margin, y, width() - 2 * Margin, height() - y - Margin), Qt::AlignCenter, m_text);
}
