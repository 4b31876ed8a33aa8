#include "engine/view/VideoView.h"

#include "player/PlayerObjectModel.h"

#include <QFontMetrics>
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
#include <array>
#include <cstdlib>

namespace {

const QColor background(16, 16, 16);

bool glContextAvailable()
{
    QOpenGLContext context;
    return context.create();
}

void *procAddress(void *, const char *name)
{
    QOpenGLContext *context = QOpenGLContext::currentContext();
    return context ? reinterpret_cast<void *>(context->getProcAddress(name)) : nullptr;
}

} // namespace

// ---- RenderContext

// No MPV_RENDER_PARAM_ADVANCED_CONTROL: the views render on the GUI thread, which also reads
// properties synchronously and lets loading hooks go on, and render.h forbids a render thread
// with advanced control to wait on the core (it could freeze).
bool RenderContext::createGl(mpv_handle *handle)
{
    mpv_opengl_init_params gl{&procAddress, nullptr};
    return create(handle, MPV_RENDER_API_TYPE_OPENGL, {MPV_RENDER_PARAM_OPENGL_INIT_PARAMS, &gl});
}

bool RenderContext::createSoftware(mpv_handle *handle)
{
    return create(handle, MPV_RENDER_API_TYPE_SW, {MPV_RENDER_PARAM_INVALID, nullptr});
}

bool RenderContext::create(mpv_handle *handle, const char *apiType, mpv_render_param init)
{
    mpv_render_param params[] = {
        {MPV_RENDER_PARAM_API_TYPE, const_cast<char *>(apiType)},
        init,
        {MPV_RENDER_PARAM_INVALID, nullptr},
    };
    if (mpv_render_context_create(&m_render, handle, params) < 0)
        m_render = nullptr;
    return m_render;
}

void RenderContext::free()
{
    if (!m_render)
        return;
    mpv_render_context_set_update_callback(m_render, nullptr, nullptr);
    mpv_render_context_free(m_render);
    m_render = nullptr;
}

void RenderContext::onNewFrame(QObject *receiver, std::function<void()> onFrame)
{
    m_receiver = receiver;
    m_onFrame = std::move(onFrame);
    if (m_render)
        mpv_render_context_set_update_callback(m_render, &RenderContext::onUpdate, this);
}

void RenderContext::onUpdate(void *self)
{
    // On an engine thread: only a queued call, and only one until it has run.
    auto *context = static_cast<RenderContext *>(self);
    if (!context->m_queued.exchange(true))
        QMetaObject::invokeMethod(context->m_receiver, [context] { context->update(); }, Qt::QueuedConnection);
}

void RenderContext::update()
{
    m_queued = false;
    if (m_render && (mpv_render_context_update(m_render) & MPV_RENDER_UPDATE_FRAME) && m_onFrame)
        m_onFrame();
}

bool RenderContext::render(std::initializer_list<mpv_render_param> params)
{
    if (!m_render)
        return false;
    // Painting never waits for the engine.
    int block = 0;
    std::array<mpv_render_param, 8> all{};
    Q_ASSERT(params.size() + 2 <= all.size());
    auto end = std::copy(params.begin(), params.end(), all.begin());
    *end++ = {MPV_RENDER_PARAM_BLOCK_FOR_TARGET_TIME, &block};
    *end = {MPV_RENDER_PARAM_INVALID, nullptr};
    return mpv_render_context_render(m_render, all.data()) >= 0;
}

void RenderContext::renderGl(int fbo, int w, int h)
{
    mpv_opengl_fbo target{fbo, w, h, 0};
    int flipY = 1;
    render({{MPV_RENDER_PARAM_OPENGL_FBO, &target}, {MPV_RENDER_PARAM_FLIP_Y, &flipY}});
}

void RenderContext::reportSwap()
{
    if (m_render)
        mpv_render_context_report_swap(m_render);
}

