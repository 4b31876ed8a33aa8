#include "LocalFiles.h"

#include <QDir>
#include <QFileInfo>
#include <QUrl>

std::optional<QString> localPath(const QString &argument, const QString &workingDir)
{
    if (argument.isEmpty())
        return std::nullopt;
    QString path = argument;
    // A file manager hands over file:///path with its bytes percent-encoded; a URI of
    // another host is not a local file. Without an absolute path ("file:x.mp3") it is no
    // URI but the name of a file.
    const QUrl url(argument, QUrl::StrictMode);
    if (url.isValid() && url.isLocalFile() && url.path().startsWith(u'/')) {
        const QString host = url.host();
        if (!host.isEmpty() && host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) != 0)
            return std::nullopt;
        path = url.path(QUrl::FullyDecoded);
    }
    // A relative name belongs to the directory the user typed it in, never to the running
    // program's; clean it so that the list shows one spelling of each file.
    const QFileInfo info(QDir(workingDir), path);
    if (!info.exists())
        return std::nullopt;
    return QDir::cleanPath(info.absoluteFilePath());
}

QStringList filesInFolder(const QString &folder)
{
    const QDir dir(folder);
    QStringList files;
    for (const QString &name : dir.entryList(QDir::Files, QDir::Name))
        files << dir.filePath(name);
    return files;
}

QStringList localFiles(const QStringList &arguments, const QString &workingDir)
{
    QStringList files;
    for (const QString &argument : arguments) {
        const std::optional<QString> path = localPath(argument, workingDir);
        if (!path)
            continue;
        if (QFileInfo(*path).isDir())
            files += filesInFolder(*path);
        else
            files << *path;
    }
    return files;
}

QStringList localDropPaths(const QList<QUrl> &urls)
{
    QStringList paths;
    for (const QUrl &url : urls) {
        if (url.isLocalFile() && (url.host().isEmpty() || url.host() == QLatin1String("localhost")))
            paths << url.toLocalFile();
    }
    return paths;
}
