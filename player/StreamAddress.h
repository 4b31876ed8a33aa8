#pragma once

// Addresses of streams the user opens on purpose (a URL typed, given on the command line or
// sent by a media remote): http and https only, HLS over them included. Every other scheme
// (the engine's own, file hidden in a remote list, smb...) is refused with its name.
//
// Thread affinity: any.

#include <QString>

#include <optional>

namespace StreamAddress {

// Whether text is an http or https address with a host.
bool isStream(const QString &text);

// Whether text reads as an address of any scheme ("name://...").
bool isAddress(const QString &text);
// Whether text reads as an address ("name://...") that is neither a stream nor a local file's
// URI (file://): such a text is refused, never taken for a file's name.
bool isRefused(const QString &text);

// The refusal of an address that is not a stream, naming its scheme.
QString refusal(const QString &text);

} // namespace StreamAddress
