// Playlist files named from outside: what M3U and PLS files hold, in the encodings players
// wrote them in, and which local files they give, in their order.

#include "player/LocalPath.h"
#include "playlist/LocalFiles.h"
#include "playlist/PlaylistFile.h"
#include "support/ByteNames.h"

#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>
#include <unistd.h>

using PlaylistFile::Format;

// Columns of a data table pass through the meta-type system, so the enum is declared to it. The
// macro has to stand at global scope, hence the qualified name in place of the alias.
Q_DECLARE_METATYPE(PlaylistFile::Format)

namespace {

// Makes the parent folders first, so a name such as sub/b.wav needs no preparation by the caller.
// A failed mkpath is not looked at on its own: opening the file then fails and gives false. The
// file is closed when the function returns, before the caller goes on.
bool writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    // The size comparison catches a short write as well as the -1 of a failed one.
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// "曲" and "表" in Shift-JIS; the second byte of "表" is 0x5C, a backslash in ASCII.
const QByteArray sjisKyoku("\x8b\xc8");
const QByteArray sjisHyo("\x95\x5c");

} // namespace

// The tests go from the inside out: formatOf on a name, parse on bytes in memory, then localFiles
// and filesInPlaylist on real files in a temporary folder. A slot ending in _data fills the table
// for the slot named before the suffix, which Qt Test then runs once for each row.
class TestPlaylistFiles : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void formatByName_data();
    void formatByName();
    void parse_data();
    void parse();
    void rawBytesKept();
    void entriesOnDisk_data();
    void entriesOnDisk();
    void playlistStandsWhereItWasNamed();
    void folderLeavesPlaylistsOut();
    void unreadablePlaylists_data();
    void unreadablePlaylists();
};

// The test creates none of these paths, so the format has to come from the name alone, in upper,
// lower or mixed case.
void TestPlaylistFiles::formatByName_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<Format>("format");
    QTest::newRow("m3u") << "/m/a.m3u" << Format::M3u;
    QTest::newRow("M3U") << "/m/A.M3U" << Format::M3u;
    QTest::newRow("m3u8") << "/m/a.m3u8" << Format::M3u8;
    QTest::newRow("pls") << "/m/a.Pls" << Format::Pls;
    QTest::newRow("mp3") << "/m/a.mp3" << Format::None;
    // Only the last component counts. Looking for ".m3u" anywhere in the path would take this wave
    // file for a playlist.
    QTest::newRow("m3u in the folder only") << "/m.m3u/a.wav" << Format::None;
    QTest::newRow("no extension") << "/m/m3u" << Format::None;
}

void TestPlaylistFiles::formatByName()
{
    QFETCH(QString, name);
    QFETCH(Format, format);
    QCOMPARE(PlaylistFile::formatOf(name), format);
}

