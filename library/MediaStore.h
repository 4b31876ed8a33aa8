#pragma once

// The media library's records in SQLite: one row per absolute path with the file's stamp
// (size, modification time, inode) and its probed facts and attributes. The database file
// is shared by every run of the program; should it be unusable at the start (missing
// rights, not a database, not a regular file, written by a newer program, a failing disk) or
// fail on a later write, the store moves to an in-memory database for the rest of the run,
// taking along what it can still read, and callers notice nothing but isPersistent(). A
// database that can be read but not written (a read-only data folder or file) is read into
// memory at the start: its records and resume positions serve the run, and what the run
// writes is not kept after it (logged once).
//
// Thread affinity: the thread that created it. No member throws.

#include "library/MediaInfo.h"

#include <QString>

#include <cstdint>
#include <memory>
#include <optional>

struct sqlite3;
struct sqlite3_stmt;

struct FileStamp {
    std::int64_t size = 0;
    std::int64_t mtimeNs = 0;
    std::int64_t inode = 0;
    std::int64_t device = 0;

    bool operator==(const FileStamp &) const = default;
};

class MediaStore
{
public:
    // An empty path opens an in-memory store from the start.
    explicit MediaStore(const QString &databasePath);
    ~MediaStore();
    MediaStore(const MediaStore &) = delete;
    MediaStore &operator=(const MediaStore &) = delete;

    bool isPersistent() const { return m_persistent; }

    // The record of path when its stored stamp equals stamp. sourceURL is left empty.
    std::optional<MediaInfo> find(const QString &path, const FileStamp &stamp);

    // While one lives, the store's lookups share one read transaction: the database is
    // locked and checked for changes once, not once a file. Nothing is written meanwhile.
    class ReadTransaction
    {
    public:
        explicit ReadTransaction(MediaStore &store);
        ~ReadTransaction();
        ReadTransaction(const ReadTransaction &) = delete;
        ReadTransaction &operator=(const ReadTransaction &) = delete;

    private:
        sqlite3 *m_db = nullptr; // set when this object began the transaction
    };

    // Stores (or replaces) the record of info.path. A database busy in another run of the
    // program past the timeout skips this record; any other failure moves to memory first.
    void save(const MediaInfo &info, const FileStamp &stamp);
    // The same for many records, in one transaction.
    struct Record {
        MediaInfo info;
        FileStamp stamp;
    };
    void saveAll(const QList<Record> &records);

    // Sets the duration of a record that has none, and adds its Duration attribute.
    void setDurationIfUnknown(const QString &path, double seconds);

    // Where playback of path last stopped, when the file is still the one it was then (same
    // size and modification time). Kept apart from the media records, which are rewritten
    // whenever a file is probed again.
    std::optional<double> resumePosition(const QString &path, const FileStamp &stamp);
    // The same with what the viewer had chosen there (tracks, delays), as the control wrote it.
    struct ResumePoint {
        double position = 0;
        QString choices;
    };
    std::optional<ResumePoint> resumePoint(const QString &path, const FileStamp &stamp);
    // Keeps seconds (and the choices) for path as it is now, or forgets it (nullopt).
    void setResumePosition(const QString &path, const FileStamp &stamp, std::optional<double> seconds,
                           const QString &choices = QString());

    // The records whose name, artist, album or file name hold every word of query
    // (SearchText: kana, width and case alike), at most limit: names that begin with the first
    // word first, then by name. An empty query gives the records added last. Nothing on a
    // failure (logged).
    QList<LibraryEntry> search(const QString &query, int limit);

private:
    bool openFile(const QString &databasePath);
    bool copyForReading(const QString &databasePath);
    bool prepareSchema();
    void fallBackToMemory();
    bool writeRecords(const QList<Record> &records, int *errorCode);
    bool writeRecord(const MediaInfo &info, const FileStamp &stamp, int *errorCode);

    bool prepareLookups();
    void forgetLookups();
    // The folded texts of the search, read into memory when first needed and again after the
    // database changed (a write of this store, or another run's: PRAGMA data_version).
    struct SearchIndex;
    const SearchIndex *searchIndex();
    QList<LibraryEntry> searchWords(const QStringList &words, int limit);

    sqlite3 *m_db = nullptr;
    // The lookups of find(), prepared once for the database m_lookupsOf.
    sqlite3 *m_lookupsOf = nullptr;
    sqlite3_stmt *m_findMedia = nullptr;
    sqlite3_stmt *m_findAttributes = nullptr;
    bool m_persistent = false;
    std::unique_ptr<SearchIndex> m_searchIndex;
};
