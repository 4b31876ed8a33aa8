#pragma once

// Full screen for the control's video area: the video widget moves into a full-screen
// window of its own and back into the control's layout, at the top. A native view keeps its
// window id on the way, so the engine goes on drawing into it. Esc or closing the full-screen
// window brings the video back; the window is never closed with the video in it.
//
// Thread affinity: GUI thread.

#include <QObject>
#include <QPointer>

class QWidget;

class FullScreenVideo : public QObject
{
    Q_OBJECT

public:
    // home: the control, whose QVBoxLayout holds video at its top when not in full screen.
    FullScreenVideo(QWidget *home, QWidget *video);
    ~FullScreenVideo() override;

    bool isOn() const { return m_on; }
    void set(bool on);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void enter();
    void leave();

    QWidget *m_home;
    QWidget *m_video;
    QPointer<QWidget> m_window;
    bool m_on = false;
};