// Parsing works on bytes alone, so these entries include URLs and files that exist nowhere. What
// is missing or unsuitable is dropped only later, as entriesOnDisk shows.
void TestPlaylistFiles::parse_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<Format>("format");
    QTest::addColumn<QStringList>("entries");

    QTest::newRow("plain m3u") << QByteArray("a.mp3\nsub/b.mp3\n/abs/c.mp3\n") << Format::M3u
                               << QStringList{"a.mp3", "sub/b.mp3", "/abs/c.mp3"};
    // The last line has no line end and still has to give its entry.
    QTest::newRow("extended m3u") << QByteArray("#EXTM3U\n#EXTINF:123,Artist - Title\na.mp3\n#EXTINF:-1,x\nb.mp3")
                                  << Format::M3u << QStringList{"a.mp3", "b.mp3"};
    // Blanks and tabs are cut at both ends of a line, while the one inside "a b.mp3" belongs to
    // the name.
    QTest::newRow("CR LF, blanks, blank lines") << QByteArray("#EXTM3U\r\n\r\n  a b.mp3 \r\n\r\n\tc.mp3\r\n")
                                                << Format::M3u << QStringList{"a b.mp3", "c.mp3"};
    QTest::newRow("lone CR") << QByteArray("a.mp3\rb.mp3\r") << Format::M3u << QStringList{"a.mp3", "b.mp3"};
    QTest::newRow("URLs are entries too") << QByteArray("http://h/a.mp3\nfile:///m/b.mp3\n") << Format::M3u
                                          << QStringList{"http://h/a.mp3", "file:///m/b.mp3"};
    // The byte-order mark has to go before the first line is looked at; with it in front,
    // "#EXTM3U" would not begin with "#" and would pass for an entry.
    QTest::newRow("UTF-8 m3u8 with BOM") << QByteArray("\xEF\xBB\xBF#EXTM3U\n\xE6\x9B\xB2.flac\n") << Format::M3u8
                                         << QStringList{QStringLiteral("曲.flac")};
    QTest::newRow("UTF-8 m3u") << QByteArray("\xE6\x9B\xB2.flac\n") << Format::M3u
                               << QStringList{QStringLiteral("曲.flac")};
    // 0x8B cannot begin a character in UTF-8, so this .m3u is read as Shift-JIS. The second name
    // holds 0x5C inside a character: treating backslashes as separators before decoding would cut
    // it in two.
    QTest::newRow("Shift-JIS m3u") << QByteArray("#EXTM3U\r\n#EXTINF:10," + sjisKyoku + "\r\n" + sjisKyoku + ".wav\r\n"
                                                 + sjisHyo + ".wav\r\n")
                                   << Format::M3u << QStringList{QStringLiteral("曲.wav"), QStringLiteral("表.wav")};
    // A .m3u8 is UTF-8 by its name: Shift-JIS bytes there are broken bytes.
    QTest::newRow("Shift-JIS in an m3u8") << QByteArray(sjisKyoku + ".wav\n") << Format::M3u8
                                          << QStringList{QStringLiteral("\uFFFD\uFFFD.wav")};
    // Latin-1 is neither UTF-8 nor clean Shift-JIS (0xE9 wants a second byte).
    QTest::newRow("Latin-1 m3u") << QByteArray("Caf\xE9.mp3\nb.mp3\n") << Format::M3u
                                 << QStringList{QStringLiteral("Caf\uFFFD.mp3"), "b.mp3"};
    QTest::newRow("pls") << QByteArray("[playlist]\nNumberOfEntries=3\nFile1=a.mp3\nTitle1=A\nLength1=10\n"
                                       "File2=http://h/s\nFile3=/abs/c.mp3\nVersion=2\n")
                         << Format::Pls << QStringList{"a.mp3", "http://h/s", "/abs/c.mp3"};
    // Entries are ordered by the value of their number: 1, 2, 10, where sorting as text would put
    // 10 before 2. Keys match in any case, blanks around "=" are dropped, and the second File2
    // loses to the first.
    QTest::newRow("pls by number, first of a number kept")
        << QByteArray("[Playlist]\r\nfile10=j.mp3\r\nFILE2 = b.mp3\r\nFile1=a.mp3\r\nFile2=again.mp3\r\n") << Format::Pls
        << QStringList{"a.mp3", "b.mp3", "j.mp3"};
    // Just File1 survives: FileX and File have no number, File3 has no value, File4 is commented
    // out, and File2 stands in another section.
    QTest::newRow("pls, other sections and keys")
        << QByteArray("[playlist]\nFile1=a.mp3\nFileX=x.mp3\nFile=y.mp3\nFile3=\n; File4=c.mp3\n[other]\nFile2=z.mp3\n")
        << Format::Pls << QStringList{"a.mp3"};
    QTest::newRow("Shift-JIS pls") << QByteArray("[playlist]\r\nFile1=" + sjisHyo + ".wav\r\n") << Format::Pls
                                   << QStringList{QStringLiteral("表.wav")};
    // As Windows tools write them: UTF-16 with a byte-order mark, in either byte order.
    const auto utf16 = [](const QString &text, bool little) {
        // The mark is U+FEFF written in the chosen order. The text is appended byte by byte,
        // because each ASCII character contributes a zero byte, at which a QByteArray built from a
        // C string would end.
        QByteArray bytes = little ? QByteArray("\xFF\xFE") : QByteArray("\xFE\xFF");
        for (const QChar c : text) {
            // For "曲", U+66F2, high is 0x66 and low is 0xF2: little-endian gives F2 66, big-endian
            // 66 F2.
            const char high = char(c.unicode() >> 8), low = char(c.unicode() & 0xFF);
            bytes.append(little ? low : high);
            bytes.append(little ? high : low);
        }
        return bytes;
    };
    QTest::newRow("UTF-16 LE m3u") << utf16(QStringLiteral("#EXTM3U\r\n曲.wav\r\nb.wav\r\n"), true) << Format::M3u
                                   << QStringList{QStringLiteral("曲.wav"), "b.wav"};
    QTest::newRow("UTF-16 BE pls") << utf16(QStringLiteral("[playlist]\r\nFile1=表.wav\r\n"), false) << Format::Pls
                                   << QStringList{QStringLiteral("表.wav")};
    QTest::newRow("empty") << QByteArray() << Format::M3u << QStringList();
    // The same bytes would be one entry as M3u; Format::None has to give nothing whatever the
    // content.
    QTest::newRow("not a playlist") << QByteArray("a.mp3\n") << Format::None << QStringList();
}

