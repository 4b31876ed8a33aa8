// The media library against real files made at test time: refused inputs, probed facts and
// tags, the database cache and its fallback, and the repair of legacy Japanese tags.

#include "library/MediaLibrary.h"
#include "library/MediaProbe.h"
#include "library/ProbeHelper.h"
#include "library/MediaStore.h"
#include "library/ThumbnailHelper.h"
#include "library/SearchText.h"
#include "support/Ffmpeg.h"
#include "support/ByteNames.h"
#include "support/FlatPng.h"
#include "support/HelperSwap.h"
#include "support/Waits.h"
#include "player/PlayerObjectModel.h"
#include "player/LocalPath.h"
#include "player/TagText.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <sqlite3.h>
#include <algorithm>
#include <csignal>
#include <fcntl.h>
#include <linux/capability.h>
#include <functional>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/time.h>
#include <unistd.h>

using Attributes = QList<QPair<QString, QString>>;

namespace {

QString attribute(const MediaInfo &info, const QString &name)
{
    for (const auto &attr : info.attributes) {
        if (attr.first == name)
            return attr.second;
    }
    return QStringLiteral("<missing %1>").arg(name);
}

QByteArray latin1Field(const QByteArray &bytes, int width)
{
    QByteArray field = bytes.left(width);
    field.append(QByteArray(width - field.size(), '\0'));
    return field;
}

QByteArray syncsafe(quint32 n)
{
    QByteArray b(4, '\0');
    for (int i = 3; i >= 0; --i) {
        b[i] = char(n & 0x7f);
        n >>= 7;
    }
    return b;
}

QByteArray bigEndian32(quint32 n)
{
    const char b[4] = {char(n >> 24), char(n >> 16), char(n >> 8), char(n)};
    return QByteArray(b, 4);
}

// An ID3v2.3 tag holding one TIT2 frame whose encoding byte says Latin-1 (0).
QByteArray id3v23Title(const QByteArray &latin1Bytes)
{
    QByteArray frame = "TIT2" + bigEndian32(quint32(latin1Bytes.size() + 1)) + QByteArray(2, '\0');
    frame += '\0';
    frame += latin1Bytes;
    return "ID3" + QByteArray("\x03\x00\x00", 3) + syncsafe(quint32(frame.size())) + frame;
}

// The 128-byte ID3v1 block at the end of a file.
QByteArray id3v1(const QByteArray &title, const QByteArray &artist)
{
    QByteArray tag = "TAG";
    tag += latin1Field(title, 30);
    tag += latin1Field(artist, 30);
    tag += latin1Field("", 30);   // album
    tag += latin1Field("2001", 4);
    tag += latin1Field("", 30);   // comment
    tag += char(255);             // no genre
    return tag;
}

// Takes from this thread the capabilities that let root write where the mode bits say no (the
// suites run as root on the build machines), and gives them back when it ends: meanwhile the
// folder's and the file's permissions hold for this thread as for any user. For anyone else
// there is nothing to take.
class PermissionsHold
{
public:
    PermissionsHold()
    {
        if (::syscall(SYS_capget, &m_header, m_saved) != 0)
            return;
        __user_cap_data_struct lowered[2] = {m_saved[0], m_saved[1]};
        lowered[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH) | (1u << CAP_FOWNER));
        m_held = ::syscall(SYS_capset, &m_header, lowered) == 0;
    }
    ~PermissionsHold()
    {
        if (m_held)
            ::syscall(SYS_capset, &m_header, m_saved);
    }
    PermissionsHold(const PermissionsHold &) = delete;
    PermissionsHold &operator=(const PermissionsHold &) = delete;
    bool held() const { return m_held; }

private:
    __user_cap_header_struct m_header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct m_saved[2]{};
    bool m_held = false;
};

const QString readerUnavailable =
    QStringLiteral("ヘッダーを読み取るプログラム（saisei-probe）を実行できません。インストールを確認してください。");

const QByteArray tokyoSjis("\x93\x8c\x8b\x9e\x82\xcc\x8b\xf3", 8); // 東京の空
const QByteArray artistSjis("\x8e\x52\x93\x63\x91\xbe\x98\x59", 8); // 山田太郎

QByteArray asMojibake(const QByteArray &latin1Bytes)
{
    return QString::fromLatin1(latin1Bytes).toUtf8();
}

} // namespace

class tst_MediaLibrary : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void refusesWhatIsNotMedia_data();
    void refusesWhatIsNotMedia();
    void relativeNamesAreLocalFiles();
    void probesMedia_data();
    void probesMedia();
    void nameComesFromTheFileNotAStream_data();
    void nameComesFromTheFileNotAStream();
    void listsEveryStream();
    void probesBytesAsTheirFile_data();
    void probesBytesAsTheirFile();
    void boundsWhatFuzzedHeadersAsk_data();
    void boundsWhatFuzzedHeadersAsk();
    void helpersKeepTheirBounds();
    void helperThatDiedIsReplaced();
    void helpersKilledOrStoppedAreReplaced_data();
    void helpersKilledOrStoppedAreReplaced();
    void helpersStoppedDuringAnAddCostNoFile();
    void announcedMoreJoinsTheAdd();
    void helperThatCannotRunIsSaidOnce_data();
    void helperThatCannotRunIsSaidOnce();
    void helperThatFailsOnTheFileRefusesThatFile_data();
    void helperThatFailsOnTheFileRefusesThatFile();
    void tellsTheSizeOfPicturesTooLargeToDecode_data();
    void tellsTheSizeOfPicturesTooLargeToDecode();
    void answersKnownFilesFromTheDatabase();
    void remembersADurationOnlyPlaybackKnows();
    void keepsResumePositions();
    void resumeTableOfAnotherShapeIsRebuilt();
    void readsWhatItCannotWrite_data();
    void readsWhatItCannotWrite();
    void keepsNamesThatAreNoTextByTheirBytes_data();
    void keepsNamesThatAreNoTextByTheirBytes();
    void upgradeKeepsRecords();
    void foldsKanaWidthAndCase_data();
    void foldsKanaWidthAndCase();
    void searchFindsEveryWord_data();
    void searchFindsEveryWord();
    void searchesAddedFilesAndAnOlderDatabase();
    void searchSeesLaterWrites();
    void fallsBackToMemory_data();
    void fallsBackToMemory();
    void survivesADiskThatFailsMidRun();
    void defaultDatabaseLivesInXdgData();
    void readsAheadInOrder();
    void longAnnouncementMixingKnownAndNewFiles();
    void readAheadKeepsOrderUnderLoad();
    void repairsTagText_data();
    void repairsTagText();
    void repairsLegacyTagsInFiles_data();
    void repairsLegacyTagsInFiles();
    void thumbnailsOfOneFileInAnyOrder();

private:
    QString path(const QString &name) const { return m_dir.filePath(name); }
    // A stand-in for the helper program, a shell script of body that first notes each run in
    // runs.log beside it (an empty body: no file at all); SAISEI_PROBE_HELPER names it until
    // the returned guard ends, the idle helpers of the real program gone.
    QString fakeHelper(const QString &name, const QByteArray &body, bool executable = true);
    static int runsOf(const QString &helper);
    QStringList copies(const QString &folder, const QString &of, int count);
    QString newDatabase() { return m_dir.filePath(QStringLiteral("db%1/library.sqlite").arg(++m_databases)); }
    QByteArray m_taglessMp3; // a tone with no tags at all, for hand-written tags

    QTemporaryDir m_dir;
    EmptiedByBytes m_emptied{m_dir.path()};
    QString m_oldCwd;
    int m_databases = 0;
};

