/*
 * Shows the player's state in buttons and sliders and turns clicks, drags and keys on them into
 * calls on the player control. Those calls go through request(), which shows a refusal in a box.
 * State comes back when the control's signals reach availabilityChanged() and refreshPosition(),
 * which read it afresh and write it into the widgets with signals blocked where a written value
 * would otherwise be sent back as a wish. The seek slider counts whole tenths of a second, maps
 * pixels to moments for hovering, clicking and marks, and is left alone by position updates while
 * it is held.
 */
#include "engine/view/TransportBar.h"

#include "engine/view/BarIcons.h"
#include "engine/view/SeekThumbnails.h"
#include "engine/view/ThumbnailPopup.h"

#include "player/MediaPlayerControl.h"
#include "player/TagText.h"

#include <QBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QToolTip>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QToolButton>

#include <cmath>
#include <limits>
#include <utility>

namespace {

// The seek bar counts tenths of a second.
constexpr double sliderScale = 10.0;

} // namespace

SeekSlider::SeekSlider(Qt::Orientation orientation, QWidget *parent) : QSlider(orientation, parent)
{
    setMouseTracking(true);
}

void SeekSlider::setChapters(const QList<Chapter> &chapters)
{
    m_chapters = chapters;
    update();
}

// Maps a pixel to a slider value along the path of the handle's middle, which begins half a handle
// in from the edge and is one handle shorter than the widget. With a width of 410, a handle of 10
// and a maximum of 36000 (one hour), x = 205 gives position 200 of 400 and so 18000, the half
// hour. The qMax keeps the span above zero in a widget no wider than its handle.
int SeekSlider::valueAt(int x) const
{
    QStyleOptionSlider option;
    initStyleOption(&option);
    const QRect handle = style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, this);
    const int span = qMax(1, width() - handle.width());
    return QStyle::sliderValueFromPosition(minimum(), maximum(), x - handle.width() / 2, span, option.upsideDown);
}

double SeekSlider::secondsAt(int x) const
{
    return valueAt(x) / sliderScale;
}

// The way back from valueAt(): the same span, with the half handle added instead of taken off, so
// a mark stands at the pixel that valueAt() reads as that moment. With the numbers there, 1800 s
// gives 18000, position 200 and x = 205. A moment past the end is drawn at the end.
int SeekSlider::markX(double seconds) const
{
    QStyleOptionSlider option;
    initStyleOption(&option);
    const QRect handle = style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, this);
    const int span = qMax(1, width() - handle.width());
    const int value = qBound(minimum(), sliderUnits(seconds, Rounding::Down), maximum());
    return QStyle::sliderPositionFromValue(minimum(), maximum(), value, span, option.upsideDown) + handle.width() / 2;
}

// Empty while the slider has no range, which is how refreshPosition() leaves it when there is no
// media or its length is 0; showHover() then falls back to the slider's own tool tip. When
// chapterAt() finds no chapter (a negative index), the time stands alone.
QString SeekSlider::hoverText(int x) const
{
    if (maximum() <= 0)
        return {};
    const double seconds = secondsAt(x);
    const int chapter = chapterAt(m_chapters, seconds);
    if (chapter < 0)
        return formatClock(seconds);
    return QStringLiteral("%1 ・ %2").arg(formatClock(seconds), TagText::isolated(chapterName(m_chapters, chapter)));
}

void SeekSlider::setThumbnails(SeekThumbnails *thumbnails)
{
    m_thumbnails = thumbnails;
    connect(thumbnails, &SeekThumbnails::ready, this, [this](double seconds, const QImage &image) {
        // A picture that came late for a moment the pointer has left is kept, not shown.
        if (m_popup && m_popup->isVisible() && std::abs(seconds - m_hovered) < 1.0)
            m_popup->setPicture(image);
    });
    connect(thumbnails, &SeekThumbnails::filmSet, this, &SeekSlider::preparePopup);
}

void SeekSlider::preparePopup()
{
    // Made (its window of the desktop's too) while a film opens, so that the first hover only
    // shows it.
    if (m_popup)
        return;
    m_popup = new ThumbnailPopup(this);
    m_popup->ensurePolished();
    // Asking for the window's handle makes Qt create the native window now instead of at the first
    // show().
    m_popup->winId();
}

