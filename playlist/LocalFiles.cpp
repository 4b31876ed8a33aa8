#include "LocalFiles.h"

#include "PlaylistFile.h"
#include "PlaylistLog.h"

#include "player/LocalPath.h"
#include "player/StreamAddress.h"

#include <QUrl>

#include <algorithm>

QStringList filesInFolder(const QString &folder)
{
    const QString base = folder.endsWith(u'/') ? folder : folder + u'/';
    QStringList files;
    for (const QString &name : LocalPath::filesIn(folder)) {
        // A playlist beside an album names the files the folder gives anyway: it is left out,
        // not handed to the control as media.
        if (!LocalPath::isPlaylistName(name))
            files << base + name;
    }
    return files;
}

namespace {

// "http://host/x.mp3", "rtsp://...": an address of another scheme than file. Without the two
// slashes (a Windows "C:\Music\a.mp3", "Disc 1: intro.mp3") an entry is taken as a name.
bool isRemoteUrl(const QString &entry)
{
    const qsizetype colon = entry.indexOf(QLatin1String("://"));
    if (colon < 2)
        return false;
    const QString scheme = entry.left(colon);
    for (const QChar c : scheme) {
        if (!(c.isLetterOrNumber() && c.unicode() < 0x80) && c != u'+' && c != u'-' && c != u'.')
            return false;
    }
    return scheme.compare(QLatin1String("file"), Qt::CaseInsensitive) != 0;
}

// The file a playlist entry names, or nothing when it names no file (a folder included).
// Most entries are plain names: they cost one stat, as a folder's files do; a URI goes the
// way of an argument.
std::optional<QString> entryPath(const QString &entry, const QString &folder)
{
    if (entry.startsWith(QLatin1String("file:"), Qt::CaseInsensitive)) {
        const std::optional<QString> path = LocalPath::fromArgument(entry, folder);
        if (!path || LocalPath::kindOf(*path) == LocalPath::Kind::Folder)
            return std::nullopt;
        return path;
    }
    // The system resolves "..", after a link too; only then is the name cleaned for the list.
    const QString path = entry.startsWith(u'/') ? entry : folder + u'/' + entry;
    const LocalPath::Kind kind = LocalPath::kindOf(path);
    if (kind == LocalPath::Kind::Missing || kind == LocalPath::Kind::Folder)
        return std::nullopt;
    return LocalPath::absolute(path, folder);
}

} // namespace

QStringList filesInPlaylist(const QString &playlist)
{
    const std::optional<QByteArray> bytes = PlaylistFile::read(playlist);
    if (!bytes)
        return {};
    const QString absolute = LocalPath::absolute(playlist, LocalPath::currentDir());
    const QString folder = absolute.left(std::max<qsizetype>(absolute.lastIndexOf(u'/'), 1));
    QStringList files;
    for (const PlaylistFile::Entry &entry : PlaylistFile::parse(*bytes, PlaylistFile::formatOf(playlist))) {
        // No file name holds a NUL byte: such an entry is binary junk, not a path.
        if (entry.raw.contains('\0'))
            continue;
        // A list the user opened may name streams (a radio's .pls): they go in as they are.
        // Any other address is left out.
        if (StreamAddress::isStream(entry.text)) {
            files << entry.text;
            continue;
        }
        if (isRemoteUrl(entry.text))
            continue;
        std::optional<QString> path = entryPath(entry.text, folder);
        // Players on Windows wrote "CD1\01.mp3"; the separator is read only after the
        // bytes were, since 0x5C is also the second byte of many Shift-JIS characters.
        if (!path && entry.text.contains(u'\\'))
            path = entryPath(QString(entry.text).replace(u'\\', u'/'), folder);
        // The files of an old Shift-JIS list may still bear their Shift-JIS names, and a name
        // that is no text at all is found by its bytes alone.
        if (!path && LocalPath::fromBytes(entry.raw) != entry.text)
            path = entryPath(LocalPath::fromBytes(entry.raw), folder);
        if (path && PlaylistFile::formatOf(*path) == PlaylistFile::Format::None)
            files << *path;
    }
    return files;
}

QStringList localFiles(const QStringList &arguments, const QString &workingDir)
{
    QStringList files;
    for (const QString &argument : arguments) {
        // A stream the user named on purpose goes in as its address; an address of any
        // other kind is no file's name either, and is left out with a word in the log.
        if (StreamAddress::isStream(argument)) {
            files << argument;
            continue;
        }
        if (StreamAddress::isRefused(argument)) {
            qCWarning(lcPlaylist).noquote() << StreamAddress::refusal(argument);
            continue;
        }
        const std::optional<QString> path = LocalPath::fromArgument(argument, workingDir);
        if (!path)
            continue;
        if (LocalPath::kindOf(*path) == LocalPath::Kind::Folder)
            files += filesInFolder(*path);
        else if (PlaylistFile::formatOf(*path) != PlaylistFile::Format::None)
            files += filesInPlaylist(*path);
        else
            files << *path;
    }
    return files;
}

QStringList keptFiles(const QStringList &uris, int *current)
{
    QStringList files;
    int kept = -1;
    for (qsizetype i = 0; i < uris.size(); ++i) {
        // The URIs are absolute: the folder is never asked.
        const std::optional<QString> path = LocalPath::fromArgument(uris[i], QStringLiteral("/"));
        if (!path || LocalPath::kindOf(*path) != LocalPath::Kind::File) {
            qCInfo(lcPlaylist).noquote() << "kept file skipped, it is gone:" << uris[i];
            continue;
        }
        if (i == *current)
            kept = int(files.size());
        files << *path;
    }
    *current = kept;
    return files;
}

QStringList localDropPaths(const QList<QUrl> &urls)
{
    QStringList paths;
    for (const QUrl &url : urls) {
        if (url.isLocalFile() && (url.host().isEmpty() || url.host() == QLatin1String("localhost")))
            paths << LocalPath::fromFileUrl(url);
    }
    return paths;
}
