#include "AddProgress.h"

#include "player/MediaPlayerControl.h"

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QEventLoop>
#include <QMainWindow>
#include <QProgressDialog>
#include <QShortcut>
#include <QTimer>

#include <utility>

namespace {

// A turn of the loop at least this often keeps repaints and the window manager's pings
// answered well within 100 ms.
constexpr int TurnEveryMs = 20;

QString progressText(int done, int total)
{
    return QStringLiteral("%1 / %2").arg(done).arg(total);
}

} // namespace

AddProgress::AddProgress(QWidget *window, TMediaPlayerControl &player, int total, const QString &caption)
    : m_player(player)
    , m_caption(caption)
    , m_total(total)
    , m_window(window)
{
    m_started.start();
    m_sinceTurn.start();
}

AddProgress::~AddProgress()
{
    m_dialog.reset();
    releaseWindowInput();
}

bool AddProgress::waitForNext()
{
    const auto cancelled = [this] { return m_cancelled || (m_dialog && m_dialog->wasCanceled()); };
    for (;;) {
        showWhenDue();
        if (cancelled())
            return false;
        if (m_player.isAddReady()) {
            if (m_sinceTurn.elapsed() >= TurnEveryMs)
                turnLoop();
            return !cancelled();
        }
        // Wait in the loop until the control has the answer, or the dialog is due.
        QEventLoop loop;
        QObject::connect(&m_player, &TMediaPlayerControl::AddReady, &loop, &QEventLoop::quit);
        QTimer::singleShot(m_dialog ? 100 : std::max<qint64>(1, ShowAfterMs - m_started.elapsed()), &loop,
                           &QEventLoop::quit);
        m_waiting = &loop;
        loop.exec(m_dialog ? QEventLoop::AllEvents : QEventLoop::ExcludeUserInputEvents);
        m_sinceTurn.restart();
    }
}

void AddProgress::cancel()
{
    m_cancelled = true;
    if (m_waiting)
        m_waiting->quit();
}

void AddProgress::setDone(int done)
{
    m_done = done;
    // The dialog is told at a pace the eye can follow, not once a file: every update lays its
    // label out again.
    if (m_dialog && (m_sinceShown.elapsed() >= TurnEveryMs * 5 || done == m_total)) {
        m_sinceShown.restart();
        m_dialog->setValue(done);
        m_dialog->setLabelText(progressText(done, m_total));
    }
}

void AddProgress::setTotal(int total)
{
    m_total = total;
    if (m_dialog) {
        m_dialog->setMaximum(total);
        m_dialog->setLabelText(progressText(m_done, m_total));
    }
}

void AddProgress::turnLoop()
{
    // Before the dialog is up, the window must not start another command in the middle of
    // this one: user input waits in the queue until the add is over or the dialog shows. Qt
    // counts the window system's close among that input: it comes once the dialog is up.
    QCoreApplication::processEvents(m_dialog ? QEventLoop::AllEvents : QEventLoop::ExcludeUserInputEvents);
    m_sinceTurn.restart();
}

void AddProgress::showWhenDue()
{
    if (m_dialog || m_started.elapsed() < ShowAfterMs || !m_window)
        return;
    m_dialog = std::make_unique<QProgressDialog>(progressText(m_done, m_total), QStringLiteral("キャンセル"), 0,
                                                 m_total, m_window);
    m_dialog->setObjectName(QStringLiteral("addProgress"));
    m_dialog->setWindowTitle(m_caption);
    // Not modal to Qt: Qt drops the close the window system asks of a window that a modal one
    // blocks (its close box, under X11 and Wayland alike), and that close must reach the window
    // to stop the add. The window's input is held off here instead; the dialog, parented to the
    // window, stays above it.
    m_dialog->setWindowModality(Qt::NonModal);
    holdWindowInput();
    m_dialog->setAutoClose(false);
    m_dialog->setAutoReset(false);
    m_dialog->setMinimumDuration(0);
    m_dialog->setValue(m_done);
    m_dialog->show();
    m_sinceShown.start();
    // The input held back until now (a close among it) is handed out at the loop's next wake
    // for the window system's events: wake it now rather than at the next event that comes.
    if (QAbstractEventDispatcher *dispatcher = QAbstractEventDispatcher::instance())
        dispatcher->wakeUp();
}

void AddProgress::holdWindowInput()
{
    auto *window = qobject_cast<QMainWindow *>(m_window.data());
    if (!window)
        return;
    if (QWidget *focus = QApplication::focusWidget(); focus && focus->window() == window)
        m_heldFocus = focus;
    else
        m_heldFocus = window->focusWidget();
    // A disabled widget takes no click, key or wheel, and the control's application-wide keys
    // belong to it; the status bar takes no input and keeps its text as it is.
    for (QWidget *part : {window->menuWidget(), window->centralWidget()}) {
        if (part && part->isEnabled()) {
            part->setEnabled(false);
            m_heldWidgets << part;
        }
    }
    // The window's own application-wide keys would act while the dialog has the focus, and
    // take its Escape.
    for (QShortcut *shortcut : window->findChildren<QShortcut *>(Qt::FindDirectChildrenOnly)) {
        if (shortcut->isEnabled()) {
            shortcut->setEnabled(false);
            m_heldShortcuts << shortcut;
        }
    }
}

void AddProgress::releaseWindowInput()
{
    for (const QPointer<QWidget> &part : std::exchange(m_heldWidgets, {})) {
        if (part)
            part->setEnabled(true);
    }
    for (const QPointer<QShortcut> &shortcut : std::exchange(m_heldShortcuts, {})) {
        if (shortcut)
            shortcut->setEnabled(true);
    }
    // Disabling took the focus from the list or the control; the keys go back where they were.
    if (QPointer<QWidget> focus = std::exchange(m_heldFocus, nullptr); focus && focus->isEnabled())
        focus->setFocus(Qt::OtherFocusReason);
}
