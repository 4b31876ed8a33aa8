#pragma once

// Everything that faces the desktop session, started for the one control of the program:
// MPRIS2 and the idle inhibitor. Without a session bus, or with the MPRIS name taken, the
// part concerned is off, silently; the program never fails to start for it.

#include "Mpris.h"

#include <memory>

namespace desktop {

class IdleInhibitor;

class SessionServices
{
public:
    SessionServices(TMediaPlayerControl *player, SessionCallbacks callbacks);
    // Lets go of an inhibit still held.
    ~SessionServices();
    SessionServices(const SessionServices &) = delete;
    SessionServices &operator=(const SessionServices &) = delete;

    bool mprisPublished() const { return m_mpris != nullptr; }

private:
    std::unique_ptr<Mpris> m_mpris;
    std::unique_ptr<IdleInhibitor> m_inhibitor;
};

} // namespace desktop
