#include "SessionBus.h"

#include <QDBusConnectionInterface>
#include <QFile>

namespace {
// Qt hands back an existing connection when a name is used again, so each bus gets a new number.
int busNumber = 0;
}

// Each early return leaves m_connection unconnected, which isValid() reports as false.
SessionBus::SessionBus()
    : m_connection(QString())
{
    if (!m_dir.isValid())
        return;
    const QString config = m_dir.filePath(QStringLiteral("bus.conf"));
    QFile file(config);
    if (!file.open(QIODevice::WriteOnly))
        return;
    file.write(QStringLiteral(
                   "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                   " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                   "<busconfig><type>session</type><listen>unix:dir=%1</listen>\n"
                   "<policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
                   "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy>\n"
                   // The limits of a desktop's session bus: a message may be as large there.
                   "<limit name=\"max_incoming_bytes\">1000000000</limit>"
                   "<limit name=\"max_outgoing_bytes\">1000000000</limit>"
                   "<limit name=\"max_message_size\">1000000000</limit></busconfig>\n")
                   .arg(m_dir.path())
                   .toUtf8());
    file.close();
    // With --nofork the daemon stays this QProcess's own child, so the destructor's kill() reaches
    // it. The configuration names only a directory, so the socket's address is learned from the
    // printed line.
    m_daemon.start(QStringLiteral("dbus-daemon"),
                   {QStringLiteral("--config-file=") + config, QStringLiteral("--nofork"), QStringLiteral("--print-address")});
    if (!m_daemon.waitForStarted() || !m_daemon.waitForReadyRead(10000))
        return;
    m_address = QString::fromUtf8(m_daemon.readLine()).trimmed();
    m_connection = QDBusConnection::connectToBus(m_address, QStringLiteral("test-bus-%1").arg(++busNumber));
}

SessionBus::~SessionBus()
{
    // Read before the next line replaces the connection and its name with it.
    const QString name = m_connection.name();
    m_connection = QDBusConnection(QString());
    if (!name.isEmpty())
        QDBusConnection::disconnectFromBus(name);
    m_daemon.kill();
    m_daemon.waitForFinished();
}

InhibitRecord::Counts InhibitRecord::counts() const
{
    QMutexLocker lock(&mutex);
    return {inhibits, releases, int(held.size())};
}

void InhibitRecord::take(const QString &key, const QString &application, const QString &reason)
{
    QMutexLocker lock(&mutex);
    ++inhibits;
    held.insert(key);
    // A peak that letGo() never lowers: two takes before a release leave it at 2.
    mostHeld = qMax(mostHeld, int(held.size()));
    applications.append(application);
    reasons.append(reason);
}

void InhibitRecord::letGo(const QString &key)
{
    QMutexLocker lock(&mutex);
    // An unknown or already released key is not counted.
    if (held.remove(key))
        ++releases;
}

bool ScreenSaverStandIn::publish(QDBusConnection bus)
{
    // The object goes first, so whoever sees the service name finds it there.
    return bus.registerObject(QStringLiteral("/org/freedesktop/ScreenSaver"), this, QDBusConnection::ExportAllSlots)
           && bus.registerService(QStringLiteral("org.freedesktop.ScreenSaver"));
}

uint ScreenSaverStandIn::Inhibit(const QString &application, const QString &reason)
{
    const uint cookie = m_next++;
    m_record.take(QString::number(cookie), application, reason);
    return cookie;
}

void ScreenSaverStandIn::UnInhibit(uint cookie)
{
    m_record.letGo(QString::number(cookie));
}

bool PortalStandIn::publish(QDBusConnection bus)
{
    m_bus = bus;
    return bus.registerObject(QStringLiteral("/org/freedesktop/portal/desktop"), this, QDBusConnection::ExportAllSlots)
           && bus.registerService(QStringLiteral("org.freedesktop.portal.Desktop"));
}

QDBusObjectPath PortalStandIn::Inhibit(const QString & /*window*/, uint flags, const QVariantMap &options)
{
    lastFlags = flags;
    const QString path = QStringLiteral("/org/freedesktop/portal/desktop/request/1/t%1").arg(m_next++);
    auto *request = new PortalRequest(m_record, m_bus, path, this);
    // Registered before the path is returned, so the caller can close it at once.
    m_bus.registerObject(path, request, QDBusConnection::ExportAllSlots);
    m_record.take(path, QString(), options.value(QStringLiteral("reason")).toString());
    return QDBusObjectPath(path);
}

void PortalRequest::Close()
{
    m_record.letGo(m_path);
    m_bus.unregisterObject(m_path);
    // Deferred because this slot is still running on the object.
    deleteLater();
}
