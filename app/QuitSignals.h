#pragma once

// SIGTERM (the end of a desktop session, a service manager), SIGINT (Ctrl+C in the terminal
// that started the program) and SIGHUP (that terminal gone) close the window the normal way,
// as its close box does: what a close keeps (the settings, the resume position) is kept. A
// dialog or box open over the window is closed first, as its own close box would.
//
// The signal handler only writes a byte to a socket; the event loop reads it and asks for
// the close. One per program, on the GUI thread, for as long as the window lives; the
// default handling comes back when it goes.

#include <QObject>

class QSocketNotifier;
class QWidget;

class QuitSignals : public QObject
{
public:
    explicit QuitSignals(QWidget &window);
    ~QuitSignals() override;
    QuitSignals(const QuitSignals &) = delete;
    QuitSignals &operator=(const QuitSignals &) = delete;

private:
    void onSignal();

    QWidget &m_window;
    QSocketNotifier *m_notifier = nullptr;
};
