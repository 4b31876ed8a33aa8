#pragma once

// What the engine reports as nodes (mpv_node), read into the control's own types.
//
// Thread affinity: any; the nodes are the engine's, valid while its event is.

#include "engine/session/Chapters.h"

#include <QByteArray>
#include <QHash>
#include <QList>

struct mpv_node;

namespace EngineNodes {

// The tags of a metadata node (a map), as their bytes; empty for anything else.
QHash<QByteArray, QByteArray> tagsOf(const mpv_node &map);

// The timed chapters of a chapter-list node (an array of maps), in time order.
QList<Chapter> chaptersOf(const mpv_node &list);

} // namespace EngineNodes
