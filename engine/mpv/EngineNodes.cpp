/*
 * Copies mpv's node trees into Qt containers, so the results outlive the event that owns the
 * nodes. A node's format is checked before its union is read, because it tells which member is
 * valid. Entries of an unexpected format are skipped, not treated as errors.
 */
#include "engine/mpv/EngineNodes.h"

#include <mpv/client.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace EngineNodes {

QHash<QByteArray, QByteArray> tagsOf(const mpv_node &map)
{
    QHash<QByteArray, QByteArray> tags;
    if (map.format != MPV_FORMAT_NODE_MAP)
        return tags;
    for (int i = 0; i < map.u.list->num; ++i) {
        const mpv_node &value = map.u.list->values[i];
        // A repeated key keeps its last value.
        if (value.format == MPV_FORMAT_STRING)
            tags.insert(QByteArray(map.u.list->keys[i]), QByteArray(value.u.string));
    }
    return tags;
}

QList<Chapter> chaptersOf(const mpv_node &list)
{
    QList<Chapter> chapters;
    if (list.format != MPV_FORMAT_NODE_ARRAY)
        return chapters;
    for (int i = 0; i < list.u.list->num; ++i) {
        const mpv_node &entry = list.u.list->values[i];
        if (entry.format != MPV_FORMAT_NODE_MAP)
            continue;
        Chapter chapter;
        bool timed = false;
        for (int k = 0; k < entry.u.list->num; ++k) {
            const char *key = entry.u.list->keys[k];
            const mpv_node &value = entry.u.list->values[k];
            if (std::strcmp(key, "time") == 0 && value.format == MPV_FORMAT_DOUBLE) {
                chapter.time = value.u.double_;
                // A chapter whose time is missing, infinite or NaN is dropped below; a missing
                // title just stays empty.
                timed = std::isfinite(chapter.time);
            } else if (std::strcmp(key, "title") == 0 && value.format == MPV_FORMAT_STRING) {
                chapter.title = QString::fromUtf8(value.u.string);
            }
        }
        if (timed)
            chapters.append(chapter);
    }
    // Chapters with equal times keep the engine's order. The comparison relies on NaN times having
    // been left out above.
    std::stable_sort(chapters.begin(), chapters.end(),
                     [](const Chapter &a, const Chapter &b) { return a.time < b.time; });
    return chapters;
}

} // namespace EngineNodes
