#pragma once

// The name a stream goes by while it plays, from what the engine reports of the open file.
//
// Pure function of the engine's last reports; GUI thread only, as the engine is.

#include <QString>

class PlaybackEngine;

// What the stream at address says of itself, as plain text (TagText::streamTitle): a radio's
// current title, else the title of the page it was resolved from (or the service's name),
// else its title tag, else the station's name; empty when it says none of these.
QString streamTitle(const PlaybackEngine &engine, const QString &address);