VideoView::Kind chooseVideoPath()
{
    const QString forced = qEnvironmentVariable("SAISEI_VIDEO_OUTPUT");
    const QString platform = QGuiApplication::platformName();
    // The offscreen platform has no window to embed into, and QOpenGLWidget crashes there.
    if (platform == QLatin1String("offscreen"))
        return VideoView::Kind::Software;
    if (forced == QLatin1String("software"))
        return VideoView::Kind::Software;
    if (forced == QLatin1String("gl"))
        return glContextAvailable() ? VideoView::Kind::OpenGL : VideoView::Kind::Software;
    if (forced == QLatin1String("glwidget"))
        return glContextAvailable() ? VideoView::Kind::OpenGLWidget : VideoView::Kind::Software;
    if (platform == QLatin1String("xcb"))
        return VideoView::Kind::Native;
    return glContextAvailable() ? VideoView::Kind::OpenGL : VideoView::Kind::Software;
}

std::unique_ptr<VideoView> makeVideoView(VideoView::Kind kind, QWidget *parent)
{
    switch (kind) {
    case VideoView::Kind::Native:
        return std::make_unique<NativeVideoView>(parent);
    case VideoView::Kind::OpenGL:
        return std::make_unique<GlWindowVideoView>(parent);
    case VideoView::Kind::OpenGLWidget:
        return std::make_unique<GlVideoView>(parent);
    case VideoView::Kind::Software:
        break;
    }
    return std::make_unique<SoftwareVideoView>(parent);
}

// ---- The background

void VideoView::setNoPictureText(const QStringList &lines)
{
    if (lines == m_noPictureText)
        return;
    m_noPictureText = lines;
    widget()->update();
}

void VideoView::paintBackground(QPainter &painter, const QRect &area, const QFont &font) const
{
    painter.fillRect(area, background);
    if (m_noPictureText.isEmpty())
        return;
    QFont title = font;
    title.setBold(true);
    const QFontMetrics titleMetrics(title);
    const QFontMetrics metrics(font);
    const int gap = metrics.height() / 2;
    int height = 0;
    for (qsizetype i = 0; i < m_noPictureText.size(); ++i)
        height += (i == 0 ? titleMetrics.height() : metrics.height() + gap);
    // A line wider than the area is cut with an ellipsis rather than clipped at both ends.
    const int width = qMax(0, area.width() - 2 * metrics.averageCharWidth());
    int y = area.top() + (area.height() - height) / 2;
    painter.setPen(QColor(224, 224, 224));
    for (qsizetype i = 0; i < m_noPictureText.size(); ++i) {
        const bool first = i == 0;
        const QFontMetrics &m = first ? titleMetrics : metrics;
        if (!first)
            y += gap;
        painter.setFont(first ? title : font);
        const QRect line(area.left(), y, area.width(), m.height());
        painter.drawText(line, Qt::AlignCenter, m.elidedText(m_noPictureText.at(i), Qt::ElideRight, width));
        y += m.height();
    }
}

// ---- NativeVideoView

NativeVideoView::NativeVideoView(QWidget *parent) : QWidget(parent)
{
    // Only this widget gets a window of its own; the rest of the main window stays plain
    // Qt widgets (by default Qt would make every ancestor and sibling native too).
    QCoreApplication::setAttribute(Qt::AA_DontCreateNativeWidgetSiblings);
    setAttribute(Qt::WA_DontCreateNativeAncestors);
    setAttribute(Qt::WA_NativeWindow);
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMouseTracking(false);
    winId();
    if (QWindow *handle = windowHandle())
        handle->installEventFilter(this);
}

bool NativeVideoView::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::PlatformSurface
        && static_cast<QPlatformSurfaceEvent *>(event)->surfaceEventType()
               == QPlatformSurfaceEvent::SurfaceAboutToBeDestroyed)
        Q_EMIT windowAboutToBeDestroyed();
    return QWidget::eventFilter(watched, event);
}

void NativeVideoView::paintEvent(QPaintEvent *)
{
    // libmpv's own window covers this one while there is a picture.
    QPainter painter(this);
    paintBackground(painter, rect(), font());
}

// ---- GlVideoView

GlVideoView::GlVideoView(QWidget *parent) : QOpenGLWidget(parent) {}

GlVideoView::~GlVideoView()
{
    detach();
    // QOpenGLWidget destroys its context after this class is gone.
    if (QOpenGLContext *c = context())
        disconnect(c, nullptr, this, nullptr);
}

