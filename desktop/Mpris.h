#pragma once

// The player on the session bus as an MPRIS2 media player: service
// org.mpris.MediaPlayer2.saisei, object /org/mpris/MediaPlayer2, the root and Player
// interfaces. Media keys, the desktop's media widgets and playerctl reach the control here.
//
// Thread affinity: GUI thread only. Failure: a call the control refuses answers a D-Bus error
// that carries the control's message; nothing here shows a box or throws into the loop.
// Everything goes through the control's object model, read at the moment of use.

#include "player/MediaPlayerControl.h"

#include <QDBusConnection>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QVariantMap>

#include <functional>

namespace desktop {

// What the session may ask of the program beside the control.
struct SessionCallbacks
{
    // Adds local files as if the user had chosen them.
    std::function<void(const QStringList &paths)> addFiles;
    // Brings the window to the front.
    std::function<void()> raise;
    // Closes the window as the user would.
    std::function<void()> quit;
};

class MprisPlayerAdaptor;

class Mpris : public QObject
{
    Q_OBJECT

public:
    static constexpr char ServiceName[] = "org.mpris.MediaPlayer2.saisei";
    static constexpr char ObjectPath[] = "/org/mpris/MediaPlayer2";

    Mpris(TMediaPlayerControl *player, SessionCallbacks callbacks, QObject *parent = nullptr);
    ~Mpris() override;

    // Publishes the object and takes the service name; false, with nothing left behind, when
    // the bus is not there or the name belongs to another program.
    bool publish(const QDBusConnection &bus);

    TMediaPlayerControl *player() const { return m_player; }
    const SessionCallbacks &callbacks() const { return m_callbacks; }
    // Answers the call with an error carrying the message instead of a reply.
    void replyError(const QDBusMessage &call, const QString &message) const;
    // Runs f for a D-Bus call; what it throws becomes the call's error reply.
    void run(const QDBusMessage &call, const std::function<void()> &f) const;

private:
    // Sends PropertiesChanged for what differs from the values last sent.
    void refresh();
    void scheduleRefresh();

    QPointer<TMediaPlayerControl> m_player;
    SessionCallbacks m_callbacks;
    QDBusConnection m_bus;
    MprisPlayerAdaptor *m_playerAdaptor = nullptr;
    QVariantMap m_sent;
    bool m_refreshPending = false;
};

} // namespace desktop
