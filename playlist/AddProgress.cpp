#include "AddProgress.h"

#include "app/ApplicationTitle.h"
#include "player/MediaPlayerControl.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QProgressDialog>
#include <QTimer>

namespace {

// A turn of the loop at least this often keeps repaints and the window manager's pings
// answered well within 100 ms.
constexpr int TurnEveryMs = 20;

QString progressText(int done, int total)
{
    return QStringLiteral("%1 / %2").arg(done).arg(total);
}

} // namespace

AddProgress::AddProgress(QWidget *window, TMediaPlayerControl &player, int total)
    : m_player(player)
    , m_total(total)
    , m_window(window)
{
    m_started.start();
    m_sinceTurn.start();
}

AddProgress::~AddProgress() = default;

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
    // The dialog is told at a pace the eye can follow, not once a file: every update of a
    // modal progress dialog turns the loop and lays its label out again.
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
    // this one: user input waits in the queue until the add is over.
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
    m_dialog->setWindowTitle(applicationTitle());
    m_dialog->setWindowModality(Qt::WindowModal);
    m_dialog->setAutoClose(false);
    m_dialog->setAutoReset(false);
    m_dialog->setMinimumDuration(0);
    m_dialog->setValue(m_done);
    m_dialog->show();
    m_sinceShown.start();
}