void tst_MediaLibrary::initTestCase()
{
    QVERIFY(m_dir.isValid());
    qputenv("XDG_DATA_HOME", path("xdg").toUtf8());
    m_oldCwd = QDir::currentPath();
    QVERIFY(QDir::setCurrent(m_dir.path()));

    // Good media: a video clip and a tone, tagged with Japanese text and a percent sign.
    QVERIFY(ffmpeg({"-f", "lavfi", "-i", "testsrc=duration=2:size=320x240:rate=25",
                    "-f", "lavfi", "-i", "sine=frequency=440:duration=2",
                    "-c:v", "mpeg4", "-c:a", "aac", "-shortest",
                    "-metadata", "title=テスト動画 100%",
                    "-metadata", "artist=山田太郎",
                    "-metadata", "comment=%s %d %1 は書式ではない",
                    path("clip.mp4")}));
    QVERIFY(ffmpeg({"-f", "lavfi", "-i", "sine=frequency=440:duration=3",
                    "-c:a", "libmp3lame", "-b:a", "64k",
                    "-metadata", "title=夜明けの歌 50%",
                    "-metadata", "artist=さいせい楽団",
                    "-metadata", "album=アルバム",
                    path("tone.mp3")}));
    // An mp3 with cover art is still audio.
    QVERIFY(ffmpeg({"-f", "lavfi", "-i", "sine=duration=1",
                    "-f", "lavfi", "-i", "testsrc=size=64x64:duration=0.04",
                    "-map", "0", "-map", "1", "-c:a", "libmp3lame", "-c:v", "png", "-frames:v", "1",
                    "-disposition:v", "attached_pic", "-id3v2_version", "3",
                    path("cover.mp3")}));
    // An MPEG program stream states neither its streams nor its length in a header.
    QVERIFY(ffmpeg({"-f", "lavfi", "-i", "testsrc=duration=2:size=352x288:rate=25",
                    "-f", "lavfi", "-i", "sine=duration=2",
                    "-c:v", "mpeg2video", "-c:a", "mp2", path("program.mpg")}));
    // A raw video stream: no container, no length.
    QVERIFY(ffmpeg({"-f", "lavfi", "-i", "testsrc=duration=2:size=320x240:rate=25",
                    "-c:v", "libx264", "-preset", "ultrafast", path("raw.h264")}));
    QVERIFY(ffmpeg({"-f", "lavfi", "-i", "sine=duration=1.5", "-map_metadata", "-1",
                    "-fflags", "+bitexact", path("no.title.here.wav")}));
    QVERIFY(ffmpeg({"-f", "lavfi", "-i", "sine=duration=1", "-c:a", "libmp3lame",
                    "-map_metadata", "-1", "-id3v2_version", "0", "-write_xing", "0",
                    path("tagless.mp3")}));
    QFile tagless(path("tagless.mp3"));
    QVERIFY(tagless.open(QIODevice::ReadOnly));
    m_taglessMp3 = tagless.readAll();
    QVERIFY(!m_taglessMp3.isEmpty());

    // Refused inputs.
    QVERIFY(QDir(m_dir.path()).mkdir(QStringLiteral("folder.mp4")));
    QCOMPARE(::mkfifo(QFile::encodeName(path("fifo.mp3")).constData(), 0600), 0);
    QFile(path("empty.mp3")).open(QIODevice::WriteOnly);
    auto writeFile = [](const QString &name, const QByteArray &bytes) {
        QFile f(name);
        return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
    };
    QRandomGenerator random(20261215);
    QByteArray noise(256 * 1024, Qt::Uninitialized);
    random.fillRange(reinterpret_cast<quint32 *>(noise.data()), noise.size() / 4);
    QVERIFY(writeFile(path("noise.mp3"), noise));
    QVERIFY(writeFile(path("noise.aac"), noise.left(100000)));
    QVERIFY(writeFile(path("text.mp4"), "This is not a film.\n"));
    // A film with two audio tracks and a subtitle track, each titled, with and without a title
    // of its own; and Ogg, which keeps the file's tags in its audio stream.
    QVERIFY(writeFile(path("subtitle.srt"), "1\n00:00:00,000 --> 00:00:01,000\nこんにちは\n\n"));
    const QStringList filmStreams{"-f", "lavfi", "-i", "testsrc=duration=1:size=160x120:rate=25",
                                  "-f", "lavfi", "-i", "sine=frequency=440:duration=1",
                                  "-f", "lavfi", "-i", "sine=frequency=880:duration=1",
                                  "-i", path("subtitle.srt"),
                                  "-map", "0", "-map", "1", "-map", "2", "-map", "3",
                                  "-c:v", "mpeg4", "-c:a", "aac", "-c:s", "srt",
                                  "-metadata:s:a:0", "language=eng", "-metadata:s:a:0", "title=English",
                                  "-disposition:a:0", "default",
                                  "-metadata:s:a:1", "language=jpn", "-metadata:s:a:1", "title=日本語音声",
                                  "-disposition:a:1", "0",
                                  "-metadata:s:s:0", "language=jpn", "-metadata:s:s:0", "title=字幕の題",
                                  "-disposition:s:0", "forced"};
    QVERIFY(ffmpeg(filmStreams + QStringList{"-metadata", "title=映画の題", path("film.mkv")}));
    QVERIFY(ffmpeg(filmStreams + QStringList{"-map_metadata", "-1", path("untitled film.mkv")}));
    QVERIFY(ffmpeg({"-f", "lavfi", "-i", "sine=duration=1", "-c:a", "libvorbis",
                    "-metadata", "title=オッグの曲", path("song.ogg")}));

    QFile clip(path("clip.mp4"));
    QVERIFY(clip.open(QIODevice::ReadOnly));
    QVERIFY(writeFile(path("truncated.mp4"), clip.read(clip.size() / 2)));
    QVERIFY(writeFile(path("unreadable.mp3"), m_taglessMp3));
    QVERIFY(QFile::setPermissions(path("unreadable.mp3"), QFileDevice::Permissions()));
    QFile zeros(path("zeros.mp3"));
    QVERIFY(zeros.open(QIODevice::WriteOnly));
    QVERIFY(zeros.resize(20LL * 1024 * 1024 * 1024)); // sparse: no disk space is used
}

void tst_MediaLibrary::cleanupTestCase()
{
    QDir::setCurrent(m_oldCwd);
    QFile::setPermissions(path("unreadable.mp3"), QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

void tst_MediaLibrary::refusesWhatIsNotMedia_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("message");

    const QString notMedia = QStringLiteral("メディアファイルではありません: ");
    QTest::newRow("missing") << "nothing-here.mp3" << QStringLiteral("ファイルが見つかりません: ");
    QTest::newRow("missing, not a protocol") << "pipe:0.mp3" << QStringLiteral("ファイルが見つかりません: ");
    QTest::newRow("directory") << "folder.mp4" << QStringLiteral("フォルダーは追加できません: ");
    QTest::newRow("fifo") << "fifo.mp3" << QStringLiteral("通常のファイルではありません: ");
    QTest::newRow("device") << "/dev/null" << QStringLiteral("通常のファイルではありません: ");
    QTest::newRow("unreadable") << "unreadable.mp3" << QStringLiteral("ファイルを読み込めません: ");
    QTest::newRow("empty") << "empty.mp3" << QStringLiteral("ファイルが空です: ");
    QTest::newRow("random bytes .mp3") << "noise.mp3" << notMedia;
    QTest::newRow("random bytes .aac") << "noise.aac" << notMedia;
    QTest::newRow("text named .mp4") << "text.mp4" << notMedia;
    QTest::newRow("truncated mp4") << "truncated.mp4" << notMedia;
    QTest::newRow("20 GiB of zeros") << "zeros.mp3" << notMedia;
}

void tst_MediaLibrary::refusesWhatIsNotMedia()
{
    QFETCH(QString, file);
    QFETCH(QString, message);
    if (file == u"unreadable.mp3" && ::geteuid() == 0)
        QSKIP("permissions do not stop root from reading");

    MediaLibrary library(newDatabase());
    const QString absolute = file.startsWith(u'/') ? file : path(file);
    try {
        library.add(file);
        QFAIL("the file was accepted");
    } catch (const PlayerError &e) {
        // A message may name a reason between the two.
        const QString what = QString::fromStdString(e.what());
        QVERIFY2(what.startsWith(message.chopped(2)) && what.endsWith(QStringLiteral(": ") + absolute), qPrintable(what));
    }
    // Refused twice: a refusal is never remembered as a record.
    QVERIFY_THROWS_EXCEPTION(PlayerError, library.add(file));
}

void tst_MediaLibrary::relativeNamesAreLocalFiles()
{
    QVERIFY(QFile::copy(path("tone.mp3"), path("file:tone.mp3")));
    MediaLibrary library(newDatabase());
    const MediaInfo info = library.add(QStringLiteral("file:tone.mp3"));
    QCOMPARE(info.path, path("file:tone.mp3"));
    QCOMPARE(info.sourceURL, QStringLiteral("file:tone.mp3"));
    QCOMPARE(info.name, QStringLiteral("夜明けの歌 50%"));
}

void tst_MediaLibrary::probesMedia_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("name");
    QTest::addColumn<double>("duration");
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::addColumn<Attributes>("expected");

    QTest::newRow("video") << "clip.mp4" << QStringLiteral("テスト動画 100%") << 2.0 << 320 << 240
                           << Attributes{{"title", "テスト動画 100%"},
                                         {"artist", "山田太郎"},
                                         {"comment", "%s %d %1 は書式ではない"},
                                         {"FileType", "mp4"},
                                         {"MediaType", "video"},
                                         {"VideoCodec", "mpeg4"},
                                         {"FrameSize", "320x240"},
                                         {"AudioCodec", "aac"},
                                         {"SampleRate", "44100"},
                                         {"Channels", "1"},
                                         {"Duration", "2.000"}};
    QTest::newRow("audio") << "tone.mp3" << QStringLiteral("夜明けの歌 50%") << 3.0 << 0 << 0
                           << Attributes{{"title", "夜明けの歌 50%"},
                                         {"artist", "さいせい楽団"},
                                         {"album", "アルバム"},
                                         {"FileType", "mp3"},
                                         {"MediaType", "audio"},
                                         {"AudioCodec", "mp3"},
                                         {"SampleRate", "44100"}};
    QTest::newRow("audio with cover art") << "cover.mp3" << QStringLiteral("cover") << 1.0 << 0 << 0
                                          << Attributes{{"MediaType", "audio"}, {"AudioCodec", "mp3"}};
    QTest::newRow("program stream") << "program.mpg" << QStringLiteral("program") << 2.0 << 352 << 288
                                    << Attributes{{"FileType", "mpeg"},
                                                  {"MediaType", "video"},
                                                  {"VideoCodec", "mpeg2video"},
                                                  {"AudioCodec", "mp2"},
                                                  {"FrameSize", "352x288"}};
    QTest::newRow("no title") << "no.title.here.wav" << QStringLiteral("no.title.here") << 1.5 << 0 << 0
                              << Attributes{{"FileType", "wav"},
                                            {"AudioCodec", "pcm_s16le"},
                                            {"Bitrate", "705600"}};
}

void tst_MediaLibrary::probesMedia()
{
    QFETCH(QString, file);
    QFETCH(QString, name);
    QFETCH(double, duration);
    QFETCH(int, width);
    QFETCH(int, height);
    QFETCH(Attributes, expected);

    MediaLibrary library(newDatabase());
    const MediaInfo info = library.add(path(file));
    QCOMPARE(info.path, path(file));
    QCOMPARE(info.sourceURL, path(file));
    QCOMPARE(info.name, name);
    // Encoders pad a frame or two.
    QVERIFY2(qAbs(info.duration - duration) < 0.1, qPrintable(QString::number(info.duration)));
    QCOMPARE(info.width, width);
    QCOMPARE(info.height, height);
    QCOMPARE(info.hasVideo, width > 0);
    QVERIFY(info.hasAudio);
    for (const auto &[key, value] : expected) {
        if (key == u"Duration" || key == u"Bitrate") // rounding of the encoder's padding
            QVERIFY2(qAbs(attribute(info, key).toDouble() / value.toDouble() - 1) < 0.05,
                     qPrintable(key + u'=' + attribute(info, key)));
        else
            QCOMPARE(attribute(info, key), value);
    }
    QCOMPARE(attribute(info, "FileSize"), QString::number(QFileInfo(path(file)).size()));
    QStringList names;
    for (const auto &attr : info.attributes)
        names << attr.first;
    QCOMPARE(names.removeDuplicates(), 0);
}

void tst_MediaLibrary::nameComesFromTheFileNotAStream_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("title");

    QTest::newRow("container title") << "film.mkv" << QStringLiteral("映画の題") << QStringLiteral("映画の題");
    // The streams' titles (an audio track's, a subtitle track's) never name the file.
    QTest::newRow("no container title") << "untitled film.mkv" << QStringLiteral("untitled film")
                                        << QStringLiteral("<missing title>");
    QTest::newRow("Ogg comments") << "song.ogg" << QStringLiteral("オッグの曲") << QStringLiteral("オッグの曲");
}

void tst_MediaLibrary::nameComesFromTheFileNotAStream()
{
    QFETCH(QString, file);
    QFETCH(QString, name);
    QFETCH(QString, title);
    MediaLibrary library(newDatabase());
    const MediaInfo info = library.add(path(file));
    QCOMPARE(info.name, name);
    QCOMPARE(attribute(info, "title"), title);
}

