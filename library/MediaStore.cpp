/*
 * Stores media records with their tags, folded search texts and resume points in SQLite, and
 * answers lookups and searches from them. The constructor tries the file for writing, then a copy
 * of an unwritable file, then an empty memory database; from there the other methods work on m_db
 * whichever it is. A write that fails for a reason other than a lock held elsewhere moves a
 * persistent store to memory through fallBackToMemory() and is tried once more there. Prepared
 * lookups and the search index belong to one database handle, so both must be dropped before that
 * handle is replaced.
 */
#include "library/MediaStore.h"

#include "library/LibraryLog.h"
#include "library/SearchText.h"
#include "library/SqliteStatement.h"
#include "library/StoreFile.h"
#include "library/StoreSchema.h"
#include "player/LocalPath.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sqlite3.h>

#include <algorithm>
#include <cerrno>
#include <sys/stat.h>
#include <vector>

namespace {

// How long SQLite waits for another connection's lock before it reports busy. The calling thread
// is blocked for that time, up to a second per attempt.
constexpr int busyTimeoutMs = 1000;

using Sqlite::Statement;
using Sqlite::exec;
using Sqlite::isBusy;
using Sqlite::userVersion;


} // namespace

// Every record's folded text, one after another in one string, each closed by a NUL: a search
// runs one substring scan over it (Qt's, vectorised) instead of SQLite's LIKE on each row,
// which took 20 to 40 ms for 100,000 records on a busy machine.
struct MediaStore::SearchIndex {
    // The handle the texts were read from; compared by address, never used to run anything.
    sqlite3 *of = nullptr;
    // SQLite's data_version at the time of reading. It moves when another connection commits, but
    // not for commits made on this one.
    std::int64_t dataVersion = -1;
    // Covers what data_version cannot show: writeRecords() clears it, since this connection's own
    // commits leave that number as it was.
    bool current = false;
    // Texts "ab" and "cde" are held as ab, NUL, cde, NUL, with starts 0, 3, 7 and two ids.
    QString texts;
    std::vector<std::int64_t> ids;
    std::vector<qsizetype> starts; // where each text begins; one more: the end of all
};

MediaStore::MediaStore(const QString &databasePath)
{
    // m_persistent becomes true here and nowhere else in the constructor. It is what later allows
    // a failing write to fall back to memory.
    if (!databasePath.isEmpty() && openFile(databasePath)) {
        m_persistent = true;
        return;
    }
    // Reached when the file could not be opened for writing. Success leaves a memory database in
    // m_db, so m_persistent stays unset and nothing is written back.
    if (!databasePath.isEmpty() && copyForReading(databasePath)) {
        qCWarning(lcLibrary).noquote() << "the media library at" << LocalPath::shown(databasePath)
                                       << "cannot be written: its records and resume positions are read, and what"
                                          " this run adds is kept in memory only";
        return;
    }
    if (!databasePath.isEmpty())
        qCWarning(lcLibrary).noquote() << "the media library cannot be opened at" << LocalPath::shown(databasePath)
                                       << "- kept in memory for this run";
    fallBackToMemory();
}

MediaStore::~MediaStore()
{
    // Statements go before their connection: sqlite3_close_v2() would otherwise keep the
    // connection alive until the last of them is finalized.
    forgetLookups();
    sqlite3_close_v2(m_db);
}

// Safe to call at any time, since finalizing a null statement does nothing. It has to run before
// m_db is closed or replaced, because a new connection could get the old one's address and
// m_lookupsOf would then match by accident.
void MediaStore::forgetLookups()
{
    sqlite3_finalize(m_findMedia);
    sqlite3_finalize(m_findAttributes);
    m_findMedia = m_findAttributes = nullptr;
    m_lookupsOf = nullptr;
}

