#pragma once

// libdbus holds a connection to messages of at most 32 MB, and to 63 MB of messages
// received and not yet handled; the session bus itself lets through up to 1 GB. A larger
// message (an OpenUri of 64 MB) left the connection reading nothing more, for good: no later
// call was answered and a later start opened a second window. The connection takes what the
// bus takes, and the services refuse what is no request at once.

class QDBusConnection;

namespace desktop {

void takeWhatTheBusTakes(const QDBusConnection &connection);

} // namespace desktop