// Chooses between the popup and a plain tool tip and hides the one not used. The popup needs a
// film and a known length; it follows the pointer sideways but stays two pixels above the slider,
// whatever the pointer's height. picture() also asks for a picture that is not kept yet; that one
// arrives later through ready() and is compared with m_hovered, so m_hovered must hold the new
// moment.
void SeekSlider::showHover(const QPoint &local, const QPoint &global)
{
    const QString text = hoverText(local.x());
    if (!text.isEmpty() && m_thumbnails && m_thumbnails->hasFile()) {
        QToolTip::hideText();
        preparePopup();
        m_hovered = secondsAt(local.x());
        // While the picture of this moment is made, the last one stays: no flicker.
        const std::optional<QImage> picture = m_thumbnails->picture(m_hovered);
        m_popup->showAt(QPoint(global.x(), mapToGlobal(QPoint(0, 0)).y() - 2), text,
                        picture.value_or(m_popup->picture()));
        return;
    }
    hideHover();
    if (text.isEmpty())
        QToolTip::showText(global, toolTip(), this);
    else
        QToolTip::showText(global, TagText::plainToolTip(text), this, rect());
}

void SeekSlider::hideHover()
{
    if (m_popup)
        m_popup->hide();
    // Stands for no hovered moment. Asked moments start at 0, so none lies less than 1.0 from it
    // and a late picture fails the test in setThumbnails().
    m_hovered = -1;
}

bool SeekSlider::event(QEvent *event)
{
    if (event->type() == QEvent::ToolTip) {
        const auto *help = static_cast<QHelpEvent *>(event);
        showHover(help->pos(), help->globalPos());
        // Handled here, so that the base class does not show the slider's fixed tool tip over the
        // one just chosen.
        return true;
    }
    if (event->type() == QEvent::Leave || event->type() == QEvent::Hide) {
        QToolTip::hideText();
        hideHover();
    }
    return QSlider::event(event);
}

void SeekSlider::mouseMoveEvent(QMouseEvent *event)
{
    // The time follows the pointer at once, not after the tooltip's delay.
    if (maximum() > 0 && isEnabled())
        showHover(event->position().toPoint(), event->globalPosition().toPoint());
    QSlider::mouseMoveEvent(event);
}

// An empty optional means that the point is not set. paintEvent() draws B only together with A, so
// B alone shows nothing.
void SeekSlider::setLoopPoints(std::optional<double> a, std::optional<double> b)
{
    m_loopA = a;
    m_loopB = b;
    update();
}

void SeekSlider::paintEvent(QPaintEvent *event)
{
    QSlider::paintEvent(event);
    if ((m_chapters.isEmpty() && !m_loopA) || maximum() <= 0)
        return;
    QStyleOptionSlider option;
    initStyleOption(&option);
    const QRect groove = style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderGroove, this);
    QPainter painter(this);
    const QColor mark = palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::WindowText);
    // Five pixels above the groove's middle centres the 11 px chapter marks on it: with the middle
    // at 12 they run from 7 to 17, and the loop's 15 px marks, begun two higher, from 5 to 19.
    const int top = qMax(0, groove.center().y() - 5);
    // A mark (2 px) only two pixels after the last one: thousands of chapters would
    // otherwise paint the groove solid and hide the handle. Chapters come in time order.
    int lastX = -1;
    for (const Chapter &chapter : m_chapters) {
        // A chapter at the very start marks nothing a viewer can use.
        if (chapter.time <= 0)
            continue;
        const int x = markX(chapter.time);
        // A mark at x covers x - 1 and x. After one at 10 the next may stand at 14, covering 13
        // and 14 and leaving 11 and 12 bare; one at 13 is skipped and does not move lastX.
        if (x <= lastX + 3)
            continue;
        painter.fillRect(QRect(x - 1, top, 2, 11), mark);
        lastX = x;
    }
    // The A-B loop: its points as taller marks in the highlight colour, the span between
    // them underlined.
    if (m_loopA) {
        const QColor loop = palette().color(QPalette::Highlight);
        const int a = markX(*m_loopA);
        painter.fillRect(QRect(a - 1, qMax(0, top - 2), 3, 15), loop);
        if (m_loopB) {
            const int b = markX(*m_loopB);
            painter.fillRect(QRect(b - 1, qMax(0, top - 2), 3, 15), loop);
            // At least one pixel wide, so that the underline shows even when both points fall on
            // the same pixel, and held inside a slider too low to have room for it below the
            // marks.
            painter.fillRect(QRect(a, qMin(height() - 2, top + 12), qMax(1, b - a), 2), loop);
        }
    }
}

