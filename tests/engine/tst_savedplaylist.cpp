// The playlist saved as an .m3u8 file and read back by the program's own playlist reader, and
// the playlist kept for the next run in the remembered settings.

#include "engine/session/SavedPlaylist.h"
#include "engine/settings/RememberedSettings.h"
#include "player/LocalPath.h"
#include "player/PlayerObjectModel.h"
#include "playlist/LocalFiles.h"
#include "support/ByteNames.h"

#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

#include <cmath>

// Compares the exact bytes of single M3U8 entries, then takes a list through real files on disk,
// and last checks what an INI settings file gives and keeps. Table rows drive the entry and
// settings checks through QFETCH, while the other tests build their own case. Tests that touch the
// disk make their own temporary folder, so no state passes between them. In the settings tests one
// run of the program is one RememberedSettings object, and the next run is a new object on the
// same path. Declaring KeptPlaylist as a metatype lets it be a column of the test data.
Q_DECLARE_METATYPE(KeptPlaylist)

class TestSavedPlaylist : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Qt Test pairs a slot with the one of the same name plus _data, and calls the test once for
    // each row that one adds.
    void entryLines_data();
    void entryLines();
    void readBackAsSaved();
    void writeFailure();
    void keptPlaylistRemembered_data();
    void keptPlaylistRemembered();
    void keptPlaylistForgottenWhenSwitchedOff();
};

void TestSavedPlaylist::entryLines_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("title");
    QTest::addColumn<double>("seconds");
    QTest::addColumn<QByteArray>("lines"); // the entry's two lines, as the file holds them

    // Saved as /m/list/saved.m3u8.
    QTest::newRow("under the folder") << "/m/list/a.mp3" << "A" << 61.4 << QByteArray("#EXTINF:61,A\na.mp3\n");
    // Seconds are rounded to the nearest whole number: 200.5 gives 201 here, and 61.4 gives 61
    // above.
    QTest::newRow("in a folder below") << "/m/list/cd1/01.flac" << "曲" << 200.5
                                       << QByteArray("#EXTINF:201,\xe6\x9b\xb2\ncd1/01.flac\n");
    QTest::newRow("outside the folder") << "/m/other/b.mp3" << "B" << 3.0 << QByteArray("#EXTINF:3,B\n/m/other/b.mp3\n");
    // /m/list2 begins with the text /m/list but is another folder, so the path has to stay
    // absolute; comparing without the closing slash would get this wrong.
    QTest::newRow("a folder named alike") << "/m/list2/c.mp3" << "C" << 3.0 << QByteArray("#EXTINF:3,C\n/m/list2/c.mp3\n");
    // The name has to come out as the very bytes it has on disk, while the title beside it is
    // written as UTF-8, so one entry mixes two encodings.
    QTest::newRow("name of no UTF-8") << LocalPath::fromBytes("/m/list/" + shiftJisTesuto + ".mp3") << "テスト" << 3.0
                                      << QByteArray("#EXTINF:3,\xe3\x83\x86\xe3\x82\xb9\xe3\x83\x88\n" + shiftJisTesuto
                                                    + ".mp3\n");
    QTest::newRow("commas") << "/m/list/a, b.mp3" << "a, b" << 3.0 << QByteArray("#EXTINF:3,a, b\na, b.mp3\n");
    // Zero seconds means the length is not known and is written as -1, as is NaN in the next row.
    QTest::newRow("length unknown") << "/m/list/a.mp3" << "A" << 0.0 << QByteArray("#EXTINF:-1,A\na.mp3\n");
    QTest::newRow("length no number") << "/m/list/a.mp3" << "A" << std::nan("") << QByteArray("#EXTINF:-1,A\na.mp3\n");
    // Breaks are dropped with nothing put in their place, U+2028 included, since a break left in
    // would split the #EXTINF line and its rest would be read as a file.
    QTest::newRow("line breaks in the title") << "/m/list/a.mp3" << "one\r\ntwo\u2028three\n" << 3.0
                                              << QByteArray("#EXTINF:3,onetwothree\na.mp3\n");
    // A line starting with # is a comment in M3U, so ./ goes in front, which names the same file;
    // the next row does the same for a name that looks like a scheme.
    QTest::newRow("name read as a comment") << "/m/list/#1.mp3" << "1" << 3.0 << QByteArray("#EXTINF:3,1\n./#1.mp3\n");
    QTest::newRow("name read as a URI") << "/m/list/file:/x.mp3" << "x" << 3.0
                                        << QByteArray("#EXTINF:3,x\n./file:/x.mp3\n");
    // No plain line can hold this name, so it becomes an absolute file URI with the break as %0A.
    // A blank at the end, in the next row, goes the same way as %20.
    QTest::newRow("line break in the name") << "/m/list/a\nb.mp3" << "ab" << 3.0
                                            << QByteArray("#EXTINF:3,ab\nfile:///m/list/a%0Ab.mp3\n");
    QTest::newRow("blank at the name's end") << "/m/list/a.mp3 " << "a" << 3.0
                                             << QByteArray("#EXTINF:3,a\nfile:///m/list/a.mp3%20\n");
}

