// The GL view in a window of its own (GlWindowVideoView, declared with the other views in
// VideoView.h): the engine draws into a QWindow stacked in the video area, paced by the
// compositor's frame callbacks, with the control's overlays kept above it.
#include "engine/view/VideoView.h"

#include <QEvent>
#include <QGuiApplication>
#include <QMetaObject>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QOpenGLPaintDevice>
#include <QPainter>
#include <QPlatformSurfaceEvent>
#include <QWindow>

#include <mpv/client.h>
#include <mpv/render.h>
#include <mpv/render_gl.h>

#include <algorithm>

namespace {

QSurfaceFormat surfaceFormat()
{
    QSurfaceFormat format = QSurfaceFormat::defaultFormat();
    // A swap must not wait for the compositor: the GUI thread would stand still for up to a
    // frame each time. Frames are paced by requestUpdate() instead, which follows the
    // compositor's frame callbacks under Wayland.
    format.setSwapInterval(0);
    return format;
}

} // namespace

// The window the engine's frames are drawn into. It takes no input: pointer events fall
// through to the view's own widget below (clicks, the menu, double-click, drops, the cursor
// and its hiding in full screen), as if the picture were painted in it.
class VideoSurface : public QWindow
{
public:
    explicit VideoSurface(GlWindowVideoView *view) : m_view(view)
    {
        setSurfaceType(QSurface::OpenGLSurface);
        setFormat(surfaceFormat());
        setFlags(Qt::WindowTransparentForInput | Qt::WindowDoesNotAcceptFocus);
    }

protected:
    void showEvent(QShowEvent *event) override
    {
        // Qt's Wayland client does not carry WindowTransparentForInput to the compositor (it
        // does under X11): an input region outside the surface leaves it none. A mask is
        // kept for the window's next surfaces too, which Qt makes at every show.
        if (QGuiApplication::platformName().startsWith(QLatin1String("wayland")))
            setMask(QRegion(-1, -1, 1, 1));
        QWindow::showEvent(event);
    }
    void exposeEvent(QExposeEvent *) override
    {
        if (isExposed())
            m_view->render();
    }
    void resizeEvent(QResizeEvent *) override
    {
        m_view->redraw();
    }
    bool event(QEvent *event) override
    {
        if (event->type() == QEvent::UpdateRequest) {
            m_view->render();
            return true;
        }
        return QWindow::event(event);
    }

private:
    GlWindowVideoView *m_view;
};

GlWindowVideoView::GlWindowVideoView(QWidget *parent) : QWidget(parent)
{
    // The picture's window alone: no native ancestors or siblings come with it (each would
    // be one more surface of the main window to fill and commit).
    QCoreApplication::setAttribute(Qt::AA_DontCreateNativeWidgetSiblings);
    setAttribute(Qt::WA_OpaquePaintEvent);
    m_surface = new VideoSurface(this);
    m_container = QWidget::createWindowContainer(m_surface, this);
    m_container->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_container->setFocusPolicy(Qt::NoFocus);
    m_container->hide();
}

GlWindowVideoView::~GlWindowVideoView()
{
    detach();
    delete m_offscreen;
    delete m_context;
}

QWindow *GlWindowVideoView::surface() const
{
    return m_surface;
}

void GlWindowVideoView::attach(mpv_handle *handle)
{
    if (m_render)
        return;
    // The context outlives the window it draws into (full screen moves the window to another
    // top-level, which makes it again): the render context is made once, on a surface of
    // its own, before anything is shown, so the engine has its output when the first file
    // comes.
    const auto unavailable = [this] {
        // After the caller had its chance to connect: this runs inside the control's making.
        QMetaObject::invokeMethod(this, [this] {
            Q_EMIT renderUnavailable(QStringLiteral("映像の描画を準備できません (OpenGL)。"));
        }, Qt::QueuedConnection);
    };
    if (!m_context) {
        m_context = new QOpenGLContext;
        m_context->setFormat(surfaceFormat());
        m_offscreen = new QOffscreenSurface;
        m_offscreen->setFormat(surfaceFormat());
        m_offscreen->create();
        if (!m_context->create()) {
            unavailable();
            return;
        }
    }
    if (!m_context->makeCurrent(m_offscreen)) {
        unavailable();
        return;
    }
    if (!m_render.createGl(handle)) {
        m_context->doneCurrent();
        unavailable();
        return;
    }
    m_context->doneCurrent();
    // Only a new frame is drawn, and only in the picture's own window.
    m_render.onNewFrame(this, [this] { redraw(); });
    showSurface();
}

void GlWindowVideoView::detach()
{
    if (!m_render)
        return;
    m_context->makeCurrent(m_offscreen);
    m_render.free();
    m_context->doneCurrent();
    showSurface();
}

void GlWindowVideoView::setShowPicture(bool show)
{
    if (m_showPicture == show)
        return;
    m_showPicture = show;
    showSurface();
}

