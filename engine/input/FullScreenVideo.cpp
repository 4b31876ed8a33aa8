#include "engine/input/FullScreenVideo.h"

#include <QCursor>
#include <QEvent>
#include <QKeyEvent>
#include <QScreen>
#include <QVBoxLayout>
#include <QWidget>

FullScreenVideo::FullScreenVideo(QWidget *home, QWidget *video, QWidget *bar, bool nativeVideo)
    : m_home(home), m_video(video), m_bar(bar), m_nativeVideo(nativeVideo)
{
    m_stillness.setSingleShot(true);
    m_stillness.setInterval(stillnessMs);
    connect(&m_stillness, &QTimer::timeout, this, &FullScreenVideo::fallAsleep);
}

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

bool FullScreenVideo::isBarShown() const
{
    return m_on && m_bar->isVisible();
}

void FullScreenVideo::enter()
{
    auto *window = new QWidget(nullptr, Qt::Window);
    window->setAttribute(Qt::WA_DeleteOnClose, false);
    window->setWindowTitle(m_home->window()->windowTitle());
    window->setMouseTracking(true);
    QScreen *screen = m_home->screen();
    if (screen)
        window->setGeometry(screen->geometry());
    // A native video goes from window to window, never through the root: moved into a window
    // not yet created, Qt would make it a child of the root window for a moment and size it
    // there. A window manager takes that resize of a root child as a request and carries it
    // out late, after the video was sized to the screen: the video window, and the engine's
    // picture with it, stayed at its size in the control, in the top-left corner.
    if (m_nativeVideo)
        window->winId();

    static_cast<QVBoxLayout *>(m_home->layout())->removeWidget(m_video);
    static_cast<QVBoxLayout *>(m_home->layout())->removeWidget(m_bar);
    m_video->setParent(window);
    m_bar->setParent(window);
    // Over a picture the engine draws into a window of its own, only a window lies on top.
    if (m_nativeVideo)
        m_bar->setAttribute(Qt::WA_NativeWindow);
    m_bar->setAutoFillBackground(true);
    m_video->setMouseTracking(true);
    m_video->show();
    m_bar->hide();
    window->installEventFilter(this);
    m_video->installEventFilter(this);
    m_bar->installEventFilter(this);
    m_window = window;
    // The video is sized here, from the window's own resize events, not by a layout: with the
    // layout, under a window manager, Qt believed the video window full size while the X
    // server kept it at its size in the control, in the top-left corner of the screen.
    arrange();
    window->showFullScreen();
    // The keys go where the user now looks: the program's keys act in the active window.
    window->activateWindow();
    m_video->setFocusPolicy(Qt::StrongFocus);
    m_video->setFocus();
    wake();
}

void FullScreenVideo::leave()
{
    QWidget *window = m_window;
    m_stillness.stop();
    m_video->removeEventFilter(this);
    m_bar->removeEventFilter(this);
    m_video->unsetCursor();
    m_video->setMouseTracking(false);
    m_video->setParent(m_home);
    m_bar->setParent(m_home);
    auto *layout = static_cast<QVBoxLayout *>(m_home->layout());
    layout->insertWidget(0, m_video, 1);
    layout->insertWidget(1, m_bar);
    m_video->show();
    m_bar->show();
    m_video->setFocusPolicy(Qt::NoFocus);
    if (window)
        window->deleteLater();
    m_window = nullptr;
    m_home->setFocus();
}

void FullScreenVideo::arrange()
{
    if (!m_window)
        return;
    const QRect area = m_window->rect();
    m_video->setGeometry(area);
    const int height = m_bar->sizeHint().height();
    m_bar->setGeometry(area.left(), area.bottom() + 1 - height, area.width(), height);
    m_bar->raise();
}

void FullScreenVideo::wake()
{
    if (!m_window)
        return;
    m_video->unsetCursor();
    if (!m_bar->isVisible()) {
        m_bar->show();
        m_bar->raise();
    }
    m_stillness.start();
}

void FullScreenVideo::fallAsleep()
{
    if (!m_window)
        return;
    // The bar stays while the pointer is on it, or a drag on the seek bar would lose it.
    if (m_bar->geometry().contains(m_window->mapFromGlobal(QCursor::pos()))) {
        m_stillness.start();
        return;
    }
    m_bar->hide();
    m_video->setCursor(Qt::BlankCursor);
}

bool FullScreenVideo::eventFilter(QObject *watched, QEvent *event)
{
    if (!m_window)
        return QObject::eventFilter(watched, event);
    if (event->type() == QEvent::MouseMove && (watched == m_video || watched == m_window.data()))
        wake();
    if (event->type() == QEvent::Enter && watched == m_bar)
        wake();
    if (watched != m_window.data())
        return QObject::eventFilter(watched, event);
    if (event->type() == QEvent::Resize) {
        arrange();
        return QObject::eventFilter(watched, event);
    }
    // Escape is one of the program's keys (player/KeyTable.h). Closing the full-screen window
    // by other means must not take the video with it.
    if (event->type() != QEvent::Close)
        return QObject::eventFilter(watched, event);
    QMetaObject::invokeMethod(this, [this] { set(false); }, Qt::QueuedConnection);
    event->ignore();
    return true;
}
