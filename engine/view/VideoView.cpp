#include "engine/view/VideoView.h"

#include "engine/EngineLog.h"
#include "engine/mpv/EngineOptions.h"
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
#include <QThread>
#include <QWindow>

#include <mpv/client.h>
#include <mpv/render.h>
#include <mpv/render_gl.h>

#include <algorithm>
#include <array>

namespace {

const QColor background(16, 16, 16);

bool glContextAvailable()
{
    QOpenGLContext context;
    return context.create();
}

VideoView::Kind defaultPath()
{
    if (const QString why = whyCpuDrawsGl(); !why.isEmpty()) {
        const bool x11 = X11VideoView::available();
        qCInfo(lcEngine).noquote() << (x11 ? "software video path, put to X11:" : "software video path, painted by Qt:")
                                   << why;
        return x11 ? VideoView::Kind::X11Software : VideoView::Kind::Software;
    }
    if (QGuiApplication::platformName() == QLatin1String("xcb"))
        return VideoView::Kind::Native;
    return VideoView::Kind::OpenGL;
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

// ---- FrameThread

void FrameThread::start(std::unique_ptr<FrameDrawer> drawer)
{
    m_thread = new QThread;
    m_thread->setObjectName(QStringLiteral("video"));
    m_drawer = std::move(drawer);
    m_drawer->moveToThread(m_thread);
    m_thread->start();
}

void FrameThread::stop()
{
    if (!m_thread)
        return;
    m_thread->quit();
    m_thread->wait();
    delete m_thread;
    m_thread = nullptr;
    m_drawer->free();
    m_drawer.reset();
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
    if (forced == QLatin1String("x11"))
        return X11VideoView::available() ? VideoView::Kind::X11Software : VideoView::Kind::Software;
    if (forced == QLatin1String("gl"))
        return glContextAvailable() ? VideoView::Kind::OpenGL : VideoView::Kind::Software;
    if (forced == QLatin1String("glwidget"))
        return glContextAvailable() ? VideoView::Kind::OpenGLWidget : VideoView::Kind::Software;
    if (forced == QLatin1String("native") && platform == QLatin1String("xcb"))
        return VideoView::Kind::Native;
    return defaultPath();
}

QString glRendererName()
{
    QOpenGLContext context;
    QOffscreenSurface surface;
    surface.setFormat(context.format());
    surface.create();
    if (!context.create() || !surface.isValid() || !context.makeCurrent(&surface))
        return {};
    const auto *name = reinterpret_cast<const char *>(context.functions()->glGetString(GL_RENDERER));
    QString renderer = name ? QString::fromLatin1(name) : QStringLiteral("?");
    context.doneCurrent();
    return renderer;
}

QString whyCpuDrawsGl()
{
    // Without a GPU device GL can only be drawn by the CPU: asking its driver would load a
    // rasterizer (Mesa's llvmpipe brings LLVM: tens of megabytes and a tenth of a second of
    // the CPU) for nothing.
    if (!EngineOptions::gpuDevicePresent())
        return QStringLiteral("no GPU device in /dev");
    const QString renderer = glRendererName();
    if (renderer.isEmpty())
        return QStringLiteral("no GL context");
    if (isSoftwareRenderer(renderer))
        return QStringLiteral("the GL renderer is \"%1\"").arg(renderer);
    return {};
}

bool isSoftwareRenderer(const QString &renderer)
{
    // Mesa's llvmpipe and softpipe, its old swrast, and the names other drivers give a
    // rasterizer without hardware behind it.
    static const char *const names[] = {"llvmpipe", "softpipe", "software rasterizer", "swrast", "software renderer", "basic render driver"};
    for (const char *name : names) {
        if (renderer.contains(QLatin1String(name), Qt::CaseInsensitive))
            return true;
    }
    return false;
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
    case VideoView::Kind::X11Software:
        return std::make_unique<X11VideoView>(parent);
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

QColor VideoView::backgroundColour()
{
    return background;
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
