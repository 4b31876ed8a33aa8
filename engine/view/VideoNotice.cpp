#include "engine/view/VideoNotice.h"

#include <QEvent>

namespace {
constexpr int edge = 16;
}

VideoNotice::VideoNotice(QWidget *video, bool native) : QLabel(video)
{
    setObjectName(QStringLiteral("videoNotice"));
    setAccessibleName(QStringLiteral("お知らせ"));
    setTextFormat(Qt::PlainText);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    if (native)
        setAttribute(Qt::WA_NativeWindow);
    setAutoFillBackground(true);
    QPalette colours = palette();
    colours.setColor(QPalette::Window, QColor(20, 20, 20));
    colours.setColor(QPalette::WindowText, Qt::white);
    setPalette(colours);
    setContentsMargins(12, 6, 12, 6);
    QFont big = font();
    big.setPixelSize(qMax(14, big.pixelSize() > 0 ? big.pixelSize() + 2 : 16));
    setFont(big);
    hide();
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, &VideoNotice::dismiss);
    video->installEventFilter(this);
}

void VideoNotice::showNotice(const QString &text, int timeoutMs)
{
    setText(text);
    fit();
    place();
    show();
    // Above the engine's window, which it may have made after this one.
    raise();
    m_timer.start(timeoutMs);
}

void VideoNotice::dismiss()
{
    m_timer.stop();
    hide();
}

void VideoNotice::fit()
{
    // One line where it fits; a longer text (a sentence of what an add left out) is broken
    // into lines as wide as the video, rather than cut off at its edge.
    const int room = qMax(1, parentWidget()->width() - 2 * edge);
    setWordWrap(false);
    adjustSize();
    if (width() <= room)
        return;
    setWordWrap(true);
    resize(room, heightForWidth(room));
}

void VideoNotice::place()
{
    const QWidget *video = parentWidget();
    move(edge, qMax(0, video->height() - height() - edge * 4));
}

bool VideoNotice::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == parentWidget() && event->type() == QEvent::Resize && isVisible()) {
        fit();
        place();
    }
    return QLabel::eventFilter(watched, event);
}