void tst_MediaLibrary::listsEveryStream()
{
    MediaLibrary library(newDatabase());
    const MediaInfo info = library.add(path("untitled film.mkv"));
    const Attributes expected{
        {"Stream0.Kind", "video"},     {"Stream0.Codec", "mpeg4"},       {"Stream1.Kind", "audio"},
        {"Stream1.Codec", "aac"},      {"Stream1.Language", "eng"},      {"Stream1.Title", "English"},
        {"Stream1.Flags", "default"},  {"Stream2.Kind", "audio"},        {"Stream2.Codec", "aac"},
        {"Stream2.Language", "jpn"},   {"Stream2.Title", "日本語音声"},  {"Stream3.Kind", "subtitle"},
        {"Stream3.Codec", "subrip"},   {"Stream3.Language", "jpn"},      {"Stream3.Title", "字幕の題"},
        {"Stream3.Flags", "forced"}};
    for (const auto &[key, value] : expected)
        QCOMPARE(attribute(info, key), value);
    // No flag is listed that the stream does not carry, and no fifth stream is made up.
    QCOMPARE(attribute(info, "Stream2.Flags"), QStringLiteral("<missing Stream2.Flags>"));
    QCOMPARE(attribute(info, "Stream4.Kind"), QStringLiteral("<missing Stream4.Kind>"));
    // The library keeps them: the next add answers from the database with the same list.
    const int probes = library.probeCount();
    QCOMPARE(library.add(path("untitled film.mkv")).attributes, info.attributes);
    QCOMPARE(library.probeCount(), probes);
}

void tst_MediaLibrary::probesBytesAsTheirFile_data()
{
    QTest::addColumn<QString>("file");
    for (const char *file : {"clip.mp4", "tone.mp3", "cover.mp3", "program.mpg", "raw.h264",
                             "no.title.here.wav", "noise.mp3", "noise.aac", "text.mp4", "truncated.mp4"})
        QTest::newRow(file) << QString::fromLatin1(file);
}

// The same bytes give the same answer from memory as from the file: facts, tags, or refusal.
void tst_MediaLibrary::probesBytesAsTheirFile()
{
    QFETCH(QString, file);
    QFile f(path(file));
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();

    auto outcome = [](const std::function<MediaInfo()> &probe) {
        try {
            const MediaInfo info = probe();
            QStringList lines{info.path, info.name, QString::number(info.duration, 'f', 3),
                              QStringLiteral("%1x%2").arg(info.width).arg(info.height),
                              QStringLiteral("audio %1 video %2").arg(info.hasAudio).arg(info.hasVideo)};
            for (const auto &[key, value] : info.attributes)
                lines << key + u'=' + value;
            return lines;
        } catch (const PlayerError &e) {
            return QStringList{QString::fromStdString(e.what())};
        }
    };
    const QStringList fromFile = outcome([&] { return MediaProbe::probe(path(file)); });
    QCOMPARE(outcome([&] { return MediaProbe::probeBuffer(bytes, path(file)); }), fromFile);
}

void tst_MediaLibrary::boundsWhatFuzzedHeadersAsk_data()
{
    QTest::addColumn<QByteArray>("bytes");
    // Inputs found by fuzz/probe_fuzzer.cpp, as it found them (cut after the bytes that matter).
    // A .wav whose RIFF INFO list runs on into a chunk claiming 915 MiB ("vf59" read as a size):
    // libavformat zeroed a block that large before reading it.
    QTest::newRow("RIFF INFO chunk of 915 MiB")
        << QByteArray::fromHex("524946469406000057415645666d74201000000001000140001f0000401f0000"
                               "010008004c49535476657279494e464f494e414d050000007761766500000000"
                               "4c61766635392e32372e3130300064617461408f8eff00000000000000000000");
}

// From a file and from memory, such bytes get an answer (facts or a refusal) without the probe
// taking the memory their header claims.
void tst_MediaLibrary::boundsWhatFuzzedHeadersAsk()
{
    QFETCH(QByteArray, bytes);
    const QString file = path(QStringLiteral("fuzzed.wav"));
    QFile out(file);
    QVERIFY(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(out.write(bytes), bytes.size());
    out.close();

    auto peakKiB = [] {
        rusage usage {};
        ::getrusage(RUSAGE_SELF, &usage);
        return qint64(usage.ru_maxrss);
    };
    const qint64 before = peakKiB();
    for (const bool fromMemory : {false, true}) {
        try {
            fromMemory ? MediaProbe::probeBuffer(bytes, file) : MediaProbe::probe(file);
        } catch (const PlayerError &) {
        }
    }
    const qint64 grown = peakKiB() - before;
    QVERIFY2(grown < 256 * 1024, qPrintable(QStringLiteral("peak memory grew by %1 MiB").arg(grown / 1024)));
}

// The header-reading helpers of this process, by their ids.
static QList<int> helperPids()
{
    QList<int> pids;
    const QDir tasks(QStringLiteral("/proc/self/task"));
    for (const QString &task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile children(tasks.filePath(task + QStringLiteral("/children")));
        if (!children.open(QIODevice::ReadOnly))
            continue;
        for (const QByteArray &pid : children.readAll().split(' ')) {
            QFile exe(QStringLiteral("/proc/%1/exe").arg(QString::fromLatin1(pid.trimmed())));
            if (!pid.trimmed().isEmpty() && exe.symLinkTarget().endsWith(QStringLiteral("/saisei-probe")))
                pids << pid.trimmed().toInt();
        }
    }
    return pids;
}

// The peak memory of a process, in KiB (VmHWM), or -1.
static qint64 peakKiB(int pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    }
    return -1;
}

// What a header asks for is taken, or refused, in a helper, within that helper's own bounds:
// the 915 MiB block of the fuzzed .wav is never there either.
void tst_MediaLibrary::helpersKeepTheirBounds()
{
    const QByteArray wav = QByteArray::fromHex("524946469406000057415645666d74201000000001000140001f0000401f0000"
                                               "010008004c49535476657279494e464f494e414d050000007761766500000000"
                                               "4c61766635392e32372e3130300064617461408f8eff00000000000000000000");
    for (int i = 0; i < 3; ++i) {
        try {
            MediaProbe::probeBuffer(wav, path(QStringLiteral("fuzzed.wav")));
        } catch (const PlayerError &) {
        }
    }
    const QList<int> pids = helperPids();
    QVERIFY2(!pids.isEmpty(), "no helper left: each was killed past the deadline");
    for (int pid : pids) {
        const qint64 peak = peakKiB(pid);
        // Well below the 915 MiB, with room for a sanitizer's own bookkeeping (about 270 MiB).
        QVERIFY2(peak > 0 && peak < 512 * 1024, qPrintable(QStringLiteral("helper %1 peaked at %2 MiB").arg(pid).arg(peak / 1024)));
    }
    // And the helper still reads the next file.
    QCOMPARE(MediaProbe::probe(path("tone.mp3")).name, QStringLiteral("夜明けの歌 50%"));
}

// A helper that ended between two files (killed, out of memory) costs no file: the next one
// is read by a new helper.
void tst_MediaLibrary::helperThatDiedIsReplaced()
{
    MediaProbe::probe(path("tone.mp3"));
    const QList<int> before = helperPids();
    QVERIFY(!before.isEmpty());
    for (int pid : before)
        QCOMPARE(::kill(pid, SIGKILL), 0);
    QCOMPARE(MediaProbe::probe(path("tone.mp3")).name, QStringLiteral("夜明けの歌 50%"));
    const QList<int> after = helperPids();
    QVERIFY(!after.isEmpty());
    for (int pid : after)
        QVERIFY(!before.contains(pid));
}

