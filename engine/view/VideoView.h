#pragma once

// The video area of the control, in five forms, one chosen at start (chooseVideoPath):
//
// - NativeVideoView: a native child window whose id libmpv draws into (vo=gpu). Cheapest
//   where a GPU draws: no copy of the picture through Qt. X11 only.
// - GlWindowVideoView: libmpv's OpenGL render API drawing into a GL window of the view's own
//   (a Wayland subsurface), embedded with a window container, for displays where a foreign
//   window cannot be embedded (Wayland). The compositor places the frames as they are: the
//   rest of Qt's window is neither repainted nor composited for them. Widgets over the
//   picture (the notice, the bar in full screen) stay ordinary widgets, which take the input
//   (the picture's window takes none); the view draws their image over each frame.
// - GlVideoView: the same render API in a QOpenGLWidget, which Qt composites with the whole
//   window on every frame (SAISEI_VIDEO_OUTPUT=glwidget, for measuring against the above).
// - SoftwareVideoView: libmpv's software render API into images made on a thread of the
//   view's own and painted by Qt, where OpenGL would be drawn by the CPU (llvmpipe and the
//   like: virtual machines, remote desktops, machines without a GPU driver) or no GL context
//   can be had, and under the offscreen platform (where QOpenGLWidget crashes).
// - X11VideoView: the same software render API on X11, drawing into memory shared with the X
//   server and put into a window of the view's own from its render thread: no copy through
//   Qt and no paint on the GUI thread for each frame. Where software drawing is chosen on
//   X11 and the display takes it (24-bit colour, shared memory: not a remote display).
//
// Thread affinity: GUI thread. The render-update callback runs on an engine thread and only
// posts a queued call. Painting never waits for the engine (BLOCK_FOR_TARGET_TIME is 0).
// detach() frees the render context and must run before the engine is destroyed.

#include "engine/mpv/MpvEngine.h"

#include <QImage>
#include <QStringList>
#include <QOpenGLWidget>
#include <QWidget>

#include <atomic>
#include <functional>
#include <memory>

class QOffscreenSurface;
class QOpenGLContext;
class QPainter;
class QThread;
class QWindow;
struct mpv_handle;
struct mpv_render_context;
struct mpv_render_param;

// libmpv's render context of a view, and the engine's "something new to draw" carried from
// its thread to the view's: one queued call per turn of the view's loop however many come,
// passed on only when the news is a new frame. free() must run before the engine goes; the GL
// views make their GL context current around create and free, as libmpv asks.
class RenderContext
{
public:
    RenderContext() = default;
    RenderContext(const RenderContext &) = delete;
    RenderContext &operator=(const RenderContext &) = delete;
    ~RenderContext() { free(); }

    // On the GL context current on this thread; false when libmpv refuses.
    bool createGl(mpv_handle *handle);
    bool createSoftware(mpv_handle *handle);
    void free();
    explicit operator bool() const { return m_render != nullptr; }

    // From now on onFrame runs on receiver's thread (until free()) after each new frame.
    void onNewFrame(QObject *receiver, std::function<void()> onFrame);

    // Draws the current frame, never waiting for its time; params without the block flag.
    bool render(std::initializer_list<mpv_render_param> params);
    // The same into the framebuffer fbo of the current GL context, w x h pixels.
    void renderGl(int fbo, int w, int h);
    void reportSwap();

private:
    // init: the API's own parameter, or MPV_RENDER_PARAM_INVALID for none.
    bool create(mpv_handle *handle, const char *apiType, mpv_render_param init);
    static void onUpdate(void *self);
    void update();

    mpv_render_context *m_render = nullptr;
    QObject *m_receiver = nullptr;
    std::function<void()> m_onFrame;
    std::atomic_bool m_queued{false};
};

// What draws a software view's frames, on the view's frame thread.
class FrameDrawer : public QObject
{
public:
    // After the thread has stopped, on the GUI thread: lets go of the render context (and of
    // whatever else must go before the engine).
    virtual void free() = 0;
};

// The thread a software view draws its frames on. start() moves the drawer there, owned, and
// starts it; stop() ends the thread and frees the drawer on the GUI thread. Objects that must
// go on that thread are deleted on its finished() signal.
class FrameThread
{
public:
    FrameThread() = default;
    FrameThread(const FrameThread &) = delete;
    FrameThread &operator=(const FrameThread &) = delete;
    ~FrameThread() { stop(); }

    void start(std::unique_ptr<FrameDrawer> drawer);
    void stop();

private:
    QThread *m_thread = nullptr;
    std::unique_ptr<FrameDrawer> m_drawer;
};

class VideoView
{
public:
    enum class Kind { Native, OpenGL, OpenGLWidget, Software, X11Software };

    virtual ~VideoView() = default;
    virtual Kind kind() const = 0;
    virtual QWidget *widget() = 0;
    // The engine output the view draws with: the GL render API unless it says otherwise.
    virtual MpvEngine::Output engineOutput() const { return MpvEngine::Output::RenderGl; }
    // Connects the view to the engine (render API views); a no-op for the native view.
    virtual void attach(mpv_handle *handle) = 0;
    virtual void detach() = 0;
    // False: nothing to show (audio without a picture, or stopped): a plain background.
    virtual void setShowPicture(bool show) = 0;
    // Whatever lies over the picture (the notice, the bar in full screen) must be a window of
    // its own, above the engine's (true); or it is an ordinary widget, which the view shows
    // over the picture itself (false).
    virtual bool overlaysAreWindows() const { return false; }

