#include "engine/session/StreamTitle.h"

#include "engine/mpv/PlaybackEngine.h"
#include "player/TagText.h"

namespace {

// Tag names differ in case between containers.
QByteArray tag(const QHash<QByteArray, QByteArray> &tags, const char *name)
{
    for (auto it = tags.cbegin(); it != tags.cend(); ++it) {
        if (it.key().compare(name, Qt::CaseInsensitive) == 0)
            return it.value();
    }
    return {};
}

} // namespace

QString streamTitle(const PlaybackEngine &engine, const QString &address)
{
    const QHash<QByteArray, QByteArray> &tags = engine.fileTags();
    for (const char *name : {"icy-title", "title"}) {
        if (const QString title = TagText::streamTitle(tag(tags, name)); !title.isEmpty())
            return title;
    }
    const QByteArray shown = engine.mediaTitle();
    const QByteArray bytes = address.toUtf8();
    if (!shown.isEmpty() && shown != bytes && shown != bytes.mid(bytes.lastIndexOf('/') + 1)) {
        if (const QString title = TagText::streamTitle(shown); !title.isEmpty())
            return title;
    }
    return TagText::streamTitle(tag(tags, "icy-name"));
}
