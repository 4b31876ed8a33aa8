#include "MediaLibrary.h"

#include "MediaProbe.h"
#include "MediaStore.h"
#include "PlayerObjectModel.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>

#include <cerrno>
#include <cmath>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Every name is a local file name: a relative "file:x.mp3" or "pipe:0.mp3" is a file in the
// current folder, never a protocol, so it is made absolute before anything else sees it.
QString absoluteLocalPath(const QString &path)
{
    if (path.startsWith(u'/'))
        return QDir::cleanPath(path);
    return QDir::cleanPath(QDir::currentPath() + u'/' + path);
}

// Refuses, before anything opens it, what a player cannot read as a file: opening a FIFO
// waits for a writer and a device may never end, so only regular, readable, non-empty
// files pass.
FileStamp checkedStamp(const QString &absolutePath)
{
    const QByteArray native = QFile::encodeName(absolutePath);
    struct stat st {};
    if (::stat(native.constData(), &st) != 0) {
        if (errno == ENOENT || errno == ENOTDIR)
            throw PlayerError(QStringLiteral("ファイルが見つかりません: %1").arg(absolutePath));
        throw PlayerError(QStringLiteral("ファイルを読み込めません: %1").arg(absolutePath));
    }
    if (S_ISDIR(st.st_mode))
        throw PlayerError(QStringLiteral("フォルダーは追加できません: %1").arg(absolutePath));
    if (!S_ISREG(st.st_mode))
        throw PlayerError(QStringLiteral("通常のファイルではありません: %1").arg(absolutePath));
    if (::faccessat(AT_FDCWD, native.constData(), R_OK, AT_EACCESS) != 0)
        throw PlayerError(QStringLiteral("ファイルを読み込めません: %1").arg(absolutePath));
    if (st.st_size == 0)
        throw PlayerError(QStringLiteral("ファイルが空です: %1").arg(absolutePath));

    FileStamp stamp;
    stamp.size = st.st_size;
    stamp.mtimeNs = std::int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    stamp.inode = static_cast<std::int64_t>(st.st_ino);
    stamp.device = static_cast<std::int64_t>(st.st_dev);
    return stamp;
}

} // namespace

struct MediaLibrary::Private {
    explicit Private(const QString &databasePath) : store(databasePath) {}

    MediaStore store;
    int probes = 0;
};

MediaLibrary::MediaLibrary(const QString &databasePath)
    : d(std::make_unique<Private>(databasePath.isEmpty() ? defaultDatabasePath() : databasePath))
{
}

MediaLibrary::~MediaLibrary() = default;

MediaInfo MediaLibrary::add(const QString &path)
{
    if (path.isEmpty())
        throw PlayerError(QStringLiteral("ファイルが見つかりません: %1").arg(path));
    const QString absolutePath = absoluteLocalPath(path);
    const FileStamp stamp = checkedStamp(absolutePath);

    if (auto known = d->store.find(absolutePath, stamp)) {
        known->sourceURL = path;
        return *known;
    }

    ++d->probes;
    MediaInfo info = MediaProbe::probe(absolutePath);
    info.sourceURL = path;
    d->store.save(info, stamp);
    return info;
}

void MediaLibrary::rememberDuration(const QString &absolutePath, double seconds)
{
    if (std::isfinite(seconds) && seconds > 0)
        d->store.setDurationIfUnknown(absolutePath, seconds);
}

bool MediaLibrary::isPersistent() const
{
    return d->store.isPersistent();
}

int MediaLibrary::probeCount() const
{
    return d->probes;
}

QString MediaLibrary::defaultDatabasePath()
{
    // Built from the generic location so that the file lands in $XDG_DATA_HOME/saisei whether
    // or not the application object has been given its names yet.
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)
        + QStringLiteral("/saisei/library.sqlite");
}