void TestPlaylistFiles::parse()
{
    QFETCH(QByteArray, bytes);
    QFETCH(Format, format);
    QFETCH(QStringList, entries);

    QStringList texts;
    // Only the decoded text is compared here; rawBytesKept looks at the bytes.
    for (const PlaylistFile::Entry &entry : PlaylistFile::parse(bytes, format))
        texts << entry.text;
    QCOMPARE(texts, entries);
}

// What an entry was written with travels beside its reading.
void TestPlaylistFiles::rawBytesKept()
{
    // The raw bytes lose the blanks around the line and its CR LF but are not decoded: 0xFF stays
    // 0xFF there, while the text shows U+FFFD. Only the raw form can still lead to a file whose
    // name is not valid text.
    const auto entries = PlaylistFile::parse(QByteArray("#EXTM3U\r\n " + sjisHyo + ".wav \r\nb\xFF.mp3\r\n"), Format::M3u);
    QCOMPARE(entries.size(), 2);
    QCOMPARE(entries[0].raw, sjisHyo + ".wav");
    QCOMPARE(entries[1].raw, QByteArray("b\xFF.mp3"));
    QCOMPARE(entries[1].text, QStringLiteral("b\uFFFD.mp3"));
}

void TestPlaylistFiles::entriesOnDisk_data()
{
    QTest::addColumn<QString>("name");       // the playlist, in the media folder
    QTest::addColumn<QByteArray>("content"); // "@" stands for the media folder's absolute path
    QTest::addColumn<QStringList>("files");  // relative to the media folder

    // A missing file is passed over without ending the list, and "./sub/../c.wav" comes out as the
    // tidy path of c.wav.
    QTest::newRow("relative, absolute, missing")
        << "list.m3u" << QByteArray("#EXTM3U\n#EXTINF:1,b\nsub/b.wav\nmissing.wav\n@/a.wav\n./sub/../c.wav\n")
        << QStringList{"sub/b.wav", "a.wav", "c.wav"};
    // Entries are taken from the playlist's own folder, so "b.wav" means sub/b.wav and "../a.wav"
    // leads back to the media folder.
    QTest::newRow("from a subfolder") << "sub/list.m3u" << QByteArray("b.wav\n../a.wav\n")
                                      << QStringList{"sub/b.wav", "a.wav"};
    QTest::newRow("streams kept; other URLs, folders and playlists left out")
        << "list.m3u8"
        << QByteArray("http://example.org/x.mp3\nrtsp://h/s\nsub\nsub/inner.m3u\nother.pls\nfile://@/a.wav\n"
                      "file://elsewhere@/a.wav\nc.wav\nHTTPS://radio.example.org/live\nsmb://h/s.mp3\n")
        << QStringList{"http://example.org/x.mp3", "a.wav", "c.wav", "HTTPS://radio.example.org/live"};
    QTest::newRow("a radio's pls") << "radio.pls"
                                   << QByteArray("[playlist]\nNumberOfEntries=2\nFile1=http://127.0.0.1:8000/stream\n"
                                                 "Title1=Radio\nFile2=ftp://h/x.mp3\nVersion=2\n")
                                   << QStringList{"http://127.0.0.1:8000/stream"};
    QTest::newRow("UTF-8 names") << "list.m3u8" << QByteArray("\xE6\x9B\xB2.wav\n") << QStringList{"曲.wav"};
    QTest::newRow("Shift-JIS names") << "list.m3u" << QByteArray(sjisHyo + ".wav\r\n" + sjisKyoku + ".wav\r\n")
                                     << QStringList{"表.wav", "曲.wav"};
    // Files unpacked from the same old archive still bear Shift-JIS names: found by the bytes.
    const QString tesuto = LocalPath::fromBytes(shiftJisTesuto + ".wav");
    // No UTF-8 character contains the byte 0xFF, so this name exists only as bytes. fromBytes
    // gives the string in which the result is expected.
    const QString ff = LocalPath::fromBytes("\xff.wav");
    // The two lines need different ways to their file: the first name is on disk in the very bytes
    // of the list, the second only in UTF-8, so it is found by its decoded text.
    QTest::newRow("Shift-JIS names on disk") << "list.m3u" << QByteArray(shiftJisTesuto + ".wav\r\n" + sjisKyoku + ".wav\r\n")
                                             << QStringList{tesuto, "曲.wav"};
    // Percent escapes have to be undone to bytes, not to text: "%83e%83X%83g" gives 83 65 83 58 83
    // 67, which is not UTF-8 but is the name of a file on disk.
    QTest::newRow("names that are no text") << "list.m3u8" << QByteArray("\xff.wav\nfile://@/%FF.wav\nfile://@/%83e%83X%83g.wav\n")
                                            << QStringList{ff, ff, tesuto};
    QTest::newRow("pls, a name that is no text") << "list.pls" << QByteArray("[playlist]\nFile1=\xff.wav\n")
                                                 << QStringList{ff};
    QTest::newRow("Windows separators") << "list.m3u" << QByteArray("sub\\b.wav\r\n") << QStringList{"sub/b.wav"};
    // File1 comes first although File2 is written above it, and the missing third file leaves no
    // gap.
    QTest::newRow("pls") << "list.pls" << QByteArray("[playlist]\nFile2=@/c.wav\nFile1=sub/b.wav\nFile3=gone.wav\n")
                         << QStringList{"sub/b.wav", "c.wav"};
    // Repeats are kept, since a list may want a file played twice.
    QTest::newRow("the same file twice") << "list.m3u" << QByteArray("a.wav\na.wav\n")
                                         << QStringList{"a.wav", "a.wav"};
}

