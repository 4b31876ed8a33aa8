#pragma once

// The media store's database file, opened with care: its path absolute (no name is read as a
// URI), the files SQLite keeps beside it regular ones (a FIFO or a device in their place would
// hang the start), and, where it cannot be written, a read-only connection.
//
// Thread affinity: any.

#include <QByteArray>
#include <QString>

struct sqlite3;

namespace StoreFile {

// Absolute, so that SQLite never reads a name like "file:..." as a URI, even where it was built
// to accept them.
QString absolutePath(const QString &path);

// The database and the files SQLite keeps beside it are missing or regular files.
bool besideFilesAreRegular(const QByteArray &native);

// A read-only connection to the database at native, or null. First with SQLite's locks, as
// another run may be writing it; then, where the folder lets SQLite make none of the files it
// keeps beside a database in WAL mode (a read-only data folder), as a file nobody changes, the
// one way SQLite reads such a database at all.
sqlite3 *openForReading(const QByteArray &native, int busyTimeoutMs);

} // namespace StoreFile
