// The software view of X11 (X11VideoView, declared with the other views in VideoView.h): the
// engine's software renderer draws each frame straight into memory shared with the X server
// (MIT-SHM), on a thread of the view's own, which puts it into a window of its own inside the
// view's native window. No frame goes through Qt: neither the copy into its back buffer nor a
// paint on the GUI thread. Widgets over the picture are windows of their own, as over the
// engine's native output, and Qt paints the background (with an audio item's text) in the
// view's window while the picture's window is unmapped.
#include "engine/view/VideoView.h"

#include "engine/EngineLog.h"
#include "player/PlayerObjectModel.h"

#include <QEvent>
#include <QGuiApplication>
#include <QMutex>
#include <QMutexLocker>
#include <QSocketNotifier>
#include <QThread>

#include <mpv/render.h>
#include <xcb/shm.h>
#include <xcb/xcb.h>

#include <sys/ipc.h>
#include <sys/shm.h>

#include <atomic>
#include <cstdlib>
#include <memory>

namespace {

// libmpv's converters take their fast paths with rows aligned to 64 bytes.
constexpr size_t Alignment = 64;

struct ReplyDeleter
{
    void operator()(void *reply) const { std::free(reply); }
};
template<typename T>
using Reply = std::unique_ptr<T, ReplyDeleter>;

// A connection of the view's own to the X server, with the screen the view is on, where
// frames in "bgr0" can be put as they are: 24 bits of depth in 32-bit pixels, least
// significant byte first, red, green and blue in the usual masks, and shared memory that the
// server can attach (it cannot on a remote display).
class XConnection
{
public:
    XConnection()
    {
        int screenNumber = 0;
        m_connection = xcb_connect(nullptr, &screenNumber);
        m_why = "no connection to the X server";
        if (xcb_connection_has_error(m_connection))
            return;
        m_why = "no screen";
        const xcb_setup_t *setup = xcb_get_setup(m_connection);
        xcb_screen_iterator_t screens = xcb_setup_roots_iterator(setup);
        for (int i = 0; i < screenNumber && screens.rem; ++i)
            xcb_screen_next(&screens);
        if (!screens.rem)
            return;
        m_screen = screens.data;
        if (!frameFormatFits(setup))
            m_why = "the screen's pixels are not 24-bit colour in 32 bits";
        else if (!sharedMemoryWorks())
            m_why = "the X server takes no shared memory (a remote display?)";
        else
            m_why = nullptr;
    }
    ~XConnection() { xcb_disconnect(m_connection); }
    XConnection(const XConnection &) = delete;
    XConnection &operator=(const XConnection &) = delete;

    bool usable() const { return !m_why && !xcb_connection_has_error(m_connection); }
    // Why the view cannot draw on this display, or null.
    const char *why() const { return m_why; }
    xcb_connection_t *get() const { return m_connection; }
    const xcb_screen_t *screen() const { return m_screen; }

    // Waits until the server has handled every request sent before.
    void sync() const
    {
        Reply<xcb_get_input_focus_reply_t>(xcb_get_input_focus_reply(m_connection, xcb_get_input_focus(m_connection), nullptr));
    }

private:
    bool frameFormatFits(const xcb_setup_t *setup) const
    {
        if (m_screen->root_depth != 24 || setup->image_byte_order != XCB_IMAGE_ORDER_LSB_FIRST)
            return false;
        bool wholeWords = false;
        for (auto formats = xcb_setup_pixmap_formats_iterator(setup); formats.rem; xcb_format_next(&formats)) {
            if (formats.data->depth == 24)
                wholeWords = formats.data->bits_per_pixel == 32;
        }
        for (auto depths = xcb_screen_allowed_depths_iterator(m_screen); depths.rem; xcb_depth_next(&depths)) {
            for (auto visuals = xcb_depth_visuals_iterator(depths.data); visuals.rem; xcb_visualtype_next(&visuals)) {
                const xcb_visualtype_t *v = visuals.data;
                if (v->visual_id == m_screen->root_visual)
                    return wholeWords && v->_class == XCB_VISUAL_CLASS_TRUE_COLOR && v->red_mask == 0xff0000
                           && v->green_mask == 0xff00 && v->blue_mask == 0xff;
            }
        }
        return false;
    }