void GlWindowVideoView::showSurface()
{
    // Without a picture the window goes, and the widget paints the background (and the
    // item's names) itself, as any widget.
    const bool shown = m_render && m_showPicture;
    if (shown == m_container->isVisible())
        return;
    m_container->setGeometry(rect());
    m_container->setVisible(shown);
    update();
}

QList<QWidget *> GlWindowVideoView::overlays() const
{
    // The widgets Qt would paint over the picture: the view's own children (the notice), and
    // the siblings stacked above it that cover part of it (the bar in full screen).
    QList<QWidget *> found;
    for (QObject *child : children()) {
        auto *widget = qobject_cast<QWidget *>(child);
        if (widget && widget != m_container && widget->isVisible() && !widget->isWindow())
            found.append(widget);
    }
    if (QWidget *parent = parentWidget()) {
        const QObjectList &siblings = parent->children();
        for (qsizetype i = siblings.indexOf(const_cast<GlWindowVideoView *>(this)) + 1; i < siblings.size(); ++i) {
            auto *widget = qobject_cast<QWidget *>(siblings.at(i));
            if (widget && widget->isVisible() && !widget->isWindow() && widget->geometry().intersects(geometry()))
                found.append(widget);
        }
    }
    return found;
}

void GlWindowVideoView::watch(QObject *object)
{
    object->removeEventFilter(this);
    object->installEventFilter(this);
}

bool GlWindowVideoView::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::ChildAdded:
        // A widget that may come to lie over the picture (the bar, moved into full screen).
        if (watched == parentWidget() || watched == this) {
            QObject *child = static_cast<QChildEvent *>(event)->child();
            if (child != m_container && child->isWidgetType())
                watch(child);
        }
        break;
    case QEvent::Show:
    case QEvent::Hide:
    case QEvent::Move:
    case QEvent::Resize:
    case QEvent::ZOrderChange:
    case QEvent::Paint:
        if (watched != parentWidget() && watched != m_container)
            overlayChanged();
        break;
    default:
        break;
    }
    return QWidget::eventFilter(watched, event);
}

void GlWindowVideoView::overlayChanged()
{
    // A frame drawn again with the overlay's new look; not for the paint of the overlay's
    // image itself, which comes from the drawing.
    if (m_grabbing || !m_container->isVisible())
        return;
    redraw();
}

bool GlWindowVideoView::event(QEvent *event)
{
    switch (event->type()) {
    case QEvent::ParentAboutToChange:
        if (QWidget *parent = parentWidget()) {
            parent->removeEventFilter(this);
            for (QObject *sibling : parent->children())
                sibling->removeEventFilter(this);
        }
        break;
    case QEvent::ParentChange:
        // Moved into the full-screen window and back: what lies over the picture there.
        if (QWidget *parent = parentWidget()) {
            watch(parent);
            for (QObject *sibling : parent->children())
                if (sibling != this && sibling->isWidgetType())
                    watch(sibling);
        }
        break;
    case QEvent::ChildAdded: {
        QObject *child = static_cast<QChildEvent *>(event)->child();
        // The container comes first, before it is known as such: a window container.
        if (child != m_container && child->isWidgetType() && !child->inherits("QWindowContainer"))
            watch(child);
        break;
    }
    default:
        break;
    }
    return QWidget::event(event);
}

void GlWindowVideoView::redraw()
{
    // At the compositor's pace while it shows the window. Qt's Wayland client calls a window
    // hidden when a frame went unanswered for a while (as after the move into full screen,
    // before the new top-level was shown): it is drawn at once then, or it would stay so.
    if (m_surface->isExposed())
        m_surface->requestUpdate();
    else
        render();
}

void GlWindowVideoView::render(QImage *capture)
{
    if (!m_render || !m_surface->handle() || !m_container->isVisible())
        return;
    if (!m_context->makeCurrent(m_surface))
        return;
    const qreal ratio = m_surface->devicePixelRatio();
    const int w = qMax(1, qRound(m_surface->width() * ratio));
    const int h = qMax(1, qRound(m_surface->height() * ratio));
    m_render.renderGl(int(m_context->defaultFramebufferObject()), w, h);
    const QList<QWidget *> above = overlays();
    if (!above.isEmpty()) {
        QOpenGLPaintDevice device(QSize(w, h));
        device.setDevicePixelRatio(ratio);
        QPainter painter(&device);
        m_grabbing = true;
        for (QWidget *overlay : above) {
            const QPoint at = overlay->parentWidget() == this ? overlay->pos() : overlay->pos() - pos();
            painter.drawPixmap(at, overlay->grab());
        }
        m_grabbing = false;
    }
    if (capture) {
        QImage image(w, h, QImage::Format_RGBA8888);
        m_context->functions()->glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, image.bits());
        *capture = image.mirrored().convertToFormat(QImage::Format_RGB32);
    }
    m_context->swapBuffers(m_surface);
    m_render.reportSwap();
}

QImage GlWindowVideoView::picture()
{
    if (!m_container->isVisible())
        return grab().toImage();
    QImage image;
    render(&image);
    return image;
}

void GlWindowVideoView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    m_container->setGeometry(rect());
}

void GlWindowVideoView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    paintBackground(painter, rect(), font());
}
