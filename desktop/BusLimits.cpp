#include "BusLimits.h"

#include <QDBusConnection>

#include <dbus/dbus.h>

namespace desktop {

void takeWhatTheBusTakes(const QDBusConnection &connection)
{
    auto *raw = static_cast<DBusConnection *>(connection.internalPointer());
    if (!raw)
        return;
    // The largest a session bus allows (its configuration's max_message_size).
    constexpr long busLimit = 1000000000;
    dbus_connection_set_max_message_size(raw, busLimit);
    dbus_connection_set_max_received_size(raw, busLimit);
}

} // namespace desktop
