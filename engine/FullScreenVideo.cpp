/*
 * Moves one video widget between its home layout and a top-level window made anew for each stay in
 * full screen. set() ignores a repeated state and otherwise runs enter() or leave(); the event
 * filter turns Esc or a close into a queued set(false).
 */
#include "engine/FullScreenVideo.h"

#include <QEvent>
#include <QKeyEvent>
#include <QScreen>
#include <QVBoxLayout>
#include <QWidget>

FullScreenVideo::FullScreenVideo(QWidget *home, QWidget *video) : m_home(home), m_video(video) {}

// The window has no parent to free it. After leave() the pointer is null and the delete does
// nothing.
FullScreenVideo::~FullScreenVideo()
{
    delete m_window.data();
}

void FullScreenVideo::set(bool on)
{
    if (on == m_on)
        return;
    if (on)
        enter();
    else
        leave();
    m_on = on;
}

void FullScreenVideo::enter()
{
    auto *window = new QWidget(nullptr, Qt::Window);
    window->setAttribute(Qt::WA_DeleteOnClose, false);
    window->setWindowTitle(m_home->window()->windowTitle());
    auto *box = new QVBoxLayout(window);
    box->setContentsMargins(0, 0, 0, 0);
    static_cast<QVBoxLayout *>(m_home->layout())->removeWidget(m_video);
    m_video->setParent(window);
    box->addWidget(m_video);
    m_video->show();
    window->installEventFilter(this);
    m_window = window;
    if (QScreen *screen = m_home->screen())
        window->setGeometry(screen->geometry());
    window->showFullScreen();
    m_video->setFocusPolicy(Qt::StrongFocus);
    m_video->setFocus();
}

void FullScreenVideo::leave()
{
    QWidget *window = m_window;
    // The video leaves the window first, because a window takes its children with it when it is
    // destroyed.
    m_video->setParent(m_home);
    static_cast<QVBoxLayout *>(m_home->layout())->insertWidget(0, m_video, 1);
    m_video->show();
    m_video->setFocusPolicy(Qt::NoFocus);
    if (window)
        window->deleteLater();
    m_window = nullptr;
    m_home->setFocus();
}

bool FullScreenVideo::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != m_window.data())
        return QObject::eventFilter(watched, event);
    const bool escape = event->type() == QEvent::KeyPress
                        && static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape;
    if (!escape && event->type() != QEvent::Close)
        return QObject::eventFilter(watched, event);
    // Closing the full-screen window by other means must not take the video with it.
    QMetaObject::invokeMethod(this, [this] { set(false); }, Qt::QueuedConnection);
    // An accepted close would hide the window at once; ignored, it stays until the queued leave()
    // has moved the video home.
    if (!escape)
        event->ignore();
    return true;
}
