#pragma once

// The name a stream goes by while it plays, from what the engine reports of the open file.
//
// Pure function of the engine's last reports; GUI thread only, as the engine is.

#include <QString>

class PlaybackEngine;

// What the stream at address says of itself, as plain text (TagText::streamTitle): a radio's
// current title, else its title tag, else the title a page resolved to, else the station's
// name; empty when it says none of these. The engine's own title of a file that has none (the
// last part of its address) says nothing new and is not taken.
QString streamTitle(const PlaybackEngine &engine, const QString &address);
