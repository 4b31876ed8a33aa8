#pragma once

// The mouse on the video area: a click of the left button is the control's Click, a double
// click toggles full screen and nothing else, the right button opens the control's menu, the
// wheel turns the volume.
//
// A click is told once the time for a double click has passed without one (the system's
// double-click interval): the first click of a double click must not play or pause.
//
// Thread affinity: GUI thread.

#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QTimer>

#include <optional>

class QWidget;

class VideoMouse : public QObject
{
    Q_OBJECT

public:
    // Watches video from now on; parent outlives nothing of it but may outlive the video.
    VideoMouse(QWidget *video, QObject *parent);

Q_SIGNALS:
    // button 1 (left, the only one reported); shift 1 Shift, 2 Ctrl, 4 Alt; the position in
    // the video area.
    void clicked(short button, short shift, int x, int y);
    void doubleClicked();
    void menuRequested(const QPoint &globalPosition);
    // Whole notches of the wheel, up positive (a touchpad's small steps add up to notches).
    void wheelTurned(int notches);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // Tells the click waiting, if any.
    void tellClick();

    QPointer<QWidget> m_video;
    QTimer m_clickWait;
    struct Click {
        short shift;
        QPoint at;
    };
    std::optional<Click> m_click;
    // The release that ends a double click is no click.
    bool m_suppressRelease = false;
    int m_wheelRest = 0; // eighths of a degree not yet a whole notch
};
