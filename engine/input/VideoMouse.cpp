#include "engine/input/VideoMouse.h"

#include <QMouseEvent>
#include <QWidget>

#include <utility>

VideoMouse::VideoMouse(QWidget *video, QObject *parent) : QObject(parent), m_video(video)
{
    video->installEventFilter(this);
}

bool VideoMouse::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != m_video.data())
        return QObject::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::MouseButtonDblClick:
        if (static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton) {
            m_suppressRelease = true;
            Q_EMIT doubleClicked();
            return true;
        }
        break;
    case QEvent::MouseButtonPress:
        if (static_cast<QMouseEvent *>(event)->button() == Qt::RightButton) {
            Q_EMIT menuRequested(static_cast<QMouseEvent *>(event)->globalPosition().toPoint());
            return true;
        }
        break;
    case QEvent::MouseButtonRelease: {
        if (std::exchange(m_suppressRelease, false))
            return true;
        // Only the left button is a click on the picture: the right one opens the menu, and
        // must not also play or pause.
        const auto *mouse = static_cast<QMouseEvent *>(event);
        if (mouse->button() != Qt::LeftButton)
            return true;
        const auto mods = mouse->modifiers();
        short shift = 0;
        if (mods & Qt::ShiftModifier)
            shift |= 1;
        if (mods & Qt::ControlModifier)
            shift |= 2;
        if (mods & Qt::AltModifier)
            shift |= 4;
        const QPoint at = mouse->position().toPoint();
        Q_EMIT clicked(1, shift, at.x(), at.y());
        return true;
    }
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}
