#pragma once

// The media store's few tools on SQLite's C interface: a prepared statement that finalizes
// itself (or a borrowed one, reset for its next use), with file paths bound and read by their
// bytes; a plain statement run; the schema's version; whether an error is another connection's
// lock.
//
// Thread affinity: that of the connection.

#include "player/LocalPath.h"

#include <QByteArray>
#include <QString>

#include <sqlite3.h>

#include <cstdint>

namespace Sqlite {

// A prepared statement that finalizes itself, or one kept prepared elsewhere (borrowed),
// which is reset for its next use instead.
class Statement
{
public:
    Statement(sqlite3 *db, const char *sql)
    {
        m_rc = sqlite3_prepare_v2(db, sql, -1, &m_stmt, nullptr);
    }
    explicit Statement(sqlite3_stmt *borrowed)
        : m_stmt(borrowed)
        , m_rc(borrowed ? SQLITE_OK : SQLITE_ERROR)
        , m_borrowed(true)
    {
    }
    ~Statement()
    {
        if (!m_borrowed) {
            sqlite3_finalize(m_stmt);
        } else if (m_stmt) {
            sqlite3_reset(m_stmt);
            sqlite3_clear_bindings(m_stmt);
        }
    }
    Statement(const Statement &) = delete;
    Statement &operator=(const Statement &) = delete;

    bool ok() const { return m_rc == SQLITE_OK && m_stmt; }
    int prepareError() const { return m_rc; }
    sqlite3_stmt *get() const { return m_stmt; }

    void bind(int index, const QString &text)
    {
        const QByteArray utf8 = text.toUtf8();
        sqlite3_bind_text(m_stmt, index, utf8.constData(), static_cast<int>(utf8.size()), SQLITE_TRANSIENT);
    }
    // A file's path, by its bytes: as text when they are UTF-8 (every row of a path that is
    // text stays as it was), else as a blob, which SQLite keeps as it is in the text column
    // and never finds equal to a text. Older programs never stored such names (they could not
    // open them), so no row needs to change.
    void bindPath(int index, const QString &path)
    {
        if (LocalPath::isText(path)) {
            bind(index, path);
            return;
        }
        const QByteArray bytes = LocalPath::toBytes(path);
        sqlite3_bind_blob(m_stmt, index, bytes.constData(), static_cast<int>(bytes.size()), SQLITE_TRANSIENT);
    }
    void bind(int index, std::int64_t value) { sqlite3_bind_int64(m_stmt, index, value); }
    void bind(int index, double value) { sqlite3_bind_double(m_stmt, index, value); }
    int step() { return sqlite3_step(m_stmt); }

    QString text(int column) const
    {
        const auto *data = reinterpret_cast<const char *>(sqlite3_column_text(m_stmt, column));
        return QString::fromUtf8(data, sqlite3_column_bytes(m_stmt, column));
    }
    // A path as bindPath() stored it: a blob is a name that is not UTF-8.
    QString path(int column) const
    {
        if (sqlite3_column_type(m_stmt, column) != SQLITE_BLOB)
            return text(column);
        const auto *data = static_cast<const char *>(sqlite3_column_blob(m_stmt, column));
        return LocalPath::fromBytes(QByteArray(data, sqlite3_column_bytes(m_stmt, column)));
    }
    std::int64_t integer(int column) const { return sqlite3_column_int64(m_stmt, column); }
    double real(int column) const { return sqlite3_column_double(m_stmt, column); }

private:
    sqlite3_stmt *m_stmt = nullptr;
    int m_rc = SQLITE_ERROR;
    bool m_borrowed = false;
};

inline bool exec(sqlite3 *db, const char *sql)
{
    return sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
}

inline int userVersion(sqlite3 *db)
{
    Statement st(db, "PRAGMA user_version");
    if (!st.ok() || st.step() != SQLITE_ROW)
        return -1;
    return static_cast<int>(st.integer(0));
}

inline bool isBusy(int rc)
{
    const int primary = rc & 0xff;
    return primary == SQLITE_BUSY || primary == SQLITE_LOCKED;
}

} // namespace Sqlite