QString tst_MediaLibrary::fakeHelper(const QString &name, const QByteArray &body, bool executable)
{
    const QString program = path(QStringLiteral("helpers/") + name);
    QDir().mkpath(path(QStringLiteral("helpers")));
    if (body.isEmpty())
        return program;
    QFile script(program);
    if (!script.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return QString();
    script.write("#!/bin/sh\necho run >> '" + QFile::encodeName(program) + ".runs'\n" + body + "\n");
    script.close();
    QFile::Permissions permissions = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
    if (executable)
        permissions |= QFileDevice::ExeOwner;
    script.setPermissions(permissions);
    return program;
}

int tst_MediaLibrary::runsOf(const QString &helper)
{
    QFile runs(helper + QStringLiteral(".runs"));
    return runs.open(QIODevice::ReadOnly) ? int(runs.readAll().count('\n')) : 0;
}

// count links to the file of, in a folder of their own: each a file the library has not seen.
QStringList tst_MediaLibrary::copies(const QString &folder, const QString &of, int count)
{
    QDir dir(path(folder));
    dir.mkpath(QStringLiteral("."));
    QStringList names;
    for (int i = 0; i < count; ++i) {
        names << dir.filePath(QStringLiteral("%1.mp3").arg(i, 4, 10, QLatin1Char('0')));
        if (!QFile::exists(names.last()) && !QFile::link(path(of), names.last()))
            return {};
    }
    return names;
}

// Helpers kept for the next file that were killed (kill -9) or stopped (SIGSTOP) while they
// waited, a full pool of them, whether they had answered a file before or had just been started:
// the next file is read all the same, by a new helper, and the old ones are let go.
void tst_MediaLibrary::helpersKilledOrStoppedAreReplaced_data()
{
    QTest::addColumn<int>("signal");
    QTest::addColumn<bool>("answeredBefore");
    QTest::newRow("killed, had answered") << int(SIGKILL) << true;
    QTest::newRow("killed, just started") << int(SIGKILL) << false;
    QTest::newRow("stopped, had answered") << int(SIGSTOP) << true;
    QTest::newRow("stopped, just started") << int(SIGSTOP) << false;
}

void tst_MediaLibrary::helpersKilledOrStoppedAreReplaced()
{
    QFETCH(int, signal);
    QFETCH(bool, answeredBefore);
    ProbeHelper::discardIdle();
    ProbeHelper::prestart(64); // as many as the pool keeps
    if (answeredBefore)
        MediaProbe::probe(path("tone.mp3"));
    const QList<int> before = helperPids();
    QVERIFY2(before.size() > 2, "the pool keeps more helpers than reading threads");
    const auto resume = qScopeGuard([&] {
        for (int pid : before)
            ::kill(pid, SIGCONT);
    });
    for (int pid : before)
        QCOMPARE(::kill(pid, signal), 0);

    QCOMPARE(MediaProbe::probe(path("tone.mp3")).name, QStringLiteral("夜明けの歌 50%"));
    QCOMPARE(MediaProbe::probe(path("clip.mp4")).width, 320);
    for (int pid : helperPids())
        QVERIFY2(!before.contains(pid), qPrintable(QStringLiteral("helper %1 kept").arg(pid)));
}

// Helpers stopped in the middle of an add of many files, most of them reading: every file is
// still added, none is counted as unreadable.
void tst_MediaLibrary::helpersStoppedDuringAnAddCostNoFile()
{
    const QStringList files = copies(QStringLiteral("stopped"), QStringLiteral("tagless.mp3"), 400);
    QCOMPARE(files.size(), 400);
    MediaLibrary library(newDatabase());
    library.announce(files);
    LONG_TRY_VERIFY(library.nextReady());
    library.add(files.first());
    const QList<int> stopped = helperPids();
    QVERIFY(!stopped.isEmpty());
    const auto resume = qScopeGuard([&] {
        for (int pid : stopped)
            ::kill(pid, SIGCONT);
    });
    for (int pid : stopped)
        QCOMPARE(::kill(pid, SIGSTOP), 0);

    for (const QString &file : files.mid(1)) {
        LONG_TRY_VERIFY(library.nextReady());
        QCOMPARE(library.add(file).path, file);
    }
    QCOMPARE(library.probeCount(), 400);
    const MediaLibrary::AddReport report = library.takeAddReport();
    QCOMPARE(report.unreadable, 0);
    QCOMPARE(report.readerUnavailable, QString());
    for (int pid : helperPids())
        QVERIFY2(!stopped.contains(pid), qPrintable(QStringLiteral("stopped helper %1 kept").arg(pid)));
}

// More files announced while an add runs (a folder still being walked) come after the files
// announced before, in order; the add's report keeps what was refused before them.
void tst_MediaLibrary::announcedMoreJoinsTheAdd()
{
    QStringList files = copies(QStringLiteral("more"), QStringLiteral("tagless.mp3"), 40);
    QCOMPARE(files.size(), 40);
    files.insert(3, path("missing.mp3"));
    MediaLibrary library(newDatabase());
    library.announce(files.mid(0, 20));
    const auto take = [&](const QStringList &some) {
        for (const QString &file : some) {
            QVERIFY(QTest::qWaitFor([&] { return library.nextReady(); }, TestWaits::LimitMs));
            if (file == path("missing.mp3"))
                QVERIFY_THROWS_EXCEPTION(PlayerError, library.add(file));
            else
                QCOMPARE(library.add(file).path, file);
        }
    };
    take(files.mid(0, 5));
    library.announceMore(files.mid(20));
    take(files.mid(5));
    QCOMPARE(library.probeCount(), 40);
    QCOMPARE(library.takeAddReport().unreadable, 1);
    // With nothing left of the add, more files start one again.
    library.announceMore({files[0], files[1]});
    take({files[0], files[1]});
    QCOMPARE(library.probeCount(), 40); // known by now
}

// A helper program that cannot run: an add of 60 files refuses them all, tells the reason once
// (the add's report, the one message) and tries the helper a few times in all, not once a file
// with a deadline each; the probe then refuses at once without trying. Mended, the next add
// reads again.
void tst_MediaLibrary::helperThatCannotRunIsSaidOnce_data()
{
    QTest::addColumn<QByteArray>("script"); // empty: no file at all
    QTest::addColumn<bool>("executable");
    QTest::newRow("missing") << QByteArray() << true;
    QTest::newRow("not executable") << QByteArray("exec sleep 600") << false;
    QTest::newRow("exits 3") << QByteArray("exit 3") << true;
    // A well-formed frame of 8 bytes that are no answer, then nothing more.
    QTest::newRow("answers garbage") << QByteArray("printf '\\010\\000\\000\\000garbage!'\nexec sleep 600") << true;
    QTest::newRow("sleeps") << QByteArray("exec sleep 600") << true;
}

void tst_MediaLibrary::helperThatCannotRunIsSaidOnce()
{
    QFETCH(QByteArray, script);
    QFETCH(bool, executable);
    const QString tag = QString::fromLatin1(QTest::currentDataTag()).replace(u' ', u'-');
    const QString helper = fakeHelper(tag, script, executable);
    QVERIFY(!helper.isEmpty());
    const QStringList files = copies(QStringLiteral("cannot-run"), QStringLiteral("tone.mp3"), 60);
    QCOMPARE(files.size(), 60);
    HelperSwap swap(helper);

    MediaLibrary library(newDatabase());
    library.announce(files);
    int unavailable = 0;
    for (const QString &file : files) {
        LONG_TRY_VERIFY(library.nextReady());
        try {
            library.add(file);
        } catch (const ProbeHelper::Unavailable &e) {
            QCOMPARE(QString::fromStdString(e.what()), readerUnavailable);
            ++unavailable;
        }
    }
    QCOMPARE(unavailable, 60);
    const MediaLibrary::AddReport report = library.takeAddReport();
    QCOMPARE(report.readerUnavailable, readerUnavailable);
    QCOMPARE(report.unreadable, 0);
    // A few runs for each reading thread (a helper started ahead, one that failed, the check),
    // never one for each file.
    const int runs = runsOf(helper);
    QVERIFY2(runs <= 3 * (QThread::idealThreadCount() + 1) && runs < 60, qPrintable(QString::number(runs)));
    QVERIFY_THROWS_EXCEPTION(ProbeHelper::Unavailable, MediaProbe::probe(path("tone.mp3")));
    QCOMPARE(runsOf(helper), runs);

    swap.restore();
    library.announce(files.mid(0, 2));
    LONG_TRY_VERIFY(library.nextReady());
    QCOMPARE(library.add(files[0]).name, QStringLiteral("夜明けの歌 50%"));
    QCOMPARE(library.takeAddReport().readerUnavailable, QString());
}

// A helper that crashes or runs in circles on the file it reads: the file's fault. That file
// alone is refused, by the one helper that tried it, and the helper program is not taken for
// broken: the next file is tried again.
void tst_MediaLibrary::helperThatFailsOnTheFileRefusesThatFile_data()
{
    QTest::addColumn<QByteArray>("script");
    QTest::addColumn<QString>("reason");
    const QString crashed = QStringLiteral("メディアファイルではありません（読み取りが異常終了しました）: ");
    // The signal is sent by a shell without the suites' preloaded library: in the sanitizer
    // run that library brings the sanitizer's own handlers, which would turn the crash into
    // an exit.
    const QByteArray dies = "head -c 4 >/dev/null\nexec env -u LD_PRELOAD sh -c 'kill -%1 $$'";
    QTest::newRow("SIGSEGV") << QByteArray(dies).replace("%1", "SEGV") << crashed;
    QTest::newRow("SIGABRT") << QByteArray(dies).replace("%1", "ABRT") << crashed;
    QTest::newRow("SIGBUS") << QByteArray(dies).replace("%1", "BUS") << crashed;
    QTest::newRow("runs in circles") << QByteArray("head -c 4 >/dev/null\nwhile :; do :; done")
                                     << QStringLiteral("メディアファイルではありません（時間内に読み取れません）: ");
}

void tst_MediaLibrary::helperThatFailsOnTheFileRefusesThatFile()
{
    QFETCH(QByteArray, script);
    QFETCH(QString, reason);
    const QString tag = QString::fromLatin1(QTest::currentDataTag()).replace(u' ', u'-');
    const QString helper = fakeHelper(tag, script);
    QVERIFY(!helper.isEmpty());
    HelperSwap swap(helper);

    const QString file = path("tone.mp3");
    for (int run = 1; run <= 2; ++run) {
        try {
            // A short deadline: the looping helper is given up on after it and the grace.
            ProbeHelper::probe({file, std::nullopt, {16 * 1024 * 1024, 100}});
            QFAIL("read by a helper that cannot answer");
        } catch (const ProbeHelper::Unavailable &) {
            QFAIL("the helper taken for one that cannot run");
        } catch (const PlayerError &e) {
            QCOMPARE(QString::fromStdString(e.what()), reason + file);
        }
        QCOMPARE(runsOf(helper), run);
    }
}

void tst_MediaLibrary::tellsTheSizeOfPicturesTooLargeToDecode_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::addColumn<bool>("tooLarge"); // for any decoder, not only the probe's own bound
    QTest::newRow("16000 x 16000") << 16000 << 16000 << false;
    QTest::newRow("20000 x 20000") << 20000 << 20000 << true;
    QTest::newRow("60000 x 100") << 60000 << 100 << false;
}

// The probe decodes no picture this large, yet knows its size: a player can show it, or say
// why it cannot.
void tst_MediaLibrary::tellsTheSizeOfPicturesTooLargeToDecode()
{
    QFETCH(int, width);
    QFETCH(int, height);
    QFETCH(bool, tooLarge);
    const QString file = path(QStringLiteral("large.png"));
    QVERIFY(writeFlatPng(file, quint32(width), quint32(height), 8, 0, QByteArray(1, char(200))));
    const MediaInfo info = MediaProbe::probe(file);
    QVERIFY(info.hasVideo);
    QCOMPARE(info.width, width);
    QCOMPARE(info.height, height);
    QVERIFY(info.attributes.contains({QStringLiteral("FrameSize"), QStringLiteral("%1x%2").arg(width).arg(height)}));
    QCOMPARE(MediaProbe::pictureTooLarge(width, height), tooLarge);
}

void tst_MediaLibrary::answersKnownFilesFromTheDatabase()
{
    const QString database = newDatabase();
    const QString file = path("cached.mp4");
    QVERIFY(QFile::copy(path("clip.mp4"), file));

    MediaInfo first;
    {
        MediaLibrary library(database);
        QVERIFY(library.isPersistent());
        first = library.add(file);
        QCOMPARE(library.probeCount(), 1);
        const MediaInfo again = library.add(file);
        QCOMPARE(library.probeCount(), 1);
        QCOMPARE(again.attributes, first.attributes);
    }
    {
        // A new run on the same database knows the file without opening it.
        MediaLibrary library(database);
        QVERIFY(library.isPersistent());
        const MediaInfo known = library.add(file);
        QCOMPARE(library.probeCount(), 0);
        QCOMPARE(known.name, first.name);
        QCOMPARE(known.duration, first.duration);
        QCOMPARE(known.width, first.width);
        QCOMPARE(known.height, first.height);
        QCOMPARE(known.hasVideo, first.hasVideo);
        QCOMPARE(known.hasAudio, first.hasAudio);
        QCOMPARE(known.attributes, first.attributes);

        // Touched: same bytes, a new modification time.
        const struct timeval times[2] = {{1000000000, 0}, {1000000000, 0}};
        QCOMPARE(::utimes(QFile::encodeName(file).constData(), times), 0);
        library.add(file);
        QCOMPARE(library.probeCount(), 1);

        // Replaced by another file: the new facts come back.
        QVERIFY(QFile::remove(file));
        QVERIFY(QFile::copy(path("tone.mp3"), file));
        const MediaInfo replaced = library.add(file);
        QCOMPARE(library.probeCount(), 2);
        QCOMPARE(replaced.name, QStringLiteral("夜明けの歌 50%"));
        QCOMPARE(replaced.width, 0);
    }
}