bool MediaStore::prepareLookups()
{
    // Kept prepared for the database in use: a known file is looked up once per add, and
    // preparing took longer than the lookup.
    if (m_lookupsOf == m_db && m_findMedia && m_findAttributes)
        return true;
    forgetLookups();
    const auto prepare = [this](const char *sql, sqlite3_stmt **stmt) {
        return sqlite3_prepare_v3(m_db, sql, -1, SQLITE_PREPARE_PERSISTENT, stmt, nullptr) == SQLITE_OK;
    };
    // find() reads these columns by number, id as 0 up to has_audio as 10, so a change of the list
    // must be made there too.
    if (!prepare("SELECT id, size, mtime_ns, inode, device, name, duration, width, height, "
                 "has_video, has_audio FROM media WHERE path = ?1", &m_findMedia)
        || !prepare("SELECT name, value FROM attribute WHERE media_id = ?1 ORDER BY position",
                    &m_findAttributes)) {
        // The first statement may have been prepared when the second failed; both are dropped so
        // that no half pair is kept.
        forgetLookups();
        return false;
    }
    m_lookupsOf = m_db;
    return true;
}

// Opens the database for writing, creating folder and file when needed. On failure m_db is null
// again, which the constructor's next attempts rely on.
bool MediaStore::openFile(const QString &path)
{
    const QString databasePath = StoreFile::absolutePath(path);
    const QString folder = QFileInfo(databasePath).absolutePath();
    if (!QDir().mkpath(folder))
        return false;
    const QByteArray native = QFile::encodeName(databasePath);
    if (!StoreFile::besideFilesAreRegular(native))
        return false;
    sqlite3 *db = nullptr;
    const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE;
    if (sqlite3_open_v2(native.constData(), &db, flags, nullptr) != SQLITE_OK) {
        // SQLite usually hands out a connection even when opening fails, and it must be closed all
        // the same.
        sqlite3_close_v2(db);
        return false;
    }
    m_db = db;
    // A file without write permission is opened read-only by SQLite without an error, so the mode
    // has to be asked for. m_db is set beforehand because prepareSchema() works on it.
    if (sqlite3_db_readonly(m_db, "main") != 0 || !prepareSchema()) {
        sqlite3_close_v2(m_db);
        m_db = nullptr;
        return false;
    }
    return true;
}

// Takes over the content of a file that cannot be written. The opened file serves as the source
// that fallBackToMemory() copies and then closes.
bool MediaStore::copyForReading(const QString &path)
{
    const QByteArray native = QFile::encodeName(StoreFile::absolutePath(path));
    struct stat st {};
    // A missing file ends here: there is nothing to copy.
    if (::stat(native.constData(), &st) != 0 || !StoreFile::besideFilesAreRegular(native))
        return false;
    m_db = StoreFile::openForReading(native, busyTimeoutMs);
    // A file that is no database, or one of a newer program, is not read either.
    const int version = m_db ? userVersion(m_db) : -1;
    if (version < 0 || version > StoreSchema::schemaVersion) {
        sqlite3_close_v2(m_db);
        m_db = nullptr;
        return false;
    }
    // Everything is read into memory at once: the lookups and the writes of this run then
    // work as they do on any store that has fallen back to memory.
    fallBackToMemory();
    // Null when not even a memory database could be opened.
    return m_db != nullptr;
}

bool MediaStore::prepareSchema()
{
    // Set before the schema is prepared, so that this step too waits for another process that
    // holds the lock.
    sqlite3_busy_timeout(m_db, busyTimeoutMs);
    // Failures now come as detailed codes, such as SQLITE_BUSY_SNAPSHOT for SQLITE_BUSY. Test them
    // with isBusy(), not by comparing with the plain code.
    sqlite3_extended_result_codes(m_db, 1);
    return StoreSchema::prepare(m_db);
}