void TestPlaylistFiles::entriesOnDisk()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, content);
    QFETCH(QStringList, files);

    QTemporaryDir dir;
    for (const char *file : {"a.wav", "c.wav", "sub/b.wav", "曲.wav", "表.wav", "other.pls", "sub/inner.m3u"})
        QVERIFY(writeFile(dir.filePath(QString::fromUtf8(file)), "x"));
    // Declared after dir and therefore destroyed before it, while the folder is still there.
    EmptiedByBytes emptied(dir.path());
    // These names are joined to the folder's path as bytes. Decoding 0xFF as UTF-8 and encoding it
    // again would not give the same byte back.
    for (const QByteArray &file : {shiftJisTesuto + ".wav", QByteArray("\xff.wav")})
        QVERIFY(makeFileNamed(QFile::encodeName(dir.path()) + '/' + file, "x"));
    // The folder's path is known only now, so "@" is filled in here. Each "@" in the content is
    // replaced; a row cannot use one for anything else.
    QVERIFY(writeFile(dir.filePath(name), content.replace('@', QFile::encodeName(dir.path()))));

    QStringList expected;
    // A value with "://" is a stream and is expected unchanged; the others get the folder put
    // before them.
    for (const QString &file : files)
        expected << (file.contains(QLatin1String("://")) ? file : dir.filePath(file));
    // From any working folder: the entries belong to the playlist's.
    QCOMPARE(localFiles({dir.filePath(name)}, QDir::rootPath()), expected);
    // Here the playlist's name is relative and the working folder leads to it; above, an absolute
    // name was given with the root as working folder. Both have to give the same files.
    QCOMPARE(localFiles({name}, dir.path()), expected);
}

