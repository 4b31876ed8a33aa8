#include "SingleInstance.h"

#include "BusLimits.h"

#include "DesktopIdentity.h"

#include <QDBusAbstractAdaptor>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QTimer>
#include <QWidget>
#include <QVariantMap>

#include <utility>

namespace desktop {

namespace {

constexpr char Interface[] = "org.freedesktop.Application";
// A running instance answers at once (the work is queued); one that does not within this
// time is stuck, and the new start opens a window of its own instead of waiting on it.
constexpr int HandOverTimeoutMs = 5000;

QVariantMap platformData()
{
    // The launcher's startup token lets the running window come to the front under focus
    // stealing prevention.
    QVariantMap data;
    const std::pair<const char *, QString> keys[] = {
        {"DESKTOP_STARTUP_ID", QStringLiteral("desktop-startup-id")},
        {"XDG_ACTIVATION_TOKEN", QStringLiteral("activation-token")},
    };
    for (const auto &[variable, key] : keys) {
        const QString value = qEnvironmentVariable(variable);
        if (!value.isEmpty())
            data.insert(key, value);
    }
    return data;
}

} // namespace

// org.freedesktop.Application as freedesktop.org's desktop entry rules define it. saisei has no
// desktop actions, so ActivateAction only brings the window to the front.
class ApplicationAdaptor : public QDBusAbstractAdaptor
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Application")

public:
    explicit ApplicationAdaptor(SingleInstance *owner)
        : QDBusAbstractAdaptor(owner)
        , m_owner(owner)
    {
    }

public Q_SLOTS:
    void Activate(const QVariantMap & /*platformData*/, const QDBusMessage &call) { m_owner->request({}, false, call); }
    void Open(const QStringList &uris, const QVariantMap & /*platformData*/, const QDBusMessage &call)
    {
        m_owner->request(uris, true, call);
    }
    void ActivateAction(const QString & /*name*/, const QVariantList & /*parameter*/,
                        const QVariantMap & /*platformData*/, const QDBusMessage &call)
    {
        m_owner->request({}, false, call);
    }

private:
    SingleInstance *m_owner;
};

SingleInstance::SingleInstance(const QDBusConnection &bus, QObject *parent)
    : QObject(parent)
    , m_bus(bus)
{
    new ApplicationAdaptor(this);
}

SingleInstance::~SingleInstance()
{
    if (!m_registered)
        return;
    m_bus.unregisterObject(objectPath());
    if (m_bus.isConnected() && m_bus.interface())
        m_bus.interface()->unregisterService(QString::fromLatin1(AppId));
}

QString SingleInstance::objectPath()
{
    return u'/' + QString::fromLatin1(AppId).replace(u'.', u'/');
}

SingleInstance::Claim SingleInstance::claim()
{
    QDBusConnection &bus = m_bus;
    if (!bus.isConnected() || !bus.interface())
        return Claim::NoBus;
    takeWhatTheBusTakes(bus);
    // The object goes up before the name, so a start that finds the name finds the object.
    if (!bus.registerObject(objectPath(), this, QDBusConnection::ExportAdaptors))
        return Claim::NoBus;
    const QDBusReply<QDBusConnectionInterface::RegisterServiceReply> reply = bus.interface()->registerService(
        QString::fromLatin1(AppId), QDBusConnectionInterface::DontQueueService,
        QDBusConnectionInterface::DontAllowReplacement);
    if (reply.isValid() && reply.value() == QDBusConnectionInterface::ServiceRegistered) {
        m_registered = true;
        return Claim::Owner;
    }
    bus.unregisterObject(objectPath());
    return reply.isValid() ? Claim::Taken : Claim::NoBus;
}

void SingleInstance::setHandlers(OpenHandler open, ActivateHandler activate)
{
    m_open = std::move(open);
    m_activate = std::move(activate);
    deliver();
}

void bringToFront(QWidget &window)
{
    window.setWindowState(window.windowState() & ~Qt::WindowMinimized);
    window.show();
    window.raise();
    window.activateWindow();
}

void SingleInstance::serve(QWidget &window, OpenHandler open)
{
    const auto toFront = [&window] { bringToFront(window); };
    setHandlers(
        [toFront, open = std::move(open)](const QStringList &uris) {
            toFront();
            open(uris);
        },
        toFront);
}

void SingleInstance::request(const QStringList &uris, bool open, const QDBusMessage &call)
{
    // Answer the caller first: it waits on the reply, and a handler may take a while.
    call.setDelayedReply(true);
    m_bus.send(call.createReply());
    // Then at once, not from a later turn of the loop: the session's own calls (MPRIS) are
    // taken as they come, and a start must not fall behind one that came after it.
    m_pending.append({uris, open});
    deliver();
}

void SingleInstance::deliver()
{
    // An add may run a loop of its own (its progress dialog) in which the next start's files
    // arrive: they wait for the current add, so that the files stay in the order of the starts.
    if (!m_open || !m_activate || m_delivering)
        return;
    m_delivering = true;
    while (!m_pending.isEmpty()) {
        const auto [uris, open] = m_pending.takeFirst();
        if (open)
            m_open(uris);
        else
            m_activate();
    }
    m_delivering = false;
}

bool SingleInstance::handOver(QDBusConnection bus, const QStringList &uris)
{
    if (!bus.isConnected())
        return false;
    QDBusMessage call = QDBusMessage::createMethodCall(QString::fromLatin1(AppId), objectPath(),
                                                       QString::fromLatin1(Interface),
                                                       uris.isEmpty() ? QStringLiteral("Activate") : QStringLiteral("Open"));
    if (uris.isEmpty())
        call << platformData();
    else
        call << uris << platformData();
    const QDBusMessage reply = bus.call(call, QDBus::Block, HandOverTimeoutMs);
    return reply.type() == QDBusMessage::ReplyMessage;
}

} // namespace desktop

#include "SingleInstance.moc"