void SeekSlider::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton) {
        QStyleOptionSlider option;
        initStyleOption(&option);
        const QRect handle = style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, this);
        // A press beside the handle first moves the handle under the pointer; the base class,
        // called last, then finds it there and takes hold of it. triggerAction() raises
        // actionTriggered while the slider is not yet down, which queues a seek in wireControls().
        // If the handle is held when that call runs, it does nothing and the release seeks
        // instead.
        if (!handle.contains(event->position().toPoint())) {
            const int value = valueAt(qRound(event->position().x()));
            setSliderPosition(value);
            triggerAction(SliderMove);
            // Let the press grab the handle, so a drag goes on from here.
        }
    }
    QSlider::mousePressEvent(event);
}

namespace {

// SP_CustomBase means no standard icon here: the caller sets its own. The tip doubles as the
// accessible name, since the button has no text for a screen reader.
QToolButton *makeButton(QWidget *parent, QStyle::StandardPixmap icon, const QString &tip)
{
    auto *button = new QToolButton(parent);
    if (icon != QStyle::SP_CustomBase)
        button->setIcon(parent->style()->standardIcon(icon));
    button->setToolTip(tip);
    button->setAccessibleName(tip);
    button->setAutoRaise(true);
    // Reached with Tab, never taken by a click: a click on the bar leaves the keys with the video.
    button->setFocusPolicy(Qt::TabFocus);
    return button;
}

} // namespace

// Turns seconds into the slider's whole tenths. The range is rounded up and the position down: a
// length of 12.34 s gives a maximum of 124 and a position at its end gives 123, so a position
// within the length never passes the range. Input that is not finite, zero or negative gives 0; a
// value too large for int gives the largest int, because converting such a double is undefined.
int sliderUnits(double seconds, Rounding rounding)
{
    // A corrupt header may state any length, and an engine value may be NaN: neither may
    // reach the conversion to int.
    if (!std::isfinite(seconds) || seconds <= 0)
        return 0;
    const double scaled = seconds * sliderScale;
    const double units = rounding == Rounding::Up ? std::ceil(scaled) : std::floor(scaled);
    return units >= double(std::numeric_limits<int>::max()) ? std::numeric_limits<int>::max() : int(units);
}

TransportBar::TransportBar(TMediaPlayerControl *control) : QWidget(control), m_control(control)
{
    setObjectName(QStringLiteral("transportBar"));
    // The widgets must exist before they are laid out and wired, and refresh() comes last because
    // it writes the control's state into them.
    makeControls();
    layOut();
    wireControls();
    connect(control, &TMediaPlayerControl::positionChanged, this, &TransportBar::refreshPosition);
    connect(control, &TMediaPlayerControl::availabilityChanged, this, &TransportBar::availabilityChanged);
    refresh();
}

void TransportBar::makeControls()
{
    m_playPause = makeButton(this, QStyle::SP_MediaPlay, QStringLiteral("再生"));
    m_stop = makeButton(this, QStyle::SP_MediaStop, QStringLiteral("停止"));
    m_previous = makeButton(this, QStyle::SP_MediaSkipBackward, QStringLiteral("前のメディア"));
    m_next = makeButton(this, QStyle::SP_MediaSkipForward, QStringLiteral("次のメディア"));
    m_repeat = makeButton(this, QStyle::SP_CustomBase, QStringLiteral("リピート"));
    m_repeat->setObjectName(QStringLiteral("repeatButton"));
    m_repeat->setCheckable(true);
    m_repeat->setIcon(BarIcons::repeat(this, false));
    m_shuffle = makeButton(this, QStyle::SP_CustomBase, QStringLiteral("シャッフル"));
    m_shuffle->setObjectName(QStringLiteral("shuffleButton"));
    m_shuffle->setCheckable(true);
    m_shuffle->setIcon(BarIcons::shuffle(this));
    m_seek = new SeekSlider(Qt::Horizontal, this);
    m_seek->setToolTip(QStringLiteral("再生位置"));
    m_seek->setAccessibleName(QStringLiteral("再生位置"));
    m_seek->setFocusPolicy(Qt::TabFocus);
    m_time = new QLabel(this);
    m_time->setAccessibleName(QStringLiteral("再生時間"));
    m_time->setTextFormat(Qt::PlainText);
    m_rate = new QLabel(this);
    m_rate->setObjectName(QStringLiteral("rateLabel"));
    m_rate->setTextFormat(Qt::PlainText);
    m_rate->setToolTip(QStringLiteral("再生速度 ([ 遅く・] 速く・Backspace 標準)"));
    m_rate->hide();
    m_mute = makeButton(this, QStyle::SP_MediaVolume, QStringLiteral("ミュート"));
    m_mute->setCheckable(true);
    m_volume = new QSlider(Qt::Horizontal, this);
    m_volume->setRange(0, 100);
    m_volume->setToolTip(QStringLiteral("音量"));
    m_volume->setAccessibleName(QStringLiteral("音量"));
    m_volume->setFixedWidth(80);
    m_volume->setFocusPolicy(Qt::TabFocus);
}

