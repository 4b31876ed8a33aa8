// The software view (SoftwareVideoView, declared with the other views in VideoView.h): the
// engine's software renderer scales and converts each frame into an image on a thread of the
// view's own, and the view paints the newest image. The GUI thread only copies a finished
// picture to the screen, so a 1080p film leaves it free for the keys and the mouse.
#include "engine/view/VideoView.h"

#include "player/PlayerObjectModel.h"

#include <QMutex>
#include <QMutexLocker>
#include <QPainter>

#include <mpv/render.h>

#include <array>
#include <cstdlib>

namespace {

// libmpv's converters take their fast paths with rows aligned to 64 bytes.
constexpr size_t Alignment = 64;

QImage alignedImage(int w, int h)
{
    const size_t stride = (size_t(w) * 4 + Alignment - 1) & ~(Alignment - 1);
    void *bits = std::aligned_alloc(Alignment, stride * size_t(h));
    if (!bits)
        return {};
    // Format_RGB32 is B, G, R, X in memory on little-endian machines: the engine's "bgr0".
    return QImage(static_cast<uchar *>(bits), w, h, qsizetype(stride), QImage::Format_RGB32, &std::free, bits);
}

} // namespace

// Lives on the view's render thread: every call of the render context happens there. The
// view tells it the size it wants; it tells the view when a new picture is ready.
class SoftwareFrames : public FrameDrawer
{
public:
    explicit SoftwareFrames(std::function<void()> onReady) : m_onReady(std::move(onReady)) {}

    bool attach(mpv_handle *handle)
    {
        if (!m_render.createSoftware(handle))
            return false;
        m_render.onNewFrame(this, [this] { render(); });
        return true;
    }
    void free() override { m_render.free(); }

    // From the GUI thread: the size to draw at (device pixels).
    void setSize(QSize size, qreal ratio)
    {
        {
            QMutexLocker lock(&m_mutex);
            m_size = size;
            m_ratio = ratio;
        }
        // The current frame again, at the new size (a paused film, a still picture).
        if (!m_renderQueued.exchange(true))
            QMetaObject::invokeMethod(this, [this] {
                m_renderQueued = false;
                render();
            }, Qt::QueuedConnection);
    }

    // From the GUI thread: the newest picture, once (a null image when there is none new).
    QImage take()
    {
        QMutexLocker lock(&m_mutex);
        return std::exchange(m_ready, QImage());
    }

private:
    void render()
    {
        QSize size;
        qreal ratio = 1;
        {
            QMutexLocker lock(&m_mutex);
            size = m_size;
            ratio = m_ratio;
        }
        if (size.isEmpty())
            return;
        QImage *target = freeImage(size);
        if (!target)
            return;
        int sizeParam[2] = {size.width(), size.height()};
        size_t stride = size_t(target->bytesPerLine());
        if (!m_render.render({{MPV_RENDER_PARAM_SW_SIZE, sizeParam},
                              {MPV_RENDER_PARAM_SW_FORMAT, const_cast<char *>("bgr0")},
                              {MPV_RENDER_PARAM_SW_STRIDE, &stride},
                              {MPV_RENDER_PARAM_SW_POINTER, target->bits()}}))
            return;
        // Set while no one else holds the image, so that it is not copied for it.
        target->setDevicePixelRatio(ratio);
        {
            QMutexLocker lock(&m_mutex);
            m_ready = *target;
        }
        m_onReady();
    }

    // An image of the size that neither the view nor the ready slot holds: three rotate, so
    // the next frame is drawn while the last one is painted.
    QImage *freeImage(QSize size)
    {
        for (QImage &image : m_images) {
            if (image.size() != size) {
                image = alignedImage(size.width(), size.height());
                return image.isNull() ? nullptr : &image;
            }
            if (image.isDetached())
                return &image;
        }
        return nullptr; // both others still in use: this frame is left out
    }

    RenderContext m_render;
    std::function<void()> m_onReady;
    std::atomic_bool m_renderQueued{false};
    std::array<QImage, 3> m_images;
    QMutex m_mutex;
    QSize m_size;  // guarded by m_mutex
    qreal m_ratio = 1; // guarded by m_mutex
    QImage m_ready; // guarded by m_mutex
};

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
    if (m_frames)
        return;
    auto frames = std::make_unique<SoftwareFrames>([this, readyQueued = std::make_shared<std::atomic_bool>(false)] {
        // On the render thread: one queued call however many pictures come before it runs.
        if (!readyQueued->exchange(true))
            QMetaObject::invokeMethod(this, [this, readyQueued] {
                *readyQueued = false;
                takeFrame();
            }, Qt::QueuedConnection);
    });
    if (!frames->attach(handle))
        throw PlayerError(QStringLiteral("映像の描画を準備できません (ソフトウェア描画)。"));
    m_frames = frames.get();
    m_thread.start(std::move(frames));
    sendSize();
}

void SoftwareVideoView::detach()
{
    m_thread.stop();
    m_frames = nullptr;
}

void SoftwareVideoView::setShowPicture(bool show)
{
    if (m_showPicture == show)
        return;
    m_showPicture = show;
    if (!show)
        m_image = QImage();
    // A still picture (cover art) sent its only frame before this: it is drawn again now.
    sendSize();
    update();
}

void SoftwareVideoView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    sendSize();
}

void SoftwareVideoView::sendSize()
{
    if (!m_frames)
        return;
    // Frames are drawn even while the area shows its background: the engine holds playback
    // until the first frame of a file was drawn.
    const qreal ratio = devicePixelRatioF();
    m_frames->setSize(QSize(qMax(1, int(width() * ratio)), qMax(1, int(height() * ratio))), ratio);
}

void SoftwareVideoView::takeFrame()
{
    if (!m_frames)
        return;
    QImage image = m_frames->take();
    if (image.isNull() || !m_showPicture)
        return;
    m_image = std::move(image);
    update();
}

void SoftwareVideoView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    if (!m_showPicture || m_image.isNull()) {
        paintBackground(painter, rect(), font());
        return;
    }
    painter.drawImage(QPoint(0, 0), m_image);
    // While the area grows, the picture of the old size waits for its successor on the
    // background.
    const QSize drawn = m_image.deviceIndependentSize().toSize();
    if (drawn.width() < width())
        painter.fillRect(QRect(drawn.width(), 0, width() - drawn.width(), height()), backgroundColour());
    if (drawn.height() < height())
        painter.fillRect(QRect(0, drawn.height(), drawn.width(), height() - drawn.height()), backgroundColour());
}
