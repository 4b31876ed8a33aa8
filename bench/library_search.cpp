// The library search as it is typed: a library of COUNT records (names in kana, kanji and
// Latin letters, a few hundred artists, a few thousand albums), then queries typed a key at a
// time; for each keystroke the time of the library's query alone and of the whole search
// window's answer (the query, the check that each listed file is there, the list filled).
//   library_search [COUNT]    (default 100000; Qt's offscreen platform will do)
// Target: every keystroke answered within 30 ms with 100,000 records.
//
// Then the same keystrokes against SQLite's FTS5 with its trigram tokenizer, over the same
// folded texts (an external-content index of the search table): the time to build the index,
// its size, and each keystroke's query (words of three characters or more through the index,
// shorter ones by a scan, as the trigram tokenizer allows; the same order and limit as the
// library's own search).

#include "engine/view/LibrarySearch.h"
#include "library/MediaLibrary.h"
#include "library/MediaStore.h"
#include "library/SearchText.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTextStream>

#include <sqlite3.h>

#include <algorithm>
#include <ctime>

namespace {

QString pick(QRandomGenerator &random, const QStringList &from, int parts)
{
    QString out;
    for (int i = 0; i < parts; ++i)
        out += from[random.bounded(from.size())];
    return out;
}

double ms(qint64 ns)
{
    return double(ns) / 1e6;
}

// CPU time of this thread: on a machine shared with other work the wall time also counts the
// waits for a core.
double threadCpuMs()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
}

struct Times {
    QList<double> ms;
    void add(double t) { ms << t; }
    QString summary() const
    {
        QList<double> sorted = ms;
        std::sort(sorted.begin(), sorted.end());
        const auto at = [&](double q) { return sorted[std::min<qsizetype>(sorted.size() - 1, qsizetype(q * sorted.size()))]; };
        return QStringLiteral("median %1 ms, p90 %2 ms, max %3 ms")
            .arg(at(0.5), 0, 'f', 1)
            .arg(at(0.9), 0, 'f', 1)
            .arg(sorted.last(), 0, 'f', 1);
    }
};

// The resident memory of the process, in MiB.
double residentMib()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toDouble() / 1024;
    }
    return 0;
}

bool exec(sqlite3 *db, const char *sql)
{
    char *error = nullptr;
    if (sqlite3_exec(db, sql, nullptr, nullptr, &error) == SQLITE_OK)
        return true;
    QTextStream(stderr) << "sqlite: " << error << "\n";
    sqlite3_free(error);
    return false;
}

qint64 fileSize(const QString &path)
{
    return QFile(path).size();
}

