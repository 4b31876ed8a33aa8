#pragma once

// The media store's tables: their version, making and upgrading them, and the folded columns
// the library search reads.
//
// Thread affinity: that of the connection.

#include <QList>
#include <QPair>
#include <QString>

struct sqlite3;

namespace StoreSchema {

// Bump when the tables change, or when the probe reads files differently (2: tag text that is
// not UTF-8 no longer read as Latin-1; 3: the file's name and tags no longer taken from its
// streams, every stream listed; 4: the resume table). The records of a database older than
// recordsVersion are rebuilt (they only cache what the files themselves hold); what the user
// made (resume positions; 5: with the tracks and delays chosen) survives every upgrade. A newer database is left alone for the
// program that wrote it. 6: the artist, the album and the folded text the library search
// reads; a table of version 5 gains them from the records it has, which are not read again.
inline constexpr int schemaVersion = 6;
inline constexpr int recordsVersion = 3;

// What a record is found by, folded once when it is saved: its name (the title, else the
// file's), artist, album and file name. A new line between them, which no word of a query
// holds, keeps a word from matching across two of them.
struct SearchColumns {
    QString artist;
    QString album;
    QString search;
};

SearchColumns searchColumns(const QString &path, const QString &name, const QList<QPair<QString, QString>> &attributes);

// Makes the tables of this version in db, or brings an older version's up to it, in one
// transaction: records older than recordsVersion are dropped, what the user made is kept. A
// file that is no database, or a database of a newer program, is left exactly as it is. False
// where the tables cannot be made or written.
bool prepare(sqlite3 *db);

} // namespace StoreSchema
