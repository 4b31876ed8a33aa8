#pragma once

// The two interfaces of the MPRIS2 object. Used by Mpris only.
//
// Property getters read the control at the moment they are asked and never throw: a value
// the control cannot give reads as "nothing" (Stopped, no metadata, false). Methods that the
// control refuses answer the call with a D-Bus error carrying the control's message; so do
// property writes, which MprisPropertiesAdaptor answers (Qt's own Set handler cannot refuse
// a value: it answers success, or a bare InternalError).

#include "desktop/DesktopLog.h"
#include "Mpris.h"

#include <QDBusAbstractAdaptor>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>

#include <stdexcept>

namespace desktop {

// A call refused by the D-Bus rules rather than by the control (a value of the wrong type or
// outside what a property takes, an unknown property): answered with that standard error.
class Refusal : public std::runtime_error
{
public:
    Refusal(QDBusError::ErrorType type, const QString &message)
        : std::runtime_error(message.toStdString()), type(type)
    {
    }
    QDBusError::ErrorType type;
};

// org.freedesktop.DBus.Properties of the MPRIS object. Qt D-Bus routes a call to an adaptor of
// the called interface before its built-in handlers, so this one answers Get, GetAll and Set
// for the object's other adaptors: reads as Qt would, writes with a type check and an error
// reply when the setter refuses. It adds nothing to the introspection data, which already
// describes the standard interface.
class MprisPropertiesAdaptor : public QDBusAbstractAdaptor
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.DBus.Properties")
    Q_CLASSINFO("D-Bus Introspection", "")

public:
    MprisPropertiesAdaptor(Mpris *service, QObject *object);

public Q_SLOTS:
    QDBusVariant Get(const QString &interfaceName, const QString &propertyName, const QDBusMessage &call);
    QVariantMap GetAll(const QString &interfaceName, const QDBusMessage &call);
    void Set(const QString &interfaceName, const QString &propertyName, const QDBusVariant &value,
             const QDBusMessage &call);

private:
    // The adaptors of the object that carry properties; one, or all for an empty name.
    QList<QDBusAbstractAdaptor *> adaptors(const QString &interfaceName) const;

    Mpris *m_service;
};

class MprisRootAdaptor : public QDBusAbstractAdaptor
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.mpris.MediaPlayer2")
    Q_PROPERTY(bool CanQuit READ canQuit)
    Q_PROPERTY(bool CanRaise READ canRaise)
    Q_PROPERTY(bool HasTrackList READ hasTrackList)
    Q_PROPERTY(QString Identity READ identity)
    Q_PROPERTY(QString DesktopEntry READ desktopEntry)
    Q_PROPERTY(QStringList SupportedUriSchemes READ supportedUriSchemes)
    Q_PROPERTY(QStringList SupportedMimeTypes READ supportedMimeTypes)
    Q_PROPERTY(bool Fullscreen READ fullscreen WRITE setFullscreen)
    Q_PROPERTY(bool CanSetFullscreen READ canSetFullscreen)

public:
    MprisRootAdaptor(Mpris *service, QObject *object);

    bool canQuit() const { return bool(m_service->callbacks().quit); }
    bool canRaise() const { return bool(m_service->callbacks().raise); }
    bool hasTrackList() const { return false; }
    QString identity() const;
    QString desktopEntry() const;
    QStringList supportedUriSchemes() const;
    QStringList supportedMimeTypes() const;
    // The control's video over the whole screen.
    bool fullscreen() const;
    void setFullscreen(bool on);
    bool canSetFullscreen() const;

public Q_SLOTS:
    void Raise(const QDBusMessage &call);
    void Quit(const QDBusMessage &call);

private:
    Mpris *m_service;
};

class MprisPlayerAdaptor : public QDBusAbstractAdaptor
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.mpris.MediaPlayer2.Player")
    Q_PROPERTY(QString PlaybackStatus READ playbackStatus)
    Q_PROPERTY(QString LoopStatus READ loopStatus WRITE setLoopStatus)
    Q_PROPERTY(double Rate READ rate WRITE setRate)
    Q_PROPERTY(bool Shuffle READ shuffle WRITE setShuffle)
    Q_PROPERTY(QVariantMap Metadata READ metadata)
    Q_PROPERTY(double Volume READ volume WRITE setVolume)
    Q_PROPERTY(qlonglong Position READ position)
    Q_PROPERTY(double MinimumRate READ minimumRate)
    Q_PROPERTY(double MaximumRate READ maximumRate)
    Q_PROPERTY(bool CanGoNext READ canGoNext)
    Q_PROPERTY(bool CanGoPrevious READ canGoPrevious)
    Q_PROPERTY(bool CanPlay READ canPlay)
    Q_PROPERTY(bool CanPause READ canPause)
    Q_PROPERTY(bool CanSeek READ canSeek)
    Q_PROPERTY(bool CanControl READ canControl)

public:
    MprisPlayerAdaptor(Mpris *service, QObject *object);

    QString playbackStatus() const;
    // The setters throw Refusal for a value they do not take, PlayerError when the control
    // refuses it.
    QString loopStatus() const;
    void setLoopStatus(const QString &status);
    double rate() const;
    void setRate(double rate);
    bool shuffle() const;
    void setShuffle(bool on);
    QVariantMap metadata() const;
    double volume() const;
    void setVolume(double volume);
    qlonglong position() const;
    double minimumRate() const;
    double maximumRate() const;
    bool canGoNext() const;
    bool canGoPrevious() const;
    bool canPlay() const;
    bool canPause() const;
    bool canSeek() const;
    bool canControl() const { return true; }

    // Sets a writable property from a value of its own type.
    void write(const QString &name, const QVariant &value);

    // The object path that names the current playlist entry; empty without one.
    QString currentTrackId() const;

public Q_SLOTS:
    void Next(const QDBusMessage &call);
    void Previous(const QDBusMessage &call);
    void Pause(const QDBusMessage &call);
    void PlayPause(const QDBusMessage &call);
    void Stop(const QDBusMessage &call);
    void Play(const QDBusMessage &call);
    void Seek(qlonglong offset, const QDBusMessage &call);
    void SetPosition(const QDBusObjectPath &trackId, qlonglong position, const QDBusMessage &call);
    void OpenUri(const QString &uri, const QDBusMessage &call);

Q_SIGNALS:
    void Seeked(qlonglong position);

private:
    // The control, or a PlayerError when it is gone.
    TMediaPlayerControl &control() const;
    // The value of read(), or fallback when the control cannot tell.
    template<typename T, typename F>
    T read(F &&f, T fallback) const
    {
        try {
            return f();
        } catch (const std::exception &error) {
            qCInfo(lcDesktop) << "MPRIS answers a default: the control cannot tell:" << error.what();
            return fallback;
        } catch (...) {
            qCInfo(lcDesktop) << "MPRIS answers a default: the control cannot tell";
            return fallback;
        }
    }

    Mpris *m_service;
};

} // namespace desktop
