#include "library/StoreSchema.h"

#include "library/SearchText.h"
#include "library/SqliteStatement.h"
#include "player/LocalPath.h"

namespace StoreSchema {

namespace {

using Sqlite::Statement;
using Sqlite::exec;
using Sqlite::userVersion;

// The folded text the library search reads, in a table of its own: the search reads all of it
// at once (MediaStore::SearchIndex), and narrow rows are read in a fraction of the pages the
// records fill.
const char *const createSearchTable = R"sql(
CREATE TABLE IF NOT EXISTS search_text (
    media_id INTEGER PRIMARY KEY REFERENCES media(id) ON DELETE CASCADE,
    text TEXT NOT NULL
);
)sql";

const char *const createSchema = R"sql(
CREATE TABLE IF NOT EXISTS media (
    id INTEGER PRIMARY KEY,
    path TEXT NOT NULL UNIQUE,
    size INTEGER NOT NULL,
    mtime_ns INTEGER NOT NULL,
    inode INTEGER NOT NULL,
    device INTEGER NOT NULL,
    name TEXT NOT NULL,
    duration REAL NOT NULL,
    width INTEGER NOT NULL,
    height INTEGER NOT NULL,
    has_video INTEGER NOT NULL,
    has_audio INTEGER NOT NULL,
    added_at INTEGER NOT NULL,
    artist TEXT NOT NULL DEFAULT '',
    album TEXT NOT NULL DEFAULT ''
);
CREATE TABLE IF NOT EXISTS attribute (
    media_id INTEGER NOT NULL REFERENCES media(id) ON DELETE CASCADE,
    position INTEGER NOT NULL,
    name TEXT NOT NULL,
    value TEXT NOT NULL,
    PRIMARY KEY (media_id, position)
) WITHOUT ROWID;
CREATE TABLE IF NOT EXISTS resume (
    path TEXT PRIMARY KEY,
    size INTEGER NOT NULL,
    mtime_ns INTEGER NOT NULL,
    position REAL NOT NULL,
    choices TEXT NOT NULL DEFAULT ''
) WITHOUT ROWID;
)sql";

// The first tag of that name, whatever its case (ID3 gives "artist", Vorbis comments "ARTIST").
QString tagValue(const QList<QPair<QString, QString>> &attributes, QStringView name)
{
    for (const auto &attr : attributes) {
        if (attr.first.compare(name, Qt::CaseInsensitive) == 0 && !attr.second.trimmed().isEmpty())
            return attr.second.trimmed();
    }
    return QString();
}

// A table of version 5 has the records but not what the search reads: it is made from the
// stored names and tags, inside the transaction of prepareSchema. So is a search table that
// went missing (a database mended by hand).
bool addSearchColumns(sqlite3 *db)
{
    if (!Statement(db, "SELECT artist, album FROM media LIMIT 0").ok()
        && !exec(db, "ALTER TABLE media ADD COLUMN artist TEXT NOT NULL DEFAULT '';"
                     "ALTER TABLE media ADD COLUMN album TEXT NOT NULL DEFAULT '';"))
        return false;
    if (!exec(db, createSearchTable))
        return false;
    Statement rows(db, "SELECT id, path, name FROM media");
    Statement attrs(db, "SELECT name, value FROM attribute WHERE media_id = ?1 ORDER BY position");
    Statement update(db, "UPDATE media SET artist = ?1, album = ?2 WHERE id = ?3");
    Statement text(db, "INSERT OR REPLACE INTO search_text (media_id, text) VALUES (?1, ?2)");
    if (!rows.ok() || !attrs.ok() || !update.ok() || !text.ok())
        return false;
    int rc;
    while ((rc = rows.step()) == SQLITE_ROW) {
        QList<QPair<QString, QString>> attributes;
        sqlite3_reset(attrs.get());
        attrs.bind(1, rows.integer(0));
        while (attrs.step() == SQLITE_ROW)
            attributes.append({attrs.text(0), attrs.text(1)});
        const SearchColumns columns = searchColumns(rows.path(1), rows.text(2), attributes);
        sqlite3_reset(update.get());
        update.bind(1, columns.artist);
        update.bind(2, columns.album);
        update.bind(3, rows.integer(0));
        sqlite3_reset(text.get());
        text.bind(1, rows.integer(0));
        text.bind(2, columns.search);
        if (update.step() != SQLITE_DONE || text.step() != SQLITE_DONE)
            return false;
    }
    return rc == SQLITE_DONE;
}

} // namespace

SearchColumns searchColumns(const QString &path, const QString &name, const QList<QPair<QString, QString>> &attributes)
{
    SearchColumns columns;
    columns.artist = tagValue(attributes, u"artist");
    columns.album = tagValue(attributes, u"album");
    const QString fileName = LocalPath::shown(path.mid(path.lastIndexOf(u'/') + 1));
    columns.search = SearchText::fold(name + u'\n' + columns.artist + u'\n' + columns.album + u'\n' + fileName);
    return columns;
}

bool prepare(sqlite3 *db)
{
    // Read before anything is written: a file that is no database, or one of a newer
    // program, is left exactly as it is.
    const int found = userVersion(db);
    if (found < 0 || found > schemaVersion)
        return false;
    // WAL lets a second running copy of the program read while this one writes, and keeps
    // each add to one short append.
    if (!exec(db, "PRAGMA journal_mode=WAL") || !exec(db, "PRAGMA synchronous=NORMAL")
        || !exec(db, "PRAGMA foreign_keys=ON"))
        return false;
    if (!exec(db, "BEGIN IMMEDIATE"))
        return false;
    const int version = userVersion(db);
    bool ok = version >= 0 && version <= schemaVersion;
    if (ok && version < recordsVersion)
        ok = exec(db, "DROP TABLE IF EXISTS search_text; DROP TABLE IF EXISTS attribute; DROP TABLE IF EXISTS media;");
    // A resume table of another shape (made by hand, or by a broken copy) cannot be read or
    // written: it is made anew, as the records are, rather than losing the disk every run.
    if (ok && !Statement(db, "SELECT path, size, mtime_ns, position FROM resume LIMIT 0").ok())
        ok = exec(db, "DROP TABLE IF EXISTS resume;");
    // A table of version 4 gains the choices, its positions kept.
    else if (ok && !Statement(db, "SELECT choices FROM resume LIMIT 0").ok())
        ok = exec(db, "ALTER TABLE resume ADD COLUMN choices TEXT NOT NULL DEFAULT '';");
    if (ok && Statement(db, "SELECT id FROM media LIMIT 0").ok()
        && (!Statement(db, "SELECT artist, album FROM media LIMIT 0").ok()
            || !Statement(db, "SELECT media_id FROM search_text LIMIT 0").ok()))
        ok = addSearchColumns(db);
    // Writing the version on every start proves, before any record depends on it, that the
    // database can really be written.
    const QByteArray setVersion = "PRAGMA user_version=" + QByteArray::number(schemaVersion);
    ok = ok && exec(db, createSchema) && exec(db, createSearchTable) && exec(db, setVersion.constData());
    if (ok && exec(db, "COMMIT"))
        return true;
    exec(db, "ROLLBACK");
    return false;
}

} // namespace StoreSchema