void TestSavedPlaylist::entryLines()
{
    QFETCH(QString, path);
    QFETCH(QString, title);
    QFETCH(double, seconds);
    QFETCH(QByteArray, lines);

    const QByteArray bytes = SavedPlaylist::m3u8({{path, title, seconds}}, QStringLiteral("/m/list/saved.m3u8"));
    QCOMPARE(bytes, "#EXTM3U\n" + lines);
}

// Saved, then opened as a playlist from outside is: the same files in the same order, those
// under the list's folder found again when the folder has moved with its list.
void TestSavedPlaylist::readBackAsSaved()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // Declared after dir and therefore destroyed before it, while the folder is still there.
    EmptiedByBytes emptied(dir.path());
    // Paths are joined as bytes, because one of the names below is not valid UTF-8 and is given to
    // the file system unchanged.
    const QByteArray root = QFile::encodeName(dir.path());
    QVERIFY(QDir(dir.path()).mkpath(QStringLiteral("list/cd1")));
    QVERIFY(QDir(dir.path()).mkpath(QStringLiteral("other")));
    const QList<QByteArray> names{
        "list/a.mp3",  "list/" + shiftJisTesuto + ".mp3", "list/a, b.mp3", "list/#1.mp3", "list/cd1/01.flac",
        "other/x.mp3", "list/a\nb.mp3",                   "list/c.mp3 ",
    };
    QList<SavedPlaylist::Entry> entries;
    QStringList paths;
    for (const QByteArray &name : names) {
        QVERIFY(makeFileNamed(root + '/' + name));
        paths << LocalPath::fromBytes(root + '/' + name);
        entries.append({paths.last(), LocalPath::shown(paths.last().section(u'/', -1)), 2.0});
    }
    const QString saved = dir.filePath(QStringLiteral("list/saved.m3u8"));
    SavedPlaylist::write(saved, SavedPlaylist::m3u8(entries, saved));
    QCOMPARE(filesInPlaylist(saved), paths);

    // The saved list moves along with its folder and is not written again, so its relative lines
    // now resolve against the new place.
    QVERIFY(QDir(dir.path()).rename(QStringLiteral("list"), QStringLiteral("moved")));
    QStringList moved;
    for (const QString &path : std::as_const(paths)) {
        const bool under = path.startsWith(dir.filePath(QStringLiteral("list/")));
        // A name only a URI could carry is written absolute.
        const bool uri = path.contains(u'\n') || path.endsWith(u' ');
        // The 6 is the length of "/list/": with the folder /tmp/x, /tmp/x/list/cd1/01.flac is cut
        // to cd1/01.flac and becomes /tmp/x/moved/cd1/01.flac.
        moved << (under && !uri ? dir.filePath(QStringLiteral("moved/")) + path.mid(dir.path().size() + 6) : path);
    }
    // The rename took these two files away as well, but their lines are absolute and still point
    // into list, so they are made there again.
    QVERIFY(QDir(dir.path()).mkpath(QStringLiteral("list")));
    QVERIFY(makeFileNamed(root + "/list/a\nb.mp3"));
    QVERIFY(makeFileNamed(root + "/list/c.mp3 "));
    QCOMPARE(filesInPlaylist(dir.filePath(QStringLiteral("moved/saved.m3u8"))), moved);
}

// A list saved into a folder that does not exist: nothing is written, and the reason is told
// in Japanese, naming the file.
void TestSavedPlaylist::writeFailure()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("gone/saved.m3u8"));
    try {
        SavedPlaylist::write(path, "#EXTM3U\n");
        QFAIL("written into a folder that does not exist");
    } catch (const PlayerError &error) {
        const QString message = QString::fromUtf8(error.what());
        // The path is followed by a line break; what comes after it is left unchecked.
        QVERIFY2(message.startsWith(QStringLiteral("プレイリストを保存できませんでした: ") + path + u'\n'), qPrintable(message));
    }
    QVERIFY(!QFileInfo::exists(dir.filePath(QStringLiteral("gone"))));
}

