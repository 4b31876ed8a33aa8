#include "engine/input/VideoMouse.h"

#include <QGuiApplication>
#include <QMouseEvent>
#include <QStyleHints>
#include <QWheelEvent>
#include <QWidget>

#include <utility>

VideoMouse::VideoMouse(QWidget *video, QObject *parent) : QObject(parent), m_video(video)
{
    video->installEventFilter(this);
    m_clickWait.setSingleShot(true);
    connect(&m_clickWait, &QTimer::timeout, this, &VideoMouse::tellClick);
}

void VideoMouse::tellClick()
{
    m_clickWait.stop();
    if (const std::optional<Click> click = std::exchange(m_click, std::nullopt))
        Q_EMIT clicked(1, click->shift, click->at.x(), click->at.y());
}

bool VideoMouse::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != m_video.data())
        return QObject::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::MouseButtonDblClick:
        if (static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton) {
            // The click before it was its first half.
            m_clickWait.stop();
            m_click.reset();
            m_suppressRelease = true;
            Q_EMIT doubleClicked();
            return true;
        }
        break;
    case QEvent::Wheel: {
        // A notch is 120 eighths of a degree.
        m_wheelRest += static_cast<QWheelEvent *>(event)->angleDelta().y();
        const int notches = m_wheelRest / 120;
        m_wheelRest -= notches * 120;
        if (notches)
            Q_EMIT wheelTurned(notches);
        return true;
    }
    case QEvent::MouseButtonPress:
        // A press begins a click of its own: the release of a double click that went elsewhere
        // (the video moved to the full-screen window under the button) must not take this one's.
        if (static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton)
            m_suppressRelease = false;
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
        // A click still waiting was no half of a double click: this one would have been its
        // second half.
        tellClick();
        m_click = Click{shift, mouse->position().toPoint()};
        m_clickWait.start(QGuiApplication::styleHints()->mouseDoubleClickInterval());
        return true;
    }
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}