    bool sharedMemoryWorks() const
    {
        Reply<xcb_shm_query_version_reply_t> version(
            xcb_shm_query_version_reply(m_connection, xcb_shm_query_version(m_connection), nullptr));
        if (!version)
            return false;
        // A page shared for a moment: a remote server knows the extension but cannot attach.
        const int id = shmget(IPC_PRIVATE, 4096, IPC_CREAT | 0600);
        if (id < 0)
            return false;
        const xcb_shm_seg_t segment = xcb_generate_id(m_connection);
        Reply<xcb_generic_error_t> error(xcb_request_check(m_connection, xcb_shm_attach_checked(m_connection, segment, id, 1)));
        shmctl(id, IPC_RMID, nullptr);
        if (error)
            return false;
        xcb_shm_detach(m_connection, segment);
        xcb_flush(m_connection);
        return true;
    }

    xcb_connection_t *m_connection = nullptr;
    const xcb_screen_t *m_screen = nullptr;
    const char *m_why = nullptr;
};

// Memory the engine draws a frame into and the server reads it from.
class SharedImage
{
public:
    SharedImage(xcb_connection_t *connection, QSize size) : m_connection(connection)
    {
        const size_t stride = (size_t(size.width()) * 4 + Alignment - 1) & ~(Alignment - 1);
        const size_t bytes = stride * size_t(size.height());
        const int id = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
        if (id < 0)
            return;
        void *address = shmat(id, nullptr, 0);
        m_segment = xcb_generate_id(connection);
        Reply<xcb_generic_error_t> error(
            address == reinterpret_cast<void *>(-1)
                ? nullptr
                : xcb_request_check(connection, xcb_shm_attach_checked(connection, m_segment, id, 1)));
        // Gone from the system as soon as both sides let go of it, even if this program dies.
        shmctl(id, IPC_RMID, nullptr);
        if (address == reinterpret_cast<void *>(-1))
            return;
        if (error) {
            shmdt(address);
            return;
        }
        m_bits = static_cast<uchar *>(address);
        m_size = size;
        m_stride = stride;
    }
    ~SharedImage()
    {
        if (!m_bits)
            return;
        xcb_shm_detach(m_connection, m_segment);
        xcb_flush(m_connection);
        shmdt(m_bits);
    }
    SharedImage(const SharedImage &) = delete;
    SharedImage &operator=(const SharedImage &) = delete;

    bool isNull() const { return !m_bits; }
    QSize size() const { return m_size; }
    size_t stride() const { return m_stride; }
    uchar *bits() const { return m_bits; }
    xcb_shm_seg_t segment() const { return m_segment; }

private:
    xcb_connection_t *m_connection;
    xcb_shm_seg_t m_segment = 0;
    uchar *m_bits = nullptr;
    QSize m_size;
    size_t m_stride = 0;
};

} // namespace

// Lives on the view's render thread: every call of the render context, and every request on
// its own X connection, happens there. The view tells it the window to draw in, its size and
// whether the picture shows.
class X11Frames : public FrameDrawer
{
public:
    struct Target
    {
        quint32 parent = 0; // the view's native window
        QSize size;         // in device pixels
        bool show = false;
    };

    bool attach(mpv_handle *handle)
    {
        m_x = std::make_unique<XConnection>();
        if (!m_x->usable() || !m_render.createSoftware(handle))
            return false;
        m_render.onNewFrame(this, [this] { render(); });
        return true;
    }
    // On the render thread, once it runs: the server's events (exposures) are read there, by
    // a notifier that goes with the thread.
    void start()
    {
        auto *events = new QSocketNotifier(xcb_get_file_descriptor(m_x->get()), QSocketNotifier::Read);
        connect(events, &QSocketNotifier::activated, this, [this] { handleEvents(); });
        connect(thread(), &QThread::finished, events, &QObject::deleteLater);
    }
    // The render context first, then the window and memory (going with the connection).
    void free() override
    {
        m_render.free();
        m_image.reset();
        m_x.reset();
    }

