#pragma once

// Keeps the screen from blanking while a video plays: playing (not paused), and the current
// item has a picture. It holds one inhibit through org.freedesktop.ScreenSaver, or, where that
// service is missing, through the desktop portal's org.freedesktop.portal.Inhibit; it lets go
// on pause, stop, end, error, an item without picture, and when it is destroyed.
//
// Thread affinity: GUI thread only. Calls on the bus are asynchronous, except the last
// release when this object goes, which waits briefly so that it reaches the bus before the
// program ends. Failure: silent; without either service nothing is held.

#include "player/MediaPlayerControl.h"

#include <QDBusConnection>
#include <QDBusPendingCallWatcher>
#include <QDBusObjectPath>
#include <QObject>
#include <QPointer>

namespace desktop {

class IdleInhibitor : public QObject
{
    Q_OBJECT

public:
    IdleInhibitor(TMediaPlayerControl *player, const QDBusConnection &bus, QObject *parent = nullptr);
    ~IdleInhibitor() override;

    // Lets go for good (the window closes); later events of the control are ignored.
    void release();
    bool isHeld() const { return m_via != Via::None; }

private:
    enum class Via { None, ScreenSaver, Portal };

    // Whether the control plays a picture now.
    bool wanted() const;
    void update();
    void request(Via via);
    // Takes the answer to the pending Inhibit call.
    void answered();
    void letGo(bool wait);

    QPointer<TMediaPlayerControl> m_player;
    QDBusConnection m_bus;
    bool m_closed = false;
    int m_playState = 0;
    QDBusPendingCallWatcher *m_pending = nullptr; // an Inhibit call awaiting its answer
    Via m_asked = Via::None;                       // whom it was sent to
    bool m_screenSaverMissing = false;
    bool m_portalMissing = false;
    Via m_via = Via::None;
    uint m_cookie = 0;          // ScreenSaver
    QDBusObjectPath m_handle;   // portal request
};

} // namespace desktop