void TransportBar::layOut()
{
    // Two rows: the seek bar across the whole width, where a pixel is a short moment of the
    // film even in a small window; under it the buttons, the time, and the sound.
    auto *rows = new QVBoxLayout(this);
    rows->setContentsMargins(4, 2, 4, 0);
    rows->setSpacing(0);
    rows->addWidget(m_seek);
    // Kept as a member because setControlMenu() later adds its button at the end of this row.
    m_row = new QHBoxLayout;
    m_row->setContentsMargins(0, 0, 0, 0);
    m_row->setSpacing(2);
    m_row->addWidget(m_playPause);
    m_row->addWidget(m_stop);
    m_row->addWidget(m_previous);
    m_row->addWidget(m_next);
    m_row->addWidget(m_repeat);
    m_row->addWidget(m_shuffle);
    m_row->addSpacing(6);
    m_row->addWidget(m_time);
    m_row->addStretch(1);
    m_row->addWidget(m_rate);
    m_row->addWidget(m_mute);
    m_row->addWidget(m_volume);
    rows->addLayout(m_row);
}

// What each control asks of the control; a refusal is told (request()).
void TransportBar::wireControls()
{
    for (QToolButton *button : {m_playPause, m_stop, m_previous, m_next, m_repeat, m_shuffle, m_mute})
        button->installEventFilter(this);

    connect(m_playPause, &QToolButton::clicked, this, [this] {
        request([this] {
            // The same preference as in refresh(): where both are available the button shows play
            // and a click plays. Pause is asked for only when play is not on offer.
            if (m_control->controls()->isAvailable(QStringLiteral("Play")))
                m_control->controls()->play();
            else
                m_control->controls()->pause();
        });
    });
    connect(m_stop, &QToolButton::clicked, this, [this] { request([this] { m_control->controls()->stop(); }); });
    connect(m_previous, &QToolButton::clicked, this,
            [this] { request([this] { m_control->controls()->previous(); }); });
    connect(m_next, &QToolButton::clicked, this, [this] { request([this] { m_control->controls()->next(); }); });
    connect(m_repeat, &QToolButton::clicked, this, [this] { stepRepeat(); });
    connect(m_shuffle, &QToolButton::clicked, this, [this](bool on) {
        request([this, on] { m_control->settings()->setMode(QStringLiteral("shuffle"), on); });
        // The click has already flipped the button. Reading the modes back sets it to what the
        // control really has, also after a refusal.
        refreshModes();
    });
    connect(m_mute, &QToolButton::toggled, this, [this](bool on) {
        request([this, on] {
            // Nothing is sent when the control already has this state. The refresh() below puts
            // the button back after a refusal, and its signal blocker keeps that from landing here
            // again.
            if (m_control->settings()->mute() != on)
                m_control->settings()->setMute(on);
        });
        refresh();
    });
    connect(m_volume, &QSlider::valueChanged, this, [this](int value) {
        m_volume->setToolTip(QStringLiteral("音量 %1").arg(value));
        request([this, value] {
            if (m_control->settings()->volume() != value)
                m_control->settings()->setVolume(value);
        });
    });
    // A drag seeks when it is let go; the time text follows the handle meanwhile.
    connect(m_seek, &QSlider::sliderMoved, this, [this](int value) {
        m_time->setText(QStringLiteral("%1 / %2").arg(formatClock(value / sliderScale),
                                                      formatClock(m_seek->maximum() / sliderScale)));
    });
    connect(m_seek, &QSlider::sliderReleased, this, [this] { seekTo(m_seek->value()); });
    // Seeks for keys and wheel as well as for presses beside the handle. The slider raises this
    // signal before its value follows the new position, so the seek is queued and reads the value
    // once it has. Moves during a drag are left out, and so is a queued call that finds the slider
    // held: sliderReleased seeks for those.
    connect(m_seek, &QSlider::actionTriggered, this, [this](int action) {
        if (action != QAbstractSlider::SliderMove || !m_seek->isSliderDown())
            QMetaObject::invokeMethod(this, [this] { if (!m_seek->isSliderDown()) seekTo(m_seek->value()); },
                                      Qt::QueuedConnection);
    });
}