    // From the GUI thread.
    void setTarget(const Target &target)
    {
        {
            QMutexLocker lock(&m_mutex);
            m_target = target;
        }
        // The current frame again, in the new state (a paused film, a still picture).
        if (!m_renderQueued.exchange(true))
            QMetaObject::invokeMethod(this, [this] {
                m_renderQueued = false;
                render();
            }, Qt::QueuedConnection);
    }

private:
    void render()
    {
        Target target;
        {
            QMutexLocker lock(&m_mutex);
            target = m_target;
        }
        if (!m_x->usable() || !target.parent || target.size.isEmpty())
            return;
        placeWindow(target);
        // Drawn even while only the background shows: the engine holds playback until the
        // first frame of a file was drawn. Without a file it may draw nothing.
        const bool drawn = draw(target.size);
        if (target.show != m_mapped && (drawn || !target.show)) {
            m_mapped = target.show;
            if (m_mapped)
                xcb_map_window(m_x->get(), m_window);
            else
                xcb_unmap_window(m_x->get(), m_window);
            xcb_flush(m_x->get());
        }
        if (drawn)
            put();
        handleEvents();
    }

    bool draw(QSize size)
    {
        if (!m_image || m_image->size() != size) {
            m_image.reset();
            m_image = std::make_unique<SharedImage>(m_x->get(), size);
            if (m_image->isNull()) {
                qCWarning(lcEngine) << "no shared memory for a frame of" << size;
                m_image.reset();
                return false;
            }
        }
        int sizeParam[2] = {size.width(), size.height()};
        size_t stride = m_image->stride();
        return m_render.render({{MPV_RENDER_PARAM_SW_SIZE, sizeParam},
                                {MPV_RENDER_PARAM_SW_FORMAT, const_cast<char *>("bgr0")},
                                {MPV_RENDER_PARAM_SW_STRIDE, &stride},
                                {MPV_RENDER_PARAM_SW_POINTER, m_image->bits()}});
    }

    // The picture's window in the view's, at the view's size, below every other child of it
    // (the notice).
    void placeWindow(const Target &target)
    {
        xcb_connection_t *c = m_x->get();
        if (target.parent != m_parent) {
            if (m_window) {
                xcb_free_gc(c, m_gc);
                xcb_destroy_window(c, m_window);
            }
            const xcb_screen_t *screen = m_x->screen();
            m_window = xcb_generate_id(c);
            // No background: the server leaves the window's pixels alone until the next put
            // instead of clearing them on every resize and exposure.
            const uint32_t values[] = {XCB_BACK_PIXMAP_NONE, 0, XCB_GRAVITY_NORTH_WEST, XCB_EVENT_MASK_EXPOSURE,
                                       screen->default_colormap};
            xcb_create_window(c, screen->root_depth, m_window, target.parent, 0, 0, uint16_t(target.size.width()),
                              uint16_t(target.size.height()), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual,
                              XCB_CW_BACK_PIXMAP | XCB_CW_BORDER_PIXEL | XCB_CW_BIT_GRAVITY | XCB_CW_EVENT_MASK
                                  | XCB_CW_COLORMAP,
                              values);
            const uint32_t below = XCB_STACK_MODE_BELOW;
            xcb_configure_window(c, m_window, XCB_CONFIG_WINDOW_STACK_MODE, &below);
            m_gc = xcb_generate_id(c);
            const uint32_t noExposures = 0;
            xcb_create_gc(c, m_gc, m_window, XCB_GC_GRAPHICS_EXPOSURES, &noExposures);
            m_parent = target.parent;
            m_windowSize = target.size;
            m_mapped = false;
        } else if (target.size != m_windowSize) {
            const uint32_t size[] = {uint32_t(target.size.width()), uint32_t(target.size.height())};
            xcb_configure_window(c, m_window, XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT, size);
            m_windowSize = target.size;
        }
    }

