#pragma once

// The control's transport bar: play/pause, stop, previous, next, a seek bar, the position
// and duration, repeat and shuffle, mute and volume. It works through the control's object model and follows
// the control's signals; it knows nothing of the window around the control.
//
// Thread affinity: GUI thread. A request the control refuses is shown in a message box; a
// read that fails disables what it would have shown and names the failure in its tooltip.

#include "engine/session/Chapters.h"

#include <QSlider>
#include <QStyle>
#include <QWidget>

#include <exception>
#include <optional>

class SeekThumbnails;
class ThumbnailPopup;
class TMediaPlayerControl;
class QHBoxLayout;
class QLabel;
class QMenu;
class QToolButton;

// A slider that jumps to where it is clicked instead of stepping a page, marks the chapters,
// and tells the time (and chapter) under the pointer while it hovers.
class SeekSlider : public QSlider
{
    Q_OBJECT
public:
    explicit SeekSlider(Qt::Orientation orientation, QWidget *parent = nullptr);

    void setChapters(const QList<Chapter> &chapters);
    const QList<Chapter> &chapters() const { return m_chapters; }
    // The A-B loop's points, marked on the groove; none, A alone, or both.
    void setLoopPoints(std::optional<double> a, std::optional<double> b);
    // Where the pictures of the hovered moments come from; while it has a file, the hover
    // shows the picture above the time instead of a tooltip.
    void setThumbnails(SeekThumbnails *thumbnails);
    // What floats above the bar while the pointer is over it (null until the first film).
    ThumbnailPopup *thumbnailPopup() const { return m_popup; }
    // The seconds a click at x would seek to, and the hover text there ("01:23 ・ 第2章");
    // empty while the bar has no length.
    double secondsAt(int x) const;
    QString hoverText(int x) const;
    // Where the mark of a chapter starting at seconds is drawn.
    int markX(double seconds) const;

protected:
    bool event(QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    int valueAt(int x) const;
    void preparePopup();
    void showHover(const QPoint &local, const QPoint &global);
    void hideHover();

    QList<Chapter> m_chapters;
    std::optional<double> m_loopA;
    std::optional<double> m_loopB;
    SeekThumbnails *m_thumbnails = nullptr;
    ThumbnailPopup *m_popup = nullptr;
    double m_hovered = -1; // the moment under the pointer, while the popup shows
};

// Seconds as seek-bar units (tenths), 0 for a value that is not a positive number, and the
// largest int for a length beyond the bar.
enum class Rounding { Down, Up };
int sliderUnits(double seconds, Rounding rounding);

class TransportBar : public QWidget
{
    Q_OBJECT

public:
    explicit TransportBar(TMediaPlayerControl *control);

    QToolButton *playPauseButton() const { return m_playPause; }
    QToolButton *stopButton() const { return m_stop; }
    QToolButton *previousButton() const { return m_previous; }
    QToolButton *nextButton() const { return m_next; }
    QToolButton *muteButton() const { return m_mute; }
    // Repeat: off, the playlist, the current file (a click steps through them); shuffle.
    QToolButton *repeatButton() const { return m_repeat; }
    QToolButton *shuffleButton() const { return m_shuffle; }
    QSlider *seekSlider() const { return m_seek; }
    QSlider *volumeSlider() const { return m_volume; }
    QLabel *timeLabel() const { return m_time; }
    // The button that opens the control's menu (tracks, ...); null until setControlMenu.
    QToolButton *menuButton() const { return m_menuButton; }
    // Adds the button that opens the control's menu, at the right end of the bar.
    void setControlMenu(QMenu *menu);
    // The speed while it is not 1.0.
    QLabel *rateLabel() const { return m_rate; }

    // The chapters of the open file, marked on the seek bar.
    void setChapters(const QList<Chapter> &chapters);
    // The A-B loop's points, marked on the seek bar.
    void setLoopPoints(std::optional<double> a, std::optional<double> b);
    // The pictures shown while the pointer is over the seek bar.
    void setThumbnails(SeekThumbnails *thumbnails);

    // Re-reads what the control allows and shows.
    void refresh();
    void refreshPosition();

protected:
    // A bar button reached with Tab takes Space and Enter itself, before the program's keys.
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // The constructor's three steps.
    void makeControls();
    void layOut();
    void wireControls();
    template <typename F>
    void request(F &&f);
    void seekTo(int value);
    // Sets a button's icon only when it changes: the style builds each icon anew, which cost
    // more than the rest of an add when the playlist grew by a thousand files.
    void showIcon(QToolButton *button, QStyle::StandardPixmap icon, QStyle::StandardPixmap &shown);
    // The repeat and shuffle buttons follow the control's modes.
    void refreshModes();
    void stepRepeat();
    // What the controls offer changed. The first change in a turn of the loop shows at once;
    // those after it in the same turn (a thousand files appended) show together at the next.
    void availabilityChanged();

    // A read of the control failed: what depends on it is disabled, and says why.
    void showReadFailure(const std::exception &error);
    void showPositionFailure(const std::exception &error);

    TMediaPlayerControl *m_control;
    QToolButton *m_playPause;
    QToolButton *m_stop;
    QToolButton *m_previous;
    QToolButton *m_next;
    QToolButton *m_mute;
    QToolButton *m_repeat;
    QToolButton *m_shuffle;
    enum class Repeat { Off, Playlist, One };
    Repeat m_repeatShown = Repeat::Off;
    bool m_repeatIconMade = false;
    SeekSlider *m_seek;
    QSlider *m_volume;
    QLabel *m_time;
    QToolButton *m_menuButton = nullptr;
    QHBoxLayout *m_row = nullptr; // the buttons' row, under the seek bar
    QLabel *m_rate;
    QStyle::StandardPixmap m_playPauseIcon = QStyle::SP_CustomBase;
    QStyle::StandardPixmap m_muteIcon = QStyle::SP_CustomBase;
    bool m_refreshQueued = false; // a refresh waits for the next turn of the loop
    bool m_refreshStale = false;  // and has something to show
};