void tst_MediaLibrary::remembersADurationOnlyPlaybackKnows()
{
    const QString database = newDatabase();
    const QString raw = path("raw.h264");
    {
        MediaLibrary library(database);
        const MediaInfo info = library.add(raw);
        QCOMPARE(info.duration, 0.0);
        QCOMPARE(info.width, 320);
        library.rememberDuration(info.path, 2.0);
        library.rememberDuration(path("tone.mp3"), 9.0); // not in the library: nothing happens
    }
    MediaLibrary library(database);
    const MediaInfo known = library.add(raw);
    QCOMPARE(library.probeCount(), 0);
    QCOMPARE(known.duration, 2.0);
    QCOMPARE(attribute(known, "Duration"), QStringLiteral("2.000"));
    // A known duration stays.
    library.rememberDuration(raw, 5.0);
    QCOMPARE(library.add(raw).duration, 2.0);
}

void tst_MediaLibrary::keepsResumePositions()
{
    const QString database = newDatabase();
    const QString file = path("resumed.mp3");
    const QString other = path("other.mp3");
    QVERIFY(QFile::copy(path("tone.mp3"), file));
    QVERIFY(QFile::copy(path("tone.mp3"), other));
    {
        MediaLibrary library(database);
        QCOMPARE(library.resumePosition(file), std::nullopt);
        library.setResumePosition(file, 68.25);
        library.setResumePosition(other, 12.0);
        library.setResumePosition(path("missing.mp3"), 3.0); // gone: nothing kept, no failure
        QCOMPARE(library.resumePosition(file), std::optional<double>(68.25));
    }
    MediaLibrary library(database);
    // Another run on the same database.
    QCOMPARE(library.resumePosition(file), std::optional<double>(68.25));
    QCOMPARE(library.resumePosition(path("missing.mp3")), std::nullopt);
    library.setResumePosition(file, std::nullopt);
    QCOMPARE(library.resumePosition(file), std::nullopt);
    QCOMPARE(library.resumePosition(other), std::optional<double>(12.0));

    // Written since (a new modification time): the old position means nothing.
    const struct timeval times[2] = {{1000000000, 0}, {1000000000, 0}};
    QCOMPARE(::utimes(QFile::encodeName(other).constData(), times), 0);
    QCOMPARE(library.resumePosition(other), std::nullopt);
    // Another size, same time.
    library.setResumePosition(other, 12.0);
    QVERIFY(library.resumePosition(other));
    {
        QFile grown(other);
        QVERIFY(grown.open(QIODevice::Append));
        grown.write(QByteArray(10, '\0'));
    }
    QCOMPARE(::utimes(QFile::encodeName(other).constData(), times), 0);
    QCOMPARE(library.resumePosition(other), std::nullopt);
}

// A resume table of another shape is made anew, and the database stays on disk.
void tst_MediaLibrary::resumeTableOfAnotherShapeIsRebuilt()
{
    const QString database = newDatabase();
    const QString file = path("reshaped.mp3");
    QVERIFY(QFile::copy(path("tone.mp3"), file));
    { MediaLibrary library(database); }
    sqlite3 *db = nullptr;
    QCOMPARE(sqlite3_open(QFile::encodeName(database).constData(), &db), SQLITE_OK);
    QCOMPARE(sqlite3_exec(db, "DROP TABLE resume; CREATE TABLE resume (path TEXT, seconds TEXT);", nullptr, nullptr,
                          nullptr),
             SQLITE_OK);
    sqlite3_close(db);
    {
        MediaLibrary library(database);
        QVERIFY(library.isPersistent());
        library.setResumePosition(file, 42.5);
        QVERIFY(library.isPersistent());
    }
    MediaLibrary library(database);
    QCOMPARE(library.resumePosition(file), std::optional<double>(42.5));
}

// A data folder or database that cannot be written (chmod 0555 on the folder, 0444 on the file):
// the resume positions and the records on disk are still read; what the run writes stays in
// memory for the run, and the file is left exactly as it was.
void tst_MediaLibrary::readsWhatItCannotWrite_data()
{
    QTest::addColumn<bool>("folderReadOnly");
    QTest::addColumn<bool>("fileReadOnly");
    QTest::newRow("folder and file") << true << true;
    QTest::newRow("folder") << true << false;
    QTest::newRow("file") << false << true;
}

void tst_MediaLibrary::readsWhatItCannotWrite()
{
    QFETCH(bool, folderReadOnly);
    QFETCH(bool, fileReadOnly);
    const QString database = newDatabase();
    const QString folder = QFileInfo(database).absolutePath();
    const QString file = path(QStringLiteral("kept%1.mp3").arg(m_databases));
    QVERIFY(QFile::copy(path("tone.mp3"), file));
    {
        MediaLibrary library(database);
        QVERIFY(library.isPersistent());
        library.add(file);
        library.setResumePosition(file, 42.5);
    }
    // Closed cleanly: the database is one file in WAL mode, the files SQLite keeps beside it
    // gone, which a read-only folder will not let it make again.
    QVERIFY(!QFile::exists(database + QStringLiteral("-wal")));
    QVERIFY(!QFile::exists(database + QStringLiteral("-shm")));
    const auto bytesOf = [](const QString &name) {
        QFile f(name);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    };
    const QByteArray before = bytesOf(database);
    QVERIFY(!before.isEmpty());

    const auto restore = qScopeGuard([&] {
        ::chmod(QFile::encodeName(folder).constData(), 0700);
        ::chmod(QFile::encodeName(database).constData(), 0644);
    });
    if (fileReadOnly)
        QCOMPARE(::chmod(QFile::encodeName(database).constData(), 0444), 0);
    if (folderReadOnly)
        QCOMPARE(::chmod(QFile::encodeName(folder).constData(), 0555), 0);
    {
        PermissionsHold hold;
        // The permissions hold for this thread, as a user's would: nothing can be written.
        const int writable = ::open(QFile::encodeName(database).constData(), O_WRONLY | O_CLOEXEC);
        if (writable >= 0)
            ::close(writable);
        QCOMPARE(writable >= 0, !fileReadOnly);
        const int created = ::open(QFile::encodeName(folder + QStringLiteral("/new")).constData(),
                                   O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (created >= 0) {
            ::close(created);
            ::unlink(QFile::encodeName(folder + QStringLiteral("/new")).constData());
        }
        QCOMPARE(created >= 0, !folderReadOnly);

        MediaLibrary library(database);
        QVERIFY(!library.isPersistent());
        QCOMPARE(library.resumePosition(file), std::optional<double>(42.5));
        QCOMPARE(library.add(file).name, QStringLiteral("夜明けの歌 50%"));
        QCOMPARE(library.probeCount(), 0); // the record came from the disk
        // Kept for this run, quietly, and nowhere else.
        library.setResumePosition(file, 50.0);
        QCOMPARE(library.resumePosition(file), std::optional<double>(50.0));
        QCOMPARE(library.add(path("clip.mp4")).width, 320);
        QCOMPARE(library.add(path("clip.mp4")).width, 320);
        QCOMPARE(library.probeCount(), 1);
    }
    QCOMPARE(bytesOf(database), before);
}

// A file is stored and found again by its name's bytes, whatever they are: rows of names that
// are UTF-8 stay text, as they always were; two names the user reads alike are two files.
void tst_MediaLibrary::keepsNamesThatAreNoTextByTheirBytes_data()
{
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<QByteArray>("alike"); // another file the user reads alike; empty: none
    QTest::addColumn<QString>("storage");

    QTest::newRow("UTF-8") << QByteArray("\xE3\x83\x86\xE3\x82\xB9\xE3\x83\x88.mp3") << QStringLiteral("テスト")
                           << QByteArray() << "text";
    QTest::newRow("Shift-JIS") << QByteArray("\x83\x65\x83\x58\x83\x67.mp3") << QStringLiteral("テスト")
                               << QByteArray("\xE3\x83\x86\xE3\x82\xB9\xE3\x83\x88.mp3") << "blob";
    QTest::newRow("0xFF") << QByteArray("\xff.mp3") << QStringLiteral("\uFFFD") << QByteArray("\xfe.mp3") << "blob";
}

void tst_MediaLibrary::keepsNamesThatAreNoTextByTheirBytes()
{
    QFETCH(QByteArray, name);
    QFETCH(QString, shown);
    QFETCH(QByteArray, alike);
    QFETCH(QString, storage);

    // Each row in a folder of its own, written by bytes: QFile cannot name these files.
    const QByteArray folder = QFile::encodeName(path(QStringLiteral("names%1").arg(m_databases)));
    QCOMPARE(::mkdir(folder.constData(), 0700), 0);
    const auto copy = [](const QString &from, const QByteArray &to) {
        QFile source(from);
        const int fd = ::open(to.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        const QByteArray bytes = source.open(QIODevice::ReadOnly) ? source.readAll() : QByteArray();
        const bool written = fd >= 0 && !bytes.isEmpty() && ::write(fd, bytes.constData(), size_t(bytes.size())) == bytes.size();
        return (fd < 0 || ::close(fd) == 0) && written;
    };
    const QString file = LocalPath::fromBytes(folder + '/' + name);
    const QString other = LocalPath::fromBytes(folder + '/' + alike);
    QVERIFY(copy(path("tagless.mp3"), LocalPath::toBytes(file)));
    if (!alike.isEmpty())
        QVERIFY(copy(path("clip.mp4"), LocalPath::toBytes(other)));

    const QString database = newDatabase();
    {
        MediaLibrary library(database);
        const MediaInfo info = library.add(file);
        QCOMPARE(library.probeCount(), 1);
        QCOMPARE(info.path, file);
        QCOMPARE(info.sourceURL, file);
        QVERIFY(!info.hasVideo);
        library.setResumePosition(file, 42.5);
        if (!alike.isEmpty()) {
            QVERIFY(library.add(other).hasVideo);
            QCOMPARE(library.probeCount(), 2);
        }
    }
    {
        MediaLibrary library(database);
        const MediaInfo known = library.add(file);
        QCOMPARE(library.probeCount(), 0);
        QCOMPARE(known.path, file);
        QVERIFY(!known.hasVideo);
        QCOMPARE(library.resumePosition(file), std::optional<double>(42.5));
        if (!alike.isEmpty()) {
            QVERIFY(library.add(other).hasVideo);
            QCOMPARE(library.probeCount(), 0);
            QCOMPARE(library.resumePosition(other), std::nullopt);
        }
    }

    // The name stored is the reading the user sees; the key is the bytes.
    sqlite3 *db = nullptr;
    QCOMPARE(sqlite3_open(QFile::encodeName(database).constData(), &db), SQLITE_OK);
    sqlite3_stmt *row = nullptr;
    QCOMPARE(sqlite3_prepare_v2(db, "SELECT typeof(path), name FROM media WHERE CAST(path AS BLOB) = ?1", -1, &row, nullptr),
             SQLITE_OK);
    const QByteArray key = LocalPath::toBytes(file);
    sqlite3_bind_blob(row, 1, key.constData(), int(key.size()), SQLITE_TRANSIENT);
    const int found = sqlite3_step(row);
    const QString type = found == SQLITE_ROW ? QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(row, 0))) : QString();
    const QString stored = found == SQLITE_ROW ? QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(row, 1))) : QString();
    sqlite3_finalize(row);
    sqlite3_close(db);
    QCOMPARE(found, SQLITE_ROW);
    QCOMPARE(type, storage);
    QCOMPARE(stored, shown);
}

