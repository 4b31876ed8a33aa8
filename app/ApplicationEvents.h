#pragma once

// Raises OnIdle each time the application's main event loop runs out of work and is about
// to sleep. Nested loops (a message box, the file dialog) do not raise it. OnIdle receives
// Done set to true; a handler that sets it to false asks for another turn at once.

#include <QObject>

#include <functional>

class TApplicationEvents : public QObject
{
    Q_OBJECT

public:
    explicit TApplicationEvents(QObject *parent = nullptr);

    std::function<void(QObject *Sender, bool &Done)> OnIdle;

private:
    void aboutToBlock();

    bool m_raising = false;
};