// A playlist gives its files where it was named among the other arguments.
void TestPlaylistFiles::playlistStandsWhereItWasNamed()
{
    QTemporaryDir dir;
    for (const char *file : {"a.wav", "b.wav", "c.wav", "d.wav"})
        QVERIFY(writeFile(dir.filePath(QString::fromLatin1(file)), "x"));
    // Out of alphabetical order on purpose of the check: sorted output would not match c before b.
    QVERIFY(writeFile(dir.filePath("list.m3u"), "c.wav\nb.wav\n"));
    const QString uri = QUrl::fromLocalFile(dir.filePath("list.m3u")).toString();
    // The playlist is named twice, once by relative name and once as a file URL, and gives its two
    // files each time, with a.wav between them. Nothing is merged across arguments.
    QCOMPARE(localFiles({"d.wav", "list.m3u", "a.wav", uri}, dir.path()),
             (QStringList{dir.filePath("d.wav"), dir.filePath("c.wav"), dir.filePath("b.wav"), dir.filePath("a.wav"),
                          dir.filePath("c.wav"), dir.filePath("b.wav")}));
}

// A folder gives its media; the playlist beside them would name them a second time.
void TestPlaylistFiles::folderLeavesPlaylistsOut()
{
    QTemporaryDir dir;
    // All five files hold the line "a.wav", so a playlist that was opened after all would add
    // another a.wav to the result.
    for (const char *file : {"a.wav", "album.m3u", "b.wav", "list.PLS", "x.m3u8"})
        QVERIFY(writeFile(dir.filePath(QString::fromLatin1(file)), "a.wav\n"));
    QCOMPARE(localFiles({dir.path()}, dir.path()), (QStringList{dir.filePath("a.wav"), dir.filePath("b.wav")}));
}

// Playlists that cannot be read give nothing, at once: a pipe (which would wait for a
// writer for ever), a file too large for any playlist, one that cannot be opened.
void TestPlaylistFiles::unreadablePlaylists_data()
{
    // The kind selects the branch that sets up list.m3u. The last branch has no test of its own,
    // so an unknown kind would silently make a folder.
    QTest::addColumn<QString>("kind");
    QTest::newRow("pipe") << "pipe";
    QTest::newRow("too large") << "large";
    QTest::newRow("dangling link") << "link";
    QTest::newRow("folder named like a playlist") << "folder";
}

void TestPlaylistFiles::unreadablePlaylists()
{
    QFETCH(QString, kind);
    QTemporaryDir dir;
    // The media file exists, so the oversized list would give an entry if it were read; its empty
    // result is due to the size.
    QVERIFY(writeFile(dir.filePath("a.wav"), "x"));
    const QString list = dir.filePath("list.m3u");
    if (kind == QLatin1String("pipe")) {
        QCOMPARE(mkfifo(QFile::encodeName(list).constData(), 0600), 0);
    } else if (kind == QLatin1String("large")) {
        QVERIFY(writeFile(list, "a.wav\n"));
        // truncate lengthens the file with zero bytes, one past the limit, and leaves its good
        // first line in place.
        QCOMPARE(truncate(QFile::encodeName(list).constData(), PlaylistFile::MaxBytes + 1), 0);
    } else if (kind == QLatin1String("link")) {
        QVERIFY(QFile::link(dir.filePath("gone.m3u"), list));
    } else {
        QVERIFY(QDir(dir.path()).mkdir("list.m3u"));
    }
    // A read that blocks on the pipe would never reach the check of the time; the limit is for one
    // that comes back late.
    QElapsedTimer timer;
    timer.start();
    QCOMPARE(filesInPlaylist(list), QStringList());
    QVERIFY(timer.elapsed() < 5000);
    // The same playlist in a readable size gives its entry.
    if (kind == QLatin1String("large")) {
        // Exactly MaxBytes is still accepted. The zero bytes after the first line must not turn up
        // as a further file.
        QCOMPARE(truncate(QFile::encodeName(list).constData(), PlaylistFile::MaxBytes), 0);
        QCOMPARE(filesInPlaylist(list), QStringList{dir.filePath("a.wav")});
    }
}

// Runs with a QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(TestPlaylistFiles)
#include "tst_playlistfiles.moc"
