#pragma once

// Full screen for the control's video area: the video widget moves into a full-screen
// window of its own and back into the control's layout, at the top. A native view keeps its
// window id on the way, so the engine goes on drawing into it. Closing the full-screen window
// (or Esc, a key of the control's) brings the video back; the window is never closed with the video in it.
//
// The transport bar comes along and lies over the bottom of the picture: it shows when the
// mouse moves and hides, with the pointer, after a while of stillness; it stays while the
// pointer is on it.
//
// Thread affinity: GUI thread.

#include <QObject>
#include <QPointer>
#include <QTimer>

class QWidget;

class FullScreenVideo : public QObject
{
    Q_OBJECT

public:
    // home: the control, whose QVBoxLayout holds video at its top and bar below it when not in
    // full screen. nativeVideo: the video is a native window the engine draws into, which only
    // a native bar can lie over.
    FullScreenVideo(QWidget *home, QWidget *video, QWidget *bar, bool nativeVideo);
    ~FullScreenVideo() override;

    bool isOn() const { return m_on; }
    void set(bool on);
    // The full-screen window while on.
    QWidget *window() const { return m_window.data(); }
    bool isBarShown() const;

    static constexpr int stillnessMs = 2000;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void enter();
    void leave();
    void arrange();
    // The mouse moved: the bar and the pointer show, and hide again after stillnessMs.
    void wake();
    void fallAsleep();

    QWidget *m_home;
    QWidget *m_video;
    QWidget *m_bar;
    bool m_nativeVideo;
    QPointer<QWidget> m_window;
    QTimer m_stillness;
    bool m_on = false;
};