void TestSavedPlaylist::keptPlaylistRemembered_data()
{
    QTest::addColumn<QByteArray>("stored"); // the file before the run; null: none
    QTest::addColumn<bool>("on");
    QTest::addColumn<KeptPlaylist>("kept");

    // The second name holds percent-encoded bytes that are not UTF-8, so the files have to be
    // passed on as URI text, never decoded and encoded again.
    const QStringList files{"file:///m/a,%20b.mp3", "file:///m/%83e%83X%83g.mp3", "file:///m/c.mp3"};
    QTest::newRow("nothing stored") << QByteArray() << false << KeptPlaylist();
    QTest::newRow("stored, switch off") << QByteArray("[playlist]\nkeep=false\nfiles=file:///m/a.mp3\ncurrent=0\n")
                                        << false << KeptPlaylist();
    // The first URI is quoted because a bare comma separates list items in QSettings' INI format;
    // unquoted, it would be read as two entries.
    QTest::newRow("stored") << QByteArray("[playlist]\nkeep=true\nfiles=\"file:///m/a,%20b.mp3\", "
                                          "file:///m/%83e%83X%83g.mp3, file:///m/c.mp3\ncurrent=1\nposition=12.500\n")
                            << true << KeptPlaylist{files, 1, 12.5};
    // QSettings reads a value without commas as a plain string and not as a list, so a single file
    // is a case of its own.
    QTest::newRow("one file") << QByteArray("[playlist]\nkeep=true\nfiles=file:///m/c.mp3\ncurrent=0\nposition=1\n")
                              << true << KeptPlaylist{{"file:///m/c.mp3"}, 0, 1.0};
    QTest::newRow("no file, no place") << QByteArray("[playlist]\nkeep=true\nfiles=http://a/b.mp3, /m/c.mp3\ncurrent=0\n"
                                                     "position=-3\n")
                                       << true << KeptPlaylist();
    // Dropping the http entry moves the rest up, so current goes from 1 to 0 and still means
    // c.mp3.
    QTest::newRow("no file URI before the current") << QByteArray("[playlist]\nkeep=true\nfiles=http://a/b.mp3, "
                                                                 "file:///m/c.mp3\ncurrent=1\n")
                                                    << true << KeptPlaylist{{"file:///m/c.mp3"}, 0, 0};
    // One file allows only index 0, so 1 becomes -1, none current, and the file itself is kept; a
    // position of nan counts as 0.
    QTest::newRow("current out of range") << QByteArray("[playlist]\nkeep=true\nfiles=file:///m/c.mp3\ncurrent=1\n"
                                                        "position=nan\n")
                                           << true << KeptPlaylist{{"file:///m/c.mp3"}, -1, 0};
}

// What a run keeps is what the next one is given, whatever it holds; a value not written the
// way the settings write it counts for nothing.
void TestSavedPlaylist::keptPlaylistRemembered()
{
    QFETCH(QByteArray, stored);
    QFETCH(bool, on);
    QFETCH(KeptPlaylist, kept);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("player.conf"));
    // Null, not empty, is the sign for no file, so that row starts with no settings file at all.
    if (!stored.isNull()) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(stored);
    }
    const auto compare = [](const KeptPlaylist &got, const KeptPlaylist &expected) {
        QCOMPARE(got.files, expected.files);
        QCOMPARE(got.current, expected.current);
        QCOMPARE(got.position, expected.position);
    };
    {
        const RememberedSettings settings(path);
        QCOMPARE(settings.keepPlaylist(), on);
        compare(settings.keptPlaylist(), kept);
    }
    // Kept again as read, and read again the same.
    {
        RememberedSettings settings(path);
        // Rows that began with the switch off need it on first, since a playlist given while it is
        // off is not kept.
        settings.setKeepPlaylist(true);
        settings.setKeptPlaylist(kept);
    }
    const RememberedSettings again(path);
    QVERIFY(again.keepPlaylist());
    compare(again.keptPlaylist(), kept);
}

// With the switch off nothing of a playlist is written; turned off, what was kept goes.
void TestSavedPlaylist::keptPlaylistForgottenWhenSwitchedOff()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("player.conf"));
    const KeptPlaylist kept{{"file:///m/a.mp3"}, 0, 4.0};
    {
        RememberedSettings settings(path);
        QVERIFY(!settings.keepPlaylist());
        settings.setKeptPlaylist(kept);
        // Gives this run something else to remember, so the check below is about the playlist
        // group and not about a run that stored nothing.
        settings.setVolume(20);
    }
    QVERIFY(!QSettings(path, QSettings::IniFormat).childGroups().contains(QStringLiteral("playlist")));
    {
        RememberedSettings settings(path);
        settings.setKeepPlaylist(true);
        settings.setKeptPlaylist(kept);
    }
    {
        RememberedSettings settings(path);
        QCOMPARE(settings.keptPlaylist().files, kept.files);
        settings.setKeepPlaylist(false);
        // The list is gone from the same object at once, not only for the next run.
        QVERIFY(settings.keptPlaylist().files.isEmpty());
    }
    QSettings file(path, QSettings::IniFormat);
    // The switch stays in the file as an explicit false; only the list is removed.
    QCOMPARE(file.value(QStringLiteral("playlist/keep")).toString(), QStringLiteral("false"));
    QVERIFY(!file.contains(QStringLiteral("playlist/files")));
    RememberedSettings settings(path);
    // Turning the switch on again must not bring the old list back.
    settings.setKeepPlaylist(true);
    QVERIFY(settings.keptPlaylist().files.isEmpty());
}

QTEST_GUILESS_MAIN(TestSavedPlaylist)
#include "tst_savedplaylist.moc"
