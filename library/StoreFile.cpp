#include "library/StoreFile.h"

#include "library/SqliteStatement.h"

#include <QDir>

#include <sqlite3.h>

#include <cerrno>
#include <sys/stat.h>

namespace StoreFile {

namespace {

// Missing, or a regular file (a link to one included). SQLite would open a FIFO or a device
// in its place and wait on its first read for good.
bool missingOrRegular(const QByteArray &path)
{
    struct stat st {};
    if (::stat(path.constData(), &st) != 0)
        return errno == ENOENT;
    return S_ISREG(st.st_mode);
}

} // namespace

QString absolutePath(const QString &path)
{
    return path.startsWith(u'/') ? path : QDir::currentPath() + u'/' + path;
}

bool besideFilesAreRegular(const QByteArray &native)
{
    for (const char *suffix : {"", "-wal", "-shm", "-journal"}) {
        if (!missingOrRegular(native + suffix))
            return false;
    }
    return true;
}

sqlite3 *openForReading(const QByteArray &native, int busyTimeoutMs)
{
    // A URI, written by us: every byte but the plainest is percent-encoded.
    QByteArray uri = "file:";
    for (const char c : native) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')
                           || c == '/' || c == '.' || c == '-' || c == '_' || c == '~';
        if (plain)
            uri += c;
        else
            uri += '%' + QByteArray::number(uchar(c), 16).rightJustified(2, '0');
    }
    for (const char *how : {"?mode=ro", "?immutable=1"}) {
        sqlite3 *db = nullptr;
        if (sqlite3_open_v2((uri + how).constData(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, nullptr) == SQLITE_OK) {
            sqlite3_busy_timeout(db, busyTimeoutMs);
            bool readable = false;
            {
                Sqlite::Statement tables(db, "SELECT count(*) FROM sqlite_master");
                readable = tables.ok() && tables.step() == SQLITE_ROW;
            }
            if (readable)
                return db;
        }
        sqlite3_close_v2(db);
    }
    return nullptr;
}

} // namespace StoreFile