// Makes the button on the first call and only changes its menu on later ones. The button does not
// take ownership of the menu; that stays with the caller.
void TransportBar::setControlMenu(QMenu *menu)
{
    if (!m_menuButton) {
        m_menuButton = new QToolButton(this);
        m_menuButton->setObjectName(QStringLiteral("menuButton"));
        m_menuButton->setIcon(BarIcons::tracks(this));
        m_menuButton->setToolTip(QStringLiteral("音声と字幕 (#: 次の音声, J: 次の字幕, V: 字幕の表示)"));
        m_menuButton->setAccessibleName(QStringLiteral("音声と字幕のメニュー"));
        m_menuButton->setAutoRaise(true);
        m_menuButton->setFocusPolicy(Qt::TabFocus);
        m_menuButton->setPopupMode(QToolButton::InstantPopup);
        // The menu opens from the button itself; no arrow beside it.
        m_menuButton->setStyleSheet(QStringLiteral("QToolButton::menu-indicator { image: none; width: 0; }"));
        m_menuButton->installEventFilter(this);
        m_row->addWidget(m_menuButton);
    }
    m_menuButton->setMenu(menu);
}

// Lets Space and Enter press the focused button even where a shortcut uses the same key. Qt first
// offers the key as a ShortcutOverride; accepting that makes it arrive as an ordinary KeyPress
// instead of firing the shortcut. Enter is then turned into a click here, while Space goes on to
// the button's own handling. Keys with a modifier pass through untouched.
bool TransportBar::eventFilter(QObject *watched, QEvent *event)
{
    auto *button = qobject_cast<QToolButton *>(watched);
    if (!button || (event->type() != QEvent::ShortcutOverride && event->type() != QEvent::KeyPress))
        return QWidget::eventFilter(watched, event);
    const auto *key = static_cast<QKeyEvent *>(event);
    const bool press = key->modifiers() == Qt::NoModifier
                       && (key->key() == Qt::Key_Space || key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter);
    if (!press)
        return QWidget::eventFilter(watched, event);
    if (event->type() == QEvent::ShortcutOverride) {
        event->accept();
        return true;
    }
    if (key->key() != Qt::Key_Space) {
        button->animateClick();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

// Runs f before it returns, so code after the call sees the outcome. What f did before it threw
// stays done, which is why the callers that set modes read them back afterwards. Only exceptions
// derived from std::exception are caught.
template <typename F>
void TransportBar::request(F &&f)
{
    try {
        f();
    } catch (const std::exception &e) {
        // A non-modal box: the bar's own click handler must not spin a nested loop.
        auto *box = new QMessageBox(QMessageBox::Warning, window()->windowTitle(), QString::fromUtf8(e.what()),
                                    QMessageBox::Ok, this);
        // The refusal may quote a file's text: shown as it stands, never as markup.
        box->setTextFormat(Qt::PlainText);
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->open();
    }
}

// Takes tenths of a second: 18005 asks for 1800.5 s. Whether seeking is possible is asked at the
// moment of the seek, since a queued call may run after the state has changed.
void TransportBar::seekTo(int value)
{
    request([this, value] {
        if (m_control->controls()->isAvailable(QStringLiteral("CurrentPosition")))
            m_control->controls()->setCurrentPosition(value / sliderScale);
    });
}

// Reads the control's state in one try block. A failure anywhere in it ends in showReadFailure(),
// which disables the controls and skips the rest; the next run that succeeds sets each enabled
// state anew and clears the error's tool tip.
void TransportBar::refresh()
{
    try {
        auto controls = m_control->controls();
        const bool canPlay = controls->isAvailable(QStringLiteral("Play"));
        const bool canPause = controls->isAvailable(QStringLiteral("Pause"));
        m_playPause->setEnabled(canPlay || canPause);
        // The button offers pause only while there is something to pause; at rest it offers play.
        const bool offersPause = canPause && !canPlay;
        showIcon(m_playPause, offersPause ? QStyle::SP_MediaPause : QStyle::SP_MediaPlay, m_playPauseIcon);
        m_playPause->setToolTip(offersPause ? QStringLiteral("一時停止") : QStringLiteral("再生"));
        m_playPause->setAccessibleName(m_playPause->toolTip());
        m_stop->setEnabled(controls->isAvailable(QStringLiteral("Stop")));
        m_previous->setEnabled(controls->isAvailable(QStringLiteral("Previous")));
        m_next->setEnabled(controls->isAvailable(QStringLiteral("Next")));
        m_seek->setEnabled(controls->isAvailable(QStringLiteral("CurrentPosition")));
        // The control is not asked whether these two are available, so they are simply enabled
        // again after an earlier showReadFailure().
        m_mute->setEnabled(true);
        m_volume->setEnabled(true);
        auto settings = m_control->settings();
        const bool muted = settings->mute();
        {
            const QSignalBlocker block(m_mute);
            m_mute->setChecked(muted);
        }
        showIcon(m_mute, muted ? QStyle::SP_MediaVolumeMuted : QStyle::SP_MediaVolume, m_muteIcon);
        const double rate = settings->rate();
        // Three significant digits at most: 1.25 is shown in full and 2.0 as 2. At normal speed
        // the label is hidden.
        m_rate->setText(QStringLiteral("×%1").arg(QString::number(rate, 'g', 3)));
        m_rate->setVisible(rate != 1.0);
        {
            const QSignalBlocker block(m_volume);
            m_volume->setValue(settings->volume());
        }
        // With its signals blocked the slider did not run the valueChanged handler, so its tool
        // tip is set here.
        m_volume->setToolTip(QStringLiteral("音量 %1").arg(m_volume->value()));
        setToolTip(QString());
    } catch (const std::exception &e) {
        showReadFailure(e);
        return;
    }
    refreshModes();
    refreshPosition();
}

// Folds the control's two loop modes into one state, where loopTrack wins if both are on. Every
// mode is read before a widget is touched, so a failed read leaves the last shown state in place
// and only disables the two buttons, with the reason as their tool tip.
void TransportBar::refreshModes()
{
    try {
        const auto settings = m_control->settings();
        const Repeat repeat = settings->getMode(QStringLiteral("loopTrack")) ? Repeat::One
                              : settings->getMode(QStringLiteral("loop"))    ? Repeat::Playlist
                                                                             : Repeat::Off;
        const bool shuffle = settings->getMode(QStringLiteral("shuffle"));
        // Only repeating one file has an icon of its own; off and playlist share the other and
        // differ by the checked state. m_repeatIconMade lets the first run set the icon whatever
        // m_repeatShown starts as.
        if (repeat != m_repeatShown || !m_repeatIconMade) {
            m_repeat->setIcon(BarIcons::repeat(this, repeat == Repeat::One));
            m_repeatShown = repeat;
            m_repeatIconMade = true;
        }
        const QSignalBlocker blockRepeat(m_repeat);
        const QSignalBlocker blockShuffle(m_shuffle);
        m_repeat->setChecked(repeat != Repeat::Off);
        m_repeat->setToolTip(repeat == Repeat::One        ? QStringLiteral("リピート: 1 曲")
                             : repeat == Repeat::Playlist ? QStringLiteral("リピート: プレイリスト")
                                                          : QStringLiteral("リピート: オフ"));
        m_shuffle->setChecked(shuffle);
        m_shuffle->setToolTip(shuffle ? QStringLiteral("シャッフル: オン") : QStringLiteral("シャッフル: オフ"));
        m_repeat->setEnabled(true);
        m_shuffle->setEnabled(true);
    } catch (const std::exception &e) {
        for (QToolButton *button : {m_repeat, m_shuffle}) {
            button->setEnabled(false);
            button->setToolTip(TagText::plainToolTip(QString::fromUtf8(e.what())));
        }
    }
}

// Steps on from the mode last shown and sets both loop modes each time, so that no more than one
// stays on: from the playlist, loopTrack goes on and loop goes off; from one file, both go off.
// The refreshModes() at the end also corrects the checked state that the click itself flipped.
void TransportBar::stepRepeat()
{
    // Off, then the playlist, then the current file, then off again.
    const Repeat next = m_repeatShown == Repeat::Off        ? Repeat::Playlist
                        : m_repeatShown == Repeat::Playlist ? Repeat::One
                                                            : Repeat::Off;
    request([this, next] {
        const auto settings = m_control->settings();
        settings->setMode(QStringLiteral("loopTrack"), next == Repeat::One);
        settings->setMode(QStringLiteral("loop"), next == Repeat::Playlist);
    });
    refreshModes();
}

// Merges a burst of signals into at most two refreshes. The first signal refreshes at once; those
// that follow before the event loop runs the queued call only set m_refreshStale. With five
// signals in a row, the first is shown immediately and the queued call refreshes once more for the
// other four, with the final state.
void TransportBar::availabilityChanged()
{
    if (m_refreshQueued) {
        m_refreshStale = true;
        return;
    }
    refresh();
    m_refreshQueued = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_refreshQueued = false;
            if (std::exchange(m_refreshStale, false))
                refresh();
        },
        Qt::QueuedConnection);
}

