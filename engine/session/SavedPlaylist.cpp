#include "engine/session/SavedPlaylist.h"

#include "engine/session/PlayQueue.h"
#include "player/LocalPath.h"

#include <QSaveFile>

#include <cmath>

namespace SavedPlaylist {

namespace {

// A title is one line of the file: whatever would end it goes.
QString oneLine(const QString &title)
{
    QString line;
    line.reserve(title.size());
    for (const QChar c : title) {
        switch (c.unicode()) {
        case u'\n': case u'\r': case u'\v': case u'\f': case 0x85: case 0x2028: case 0x2029:
            break;
        default:
            line += c;
        }
    }
    return line;
}

QByteArray seconds(double length)
{
    if (!std::isfinite(length) || length <= 0)
        return QByteArrayLiteral("-1");
    return QByteArray::number(std::llround(length));
}

// The line that names the file. Readers cut lines at CR and LF and trim their blanks, take a
// line that starts with '#' for a comment and one that starts with "file:" for a URI: a name
// that would be read otherwise is written so that it is read as it is.
QByteArray fileLine(const QString &path, const QString &folder)
{
    const bool under = path.startsWith(folder);
    const QByteArray name = LocalPath::toBytes(under ? path.mid(folder.size()) : path);
    if (name.contains('\n') || name.contains('\r') || name != name.trimmed())
        return LocalPath::toFileUri(path).toLatin1();
    if (under && (name.startsWith('#') || name.left(5).compare("file:", Qt::CaseInsensitive) == 0))
        return "./" + name;
    return name;
}

} // namespace

QByteArray m3u8(const QList<Entry> &entries, const QString &playlist)
{
    // The folder with its slash, so that /music/a2 is not taken for a file under /music/a.
    const QString folder = playlist.left(playlist.lastIndexOf(u'/') + 1);
    QByteArray bytes = QByteArrayLiteral("#EXTM3U\n");
    for (const Entry &entry : entries) {
        bytes += "#EXTINF:" + seconds(entry.seconds) + ',' + oneLine(entry.title).toUtf8() + '\n';
        bytes += fileLine(entry.path, folder) + '\n';
    }
    return bytes;
}

void write(const QString &path, const QByteArray &bytes)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        throw PlayerError(QStringLiteral("プレイリストを保存できませんでした: %1\n%2").arg(path, file.errorString()));
}

QList<Entry> entriesOf(const PlayQueue &queue)
{
    QList<Entry> entries;
    for (int i = 0; i < queue.count(); ++i) {
        const PlayerMediaItem &item = *queue.at(i);
        entries.append({item.path(), item.name(), item.duration()});
    }
    return entries;
}

KeptPlaylist kept(const PlayQueue &queue, double place)
{
    KeptPlaylist kept;
    for (int i = 0; i < queue.count(); ++i)
        kept.files << LocalPath::toFileUri(queue.at(i)->path());
    kept.current = queue.currentIndex();
    kept.position = kept.current >= 0 ? place : 0;
    return kept;
}

} // namespace SavedPlaylist
