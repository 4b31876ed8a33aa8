#pragma once

// What the engine's page resolver (yt-dlp) made of a page, checked before the engine opens
// it. The user opened an http or https address; what it resolves to is held to the same rule:
// http or https addresses, also as the parts of an edit list (edl://) that joins a film's
// picture and sound or its fragments. Anything else (another scheme, a list in memory, a file
// named by an edit list) is refused, naming its scheme.
//
// Pure functions, callable from any thread.

#include <QByteArray>
#include <QString>

#include <optional>

namespace ResolvedAddress {

// Nothing when the engine may open what the page resolved to; else the refusal, in Japanese.
std::optional<QString> refusal(const QByteArray &resolved);

} // namespace ResolvedAddress