void GlVideoView::attach(mpv_handle *handle)
{
    m_handle = handle;
    if (isValid()) {
        makeCurrent();
        initializeGL();
        doneCurrent();
    }
}

void GlVideoView::initializeGL()
{
    // Qt calls this inside its paint: nothing may be thrown from here (it would end the
    // application's loop). A view without a render context shows its background.
    if (!m_handle || m_render || m_unavailable)
        return;
    if (!m_render.createGl(m_handle)) {
        m_unavailable = true;
        Q_EMIT renderUnavailable(QStringLiteral("映像の描画を準備できません (OpenGL)。"));
        return;
    }
    // Only a new frame is painted again.
    m_render.onNewFrame(this, [this] { update(); });
    // The context dies with the widget's window; the render context must go first.
    connect(context(), &QOpenGLContext::aboutToBeDestroyed, this, &GlVideoView::detach,
            Qt::ConnectionType(Qt::DirectConnection | Qt::UniqueConnection));
}

void GlVideoView::detach()
{
    if (!m_render)
        return;
    makeCurrent();
    m_render.free();
    doneCurrent();
}

void GlVideoView::setShowPicture(bool show)
{
    if (m_showPicture == show)
        return;
    m_showPicture = show;
    update();
}

void GlVideoView::paintGL()
{
    const qreal ratio = devicePixelRatioF();
    const int w = int(width() * ratio);
    const int h = int(height() * ratio);
    if (!m_render || !m_showPicture) {
        QPainter painter(this);
        paintBackground(painter, rect(), font());
        return;
    }
    m_render.renderGl(int(defaultFramebufferObject()), w, h);
}

// ---- GlWindowVideoView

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

// ---- SoftwareVideoView

SoftwareVideoView::SoftwareVideoView(QWidget *parent) : QWidget(parent)
{
    setAttribute(Qt::WA_OpaquePaintEvent);
}

SoftwareVideoView::~SoftwareVideoView()
{
    detach();
}

void SoftwareVideoView::attach(mpv_handle *handle)
{
    if (m_render)
        return;
    if (!m_render.createSoftware(handle))
        throw PlayerError(QStringLiteral("映像の描画を準備できません (ソフトウェア描画)。"));
    m_render.onNewFrame(this, [this] { renderFrame(); });
}

void SoftwareVideoView::detach()
{
    m_render.free();
}

void SoftwareVideoView::setShowPicture(bool show)
{
    if (m_showPicture == show)
        return;
    m_showPicture = show;
    if (show)
        renderFrame(); // a still picture (cover art) sends its only frame before this
    else
        m_image = QImage();
    update();
}

void SoftwareVideoView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    renderFrame();
}

void SoftwareVideoView::renderFrame()
{
    if (!m_render || !m_showPicture)
        return;
    const qreal ratio = devicePixelRatioF();
    const int w = qMax(1, int(width() * ratio));
    const int h = qMax(1, int(height() * ratio));
    // libmpv's converters want the rows 64-byte aligned.
    const size_t stride = (size_t(w) * 4 + 63) & ~size_t(63);
    if (m_image.width() != w || m_image.height() != h) {
        m_buffer = {static_cast<uchar *>(std::aligned_alloc(64, stride * h)), &std::free};
        if (!m_buffer)
            return;
        m_image = QImage(m_buffer.get(), w, h, qsizetype(stride), QImage::Format_RGB32);
        m_image.setDevicePixelRatio(ratio);
    }
    int size[2] = {w, h};
    size_t strideParam = stride;
    // Format_RGB32 is B, G, R, X in memory on little-endian machines.
    if (m_render.render({{MPV_RENDER_PARAM_SW_SIZE, size},
                         {MPV_RENDER_PARAM_SW_FORMAT, const_cast<char *>("bgr0")},
                         {MPV_RENDER_PARAM_SW_STRIDE, &strideParam},
                         {MPV_RENDER_PARAM_SW_POINTER, m_buffer.get()}}))
        update();
}

void SoftwareVideoView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    if (m_showPicture && !m_image.isNull())
        painter.drawImage(QPoint(0, 0), m_image);
    else
        paintBackground(painter, rect(), font());
}