void tst_MediaLibrary::upgradeKeepsRecords()
{
    // A database of the version before resume positions: the media records and no resume table.
    const QString database = newDatabase();
    const QString file = path("upgraded.mp3");
    QVERIFY(QFile::copy(path("tone.mp3"), file));
    {
        MediaLibrary library(database);
        library.add(file);
    }
    sqlite3 *db = nullptr;
    QCOMPARE(sqlite3_open(QFile::encodeName(database).constData(), &db), SQLITE_OK);
    QCOMPARE(sqlite3_exec(db, "DROP TABLE resume; PRAGMA user_version = 3;", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);

    {
        MediaLibrary library(database);
        QVERIFY(library.isPersistent());
        QCOMPARE(library.add(file).name, QStringLiteral("夜明けの歌 50%"));
        QCOMPARE(library.probeCount(), 0); // the record survived the upgrade
        library.setResumePosition(file, 30.0);
    }
    MediaLibrary library(database);
    QVERIFY(library.isPersistent());
    QCOMPARE(library.resumePosition(file), std::optional<double>(30.0));
}

void tst_MediaLibrary::foldsKanaWidthAndCase_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("folded");

    QTest::newRow("hiragana stays") << QStringLiteral("ひらがな") << QStringLiteral("ひらがな");
    QTest::newRow("katakana") << QStringLiteral("カタカナ") << QStringLiteral("かたかな");
    QTest::newRow("half-width katakana") << QStringLiteral("ｶﾀｶﾅ") << QStringLiteral("かたかな");
    QTest::newRow("half-width voiced marks") << QStringLiteral("ｶﾞｲﾄﾞﾎﾟｯﾌﾟ") << QStringLiteral("がいどぽっぷ");
    QTest::newRow("full-width letters") << QStringLiteral("ＡＢＣ１２３") << QStringLiteral("abc123");
    QTest::newRow("case") << QStringLiteral("ÄB Ωmega") << QStringLiteral("äb ωmega");
    QTest::newRow("long vowel mark and kanji stay") << QStringLiteral("ソーダ水") << QStringLiteral("そーだ水");
    QTest::newRow("iteration marks") << QStringLiteral("ヽヾ") << QStringLiteral("ゝゞ");
    QTest::newRow("ideographic space") << QStringLiteral("夜明け　歌") << QStringLiteral("夜明け 歌");
}

void tst_MediaLibrary::foldsKanaWidthAndCase()
{
    QFETCH(QString, text);
    QFETCH(QString, folded);
    QCOMPARE(SearchText::fold(text), folded);
}

void tst_MediaLibrary::searchFindsEveryWord_data()
{
    QTest::addColumn<QString>("query");
    QTest::addColumn<QStringList>("names");

    const auto names = [](std::initializer_list<const char16_t *> list) {
        QStringList out;
        for (const char16_t *n : list)
            out << QString::fromUtf16(n);
        return out;
    };
    QTest::newRow("katakana by hiragana") << QStringLiteral("かたかな") << names({u"カタカナの歌"});
    QTest::newRow("hiragana by katakana") << QStringLiteral("ヒラガナ") << names({u"ひらがなのうた"});
    QTest::newRow("half-width kana") << QStringLiteral("ｶﾀｶﾅ") << names({u"カタカナの歌"});
    QTest::newRow("half-width voiced kana") << QStringLiteral("ｶﾞｲﾄﾞ") << names({u"ガイド"});
    // The name that begins with the word comes before the one whose artist holds it.
    QTest::newRow("full-width artist, case") << QStringLiteral("abc") << names({u"abc", u"カタカナの歌"});
    QTest::newRow("two words in two tags") << QStringLiteral("かたかな　夏") << names({u"カタカナの歌"});
    QTest::newRow("one word of two missing") << QStringLiteral("かたかな 冬") << names({});
    QTest::newRow("file name") << QStringLiteral("よあけ") << names({u"Other"});
    QTest::newRow("percent is a letter") << QStringLiteral("100%") << names({u"Sale 100%"});
    QTest::newRow("percent is no wildcard") << QStringLiteral("a%c") << names({});
    QTest::newRow("underscore is no wildcard") << QStringLiteral("a_c") << names({});
    QTest::newRow("underscore is a letter") << QStringLiteral("sale_") << names({u"Sale 100%"});
    QTest::newRow("a quote is a letter") << QStringLiteral("' OR 1") << names({});
    QTest::newRow("a backslash is a letter") << QStringLiteral("\\%") << names({});
    QTest::newRow("no match") << QStringLiteral("zzz") << names({});
    // Without words, the records added last first.
    QTest::newRow("spaces only") << QStringLiteral("  ")
                                 << names({u"Other", u"abc", u"ガイド", u"Sale 100%", u"ひらがなのうた", u"カタカナの歌"});
}

void tst_MediaLibrary::searchFindsEveryWord()
{
    QFETCH(QString, query);
    QFETCH(QStringList, names);

    MediaStore store{QString()}; // in memory
    const auto record = [](const QString &path, const QString &name, const QString &artist, const QString &album) {
        MediaInfo info;
        info.path = path;
        info.name = name;
        info.duration = 60;
        if (!artist.isEmpty())
            info.attributes.append({QStringLiteral("artist"), artist});
        if (!album.isEmpty())
            info.attributes.append({QStringLiteral("ALBUM"), album}); // as Vorbis comments name it
        return MediaStore::Record{info, FileStamp{1, 1, 1, 1}};
    };
    store.saveAll({record(QStringLiteral("/m/a.mp3"), QStringLiteral("カタカナの歌"), QStringLiteral("ＡＢＣ Band"), QStringLiteral("夏")),
                   record(QStringLiteral("/m/b.flac"), QStringLiteral("ひらがなのうた"), {}, {}),
                   record(QStringLiteral("/m/sale_100.mp3"), QStringLiteral("Sale 100%"), {}, {}),
                   record(QStringLiteral("/m/guide.mp4"), QStringLiteral("ガイド"), {}, {}),
                   record(QStringLiteral("/m/x.mp3"), QStringLiteral("abc"), {}, {}),
                   record(QStringLiteral("/m/ヨアケ.ogg"), QStringLiteral("Other"), QStringLiteral("ARTIST"), {})});
    QStringList found;
    for (const LibraryEntry &entry : store.search(query, 200))
        found << entry.name;
    QCOMPARE(found, names);
}

void tst_MediaLibrary::searchesAddedFilesAndAnOlderDatabase()
{
    const QString database = newDatabase();
    const QString tone = path("search-tone.mp3");
    QVERIFY(QFile::copy(path("tone.mp3"), tone));
    const auto check = [&](MediaLibrary &library) {
        // さいせい楽団 by half-width katakana, アルバム by hiragana: one record, with its tags.
        const QList<LibraryEntry> found = library.search(QStringLiteral("ｻｲｾｲ あるばむ"));
        QCOMPARE(found.size(), 1);
        QCOMPARE(found[0].path, tone);
        QCOMPARE(found[0].name, QStringLiteral("夜明けの歌 50%"));
        QCOMPARE(found[0].artist, QStringLiteral("さいせい楽団"));
        QCOMPARE(found[0].album, QStringLiteral("アルバム"));
        QVERIFY(qAbs(found[0].duration - 3.0) < 0.1);
        QCOMPARE(library.search(QStringLiteral("山田")).size(), 1); // the clip's artist
        QCOMPARE(library.search(QString(), 1).size(), 1);
    };
    {
        MediaLibrary library(database);
        library.add(tone);
        library.add(path("clip.mp4"));
        check(library);
    }
    // A database of the version before the search: no artist, album or search text.
    sqlite3 *db = nullptr;
    QCOMPARE(sqlite3_open(QFile::encodeName(database).constData(), &db), SQLITE_OK);
    QCOMPARE(sqlite3_exec(db, "DROP TABLE search_text; ALTER TABLE media DROP COLUMN artist; "
                              "ALTER TABLE media DROP COLUMN album; PRAGMA user_version = 5;",
                          nullptr, nullptr, nullptr),
             SQLITE_OK);
    sqlite3_close(db);
    MediaLibrary library(database);
    QVERIFY(library.isPersistent());
    check(library);
    QCOMPARE(library.probeCount(), 0); // found from the records it had, no file read again
}

// The search keeps the texts it reads: a record written since, by this store or by another run
// of the program on the same database, is found all the same; a record replaced is found by
// its new text only.
void tst_MediaLibrary::searchSeesLaterWrites()
{
    const QString database = newDatabase();
    const auto record = [](const QString &path, const QString &name) {
        MediaInfo info;
        info.path = path;
        info.name = name;
        return MediaStore::Record{info, FileStamp{1, 1, 1, 1}};
    };
    const auto names = [](const QList<LibraryEntry> &found) {
        QStringList out;
        for (const LibraryEntry &entry : found)
            out << entry.name;
        return out;
    };
    MediaStore store(database);
    QVERIFY(store.isPersistent());
    store.saveAll({record(QStringLiteral("/m/1.mp3"), QStringLiteral("あおい"))});
    QCOMPARE(names(store.search(QStringLiteral("アオ"), 200)), QStringList{QStringLiteral("あおい")});
    store.saveAll({record(QStringLiteral("/m/2.mp3"), QStringLiteral("あおぞら"))});
    QCOMPARE(names(store.search(QStringLiteral("アオ"), 200)), (QStringList{QStringLiteral("あおい"), QStringLiteral("あおぞら")}));
    {
        MediaStore other(database);
        other.saveAll({record(QStringLiteral("/m/1.mp3"), QStringLiteral("あかい"))});
    }
    QCOMPARE(names(store.search(QStringLiteral("アオ"), 200)), QStringList{QStringLiteral("あおぞら")});
    QCOMPARE(names(store.search(QStringLiteral("アカ"), 200)), QStringList{QStringLiteral("あかい")});
}

