#pragma once

// What floats above the seek bar while the pointer is over it: the picture of that moment
// (when there is one) over its time and chapter. A window of its own, as a tooltip is, so it
// shows above the full-screen picture too.
//
// Thread affinity: GUI thread.

#include <QImage>
#include <QString>
#include <QWidget>

class ThumbnailPopup : public QWidget
{
    Q_OBJECT

public:
    explicit ThumbnailPopup(QWidget *parent);

    // Shows the text (and the picture, if any) with its bottom edge's middle at bottomCentre,
    // within the screen.
    void showAt(const QPoint &bottomCentre, const QString &text, const QImage &picture);
    void setPicture(const QImage &picture);
    const QImage &picture() const { return m_picture; }
    const QString &text() const { return m_text; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void place();

    QString m_text;
    QImage m_picture;
    QPoint m_anchor;
};
