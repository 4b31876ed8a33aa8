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
    const QByteArray radioTitle = tag(tags, "icy-title");
    const QByteArray titleTag = tag(tags, "title");
    // The engine's title is the first of: a title it was told (what a page resolved to is
    // called there), the service's name, the title tag, the radio's title, the last part of the
    // address. Only the first two say something the tags do not.
    const QByteArray shown = engine.mediaTitle();
    const QByteArray bytes = address.toUtf8();
    const bool ownTitle = !shown.isEmpty() && shown != titleTag && shown != radioTitle && shown != bytes
                          && shown != bytes.mid(bytes.lastIndexOf('/') + 1);
    for (const QByteArray &raw : {radioTitle, ownTitle ? shown : QByteArray(), titleTag, tag(tags, "icy-name")}) {
        if (const QString title = TagText::streamTitle(raw); !title.isEmpty())
            return title;
    }
    return {};
}