    // What the background says while there is no picture (audio without cover art): the
    // item's title, artist and album, a line each, centred in the widget's font (the first
    // in bold). Empty: the background alone.
    void setNoPictureText(const QStringList &lines);
    const QStringList &noPictureText() const { return m_noPictureText; }

protected:
    static QColor backgroundColour();
    // The background with the text above, for the view's own painting.
    void paintBackground(QPainter &painter, const QRect &area, const QFont &font) const;

private:
    QStringList m_noPictureText;
};

// Picks the cheapest path that works on this display: software drawing where no GPU device
// is there, or GL is a CPU rasterizer or missing (the X11 view where the display takes it,
// else the software view), else the native window on X11 and the GL window elsewhere.
// SAISEI_VIDEO_OUTPUT ("native", "gl", "glwidget", "software", "x11") overrides the choice.
VideoView::Kind chooseVideoPath();
// The GL renderer's name as the driver gives it ("llvmpipe (LLVM 15.0.6, 256 bits)"), or an
// empty string where no GL context can be had.
QString glRendererName();
// Why GL on this display would be drawn by the CPU (no GPU device, no GL context, a software
// renderer), for the log; an empty string where a GPU draws it.
QString whyCpuDrawsGl();
// Whether a renderer of that name draws with the CPU.
bool isSoftwareRenderer(const QString &renderer);
std::unique_ptr<VideoView> makeVideoView(VideoView::Kind kind, QWidget *parent);

class NativeVideoView : public QWidget, public VideoView
{
    Q_OBJECT
public:
    explicit NativeVideoView(QWidget *parent);
    Kind kind() const override { return Kind::Native; }
    MpvEngine::Output engineOutput() const override { return MpvEngine::Output::NativeWindow; }
    QWidget *widget() override { return this; }
    void attach(mpv_handle *) override {}
    void detach() override {}
    void setShowPicture(bool) override {}
    bool overlaysAreWindows() const override { return true; }

Q_SIGNALS:
    // The native window is about to be destroyed (the top-level window goes): whoever
    // draws into it must stop now, or it would draw into a window that is gone.
    void windowAboutToBeDestroyed();

protected:
    void paintEvent(QPaintEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
};

class X11Frames;

class X11VideoView : public NativeVideoView
{
    Q_OBJECT
public:
    explicit X11VideoView(QWidget *parent);
    ~X11VideoView() override;
    // Whether this display takes the view's frames: X11, 24-bit colour, shared memory.
    static bool available();
    Kind kind() const override { return Kind::X11Software; }
    MpvEngine::Output engineOutput() const override { return MpvEngine::Output::RenderSoftware; }
    void attach(mpv_handle *handle) override;
    void detach() override;
    void setShowPicture(bool show) override;

protected:
    bool event(QEvent *event) override;

private:
    // The window, its size in device pixels and whether the picture shows, to the render
    // thread.
    void sendTarget();

    FrameThread m_thread;
    X11Frames *m_frames = nullptr; // owned by m_thread
    bool m_showPicture = false;
};

class GlVideoView : public QOpenGLWidget, public VideoView
{
    Q_OBJECT
public:
    explicit GlVideoView(QWidget *parent);
    ~GlVideoView() override;
    Kind kind() const override { return Kind::OpenGLWidget; }
    QWidget *widget() override { return this; }
    void attach(mpv_handle *handle) override;
    void detach() override;
    void setShowPicture(bool show) override;

Q_SIGNALS:
    // No render context could be made: the view shows its background from now on.
    void renderUnavailable(const QString &message);

protected:
    void initializeGL() override;
    void paintGL() override;

private:
    mpv_handle *m_handle = nullptr;
    RenderContext m_render;
    bool m_showPicture = false;
    bool m_unavailable = false;
};

class VideoSurface;

class GlWindowVideoView : public QWidget, public VideoView
{
    Q_OBJECT
public:
    explicit GlWindowVideoView(QWidget *parent);
    ~GlWindowVideoView() override;
    Kind kind() const override { return Kind::OpenGL; }
    QWidget *widget() override { return this; }
    void attach(mpv_handle *handle) override;
    void detach() override;
    void setShowPicture(bool show) override;
    // What the area shows now: the current frame drawn again and read back just before it
    // goes to the screen, or the background. For checking what the view shows.
    QImage picture();
    // The window the picture is drawn into (null until the view was shown once).
    QWindow *surface() const;

Q_SIGNALS:
    // No render context could be made: the view shows its background from now on.
    void renderUnavailable(const QString &message);

protected:
    bool event(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    friend class VideoSurface;
    QList<QWidget *> overlays() const;
    void watch(QObject *object);
    void overlayChanged();
    void redraw();
    void render(QImage *capture = nullptr);
    void showSurface();

    QOpenGLContext *m_context = nullptr;
    QOffscreenSurface *m_offscreen = nullptr;
    VideoSurface *m_surface = nullptr;
    QWidget *m_container = nullptr;
    RenderContext m_render;
    bool m_showPicture = false;
    bool m_grabbing = false;
};

class SoftwareFrames;

class SoftwareVideoView : public QWidget, public VideoView
{
    Q_OBJECT
public:
    explicit SoftwareVideoView(QWidget *parent);
    ~SoftwareVideoView() override;
    Kind kind() const override { return Kind::Software; }
    MpvEngine::Output engineOutput() const override { return MpvEngine::Output::RenderSoftware; }
    QWidget *widget() override { return this; }
    void attach(mpv_handle *handle) override;
    void detach() override;
    void setShowPicture(bool show) override;
    // The last picture drawn; for checking what the view shows.
    QImage picture() const { return m_image.copy(); }

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    // The area's size in device pixels, as the frames are to be drawn.
    void sendSize();
    void takeFrame();

    FrameThread m_thread;
    SoftwareFrames *m_frames = nullptr; // owned by m_thread
    bool m_showPicture = false;
    QImage m_image;
};
