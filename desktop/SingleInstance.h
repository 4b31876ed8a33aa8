#pragma once

// One saisei per session: the first start serves org.freedesktop.Application under the
// application id on the session D-Bus; a later start hands its files to it and ends.
//
// GUI thread only. Nothing here fails the program: without a session bus, or when the bus
// refuses, each start is a window of its own.

#include <QDBusConnection>
#include <QObject>
#include <QStringList>

#include <functional>

class QDBusMessage;
class QWidget;

namespace desktop {

class ApplicationAdaptor;

class SingleInstance : public QObject
{
    Q_OBJECT

public:
    enum class Claim {
        Owner,   // this process serves the name: it is the one instance
        Taken,   // another process serves it: hand the files over
        NoBus    // no session bus, or it refused: run on our own
    };
    // What the running instance does when another start reaches it: open these file:// URIs
    // (add them and raise the window), or only come to the front.
    using OpenHandler = std::function<void(const QStringList &uris)>;
    using ActivateHandler = std::function<void()>;

    // Works on the given bus connection; the program's is the session bus.
    explicit SingleInstance(const QDBusConnection &bus, QObject *parent = nullptr);
    ~SingleInstance() override;

    // Registers the object and asks the bus for the application id's name.
    Claim claim();
    // Installs the handlers; calls that arrived before are delivered now, in order. Later
    // ones are delivered as they arrive, after the caller has had its answer, so the caller
    // never waits on them; one that arrives while a handler runs a loop of its own waits
    // for it.
    void setHandlers(OpenHandler open, ActivateHandler activate);
    // The handlers of a main window: every call brings it to the front (out of minimized),
    // and an Open then hands the URIs to open.
    void serve(QWidget &window, OpenHandler open);

    // Asks the instance that owns the name to open the URIs (none: only to come to the
    // front). True when it took them. Blocks until it answers, at most a few seconds.
    static bool handOver(QDBusConnection bus, const QStringList &uris);

    // "/io/github/saisei/Saisei": the object path the interface lives at.
    static QString objectPath();

private:
    friend class ApplicationAdaptor;
    void request(const QStringList &uris, bool open, const QDBusMessage &call);
    void deliver();

    OpenHandler m_open;
    ActivateHandler m_activate;
    // Requests not delivered yet: URIs, and whether it was an Open (else an Activate).
    QList<QPair<QStringList, bool>> m_pending;
    QDBusConnection m_bus;
    bool m_registered = false;
    bool m_delivering = false;
};

// Shows the window in front of the others, out of minimized, as a start that finds it asks.
void bringToFront(QWidget &window);

} // namespace desktop