// Replaces m_db by a memory database holding what could be copied from it. Afterwards m_persistent
// is false, which also stops the callers' retries from falling back a second time.
void MediaStore::fallBackToMemory()
{
    // The index is tied to the handle about to be closed, and its address may be given to a later
    // connection.
    m_searchIndex.reset();
    if (m_persistent)
        qCWarning(lcLibrary).noquote() << "the media library cannot be written:"
                                       << QString::fromUtf8(sqlite3_errmsg(m_db)) << "- kept in memory for this run";
    forgetLookups();
    sqlite3 *memory = nullptr;
    if (sqlite3_open_v2(":memory:", &memory, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
        // Without even memory there is nothing to store in; every find misses, every save is
        // dropped, and adding still works.
        sqlite3_close_v2(memory);
        // The message above was taken from m_db, so it is closed only after that.
        sqlite3_close_v2(m_db);
        m_db = nullptr;
        m_persistent = false;
        return;
    }
    if (m_db) {
        // Keep what the failing database still gives, so known files stay known this run.
        sqlite3_backup *copy = sqlite3_backup_init(memory, "main", m_db, "main");
        if (copy) {
            // -1 copies all pages in one step. The result is not looked at here; the version check
            // below decides whether the copy is used.
            sqlite3_backup_step(copy, -1);
            sqlite3_backup_finish(copy);
        }
        sqlite3_close_v2(m_db);
    }
    m_db = memory;
    m_persistent = false;
    // A copy that carries another schema version, or whose schema cannot be prepared, is emptied
    // and built anew. A new memory database passes through the same lines, where IF EXISTS makes
    // the drops do nothing.
    if (userVersion(m_db) != StoreSchema::schemaVersion || !prepareSchema()) {
        exec(m_db, "DROP TABLE IF EXISTS search_text; DROP TABLE IF EXISTS attribute; DROP TABLE IF EXISTS media; DROP TABLE IF EXISTS resume; "
                   "PRAGMA user_version=0");
        prepareSchema();
    }
}

// Answers from the database when path is stored with an equal stamp. Any failure counts as a miss,
// so the caller sees either a whole record or none.
std::optional<MediaInfo> MediaStore::find(const QString &path, const FileStamp &stamp)
{
    if (!m_db || !prepareLookups())
        return std::nullopt;
    Statement row(m_findMedia);
    if (!row.ok())
        return std::nullopt;
    row.bindPath(1, path);
    if (row.step() != SQLITE_ROW)
        return std::nullopt;
    // Columns 1 to 4 follow the order of FileStamp's members: size, modification time, inode,
    // device.
    const FileStamp stored{row.integer(1), row.integer(2), row.integer(3), row.integer(4)};
    if (!(stored == stamp))
        return std::nullopt;

    MediaInfo info;
    info.path = path;
    info.name = row.text(5);
    info.duration = row.real(6);
    info.width = static_cast<int>(row.integer(7));
    info.height = static_cast<int>(row.integer(8));
    info.hasVideo = row.integer(9) != 0;
    info.hasAudio = row.integer(10) != 0;

    Statement attrs(m_findAttributes);
    if (!attrs.ok())
        return std::nullopt;
    // The media row is still the current one of its statement, so its id can be read here.
    attrs.bind(1, row.integer(0));
    int rc;
    while ((rc = attrs.step()) == SQLITE_ROW)
        info.attributes.append({attrs.text(0), attrs.text(1)});
    // An error in the middle of the attributes makes the whole lookup a miss, rather than
    // returning a record with some tags left out.
    if (rc != SQLITE_DONE)
        return std::nullopt;
    return info;
}

// Groups several lookups into one read transaction, so SQLite need not take and release its file
// lock for each. No write may run while it lives: BEGIN IMMEDIATE fails inside an open
// transaction, and saveAll() would take that for a failing database.
MediaStore::ReadTransaction::ReadTransaction(MediaStore &store)
{
    // Within a transaction already (or without a database) the lookups need nothing more.
    if (store.m_db && sqlite3_get_autocommit(store.m_db) != 0
        && sqlite3_exec(store.m_db, "BEGIN", nullptr, nullptr, nullptr) == SQLITE_OK)
        m_db = store.m_db;
}

MediaStore::ReadTransaction::~ReadTransaction()
{
    // A read transaction has nothing to commit; ending it cannot lose anything.
    if (m_db)
        sqlite3_exec(m_db, "COMMIT", nullptr, nullptr, nullptr);
}

void MediaStore::save(const MediaInfo &info, const FileStamp &stamp)
{
    saveAll({{info, stamp}});
}

// Writes the records as one transaction, all or none. When another connection holds the lock past
// the timeout they are dropped and the store stays persistent; on other errors a persistent store
// moves to memory and the records are written there.
void MediaStore::saveAll(const QList<Record> &records)
{
    if (!m_db || records.isEmpty())
        return;
    int rc = SQLITE_OK;
    if (writeRecords(records, &rc) || isBusy(rc))
        return;
    if (m_persistent) {
        fallBackToMemory();
        if (m_db)
            writeRecords(records, &rc);
    }
}

bool MediaStore::writeRecords(const QList<Record> &records, int *errorCode)
{
    // Marked stale before anything is written; if the transaction is rolled back, this costs one
    // needless rereading of the texts.
    if (m_searchIndex)
        m_searchIndex->current = false;
    // IMMEDIATE takes the write lock at once, so a busy database shows here and not halfway
    // through the records.
    int rc = sqlite3_exec(m_db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) {
        *errorCode = rc;
        return false;
    }
    for (const Record &record : records) {
        if (!writeRecord(record.info, record.stamp, &rc)) {
            *errorCode = rc;
            exec(m_db, "ROLLBACK");
            return false;
        }
    }
    rc = sqlite3_exec(m_db, "COMMIT", nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) {
        *errorCode = rc;
        // A COMMIT that fails can leave the transaction open, and the next BEGIN would then fail.
        exec(m_db, "ROLLBACK");
        return false;
    }
    return true;
}

bool MediaStore::writeRecord(const MediaInfo &info, const FileStamp &stamp, int *errorCode)
{
    // Inside the transaction of writeRecords, which rolls back on a failure.
    auto fail = [&](int rc) {
        *errorCode = rc;
        return false;
    };
    int rc = SQLITE_OK;
    {
        // A record is replaced by deleting and inserting, not updated: it gets a new row, and its
        // old attributes go with the old one.
        Statement remove(m_db, "DELETE FROM media WHERE path = ?1");
        if (!remove.ok())
            return fail(remove.prepareError());
        remove.bindPath(1, info.path);
        if ((rc = remove.step()) != SQLITE_DONE)
            return fail(rc);
    }
    std::int64_t id;
    const StoreSchema::SearchColumns columns = StoreSchema::searchColumns(info.path, info.name, info.attributes);
    {
        Statement insert(m_db,
                         "INSERT INTO media (path, size, mtime_ns, inode, device, name, duration, "
                         "width, height, has_video, has_audio, added_at, artist, album) "
                         "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14)");
        if (!insert.ok())
            return fail(insert.prepareError());
        insert.bindPath(1, info.path);
        insert.bind(2, stamp.size);
        insert.bind(3, stamp.mtimeNs);
        insert.bind(4, stamp.inode);
        insert.bind(5, stamp.device);
        insert.bind(6, info.name);
        insert.bind(7, info.duration);
        insert.bind(8, std::int64_t(info.width));
        insert.bind(9, std::int64_t(info.height));
        insert.bind(10, std::int64_t(info.hasVideo));
        insert.bind(11, std::int64_t(info.hasAudio));
        // The time of this write, so a file that changed and was probed again moves to the front
        // of the list search() gives for an empty query.
        insert.bind(12, std::int64_t(QDateTime::currentSecsSinceEpoch()));
        insert.bind(13, columns.artist);
        insert.bind(14, columns.album);
        if ((rc = insert.step()) != SQLITE_DONE)
            return fail(rc);
        // Read before the inserts below, which can change the connection's last row id.
        id = sqlite3_last_insert_rowid(m_db);
    }
    {
        // The row of the record replaced went with it (ON DELETE CASCADE).
        Statement text(m_db, "INSERT OR REPLACE INTO search_text (media_id, text) VALUES (?1, ?2)");
        if (!text.ok())
            return fail(text.prepareError());
        text.bind(1, id);
        text.bind(2, columns.search);
        if ((rc = text.step()) != SQLITE_DONE)
            return fail(rc);
    }
    {
        Statement attr(m_db, "INSERT INTO attribute (media_id, position, name, value) VALUES (?1, ?2, ?3, ?4)");
        if (!attr.ok())
            return fail(attr.prepareError());
        for (qsizetype i = 0; i < info.attributes.size(); ++i) {
            // SQLite refuses new bindings on a statement that has been stepped and not reset. On
            // the first pass the reset does nothing.
            sqlite3_reset(attr.get());
            attr.bind(1, id);
            // Keeps the list's order, which find() restores with ORDER BY position.
            attr.bind(2, std::int64_t(i));
            attr.bind(3, info.attributes[i].first);
            attr.bind(4, info.attributes[i].second);
            if ((rc = attr.step()) != SQLITE_DONE)
                return fail(rc);
        }
    }
    return true;
}

// Fills in a duration in the media row and in the attribute list, within one transaction. The
// search index stays valid, because searchWords() reads durations from the media table and not
// from the index.
void MediaStore::setDurationIfUnknown(const QString &path, double seconds)
{
    if (!m_db)
        return;
    int rc = sqlite3_exec(m_db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK)
        return;
    // Stands for a statement that could not be prepared, so that case ends in the rollback below.
    rc = SQLITE_ERROR;
    {
        Statement update(m_db, "UPDATE media SET duration = ?1 WHERE path = ?2 AND duration <= 0");
        if (update.ok()) {
            update.bind(1, seconds);
            update.bindPath(2, path);
            rc = update.step();
        }
    }
    // No changed row means that path is unknown or already has a duration; the attribute is then
    // left alone and the empty transaction is committed.
    if (rc == SQLITE_DONE && sqlite3_changes(m_db) == 1) {
        // The new attribute goes last: after positions 0 to 6 it gets 7, and with no attributes -1
        // + 1 gives 0. 12.5 seconds is stored as 12.500, the form a probed duration has.
        Statement attr(m_db,
                       "INSERT INTO attribute (media_id, position, name, value) "
                       "SELECT id, (SELECT COALESCE(MAX(position), -1) + 1 FROM attribute WHERE media_id = id), "
                       "'Duration', ?1 FROM media WHERE path = ?2 "
                       "AND NOT EXISTS (SELECT 1 FROM attribute WHERE media_id = id AND name = 'Duration')");
        rc = SQLITE_ERROR;
        if (attr.ok()) {
            attr.bind(1, QString::number(seconds, 'f', 3));
            attr.bindPath(2, path);
            rc = attr.step();
        }
    }
    if (rc == SQLITE_DONE) {
        rc = sqlite3_exec(m_db, "COMMIT", nullptr, nullptr, nullptr);
        if (rc == SQLITE_OK)
            return;
    }
    exec(m_db, "ROLLBACK");
    // The rollback comes first, so the copy to memory starts from a settled state. The repeated
    // call finds m_persistent false and cannot recurse again.
    if (!isBusy(rc) && m_persistent) {
        fallBackToMemory();
        setDurationIfUnknown(path, seconds);
    }
}

std::optional<MediaStore::ResumePoint> MediaStore::resumePoint(const QString &path, const FileStamp &stamp)
{
    if (!m_db)
        return std::nullopt;
    Statement row(m_db, "SELECT size, mtime_ns, position, choices FROM resume WHERE path = ?1");
    if (!row.ok())
        return std::nullopt;
    row.bindPath(1, path);
    if (row.step() != SQLITE_ROW)
        return std::nullopt;
    // A file written since has other content: its old position means nothing.
    if (row.integer(0) != stamp.size || row.integer(1) != stamp.mtimeNs)
        return std::nullopt;
    return ResumePoint{row.real(2), row.text(3)};
}

std::optional<double> MediaStore::resumePosition(const QString &path, const FileStamp &stamp)
{
    const auto point = resumePoint(path, stamp);
    return point ? std::optional<double>(point->position) : std::nullopt;
}

void MediaStore::setResumePosition(const QString &path, const FileStamp &stamp, std::optional<double> seconds,
                                   const QString &choices)
{
    if (!m_db)
        return;
    // Remains an error when the statement cannot be prepared, which leads to the fallback like a
    // failed step.
    int rc = SQLITE_ERROR;
    if (seconds) {
        Statement upsert(m_db, "INSERT OR REPLACE INTO resume (path, size, mtime_ns, position, choices) "
                               "VALUES (?1, ?2, ?3, ?4, ?5)");
        if (upsert.ok()) {
            upsert.bindPath(1, path);
            upsert.bind(2, stamp.size);
            upsert.bind(3, stamp.mtimeNs);
            upsert.bind(4, *seconds);
            upsert.bind(5, choices);
            rc = upsert.step();
        }
    } else {
        Statement remove(m_db, "DELETE FROM resume WHERE path = ?1");
        if (remove.ok()) {
            remove.bindPath(1, path);
            rc = remove.step();
        }
    }
    // Forgetting a path that has no row is also SQLITE_DONE. When busy, the change is dropped and
    // what was stored before stays.
    if (rc == SQLITE_DONE || isBusy(rc) || !m_persistent)
        return;
    fallBackToMemory();
    setResumePosition(path, stamp, seconds, choices);
}

QList<LibraryEntry> MediaStore::search(const QString &query, int limit)
{
    QList<LibraryEntry> found;
    // SQLite reads a negative LIMIT as no limit, so such values must not get that far.
    if (!m_db || limit <= 0)
        return found;
    // More words than anyone types only bound the work; the first ones still narrow it.
    constexpr qsizetype maxWords = 16;
    const QStringList words = SearchText::words(query).mid(0, maxWords);
    if (!words.isEmpty())
        return searchWords(words, limit);
    // Without words, what was added last. The texts are read now, while the user has not typed
    // yet, so that the first key does not wait for them.
    searchIndex();
    // added_at counts whole seconds; id decides the order among records added within the same one.
    Statement rows(m_db, "SELECT path, name, artist, album, duration FROM media ORDER BY added_at DESC, id DESC LIMIT ?1");
    if (!rows.ok()) {
        qCWarning(lcLibrary).noquote() << "the library search failed:" << QString::fromUtf8(sqlite3_errmsg(m_db));
        return found;
    }
    rows.bind(1, std::int64_t(limit));
    int rc;
    while ((rc = rows.step()) == SQLITE_ROW)
        found.append({rows.path(0), rows.text(1), rows.text(2), rows.text(3), rows.real(4)});
    // What was read before the error is still returned.
    if (rc != SQLITE_DONE)
        qCWarning(lcLibrary).noquote() << "the library search stopped:" << QString::fromUtf8(sqlite3_errmsg(m_db));
    return found;
}

// Returns the texts of the present database, reading them again when this store or another
// connection has written since. Null when they cannot be read. The pointer holds until the index
// is next rebuilt or dropped.
const MediaStore::SearchIndex *MediaStore::searchIndex()
{
    if (!m_searchIndex)
        m_searchIndex = std::make_unique<SearchIndex>();
    SearchIndex &index = *m_searchIndex;
    std::int64_t dataVersion = -1;
    {
        // Taken before the texts are read: if another process commits in between, the number kept
        // is the older one, and the next search reads again.
        Statement version(m_db, "PRAGMA data_version");
        if (version.ok() && version.step() == SQLITE_ROW)
            dataVersion = version.integer(0);
    }
    if (index.current && index.of == m_db && index.dataVersion == dataVersion)
        return &index;
    // Also clears current, so a reading that breaks off below is not taken for a complete one next
    // time.
    index = SearchIndex();
    Statement rows(m_db, "SELECT media_id, text FROM search_text ORDER BY media_id");
    if (!rows.ok())
        return nullptr;
    int rc;
    while ((rc = rows.step()) == SQLITE_ROW) {
        index.ids.push_back(rows.integer(0));
        index.starts.push_back(index.texts.size());
        index.texts += rows.text(1);
        index.texts += QChar(u'\0');
    }
    // The closing entry lets the end of the last record be found as starts[record + 1], like any
    // other.
    index.starts.push_back(index.texts.size());
    if (rc != SQLITE_DONE)
        return nullptr;
    index.of = m_db;
    index.dataVersion = dataVersion;
    index.current = true;
    return &index;
}

// Scans the joined texts for the first word, checks the other words within each record hit, orders
// the matches and loads just the listed ones from the media table.
QList<LibraryEntry> MediaStore::searchWords(const QStringList &words, int limit)
{
    QList<LibraryEntry> found;
    const SearchIndex *index = searchIndex();
    if (!index) {
        qCWarning(lcLibrary).noquote() << "the library search cannot read its texts:" << QString::fromUtf8(sqlite3_errmsg(m_db));
        return found;
    }
    // The first word's hits, each checked for the other words within its own record.
    const QString &all = index->texts;
    const QString &first = words.first();
    struct Match {
        bool begins; // the name begins with the first word
        QStringView text;
        std::int64_t id;
    };
    std::vector<Match> matches;
    qsizetype from = 0;
    qsizetype hit;
    while ((hit = all.indexOf(first, from)) >= 0) {
        // The last start not beyond the hit. With starts 0, 3, 7 and a hit at 4, upper_bound finds
        // index 2, so the record is 1, with start 3 and end 6.
        const auto record = std::upper_bound(index->starts.begin(), index->starts.end(), hit) - index->starts.begin() - 1;
        const qsizetype start = index->starts[record];
        const qsizetype end = index->starts[record + 1] - 1; // its NUL
        // Each text ends in a NUL, so a hit can reach past the end only if the word itself
        // contains one.
        if (hit + first.size() > end) {
            from = hit + 1; // across two records: no hit
            continue;
        }
        // A view into the index, not a copy; the index must not be rebuilt while matches is in
        // use.
        const QStringView text(all.constData() + start, end - start);
        if (std::all_of(words.begin() + 1, words.end(), [&](const QString &word) { return text.contains(word); }))
            matches.push_back({hit == start, text, index->ids[record]});
        // Goes on at the next record, so a record is listed once however often it holds the word.
        // The hit examined is its first, which is why hit == start tells whether the text begins
        // with the word.
        from = end + 1;
    }
    // Texts beginning with the first word come first, then text order. The id settles equal texts,
    // so the same search gives the same order each time.
    const auto before = [](const Match &a, const Match &b) {
        if (a.begins != b.begins)
            return a.begins;
        if (const int order = a.text.compare(b.text); order != 0)
            return order < 0;
        return a.id < b.id;
    };
    const auto listed = matches.begin() + std::min<qsizetype>(limit, qsizetype(matches.size()));
    // Orders just the part that is listed: with 5000 matches and a limit of 200, the other 4800
    // stay unsorted.
    std::partial_sort(matches.begin(), listed, matches.end(), before);

    Statement row(m_db, "SELECT path, name, artist, album, duration FROM media WHERE id = ?1");
    if (!row.ok())
        return found;
    for (auto match = matches.begin(); match != listed; ++match) {
        sqlite3_reset(row.get());
        row.bind(1, match->id);
        // A record another process has removed since the index was read gives no row and is
        // skipped, so the list can be shorter than limit.
        if (row.step() == SQLITE_ROW)
            found.append({row.path(0), row.text(1), row.text(2), row.text(3), row.real(4)});
    }
    return found;
}