    // The last frame to the window, and the server done with the memory before the engine
    // draws the next one into it.
    void put()
    {
        if (!m_mapped || !m_image)
            return;
        const QSize size = m_image->size();
        xcb_shm_put_image(m_x->get(), m_window, m_gc, uint16_t(m_image->stride() / 4), uint16_t(size.height()), 0, 0,
                          uint16_t(size.width()), uint16_t(size.height()), 0, 0, m_x->screen()->root_depth,
                          XCB_IMAGE_FORMAT_Z_PIXMAP, 0, m_image->segment(), 0);
        m_x->sync();
    }

    // Exposures put the last frame again (a notice gone from over a paused picture); those
    // that come while it is put are read before this returns, as the notifier would not see
    // them again.
    void handleEvents()
    {
        for (bool exposed = true; exposed;) {
            exposed = false;
            while (xcb_generic_event_t *event = xcb_poll_for_event(m_x->get())) {
                const uint8_t type = event->response_type & 0x7f;
                if (type == XCB_EXPOSE && reinterpret_cast<xcb_expose_event_t *>(event)->window == m_window)
                    exposed = true;
                else if (type == 0) // an error: the view's window went before this one (the program closes)
                    qCDebug(lcEngine) << "X error" << reinterpret_cast<xcb_generic_error_t *>(event)->error_code
                                      << "on the picture's window";
                std::free(event);
            }
            if (exposed)
                put();
        }
    }

    RenderContext m_render;
    std::unique_ptr<XConnection> m_x;
    std::unique_ptr<SharedImage> m_image;
    std::atomic_bool m_renderQueued{false};
    QMutex m_mutex;
    Target m_target; // guarded by m_mutex
    // The picture's window, as this thread made it.
    quint32 m_parent = 0;
    xcb_window_t m_window = 0;
    xcb_gcontext_t m_gc = 0;
    QSize m_windowSize;
    bool m_mapped = false;
};

bool X11VideoView::available()
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        return false;
    const XConnection x;
    if (!x.usable())
        qCInfo(lcEngine) << "X11 software output not taken:" << x.why();
    return x.usable();
}

X11VideoView::X11VideoView(QWidget *parent) : NativeVideoView(parent) {}

X11VideoView::~X11VideoView()
{
    detach();
}

void X11VideoView::attach(mpv_handle *handle)
{
    if (m_frames)
        return;
    auto frames = std::make_unique<X11Frames>();
    if (!frames->attach(handle))
        throw PlayerError(QStringLiteral("映像の描画を準備できません (ソフトウェア描画)。"));
    m_frames = frames.get();
    m_thread.start(std::move(frames));
    QMetaObject::invokeMethod(m_frames, [frames = m_frames] { frames->start(); }, Qt::QueuedConnection);
    sendTarget();
}

void X11VideoView::detach()
{
    m_thread.stop();
    m_frames = nullptr;
}

void X11VideoView::setShowPicture(bool show)
{
    if (m_showPicture == show)
        return;
    m_showPicture = show;
    sendTarget();
}

bool X11VideoView::event(QEvent *event)
{
    const bool done = NativeVideoView::event(event);
    if (event->type() == QEvent::Resize || event->type() == QEvent::WinIdChange)
        sendTarget();
    return done;
}

void X11VideoView::sendTarget()
{
    if (!m_frames)
        return;
    const qreal ratio = devicePixelRatioF();
    m_frames->setTarget({quint32(internalWinId()), QSize(qMax(1, qRound(width() * ratio)), qMax(1, qRound(height() * ratio))),
                         m_showPicture});
}
