#pragma once

// A short notice drawn over the video area (the resume notice), gone after a while.
//
// Over a native video window it must be a native window itself, raised above the engine's
// own child window, or the engine's picture would cover it; over the other views it is an
// ordinary child. It follows the video into full screen because it is the video's child.
//
// Thread affinity: GUI thread.

#include <QLabel>
#include <QTimer>

class VideoNotice : public QLabel
{
    Q_OBJECT

public:
    VideoNotice(QWidget *video, bool native);

    // Shows text for timeoutMs, replacing any notice shown.
    void showNotice(const QString &text, int timeoutMs);
    void dismiss();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void fit();
    void place();

    QTimer m_timer;
};
