/*
 * Draws the tracks, repeat and shuffle icons with painter strokes and fills, in the widget's
 * button text colour. Each icon function hands drawn() a routine that works on a 16 by 16 canvas;
 * drawn() prepares the pixmap and painter, runs the routine at once and wraps the picture. The
 * colour and pixel ratio are those of that moment, so a new palette or screen scale needs the icon
 * made again.
 */
#include "engine/view/BarIcons.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QWidget>

#include <functional>

namespace {

QIcon drawn(const QWidget *widget, const std::function<void(QPainter &, const QColor &)> &draw)
{
    const qreal ratio = widget->devicePixelRatioF();
    // At a ratio of 2 this is 32 by 32 pixels, yet the routines still draw in 16 by 16 units,
    // because the ratio is set on the pixmap before the painter opens.
    QPixmap pixmap(QSize(16, 16) * ratio);
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    draw(painter, widget->palette().color(QPalette::ButtonText));
    return QIcon(pixmap);
}

// A filled arrow head at tip, pointing along (dx, dy).
void arrowHead(QPainter &painter, const QColor &ink, QPointF tip, qreal dx, qreal dy)
{
    // (dx, dy) should have length 1, since it scales the head. For tip (14, 4.5) and direction (1,
    // 0), the base corners are (10.8, 6.9) and (10.8, 2.1).
    const QPointF back(tip.x() - 3.2 * dx, tip.y() - 3.2 * dy);
    const QPointF side(-dy * 2.4, dx * 2.4);
    QPainterPath head;
    head.moveTo(tip);
    head.lineTo(back + side);
    head.lineTo(back - side);
    head.closeSubpath();
    painter.fillPath(head, ink);
}

} // namespace

namespace BarIcons {

QIcon tracks(const QWidget *widget)
{
    return drawn(widget, [](QPainter &painter, const QColor &ink) {
        painter.setPen(QPen(ink, 1.2));
        painter.drawRoundedRect(QRectF(1.5, 2.5, 13, 11), 2, 2);
        painter.setPen(QPen(ink, 1.6, Qt::SolidLine, Qt::RoundCap));
        painter.drawLine(QPointF(4, 8.5), QPointF(12, 8.5));
        painter.drawLine(QPointF(5.5, 11), QPointF(10.5, 11));
    });
}

QIcon repeat(const QWidget *widget, bool one)
{
    return drawn(widget, [widget, one](QPainter &painter, const QColor &ink) {
        painter.setPen(QPen(ink, 1.5, Qt::SolidLine, Qt::RoundCap));
        // The upper run goes right, the lower one left, joined at the ends.
        QPainterPath loop;
        loop.moveTo(3, 9);
        loop.lineTo(3, 6.5);
        loop.quadTo(3, 4.5, 5, 4.5);
        // Ends between the head's base at 10.8 and its tip at 14, so the head covers the round cap
        // and the point stays sharp.
        loop.lineTo(11.5, 4.5);
        painter.drawPath(loop);
        arrowHead(painter, ink, QPointF(14, 4.5), 1, 0);
        QPainterPath back;
        back.moveTo(13, 7);
        back.lineTo(13, 9.5);
        back.quadTo(13, 11.5, 11, 11.5);
        back.lineTo(4.5, 11.5);
        painter.drawPath(back);
        arrowHead(painter, ink, QPointF(2, 11.5), -1, 0);
        if (one) {
            QFont font = widget->font();
            font.setPixelSize(7);
            font.setBold(true);
            painter.setFont(font);
            painter.setPen(ink);
            // The digit sits in the gap between the runs at 4.5 and 11.5.
            painter.drawText(QRectF(5, 5, 6, 6.5), Qt::AlignCenter, QStringLiteral("1"));
        }
    });
}

QIcon shuffle(const QWidget *widget)
{
    return drawn(widget, [](QPainter &painter, const QColor &ink) {
        painter.setPen(QPen(ink, 1.5, Qt::SolidLine, Qt::RoundCap));
        QPainterPath down;
        down.moveTo(1.5, 4.5);
        down.cubicTo(7, 4.5, 7, 11.5, 11.5, 11.5);
        painter.drawPath(down);
        arrowHead(painter, ink, QPointF(14.5, 11.5), 1, 0);
        QPainterPath up;
        up.moveTo(1.5, 11.5);
        // Mirrors the first curve about y = 8, so the two cross there.
        up.cubicTo(7, 11.5, 7, 4.5, 11.5, 4.5);
        painter.drawPath(up);
        arrowHead(painter, ink, QPointF(14.5, 4.5), 1, 0);
    });
}

} // namespace BarIcons