void TransportBar::setChapters(const QList<Chapter> &chapters)
{
    m_seek->setChapters(chapters);
}

void TransportBar::setLoopPoints(std::optional<double> a, std::optional<double> b)
{
    m_seek->setLoopPoints(a, b);
}

void TransportBar::setThumbnails(SeekThumbnails *thumbnails)
{
    m_seek->setThumbnails(thumbnails);
}

// Builds and sets an icon only when it changes. shown must name the icon that the button really
// has, or a needed change is skipped.
void TransportBar::showIcon(QToolButton *button, QStyle::StandardPixmap icon, QStyle::StandardPixmap &shown)
{
    if (icon == shown)
        return;
    button->setIcon(style()->standardIcon(icon));
    shown = icon;
}

void TransportBar::refreshPosition()
{
    try {
        auto media = m_control->currentMedia();
        auto controls = m_control->controls();
        const double duration = media ? media->duration() : 0;
        const double position = controls->currentPosition();
        // While the handle is held, both slider and text belong to the drag: the sliderMoved
        // handler writes the time, and setting the value here would pull the handle away from the
        // pointer.
        if (!m_seek->isSliderDown()) {
            const QSignalBlocker block(m_seek);
            // The range comes before the value, which would otherwise be cut to the previous
            // file's length.
            m_seek->setRange(0, sliderUnits(duration, Rounding::Up));
            m_seek->setValue(sliderUnits(position, Rounding::Down));
            // The position moves with every frame; the text changes once a second.
            const QString text = QStringLiteral("%1 / %2").arg(formatClock(position), formatClock(duration));
            if (text != m_time->text())
                m_time->setText(text);
            m_time->setToolTip(QString());
        }
    } catch (const std::exception &e) {
        showPositionFailure(e);
    }
}

// Leaves the seek slider and the time to showPositionFailure(). The list's type is spelled out
// because buttons and slider are different pointer types, from which the compiler cannot deduce a
// common one.
void TransportBar::showReadFailure(const std::exception &error)
{
    // Nothing the bar offers can be trusted while the control cannot say what it allows.
    for (QWidget *w :
         std::initializer_list<QWidget *>{m_playPause, m_stop, m_previous, m_next, m_repeat, m_shuffle, m_mute, m_volume})
        w->setEnabled(false);
    setToolTip(TagText::plainToolTip(QString::fromUtf8(error.what())));
    showPositionFailure(error);
}

// Also used alone by refreshPosition(), so a failed position read leaves the buttons as they are.
// refresh() decides anew whether the slider is enabled; the next successful position update
// replaces the dashes and clears the tool tip, unless the slider is held.
void TransportBar::showPositionFailure(const std::exception &error)
{
    m_seek->setEnabled(false);
    m_time->setText(QStringLiteral("--:-- / --:--"));
    m_time->setToolTip(TagText::plainToolTip(QString::fromUtf8(error.what())));
}