void tst_MediaLibrary::fallsBackToMemory_data()
{
    QTest::addColumn<QString>("database");
    QTest::addColumn<QByteArray>("contentBefore");

    const QString junk = path("junk.sqlite");
    const QByteArray junkBytes = QByteArray("not a database, just words\n").repeated(100);
    QFile f(junk);
    QVERIFY(f.open(QIODevice::WriteOnly) && f.write(junkBytes) == junkBytes.size());
    f.close();
    QTest::newRow("a file that is not a database") << junk << junkBytes;

    QVERIFY(QDir(m_dir.path()).mkpath(QStringLiteral("dir-in-place/library.sqlite")));
    QTest::newRow("a directory in its place") << path("dir-in-place/library.sqlite") << QByteArray();
    QTest::newRow("its folder is a file") << path("tone.mp3") + "/library.sqlite" << QByteArray();

    // A database written by a later version of the program is left to it.
    const QString newer = path("newer.sqlite");
    sqlite3 *db = nullptr;
    QCOMPARE(sqlite3_open(QFile::encodeName(newer).constData(), &db), SQLITE_OK);
    QCOMPARE(sqlite3_exec(db, "CREATE TABLE future (x); PRAGMA user_version = 99;", nullptr, nullptr, nullptr),
             SQLITE_OK);
    sqlite3_close(db);
    QFile n(newer);
    QVERIFY(n.open(QIODevice::ReadOnly));
    QTest::newRow("written by a newer version") << newer << n.readAll();

    if (::geteuid() != 0) {
        QVERIFY(QDir(m_dir.path()).mkdir(QStringLiteral("readonly")));
        QVERIFY(QFile::setPermissions(path("readonly"), QFileDevice::ReadOwner | QFileDevice::ExeOwner));
        QTest::newRow("a read-only folder") << path("readonly/library.sqlite") << QByteArray();
    }
}

void tst_MediaLibrary::fallsBackToMemory()
{
    QFETCH(QString, database);
    QFETCH(QByteArray, contentBefore);

    MediaLibrary library(database);
    QVERIFY(!library.isPersistent());
    const MediaInfo info = library.add(path("tone.mp3"));
    QCOMPARE(info.name, QStringLiteral("夜明けの歌 50%"));
    // The records still live for this run.
    QCOMPARE(library.add(path("tone.mp3")).attributes, info.attributes);
    QCOMPARE(library.probeCount(), 1);

    if (!contentBefore.isEmpty()) {
        QFile f(database);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), contentBefore);
    }
}

void tst_MediaLibrary::survivesADiskThatFailsMidRun()
{
    const QString database = newDatabase();
    MediaLibrary library(database);
    QVERIFY(library.isPersistent());
    library.add(path("tone.mp3"));

    // From here on no file of this process may grow: the next record cannot be written, as
    // on a full disk.
    std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit before {};
    QCOMPARE(::getrlimit(RLIMIT_FSIZE, &before), 0);
    const qint64 largest = qMax(QFileInfo(database).size(), QFileInfo(database + "-wal").size());
    const struct rlimit full = {rlim_t(largest), before.rlim_max};
    QCOMPARE(::setrlimit(RLIMIT_FSIZE, &full), 0);
    const auto restore = qScopeGuard([&] {
        ::setrlimit(RLIMIT_FSIZE, &before);
        std::signal(SIGXFSZ, SIG_DFL);
    });

    const MediaInfo clip = library.add(path("clip.mp4"));
    QCOMPARE(clip.width, 320);
    QVERIFY(!library.isPersistent());
    // Both records, the one from the disk and the new one, are known for the rest of the run.
    QCOMPARE(library.add(path("tone.mp3")).name, QStringLiteral("夜明けの歌 50%"));
    QCOMPARE(library.add(path("clip.mp4")).attributes, clip.attributes);
    QCOMPARE(library.probeCount(), 2);
}

void tst_MediaLibrary::defaultDatabaseLivesInXdgData()
{
    const QString expected = path("xdg/saisei/library.sqlite");
    QCOMPARE(MediaLibrary::defaultDatabasePath(), expected);
    {
        MediaLibrary library;
        QVERIFY(library.isPersistent());
        library.add(path("tone.mp3"));
    }
    QVERIFY(QFileInfo(expected).isFile());
    MediaLibrary again;
    again.add(path("tone.mp3"));
    QCOMPARE(again.probeCount(), 0);
}

// Announced files are read ahead on the worker threads and taken in order; a known file is
// answered from the database at once (no worker, no turn of the loop), a refused one is
// refused when its turn comes, and an add out of the announced order is read on the spot.
void tst_MediaLibrary::readsAheadInOrder()
{
    MediaLibrary library(newDatabase());
    int readies = 0;
    library.setReadyCallback([&] { ++readies; });
    library.add(path("tone.mp3"));
    QCOMPARE(library.probeCount(), 1);

    library.announce({path("tone.mp3"), path("clip.mp4"), path("missing.mp3"), path("noise.mp3"),
                      path("no.title.here.wav")});
    QVERIFY(library.nextReady());
    QCOMPARE(library.add(path("tone.mp3")).name, QStringLiteral("夜明けの歌 50%"));
    QCOMPARE(library.probeCount(), 1);
    QTRY_VERIFY(library.nextReady());
    QVERIFY(readies > 0);
    const MediaInfo clip = library.add(path("clip.mp4"));
    QCOMPARE(clip.name, QStringLiteral("テスト動画 100%"));
    QCOMPARE(clip.sourceURL, path("clip.mp4"));
    QCOMPARE(clip.width, 320);
    QCOMPARE(library.probeCount(), 2);
    QVERIFY(library.nextReady());
    QVERIFY_THROWS_EXCEPTION(PlayerError, library.add(path("missing.mp3")));
    QTRY_VERIFY(library.nextReady());
    QVERIFY_THROWS_EXCEPTION(PlayerError, library.add(path("noise.mp3")));
    // Out of order: the rest of the announcement is dropped, the file read here.
    QCOMPARE(library.add(path("cover.mp3")).hasAudio, true);
    QVERIFY(library.nextReady());
    QCOMPARE(library.add(path("no.title.here.wav")).name, QStringLiteral("no.title.here"));

    // What was read ahead is known the next time, without reading.
    const int probes = library.probeCount();
    library.announce({path("clip.mp4"), path("tone.mp3")});
    QVERIFY(library.nextReady());
    library.add(path("clip.mp4"));
    QVERIFY(library.nextReady());
    library.add(path("tone.mp3"));
    QCOMPARE(library.probeCount(), probes);
}

// Known files are looked up in batches that share a read transaction, new ones read on the
// workers, both far past the lookahead: everything comes in order, and the records of the new
// files are written meanwhile (an open read transaction would have made the write fail and the
// library fall back to memory).
void tst_MediaLibrary::longAnnouncementMixingKnownAndNewFiles()
{
    QDir folder(path(QStringLiteral("many")));
    QVERIFY(folder.mkpath(QStringLiteral(".")));
    QStringList names;
    for (int i = 0; i < 300; ++i) {
        names << folder.filePath(QStringLiteral("%1.mp3").arg(i, 3, 10, QLatin1Char('0')));
        QVERIFY(QFile::link(path(QStringLiteral("tone.mp3")), names.last()));
    }
    names[211] = folder.filePath(QStringLiteral("missing.mp3"));
    const QString database = newDatabase();
    {
        MediaLibrary library(database);
        for (int i = 0; i < 300; i += 3)
            library.add(names[i]); // every third file known before the announcement
        QCOMPARE(library.probeCount(), 100);
        library.announce(names);
        for (int i = 0; i < 300; ++i) {
            QTRY_VERIFY(library.nextReady());
            if (i == 211) {
                QVERIFY_THROWS_EXCEPTION(PlayerError, library.add(names[i]));
                continue;
            }
            const MediaInfo info = library.add(names[i]);
            QCOMPARE(info.sourceURL, names[i]);
            QCOMPARE(info.name, QStringLiteral("夜明けの歌 50%"));
        }
        QCOMPARE(library.probeCount(), 100 + 199);
        QVERIFY(library.isPersistent());
    }
    MediaLibrary again(database);
    again.announce(names);
    for (int i = 0; i < 300; ++i) {
        QVERIFY(again.nextReady());
        if (i != 211)
            again.add(names[i]);
    }
    QCOMPARE(again.probeCount(), 0);
}

// Files whose headers take very different times to read (a short tagless sound, a clip, an
// MPEG program stream that states nothing in a header, noise that is refused), announced in a
// random order and taken with random pauses, the rest announced again now and then as when
// files join an add: every add answers for its own file. The seed is printed to replay a run.
void tst_MediaLibrary::readAheadKeepsOrderUnderLoad()
{
    QDir folder(path(QStringLiteral("stress")));
    QVERIFY(folder.mkpath(QStringLiteral(".")));
    struct Expected {
        QString path;
        QString name; // empty: refused
    };
    QList<Expected> files;
    for (int i = 0; i < 160; ++i) {
        const QString stem = QStringLiteral("f%1").arg(i, 3, 10, QLatin1Char('0'));
        switch (i % 4) {
        case 0: // its name is its file's
            files.append({folder.filePath(stem + QStringLiteral(".wav")), stem});
            QVERIFY(QFile::copy(path(QStringLiteral("no.title.here.wav")), files.last().path));
            break;
        case 1:
            files.append({folder.filePath(stem + QStringLiteral(".mp4")), QStringLiteral("テスト動画 100%")});
            QVERIFY(QFile::link(path(QStringLiteral("clip.mp4")), files.last().path));
            break;
        case 2:
            files.append({folder.filePath(stem + QStringLiteral(".mpg")), stem});
            QVERIFY(QFile::link(path(QStringLiteral("program.mpg")), files.last().path));
            break;
        default:
            files.append({folder.filePath(stem + QStringLiteral(".mp3")), QString()});
            QVERIFY(QFile::link(path(QStringLiteral("noise.mp3")), files.last().path));
        }
    }

    const quint32 seed = QRandomGenerator::global()->generate();
    qInfo() << "seed" << seed;
    QRandomGenerator random(seed);
    for (int round = 0; round < 4; ++round) {
        std::shuffle(files.begin(), files.end(), random);
        QStringList order;
        for (const Expected &file : files)
            order << file.path;
        MediaLibrary library(newDatabase());
        library.announce(order);
        for (int i = 0; i < order.size(); ++i) {
            if (random.bounded(12) == 0)
                library.announce(order.mid(i));
            if (random.bounded(3) == 0)
                QTest::qWait(random.bounded(4));
            QTRY_VERIFY(library.nextReady());
            const QString context = QStringLiteral("seed %1, round %2, file %3").arg(seed).arg(round).arg(order[i]);
            if (files[i].name.isEmpty()) {
                bool refused = false;
                try {
                    library.add(order[i]);
                } catch (const PlayerError &) {
                    refused = true;
                }
                QVERIFY2(refused, qPrintable(context));
                continue;
            }
            const MediaInfo info = library.add(order[i]);
            QVERIFY2(info.sourceURL == order[i], qPrintable(context));
            QVERIFY2(info.path == order[i], qPrintable(context + QStringLiteral(": read ") + info.path));
            QVERIFY2(info.name == files[i].name, qPrintable(context + QStringLiteral(": named ") + info.name));
        }
    }
}