// The keystrokes of typed against an FTS5 trigram index of the search table; prints a line per
// keystroke and returns the times.
Times ftsTrigram(const QString &database, const QStringList &typed, QTextStream &out)
{
    Times times;
    sqlite3 *db = nullptr;
    if (sqlite3_open(database.toUtf8().constData(), &db) != SQLITE_OK) {
        QTextStream(stderr) << "cannot open " << database << "\n";
        sqlite3_close(db);
        return times;
    }
    const qint64 before = fileSize(database);
    QElapsedTimer build;
    build.start();
    if (!exec(db, "CREATE VIRTUAL TABLE search_fts USING fts5(text, content='search_text', content_rowid='media_id', "
                  "tokenize='trigram');"
                  "INSERT INTO search_fts(search_fts) VALUES('rebuild');")) {
        sqlite3_close(db);
        return times;
    }
    exec(db, "PRAGMA wal_checkpoint(TRUNCATE)");
    out << "fts5 trigram index: built in " << build.elapsed() << " ms, database " << before / 1024 << " KiB -> "
        << fileSize(database) / 1024 << " KiB\n";
    // Warm the index's pages as the in-memory search reads its texts once.
    exec(db, "SELECT count(*) FROM search_fts WHERE search_fts MATCH 'abc'");

    for (const QString &text : typed) {
        for (int n = 1; n <= text.size(); ++n) {
            const QStringList words = SearchText::words(text.left(n));
            if (words.isEmpty())
                continue;
            // Words of three characters or more are one MATCH of quoted phrases, which the
            // index answers (a trigram phrase is a substring); shorter ones cannot use the index
            // and are a LIKE each (an ESCAPE clause, needed for % and _, keeps even a long word's
            // LIKE from the index).
            QStringList phrases, shortWords;
            for (const QString &word : words) {
                if (word.size() >= 3)
                    phrases << u'"' + QString(word).replace(u'"', QStringLiteral("\"\"")) + u'"';
                else
                    shortWords << word;
            }
            QString sql = QStringLiteral("SELECT m.path, m.name, m.artist, m.album, m.duration FROM search_fts f "
                                         "JOIN media m ON m.id = f.rowid WHERE 1");
            int parameter = 0;
            if (!phrases.isEmpty())
                sql += QStringLiteral(" AND search_fts MATCH ?%1").arg(++parameter);
            for (int i = 0; i < shortWords.size(); ++i)
                sql += QStringLiteral(" AND f.text LIKE ?%1 ESCAPE '\\'").arg(++parameter);
            const int firstWord = ++parameter;
            sql += QStringLiteral(" ORDER BY substr(f.text, 1, length(?%1)) = ?%1 DESC, f.text, m.id LIMIT 200").arg(firstWord);
            QElapsedTimer t;
            t.start();
            sqlite3_stmt *statement = nullptr;
            if (sqlite3_prepare_v2(db, sql.toUtf8().constData(), -1, &statement, nullptr) != SQLITE_OK) {
                QTextStream(stderr) << "sqlite: " << sqlite3_errmsg(db) << "\n";
                break;
            }
            const auto bind = [&](int at, const QString &value) {
                sqlite3_bind_text(statement, at, value.toUtf8().constData(), -1, SQLITE_TRANSIENT);
            };
            parameter = 0;
            if (!phrases.isEmpty())
                bind(++parameter, phrases.join(QStringLiteral(" AND ")));
            for (QString word : shortWords) {
                word.replace(u'\\', QStringLiteral("\\\\")).replace(u'%', QStringLiteral("\\%")).replace(u'_', QStringLiteral("\\_"));
                bind(++parameter, u'%' + word + u'%');
            }
            bind(firstWord, words.first());
            QList<LibraryEntry> found;
            while (sqlite3_step(statement) == SQLITE_ROW) {
                const auto column = [&](int c) {
                    return QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(statement, c)));
                };
                found.append({column(0), column(1), column(2), column(3), sqlite3_column_double(statement, 4)});
            }
            sqlite3_finalize(statement);
            const double q = ms(t.nsecsElapsed());
            times.add(q);
            out << QStringLiteral("  %1: %2 found, fts5 trigram %3 ms\n").arg(text.left(n), -12).arg(found.size(), 3).arg(q, 5, 'f', 1);
        }
    }
    sqlite3_close(db);
    return times;
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const int count = argc > 1 ? QString::fromLocal8Bit(argv[1]).toInt() : 100000;
    QTextStream out(stdout);
    QTemporaryDir dir;
    const QString database = dir.filePath(QStringLiteral("library.sqlite"));

    const QStringList kana{"か", "さ", "た", "な", "は", "ま", "や", "ら", "わ", "の", "う", "た",
                           "カ", "サ", "タ", "ナ", "ハ", "マ", "ヤ", "ラ", "ー", "ン", "ガ", "ド"};
    const QStringList kanji{"夜", "朝", "海", "空", "星", "花", "雨", "風", "歌", "恋", "夢", "街"};
    const QStringList latin{"love", "night", "the", "beat", "blue", "sky", "rain", "song", "dream", "city"};
    QRandomGenerator random(26);
    QStringList artists, albums;
    for (int i = 0; i < 500; ++i)
        artists << (i % 3 == 0 ? pick(random, latin, 2) : pick(random, kana, 4));
    for (int i = 0; i < 3000; ++i)
        albums << (i % 2 == 0 ? pick(random, kanji, 2) + pick(random, kana, 2) : pick(random, latin, 2));

    QElapsedTimer fill;
    fill.start();
    {
        MediaStore store(database);
        QList<MediaStore::Record> batch;
        for (int i = 0; i < count; ++i) {
            MediaInfo info;
            const int kind = i % 3;
            info.name = kind == 0 ? pick(random, kana, 5) + pick(random, kanji, 1)
                      : kind == 1 ? pick(random, kanji, 2) + pick(random, kana, 3)
                                  : pick(random, latin, 3);
            const QString &artist = artists[random.bounded(artists.size())];
            const QString &album = albums[random.bounded(albums.size())];
            info.path = QStringLiteral("/music/%1/%2/%3 %4.flac").arg(artist, album).arg(i % 20 + 1).arg(info.name);
            info.duration = 120 + random.bounded(240);
            info.hasAudio = true;
            info.attributes = {{QStringLiteral("title"), info.name},
                               {QStringLiteral("artist"), artist},
                               {QStringLiteral("album"), album}};
            batch.append({info, FileStamp{i + 1, i, i, 1}});
            if (batch.size() == 5000) {
                store.saveAll(batch);
                batch.clear();
            }
        }
        store.saveAll(batch);
    }
    out << count << " records written in " << fill.elapsed() << " ms\n";

    MediaLibrary library(database);
    // Opening the search lists the records added last and reads the texts it searches.
    const double before = residentMib();
    QElapsedTimer opening;
    opening.start();
    library.search(QString());
    out << "opening (the texts read): " << opening.elapsed() << " ms, resident memory +"
        << QString::number(residentMib() - before, 'f', 1) << " MiB\n";
    LibrarySearch window([&library](const QString &query) { return library.search(query); }, nullptr);
    const QStringList typed{"かさたな", "ﾅﾊﾏﾔ", "ｶﾞﾄﾞ", "the beat", "Night City", "夜か", "うたの ハナ", "zzzz", "ら"};
    Times query, answer, queryCpu, answerCpu;
    for (const QString &text : typed) {
        for (int n = 1; n <= text.size(); ++n) {
            const QString prefix = text.left(n);
            QElapsedTimer t;
            double cpu = threadCpuMs();
            t.start();
            const QList<LibraryEntry> found = library.search(prefix);
            const double q = ms(t.nsecsElapsed());
            query.add(q);
            queryCpu.add(threadCpuMs() - cpu);
            cpu = threadCpuMs();
            t.restart();
            window.box()->setText(prefix); // the window runs its own search on textChanged
            const double a = ms(t.nsecsElapsed());
            answer.add(a);
            answerCpu.add(threadCpuMs() - cpu);
            out << QStringLiteral("  %1: %2 found, query %3 ms, window %4 ms\n")
                       .arg(prefix, -12)
                       .arg(found.size(), 3)
                       .arg(q, 5, 'f', 1)
                       .arg(a, 5, 'f', 1);
        }
        window.box()->clear();
    }
    out << "keystrokes: " << query.ms.size() << "\n";
    out << "query alone:     " << query.summary() << "; CPU " << queryCpu.summary() << "\n";
    out << "window's answer: " << answer.summary() << "; CPU " << answerCpu.summary() << "\n";

    const Times fts = ftsTrigram(database, typed, out);
    if (!fts.ms.isEmpty())
        out << "fts5 trigram:    " << fts.summary() << "\n";
    return 0;
}
