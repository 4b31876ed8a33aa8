#pragma once

// A private session bus for one test, and stand-ins of the desktop services that the program
// talks to on it.

#include <QDBusConnection>
#include <QDBusObjectPath>
#include <QMutex>
#include <QObject>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>
#include <QVariantMap>

// A dbus-daemon of its own, with no service activation: only what the test puts on it exists.
class SessionBus
{
public:
    SessionBus();
    ~SessionBus();
    bool isValid() const { return m_connection.isConnected(); }
    QString address() const { return m_address; }
    // The test's own connection to it.
    QDBusConnection connection() const { return m_connection; }

private:
    QTemporaryDir m_dir;
    QProcess m_daemon;
    QString m_address;
    QDBusConnection m_connection;
};

// What the screen saver stand-ins saw: every inhibit asked for and let go. A stand-in may
// serve from a thread of its own; the counts are then read with counts().
struct InhibitRecord
{
    struct Counts
    {
        int inhibits, releases, held;
    };
    Counts counts() const;

    mutable QMutex mutex;
    int inhibits = 0;
    int releases = 0;
    int mostHeld = 0;
    QSet<QString> held;
    QStringList applications;
    QStringList reasons;

    void take(const QString &key, const QString &application, const QString &reason);
    void letGo(const QString &key);
};

// org.freedesktop.ScreenSaver as a desktop offers it.
class ScreenSaverStandIn : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.ScreenSaver")

public:
    explicit ScreenSaverStandIn(InhibitRecord &record) : m_record(record) {}
    bool publish(QDBusConnection bus);

public Q_SLOTS:
    uint Inhibit(const QString &application, const QString &reason);
    void UnInhibit(uint cookie);

private:
    InhibitRecord &m_record;
    uint m_next = 1;
};

// The desktop portal's org.freedesktop.portal.Inhibit: each inhibit is a request object that
// is let go by closing it.
class PortalStandIn : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Inhibit")

public:
    explicit PortalStandIn(InhibitRecord &record) : m_record(record) {}
    bool publish(QDBusConnection bus);
    uint lastFlags = 0;

public Q_SLOTS:
    QDBusObjectPath Inhibit(const QString &window, uint flags, const QVariantMap &options);

private:
    InhibitRecord &m_record;
    QDBusConnection m_bus{QString()};
    int m_next = 1;
};

class PortalRequest : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Request")

public:
    PortalRequest(InhibitRecord &record, QDBusConnection bus, const QString &path, QObject *parent)
        : QObject(parent), m_record(record), m_bus(bus), m_path(path) {}

public Q_SLOTS:
    void Close();

private:
    InhibitRecord &m_record;
    QDBusConnection m_bus;
    QString m_path;
};

// Signals of the player seen on the bus.
class SignalRecorder : public QObject
{
    Q_OBJECT

public:
    QList<qlonglong> seeked;
    QList<QVariantMap> changes;

public Q_SLOTS:
    void onSeeked(qlonglong position) { seeked.append(position); }
    void onPropertiesChanged(const QString &interface, const QVariantMap &changed, const QStringList &)
    {
        if (interface == QLatin1String("org.mpris.MediaPlayer2.Player"))
            changes.append(changed);
    }
};
