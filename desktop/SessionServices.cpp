/*
 * Starts the idle inhibitor, then MPRIS, over one shared session bus connection.
 */
#include "SessionServices.h"

#include "IdleInhibitor.h"

namespace desktop {

SessionServices::SessionServices(TMediaPlayerControl *player, SessionCallbacks callbacks)
{
    const QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return;
    m_inhibitor = std::make_unique<IdleInhibitor>(player, bus);
    auto mpris = std::make_unique<Mpris>(player, std::move(callbacks));
    // On false the local Mpris is destroyed at return and mprisPublished() stays false.
    if (mpris->publish(bus))
        m_mpris = std::move(mpris);
}

// Defaulted here because unique_ptr can delete IdleInhibitor only where its type is complete.
SessionServices::~SessionServices() = default;

} // namespace desktop
