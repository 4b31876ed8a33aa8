#pragma once

// How saisei names itself to the desktop session: one id for the desktop entry, the
// AppStream data and the D-Bus names, and one list of the media types it opens.

#include <QStringList>

namespace desktop {

// Reverse-DNS application id: <AppId>.desktop, <AppId>.metainfo.xml, the window's desktop
// file name.
inline constexpr char AppId[] = SAISEI_APP_ID;

// The audio and video MIME types of the desktop entry (packaging/mime-types.list).
QStringList supportedMimeTypes();

} // namespace desktop