void tst_MediaLibrary::repairsTagText_data()
{
    QTest::addColumn<QByteArray>("raw");
    QTest::addColumn<bool>("legacy"); // the container may hold legacy text (ID3, RIFF INFO)
    QTest::addColumn<QString>("text");

    const QString bad(QChar::ReplacementCharacter);
    for (const bool legacy : {true, false}) {
        const char *in = legacy ? ", ID3" : ", Matroska";
        const auto row = [&](const char *name) -> QTestData & { return QTest::addRow("%s%s", name, in); };
        row("ascii") << QByteArray("Hello 100%") << legacy << QStringLiteral("Hello 100%");
        row("utf-8 Japanese") << QByteArray("東京の空") << legacy << QStringLiteral("東京の空");
        row("utf-8 accented") << QByteArray("Café") << legacy << QStringLiteral("Café");
        // Broken bytes that are no clean Shift-JIS either: one U+FFFD each, ASCII kept.
        row("lone 0xff") << QByteArray("a\xff" "b") << legacy << "a" + bad + "b";
        row("stray 0x80") << QByteArray("a\x80" "b") << legacy << "a" + bad + "b";
        row("user-defined Shift-JIS") << QByteArray("\xf0\x40") << legacy << bad + "@";
        // No control character survives, from either kind of container.
        row("tab") << QByteArray("a\tb") << legacy << QStringLiteral("a b");
        row("line breaks") << QByteArray("1\r\n2\n3\r4") << legacy << QStringLiteral("1↵2↵3↵4");
        row("C0 and DEL") << QByteArray("a\x01" "b\x7f" "c") << legacy << "a" + bad + "b" + bad + "c";
        row("C1 in UTF-8") << QByteArray("a\xc2\x85" "b\xc2\x8c") << legacy << "a" + bad + "b" + bad;
    }
    const auto legacyRow = [](const char *name) -> QTestData & { return QTest::addRow("%s", name); };
    legacyRow("Latin-1 read as Latin-1, ending in é") << asMojibake("Caf\xe9") << true << QStringLiteral("Café");
    legacyRow("Latin-1 read as Latin-1, é before a letter") << asMojibake("Am\xe9lie") << true << QStringLiteral("Amélie");
    legacyRow("Latin-1 capitals") << asMojibake("\xc9lodie et \xc9ric") << true << QStringLiteral("Élodie et Éric");
    legacyRow("Shift-JIS raw (ID3v1)") << tokyoSjis << true << QStringLiteral("東京の空");
    legacyRow("Shift-JIS raw, NUL padded") << latin1Field(artistSjis, 30) << true << QStringLiteral("山田太郎");
    legacyRow("Shift-JIS read as Latin-1") << asMojibake(tokyoSjis) << true << QStringLiteral("東京の空");
    legacyRow("Shift-JIS with ASCII, read as Latin-1")
        << asMojibake("Track 1 " + tokyoSjis) << true << QStringLiteral("Track 1 東京の空");
    legacyRow("Shift-JIS half-width katakana") << QByteArray("\xb1\xb2\xb3") << true << QStringLiteral("ｱｲｳ");
    legacyRow("Shift-JIS lead byte before ASCII") << QByteArray("\xe3" "A") << true << QStringLiteral("紜");
    // Raw Latin-1 is no clean Shift-JIS: its broken byte shows as such, never as Latin-1.
    legacyRow("Latin-1 raw (ID3v1), not Shift-JIS") << QByteArray("Caf\xe9") << true << "Caf" + bad;
    // UTF-8 by definition: never read as Shift-JIS or Latin-1.
    // (CC 8B within it happens to be valid UTF-8: U+030B.)
    legacyRow("Shift-JIS raw in Matroska") << tokyoSjis << false << QString(5, bad.at(0)) + QChar(0x030B) + bad;
    legacyRow("lead byte before ASCII in Matroska") << QByteArray("\xe3" "A") << false << bad + "A";
    legacyRow("Shift-JIS mojibake in Matroska, kept but for its controls")
        << asMojibake(tokyoSjis) << false << QString(5, bad.at(0)) + QStringLiteral("Ì") + bad + QStringLiteral("ó");
}

void tst_MediaLibrary::repairsTagText()
{
    QFETCH(QByteArray, raw);
    QFETCH(bool, legacy);
    QFETCH(QString, text);
    QCOMPARE(TagText::repair(raw, legacy ? TagText::Container::Legacy : TagText::Container::Utf8), text);
}

void tst_MediaLibrary::repairsLegacyTagsInFiles_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("artist");

    QTest::newRow("ID3v1 in Shift-JIS") << m_taglessMp3 + id3v1(tokyoSjis, artistSjis)
                                        << QStringLiteral("東京の空") << QStringLiteral("山田太郎");
    QTest::newRow("ID3v2.3 Latin-1 frame holding Shift-JIS") << id3v23Title(tokyoSjis) + m_taglessMp3
                                                             << QStringLiteral("東京の空") << QString();
    QTest::newRow("ID3v2.3 Latin-1 frame holding Latin-1") << id3v23Title("Caf\xe9") + m_taglessMp3
                                                           << QStringLiteral("Café") << QString();
}

void tst_MediaLibrary::repairsLegacyTagsInFiles()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, title);
    QFETCH(QString, artist);

    const QString file = path(QStringLiteral("legacy-%1.mp3").arg(QTest::currentDataTag()).replace(u' ', u'_'));
    QFile f(file);
    QVERIFY(f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size());
    f.close();

    MediaLibrary library(newDatabase());
    const MediaInfo info = library.add(file);
    QCOMPARE(info.name, title);
    QCOMPARE(attribute(info, "title"), title);
    if (!artist.isEmpty())
        QCOMPARE(attribute(info, "artist"), artist);
}

// The thumbnail helper keeps the file of its last picture open for the next: each moment still
// shows the keyframe at or before it, whatever the order; a file replaced under the same name
// is read anew; a file that is no film costs its own picture only.
void tst_MediaLibrary::thumbnailsOfOneFileInAnyOrder()
{
    const auto film = [&](const QString &size, const QString &name) {
        return ffmpeg({"-f", "lavfi", "-i", QStringLiteral("testsrc=size=%1:rate=10:duration=6").arg(size), "-c:v",
                       "libx264", "-preset", "ultrafast", "-g", "10", "-pix_fmt", "yuv420p", path(name)});
    };
    QVERIFY(film(QStringLiteral("320x180"), QStringLiteral("keys.mp4")));
    QVERIFY(film(QStringLiteral("180x320"), QStringLiteral("upright-keys.mp4")));
    const QString keys = path(QStringLiteral("keys.mp4"));
    ThumbnailHelper::Maker maker;
    // A keyframe each second.
    const struct {
        double asked;
        double shown;
    } moments[] = {{3.5, 3}, {1.2, 1}, {0, 0}, {5.9, 5}, {0.4, 0}, {2.0, 2}, {2.9, 2}};
    for (const auto &moment : moments) {
        const ThumbnailDecoder::Thumbnail made = maker.make(keys, moment.asked, 240, 3000);
        QVERIFY2(std::abs(made.at - moment.shown) < 0.05, qPrintable(QStringLiteral("%1: %2").arg(moment.asked).arg(made.at)));
        QCOMPARE(made.image.size(), QSize(240, 135));
    }

    // The same name, another film: its own picture, upright.
    QVERIFY(QFile::remove(keys));
    QVERIFY(QFile::rename(path(QStringLiteral("upright-keys.mp4")), keys));
    QCOMPARE(maker.make(keys, 2.5, 240, 3000).image.size(), QSize(135, 240));

    QFile noise(path(QStringLiteral("noise.mp4")));
    QVERIFY(noise.open(QIODevice::WriteOnly));
    QByteArray bytes(256 * 1024, Qt::Uninitialized);
    for (char &c : bytes)
        c = char(QRandomGenerator::global()->bounded(256));
    noise.write(bytes);
    noise.close();
    QVERIFY_THROWS_EXCEPTION(PlayerError, maker.make(noise.fileName(), 1, 240, 3000));
    const ThumbnailDecoder::Thumbnail again = maker.make(keys, 4.2, 240, 3000);
    QVERIFY2(std::abs(again.at - 4) < 0.05, qPrintable(QString::number(again.at)));
    QCOMPARE(again.image.size(), QSize(135, 240));

    // A broadcast's recording (MPEG-TS): its streams are named only by their packets, its clock
    // does not start at 0, and it has no index (a seek lands next to the moment, not on the
    // keyframe before it): the same keyframes all the same.
    QVERIFY(film(QStringLiteral("320x180"), QStringLiteral("keys.ts")));
    for (const auto &moment : moments) {
        const ThumbnailDecoder::Thumbnail made = maker.make(path(QStringLiteral("keys.ts")), moment.asked, 240, 3000);
        QVERIFY2(std::abs(made.at - moment.shown) < 0.05, qPrintable(QStringLiteral("%1: %2").arg(moment.asked).arg(made.at)));
        QCOMPARE(made.image.size(), QSize(240, 135));
    }
}

QTEST_GUILESS_MAIN(tst_MediaLibrary)
#include "tst_medialibrary.moc"
