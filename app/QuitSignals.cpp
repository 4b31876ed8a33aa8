#include "QuitSignals.h"

#include "AppLog.h"

#include <QApplication>
#include <QSocketNotifier>
#include <QWidget>

#include <array>
#include <cerrno>
#include <cstring>
#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

namespace {

constexpr std::array<int, 3> QuitSignalNumbers{SIGTERM, SIGINT, SIGHUP};

// [0] is written by the handler, [1] read by the event loop.
int signalSocket[2] = {-1, -1};

extern "C" void onQuitSignal(int signal)
{
    const int saved = errno;
    const char byte = char(signal);
    // Non-blocking: with the socket full a close is already on its way.
    [[maybe_unused]] const ssize_t written = ::write(signalSocket[0], &byte, 1);
    errno = saved;
}

} // namespace

QuitSignals::QuitSignals(QWidget &window) : QObject(&window), m_window(window)
{
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, signalSocket) != 0) {
        qCWarning(lcApp) << "quit signals keep their default: no socket:" << strerror(errno);
        return;
    }
    m_notifier = new QSocketNotifier(signalSocket[1], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &QuitSignals::onSignal);
    struct sigaction action = {};
    action.sa_handler = onQuitSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int number : QuitSignalNumbers)
        ::sigaction(number, &action, nullptr);
}

QuitSignals::~QuitSignals()
{
    if (!m_notifier)
        return;
    for (const int number : QuitSignalNumbers)
        ::signal(number, SIG_DFL);
    ::close(signalSocket[0]);
    ::close(signalSocket[1]);
    signalSocket[0] = signalSocket[1] = -1;
}

void QuitSignals::onSignal()
{
    char bytes[16];
    ssize_t got = 0;
    while ((got = ::read(signalSocket[1], bytes, sizeof bytes)) > 0)
        qCInfo(lcApp) << "signal" << int(bytes[got - 1]) << "- the window closes";
    // A dialog or box open over the window holds the loop in its own; it goes first, and the
    // window closes once the loop is back.
    for (int i = 0; i < 8; ++i) {
        QWidget *modal = QApplication::activeModalWidget();
        if (!modal || modal == &m_window)
            break;
        modal->close();
        if (QApplication::activeModalWidget() == modal)
            break; // it will not close; the window's own close still asks
    }
    QMetaObject::invokeMethod(&m_window, &QWidget::close, Qt::QueuedConnection);
}
