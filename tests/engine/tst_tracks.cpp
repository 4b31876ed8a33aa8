// Audio and subtitle tracks: the rules that choose them, and the real control choosing them on
// media made at test time with ffmpeg, through its menu and its keys.

#include "engine/view/ControlMenu.h"
#include "engine/settings/ControlSettings.h"
#include "engine/tracks/DualMono.h"
#include "engine/tracks/MediaTracks.h"
#include "engine/tracks/SubtitleEncoding.h"
#include "engine/mpv/MpvEngine.h"
#include "engine/MpvPlayerControl.h"
#include "engine/settings/RememberedSettings.h"
#include "engine/view/TransportBar.h"
#include "engine/view/VideoNotice.h"
#include "engine/view/VideoView.h"
#include "player/TagText.h"

#include <QFontDatabase>
#include <QMenu>
#include <QProcess>
#include <QDeadlineTimer>
#include <QScopeGuard>
#include <QScreen>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QToolButton>
#include <QVBoxLayout>
#include <QtTest>

#include <cmath>
#include <iconv.h>

#include <mpv/client.h>

#include "support/Ffmpeg.h"
#include "support/SoundServer.h"
#include "support/PlayerWindow.h"
#include "support/Waits.h"

namespace {

using Type = MediaTrack::Type;

MediaTrack track(Type type, qint64 id, const QString &language, const QString &flags = QString())
{
    MediaTrack t;
    t.type = type;
    t.id = id;
    t.language = language;
    t.isDefault = flags.contains(u'd');
    t.forced = flags.contains(u'f');
    t.external = flags.contains(u'x');
    t.selected = flags.contains(u's');
    return t;
}

// "aid=2 sid=no": what startChoice asks of the engine.
QString choiceText(const QList<QPair<QByteArray, QString>> &choice)
{
    QStringList parts;
    for (const auto &[name, value] : choice)
        parts << QString::fromLatin1(name) + u'=' + value;
    return parts.join(u' ');
}

// The subtitle's white letters on the black test picture.
int brightPixels(const QImage &image)
{
    int count = 0;
    for (int y = 0; y < image.height(); y += 2) {
        for (int x = 0; x < image.width(); x += 2) {
            const QColor c = image.pixelColor(x, y);
            if (c.value() > 200 && c.saturation() < 60)
                ++count;
        }
    }
    return count;
}

QAction *findAction(QMenu *menu, const QString &startsWith)
{
    for (QAction *action : menu->actions()) {
        if (action->text().startsWith(startsWith))
            return action;
    }
    return nullptr;
}

// The amplitude of the tone at frequency in the samples (Goertzel's filter), 0 to 1.
double toneLevel(const QList<float> &samples, double frequency)
{
    const double w = 2 * M_PI * frequency / SoundServer::Rate;
    const double coefficient = 2 * std::cos(w);
    double previous = 0, beforePrevious = 0;
    for (const float sample : samples) {
        const double current = sample + coefficient * previous - beforePrevious;
        beforePrevious = previous;
        previous = current;
    }
    const double power = previous * previous + beforePrevious * beforePrevious - coefficient * previous * beforePrevious;
    return samples.isEmpty() ? 0 : 2 * std::sqrt(std::max(0.0, power)) / samples.size();
}

QStringList texts(QMenu *menu, bool checkedOnly = false)
{
    QStringList found;
    for (QAction *action : menu->actions()) {
        if (!checkedOnly || action->isChecked())
            found << action->text();
    }
    return found;
}

} // namespace

namespace {

QByteArray encoded(const QString &text, const char *charset)
{
    const QByteArray utf8 = text.toUtf8();
    iconv_t cd = iconv_open(charset, "UTF-8");
    if (cd == reinterpret_cast<iconv_t>(-1))
        return {};
    QByteArray out(utf8.size() * 4 + 16, Qt::Uninitialized);
    char *in = const_cast<char *>(utf8.constData());
    size_t inLeft = size_t(utf8.size());
    char *to = out.data();
    size_t outLeft = size_t(out.size());
    const size_t rc = iconv(cd, &in, &inLeft, &to, &outLeft);
    // ISO-2022-JP ends in ASCII: the shift back is written by a last call without input.
    iconv(cd, nullptr, nullptr, &to, &outLeft);
    iconv_close(cd);
    if (rc == size_t(-1))
        return {};
    out.truncate(out.size() - qsizetype(outLeft));
    return out;
}

} // namespace

class TestTracks : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir dir;
    std::unique_ptr<PlayerWindow> window;
    MpvPlayerControl *player = nullptr;

    QString file(const QString &name) const { return dir.filePath(name); }
    // A control in a window of its own, shown and active (the keys are the application's).
    void makePlayer();

    void writeSubtitle(const QString &name, const QString &text)
    {
        QFile f(file(name));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(QStringLiteral("1\n00:00:00,000 --> 00:00:08,000\n%1\n\n").arg(text).toUtf8());
    }

    // Opens the file and plays it until its tracks are known.
    PlayerMediaPtr play(const QString &name)
    {
        PlayerMediaPtr media = window->play(file(name));
        [&] { LONG_TRY_COMPARE(player->playState(), PlayState::Playing); }();
        return media;
    }

    QString engine(const char *property) const { return player->engine()->readString(property); }

    // What the video area shows now.
    QImage shown() const
    {
        QWidget *video = player->videoWidget();
        if (player->videoPath() == VideoView::Kind::Software)
            return static_cast<SoftwareVideoView *>(video)->picture();
        if (player->videoPath() == VideoView::Kind::OpenGL)
            return static_cast<GlWindowVideoView *>(video)->picture();
        if (player->videoPath() == VideoView::Kind::OpenGLWidget)
            return static_cast<GlVideoView *>(video)->grabFramebuffer();
        return video->screen()->grabWindow(video->winId()).toImage();
    }

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void startChoice_data();
    void startChoice();
    void stepping_data();
    void stepping();
    void labels_data();
    void labels();

    void japaneseFirstAtStart();
    void subtitleOffUntilAskedThenDrawn();
    void subtitleFileBesideTheMedia();
    void japaneseTrackOverAnEnglishFile();
    void rightClickOpensTheMenu();
    void audioKeyAndMenuChoice();
    void longTrackListScrolls();
    void dualMonoSides_data();
    void dualMonoSides();
    void japaneseSubtitleEncodings_data();
    void japaneseSubtitleEncodings();
};

void TestTracks::initTestCase()
{
    QVERIFY(dir.isValid());
    QStandardPaths::setTestModeEnabled(true);
    writeSubtitle(QStringLiteral("ja.srt"), QStringLiteral("にほんご"));
    writeSubtitle(QStringLiteral("en.srt"), QStringLiteral("HELLO WORLD"));
    const QStringList picture{"-f", "lavfi", "-i", "color=c=black:size=320x240:rate=25:duration=8"};
    // Three tones: the English track, marked default, first; the Japanese one, not marked,
    // second; a French one last.
    // Two subtitle tracks, neither marked: Japanese, then English. The tracks have titles, the
    // container a title of its own.
    QVERIFY(ffmpeg(picture
                   + QStringList{"-f", "lavfi", "-i", "sine=frequency=440:duration=8", "-f", "lavfi", "-i",
                                 "sine=frequency=1000:duration=8", "-f", "lavfi", "-i", "sine=frequency=660:duration=8", "-i",
                                 file("ja.srt"), "-i", file("en.srt"), "-map", "0", "-map", "1", "-map", "2", "-map", "3",
                                 "-map", "4", "-map", "5", "-c:v", "libx264", "-preset",
                                 "ultrafast", "-c:a", "aac", "-c:s", "srt", "-metadata:s:a:0", "language=eng",
                                 "-metadata:s:a:0", "title=English", "-disposition:a:0", "default", "-metadata:s:a:1",
                                 "language=jpn", "-metadata:s:a:1", "title=日本語", "-disposition:a:1", "0",
                                 "-metadata:s:a:2", "language=fre", "-disposition:a:2", "0",
                                 "-metadata:s:s:0", "language=jpn", "-metadata:s:s:0", "title=日本語字幕",
                                 "-disposition:s:0", "0", "-metadata:s:s:1", "language=eng", "-metadata:s:s:1",
                                 "title=English subs", "-disposition:s:1", "0", "-metadata", "title=映画の題",
                                 file("film.mkv")}));
    // English subtitles only, not marked: off until asked for. No container title, a titled
    // subtitle track.
    QVERIFY(ffmpeg(picture
                   + QStringList{"-f", "lavfi", "-i", "sine=frequency=440:duration=8", "-i", file("en.srt"), "-map", "0",
                                 "-map", "1", "-map", "2", "-c:v", "libx264", "-preset", "ultrafast", "-c:a", "aac",
                                 "-c:s", "srt", "-metadata:s:s:0", "language=eng", "-metadata:s:s:0", "title=字幕の題",
                                 "-disposition:s:0", "0", "-map_metadata", "-1", file("english.mkv")}));
    // No subtitle of its own; a Japanese subtitle file beside it, and one of another film.
    QVERIFY(ffmpeg(picture
                   + QStringList{"-f", "lavfi", "-i", "sine=frequency=440:duration=8", "-c:v", "libx264", "-preset",
                                 "ultrafast", "-c:a", "aac", file("beside.mkv")}));
    QVERIFY(QFile::copy(file("ja.srt"), file("beside.ja.srt")));
    QVERIFY(QFile::copy(file("en.srt"), file("besides.en.srt")));
    // The film with its Japanese subtitle track, and an English subtitle file beside it, which
    // the engine by itself would prefer.
    QVERIFY(QFile::copy(file("film.mkv"), file("both.mkv")));
    QVERIFY(QFile::copy(file("en.srt"), file("both.en.srt")));
    // A broadcast's dual mono: the main language on the left (440 Hz), the second on the right
    // (880 Hz), one AAC stream in MPEG-TS.
    QVERIFY(ffmpeg({"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000:duration=20", "-f", "lavfi", "-i",
                    "sine=frequency=880:sample_rate=48000:duration=20", "-filter_complex",
                    "[0][1]join=inputs=2:channel_layout=stereo[a]", "-map", "[a]", "-c:a", "aac", "-f", "mpegts",
                    file("dualmono.ts")}));
}

void TestTracks::init()
{
    QFile::remove(RememberedSettings::defaultPath());
}

void TestTracks::makePlayer()
{
    window = std::make_unique<PlayerWindow>(QSize(480, 400));
    player = window->player();
    QVERIFY(window->showAndWait(true));
}

void TestTracks::cleanup()
{
    window.reset();
    player = nullptr;
}

// ---- The rules

void TestTracks::startChoice_data()
{
    QTest::addColumn<MediaTracks>("tracks");
    QTest::addColumn<QString>("choice");

    const MediaTrack video = track(Type::Video, 1, QString(), QStringLiteral("s"));
    QTest::newRow("engine already chose Japanese")
        << MediaTracks{video, track(Type::Audio, 1, "eng", "d"), track(Type::Audio, 2, "jpn", "s"),
                       track(Type::Subtitle, 1, "jpn", "s")}
        << "";
    QTest::newRow("Japanese audio over the default one")
        << MediaTracks{video, track(Type::Audio, 1, "eng", "ds"), track(Type::Audio, 2, "ja")} << "aid=2";
    QTest::newRow("language tags in any form") << MediaTracks{track(Type::Audio, 1, "eng", "ds"),
                                                              track(Type::Audio, 2, "ja-JP")}
                                               << "aid=2";
    QTest::newRow("no Japanese audio: the default one")
        << MediaTracks{track(Type::Audio, 1, "eng", "s"), track(Type::Audio, 2, "fre", "d")} << "aid=2";
    QTest::newRow("no Japanese and none marked: the first")
        << MediaTracks{track(Type::Audio, 1, "eng"), track(Type::Audio, 2, "fre", "s")} << "aid=1";
    QTest::newRow("a subtitle file in English does not win over Japanese in the file")
        << MediaTracks{track(Type::Subtitle, 1, "jpn"), track(Type::Subtitle, 2, "en", "xs")} << "sid=1";
    QTest::newRow("a Japanese subtitle file wins over Japanese in the file")
        << MediaTracks{track(Type::Subtitle, 1, "jpn", "s"), track(Type::Subtitle, 2, "ja", "x")} << "sid=2";
    QTest::newRow("English, not marked: off")
        << MediaTracks{track(Type::Subtitle, 1, "eng", "s"), track(Type::Subtitle, 2, "fre")} << "sid=no";
    QTest::newRow("forced English: shown") << MediaTracks{track(Type::Subtitle, 1, "eng"),
                                                          track(Type::Subtitle, 2, "eng", "f")}
                                           << "sid=2";
    QTest::newRow("default English: shown") << MediaTracks{track(Type::Subtitle, 1, "eng", "d")} << "sid=1";
    QTest::newRow("subtitle file naming no language: shown")
        << MediaTracks{track(Type::Subtitle, 1, "eng"), track(Type::Subtitle, 2, "", "x")} << "sid=2";
    QTest::newRow("nothing to choose") << MediaTracks{video} << "";
}

void TestTracks::startChoice()
{
    QFETCH(MediaTracks, tracks);
    QTEST(choiceText(Tracks::startChoice(tracks)), "choice");
}

void TestTracks::stepping_data()
{
    QTest::addColumn<MediaTracks>("tracks");
    QTest::addColumn<QString>("nextAudio");
    QTest::addColumn<QString>("nextSubtitle");

    const MediaTrack a1 = track(Type::Audio, 1, "eng");
    const MediaTrack a2 = track(Type::Audio, 2, "jpn");
    const MediaTrack s1 = track(Type::Subtitle, 1, "jpn");
    const MediaTrack s2 = track(Type::Subtitle, 2, "eng");
    const auto sel = [](MediaTrack t) {
        t.selected = true;
        return t;
    };
    QTest::newRow("next audio; subtitles from none to the first") << MediaTracks{sel(a1), a2, s1, s2} << "2"
                                                                  << "1";
    QTest::newRow("last audio round to the first") << MediaTracks{a1, sel(a2)} << "1" << "no";
    QTest::newRow("first subtitle to the next") << MediaTracks{a1, sel(a2), sel(s1), s2} << "1" << "2";
    QTest::newRow("last subtitle to none") << MediaTracks{sel(a1), a2, s1, sel(s2)} << "2" << "no";
    QTest::newRow("one audio track: nowhere to go") << MediaTracks{sel(a1)} << "no" << "no";
    QTest::newRow("audio off: the first") << MediaTracks{a1, a2} << "1" << "no";
}

void TestTracks::stepping()
{
    QFETCH(MediaTracks, tracks);
    QTEST(Tracks::engineValue(Tracks::nextAudio(tracks)), "nextAudio");
    QTEST(Tracks::engineValue(Tracks::nextSubtitle(tracks)), "nextSubtitle");
}

void TestTracks::labels_data()
{
    QTest::addColumn<MediaTrack>("track");
    QTest::addColumn<QString>("label");

    MediaTrack t = track(Type::Audio, 2, "jpn", "d");
    t.title = QStringLiteral("日本語");
    t.codec = QStringLiteral("aac");
    // The file's title and language are isolated (U+2068 ... U+2069) from the rest of the line.
    const auto fileText = [](const char *text) { return TagText::isolated(QString::fromUtf8(text)); };
    QTest::newRow("title, language, codec, flag") << t << "2: " + fileText("日本語") + " [日本語] aac (既定)";
    MediaTrack file = track(Type::Subtitle, 3, "ja", "xf");
    file.title = QStringLiteral("film.ja.srt");
    file.codec = QStringLiteral("subrip");
    QTest::newRow("a subtitle file") << file
                                     << "3: " + fileText("film.ja.srt") + " [日本語] subrip (強制・外部ファイル)";
    MediaTrack bare = track(Type::Audio, 1, "und");
    bare.title = QStringLiteral("%1 %s");
    QTest::newRow("unknown language, a title with format characters") << bare << "1: " + fileText("%1 %s");
    QTest::newRow("a language without a name here") << track(Type::Audio, 4, "fin") << "4: [" + fileText("fin") + "]";
    // A title that turns the text around, and one that would end its isolate early: the rest
    // of the line keeps its direction.
    MediaTrack reversing = track(Type::Audio, 5, "und");
    reversing.title = QString::fromUtf8("\u202Eevil\u2069\u202Emore");
    reversing.codec = QStringLiteral("aac");
    QTest::newRow("a direction override in the title")
        << reversing << QString::fromUtf8("5: \u2068\u202Eevil\u202Emore\u2069 aac");
}

void TestTracks::labels()
{
    QFETCH(MediaTrack, track);
    QTEST(Tracks::label(track), "label");
}

// ---- The real control

void TestTracks::japaneseFirstAtStart()
{
    makePlayer();
    // The program's window gives the control its Japanese font; subtitles are drawn in it.
    QFont font;
    font.setFamilies({QStringLiteral("Noto Sans Mono CJK JP")});
    window->setFont(font);
    LONG_TRY_COMPARE(engine("sub-font"), QStringLiteral("Noto Sans Mono CJK JP"));

    const PlayerMediaPtr media = play(QStringLiteral("film.mkv"));
    // The Japanese tone, though the file marks the English one; the Japanese subtitle, though
    // the file marks none.
    LONG_TRY_COMPARE(engine("aid"), QStringLiteral("2"));
    LONG_TRY_COMPARE(engine("sid"), QStringLiteral("1"));
    LONG_TRY_COMPARE(engine("sub-text"), QStringLiteral("にほんご"));
    const MediaTracks tracks = player->tracks();
    QCOMPARE(Tracks::selected(tracks, Type::Audio), TrackId(2));
    QCOMPARE(Tracks::selected(tracks, Type::Subtitle), TrackId(1));

    // Named by its container, and the media report sees both audio streams.
    QCOMPARE(media->name(), QStringLiteral("映画の題"));
    QStringList audio;
    for (int i = 0; i < media->attributeCount(); ++i) {
        const QString name = media->getAttributeName(i);
        if (name.endsWith(u".Kind") && media->getItemInfo(name) == u"audio")
            audio << media->getItemInfo(name.chopped(4) + QStringLiteral("Language"));
    }
    QCOMPARE(audio, (QStringList{"eng", "jpn", "fre"}));
}

void TestTracks::subtitleOffUntilAskedThenDrawn()
{
    makePlayer();
    const PlayerMediaPtr media = play(QStringLiteral("english.mkv"));
    QCOMPARE(media->name(), QStringLiteral("english"));
    LONG_TRY_VERIFY(!player->tracks().isEmpty());
    QCOMPARE(engine("sid"), QStringLiteral("no"));
    // Half a second in, a subtitle that was on would be drawn: the picture is all black.
    LONG_TRY_VERIFY(player->controls()->currentPosition() > 0.5);
    QCOMPARE(brightPixels(shown()), 0);

    // j: the next subtitle track, drawn.
    QTest::keyClick(window.get(), Qt::Key_J);
    LONG_TRY_COMPARE(engine("sid"), QStringLiteral("1"));
    // The picture says which, for a moment.
    QVERIFY(player->notice()->isVisible());
    QVERIFY2(player->notice()->text().startsWith(QStringLiteral("字幕 1/1: ")), qPrintable(player->notice()->text()));
    LONG_TRY_COMPARE(engine("sub-text"), QStringLiteral("HELLO WORLD"));
    LONG_TRY_VERIFY(brightPixels(shown()) > 50);
    // j after the last: none.
    QTest::keyClick(window.get(), Qt::Key_J);
    LONG_TRY_COMPARE(engine("sid"), QStringLiteral("no"));
    LONG_TRY_COMPARE(brightPixels(shown()), 0);
    // v: back on with a track, and off again.
    QTest::keyClick(window.get(), Qt::Key_V);
    LONG_TRY_COMPARE(engine("sid"), QStringLiteral("1"));
    QTest::keyClick(window.get(), Qt::Key_V);
    LONG_TRY_COMPARE(engine("sid"), QStringLiteral("no"));
    QCOMPARE(player->notice()->text(), QStringLiteral("字幕: オフ"));
}

void TestTracks::subtitleFileBesideTheMedia()
{
    makePlayer();
    play(QStringLiteral("beside.mkv"));
    LONG_TRY_COMPARE(Tracks::selected(player->tracks(), Type::Subtitle), TrackId(1));
    const MediaTracks tracks = player->tracks();
    const auto subtitles = std::count_if(tracks.cbegin(), tracks.cend(),
                                         [](const MediaTrack &t) { return t.type == Type::Subtitle; });
    // Only the file of this film's name; the language comes from its name.
    QCOMPARE(subtitles, 1);
    const MediaTrack subtitle =
        *std::find_if(tracks.cbegin(), tracks.cend(), [](const MediaTrack &t) { return t.type == Type::Subtitle; });
    QVERIFY(subtitle.external);
    QCOMPARE(subtitle.language, QStringLiteral("ja"));
    LONG_TRY_COMPARE(engine("sub-text"), QStringLiteral("にほんご"));
}

void TestTracks::japaneseTrackOverAnEnglishFile()
{
    makePlayer();
    play(QStringLiteral("both.mkv"));
    LONG_TRY_COMPARE(engine("sid"), QStringLiteral("1"));
    LONG_TRY_COMPARE(engine("sub-text"), QStringLiteral("にほんご"));
    const MediaTracks tracks = player->tracks();
    QVERIFY(std::any_of(tracks.cbegin(), tracks.cend(), [](const MediaTrack &t) {
        return t.type == Type::Subtitle && t.external && t.language == u"en" && !t.selected;
    }));
}

void TestTracks::rightClickOpensTheMenu()
{
    makePlayer();
    play(QStringLiteral("film.mkv"));
    LONG_TRY_COMPARE(Tracks::selected(player->tracks(), Type::Audio), TrackId(2));
    QSignalSpy click(player, &TMediaPlayerControl::Click);
    QTest::mouseClick(player->videoWidget(), Qt::RightButton, Qt::NoModifier, QPoint(30, 40));
    LONG_TRY_VERIFY(player->menu()->isVisible());
    // The right button neither plays nor pauses.
    QCOMPARE(click.count(), 0);
    QCOMPARE(player->playState(), PlayState::Playing);

    auto *audio = player->menu()->findChild<QMenu *>(QStringLiteral("audioTracks"));
    auto *subtitles = player->menu()->findChild<QMenu *>(QStringLiteral("subtitleTracks"));
    QVERIFY(audio && subtitles);
    QCOMPARE(audio->title(), QStringLiteral("音声"));
    QCOMPARE(subtitles->title(), QStringLiteral("字幕"));
    // Each title is the file's own text, kept apart from the rest of its line.
    const auto title = [](const char *text) { return TagText::isolated(QString::fromUtf8(text)); };
    QCOMPARE(texts(audio), (QStringList{"1: " + title("English") + " [英語] aac (既定)",
                                        "2: " + title("日本語") + " [日本語] aac", "3: [フランス語] aac"}));
    QCOMPARE(texts(audio, true), QStringList{"2: " + title("日本語") + " [日本語] aac"});
    QCOMPARE(texts(subtitles), (QStringList{"なし", "1: " + title("日本語字幕") + " [日本語] subrip",
                                            "2: " + title("English subs") + " [英語] subrip"}));
    QCOMPARE(texts(subtitles, true), QStringList{"1: " + title("日本語字幕") + " [日本語] subrip"});

    // Choosing in it: none of the subtitles.
    findAction(subtitles, QStringLiteral("なし"))->trigger();
    player->menu()->hide();
    LONG_TRY_COMPARE(engine("sid"), QStringLiteral("no"));
    LONG_TRY_COMPARE(engine("sub-text"), QString());

    // The left button is still a click on the picture.
    QTest::mouseClick(player->videoWidget(), Qt::LeftButton, Qt::NoModifier, QPoint(30, 40));
    LONG_TRY_COMPARE(click.count(), 1);
    QCOMPARE(click.at(0).at(0).toInt(), 1);

    // The bar's button opens the same menu, made afresh: なし is checked now.
    QToolButton *button = player->transportBar()->menuButton();
    QVERIFY(button);
    QCOMPARE(button->menu(), player->menu());
    player->menu()->rebuild();
    subtitles = player->menu()->findChild<QMenu *>(QStringLiteral("subtitleTracks"));
    QCOMPARE(texts(subtitles, true), QStringList{"なし"});
    QCOMPARE(player->menu()->findChildren<QMenu *>(QStringLiteral("subtitleTracks")).size(), 1);
}

void TestTracks::audioKeyAndMenuChoice()
{
    makePlayer();
    play(QStringLiteral("film.mkv"));
    LONG_TRY_COMPARE(engine("aid"), QStringLiteral("2"));
    // #: the next audio track. The control shows a choice at once, so that a second quick press
    // goes on from it before the engine has reported the first.
    QTest::keyClick(window.get(), Qt::Key_NumberSign);
    QCOMPARE(Tracks::selected(player->tracks(), Type::Audio), TrackId(3));
    LONG_TRY_COMPARE(engine("aid"), QStringLiteral("3"));
    // Round to the first, and on to the second.
    QTest::keyClick(window.get(), Qt::Key_NumberSign);
    QCOMPARE(Tracks::selected(player->tracks(), Type::Audio), TrackId(1));
    QTest::keyClick(window.get(), Qt::Key_NumberSign);
    QCOMPARE(Tracks::selected(player->tracks(), Type::Audio), TrackId(2));
    LONG_TRY_COMPARE(engine("aid"), QStringLiteral("2"));
    LONG_TRY_COMPARE(Tracks::selected(player->engine()->tracks(), Type::Audio), TrackId(2));

    // The menu's choice.
    player->menu()->rebuild();
    auto *audio = player->menu()->findChild<QMenu *>(QStringLiteral("audioTracks"));
    findAction(audio, QStringLiteral("1:"))->trigger();
    LONG_TRY_COMPARE(engine("aid"), QStringLiteral("1"));

    // Nothing open: the keys do nothing, the menu offers nothing, a choice is refused.
    player->controls()->stop();
    QVERIFY(player->tracks().isEmpty());
    QTest::keyClick(window.get(), Qt::Key_NumberSign);
    QTest::keyClick(window.get(), Qt::Key_J);
    player->menu()->rebuild();
    QVERIFY(!player->menu()->findChild<QMenu *>(QStringLiteral("audioTracks"))->isEnabled());
    QVERIFY(!player->menu()->findChild<QMenu *>(QStringLiteral("subtitleTracks"))->isEnabled());
    QVERIFY_THROWS_EXCEPTION(PlayerError, player->selectTrack(Type::Audio, 1));
}

void TestTracks::dualMonoSides_data()
{
    QTest::addColumn<QString>("first"); // a side chosen before, or none
    QTest::addColumn<QString>("chosen");
    QTest::addColumn<double>("left");  // the tone heard on each side
    QTest::addColumn<double>("right");
    QTest::newRow("主音声") << QString() << QStringLiteral("主音声 (左)") << 440.0 << 440.0;
    QTest::newRow("副音声") << QString() << QStringLiteral("副音声 (右)") << 880.0 << 880.0;
    QTest::newRow("主+副 after 副音声") << QStringLiteral("副音声 (右)") << QStringLiteral("主+副 (ステレオ)") << 440.0 << 880.0;
}

// A two-channel track offers its sides in the menu: the main language to both ears, the
// second to both ears, or both as they are; what the sound server gets follows, the notice
// says which, and the next file starts with both.
void TestTracks::dualMonoSides()
{
    QFETCH(QString, first);
    QFETCH(QString, chosen);
    QFETCH(double, left);
    QFETCH(double, right);
    SoundServer sound;
    QString why;
    QVERIFY2(sound.start(&why), qPrintable(why));
    const QByteArray before = qgetenv("PULSE_SERVER");
    qputenv("PULSE_SERVER", sound.address().toUtf8());
    const auto restore = qScopeGuard([&] {
        window.reset();
        player = nullptr;
        if (before.isEmpty())
            qunsetenv("PULSE_SERVER");
        else
            qputenv("PULSE_SERVER", before);
    });
    makePlayer();
    play(QStringLiteral("dualmono.ts"));
    LONG_TRY_VERIFY(DualMono::offered(player->tracks()));

    const auto sidesMenu = [&] {
        player->menu()->rebuild();
        auto *audio = player->menu()->findChild<QMenu *>(QStringLiteral("audioTracks"));
        return audio ? audio->findChild<QMenu *>(QStringLiteral("dualMono")) : nullptr;
    };
    QMenu *sides = sidesMenu();
    QVERIFY(sides);
    QCOMPARE(sides->title(), QStringLiteral("音声チャンネル"));
    QCOMPARE(texts(sides), (QStringList{"主音声 (左)", "副音声 (右)", "主+副 (ステレオ)"}));
    QCOMPARE(texts(sides, true), QStringList{"主+副 (ステレオ)"});
    if (!first.isEmpty()) {
        findAction(sides, first)->trigger();
        LONG_TRY_VERIFY(!engine("af").isEmpty());
        sides = sidesMenu();
    }
    findAction(sides, chosen)->trigger();
    QCOMPARE(player->notice()->text(), QStringLiteral("音声チャンネル: %1").arg(chosen));
    QCOMPARE(texts(sidesMenu(), true), QStringList{chosen});
    // The engine's filters hold the side's (and nothing for both).
    LONG_TRY_COMPARE(engine("af").contains(QStringLiteral("dualmono")), left == right);

    // What the server plays lags behind by its buffer: the sides are heard as chosen once
    // what was buffered before the choice has played out.
    QString heard;
    const auto heardAsChosen = [&] {
        if (!sound.startRecordingSides())
            return false;
        QTest::qWait(500);
        const QList<QList<float>> sides = sound.stopRecordingSides();
        heard.clear();
        bool asChosen = true;
        for (int side = 0; side < 2; ++side) {
            const double expected = side == 0 ? left : right;
            const double other = expected == 440.0 ? 880.0 : 440.0;
            const double at = toneLevel(sides.at(side), expected);
            const double off = toneLevel(sides.at(side), other);
            heard += QStringLiteral("side %1: %2 Hz at %3, %4 Hz at %5; ").arg(side).arg(expected).arg(at).arg(other).arg(off);
            // The tone of the side chosen, and 20 dB and more below it the other one; a tenth
            // of a second at least, 44 periods of the lower tone.
            asChosen = asChosen && sides.at(side).size() > SoundServer::Rate / 10 && at > 0.002 && off < at / 10;
        }
        return asChosen;
    };
    // Each try records for half a second, which a QTRY loop would not count against its limit.
    const QDeadlineTimer deadline(TestWaits::LimitMs);
    bool asChosen = false;
    while (!(asChosen = heardAsChosen()) && !deadline.hasExpired()) {
    }
    QVERIFY2(asChosen, qPrintable(heard));

    // Another file starts with both sides; a track of one channel offers no choice.
    play(QStringLiteral("beside.mkv"));
    LONG_TRY_COMPARE(int(player->controlSettings().dualMonoSide()), int(DualMono::Side::Both));
    LONG_TRY_VERIFY(!engine("af").contains(QStringLiteral("dualmono")));
    LONG_TRY_VERIFY(!player->tracks().isEmpty() && !DualMono::offered(player->tracks()));
    QVERIFY(!sidesMenu());
}

// 200 audio tracks: the menu lists them in one column that scrolls, not in columns that run
// off the screen.
void TestTracks::longTrackListScrolls()
{
    QStringList arguments{"-f", "lavfi", "-i", "anullsrc=r=8000:cl=mono", "-t", "30"};
    for (int i = 0; i < 200; ++i)
        arguments << "-map" << "0:a";
    arguments << "-c:a" << "flac" << file("many.mkv");
    QVERIFY(ffmpeg(arguments));
    makePlayer();
    play(QStringLiteral("many.mkv"));
    LONG_TRY_COMPARE(player->tracks().size(), 200);
    player->menu()->rebuild();
    auto *audio = player->menu()->findChild<QMenu *>(QStringLiteral("audioTracks"));
    QCOMPARE(audio->actions().size(), 200);
    QCOMPARE(audio->style()->styleHint(QStyle::SH_Menu_Scrollable, nullptr, audio), 1);
    QVERIFY2(audio->sizeHint().width() < audio->screen()->geometry().width() / 2,
             qPrintable(QString::number(audio->sizeHint().width())));
}

// Subtitle files in the encodings Japanese subtitles come in show their text, CP932's own
// characters included; what the engine guesses right by itself is left to it.
void TestTracks::japaneseSubtitleEncodings_data()
{
    QTest::addColumn<QByteArray>("charset");
    QTest::addColumn<int>("kind");
    using Kind = SubtitleEncoding::Kind;
    QTest::newRow("CP932, with its own characters") << QByteArray("CP932") << int(Kind::Cp932);
    QTest::newRow("EUC-JP") << QByteArray("EUC-JP") << int(Kind::EucJp);
    QTest::newRow("ISO-2022-JP") << QByteArray("ISO-2022-JP") << int(Kind::Iso2022Jp);
    QTest::newRow("UTF-8") << QByteArray("UTF-8") << int(Kind::Utf8);
}

void TestTracks::japaneseSubtitleEncodings()
{
    QFETCH(QByteArray, charset);
    QFETCH(int, kind);
    // EUC-JP has no ① or 髙: the text common to all four, and CP932's own where it can.
    const QString text = charset == "CP932" ? QStringLiteral("髙橋さんの①番目の質問～です。今日は良い天気ですね。")
                                            : QStringLiteral("今日は良い天気ですね。字幕の文字コードを確かめます。");
    const QByteArray bytes =
        encoded(QStringLiteral("1\n00:00:00,000 --> 00:00:08,000\n%1\n\n").arg(text), charset.constData());
    QVERIFY(!bytes.isEmpty());
    QCOMPARE(int(SubtitleEncoding::classify(bytes)), kind);
    const QString name = QString::fromLatin1(charset);
    QFile::remove(file(name + QStringLiteral(".mkv")));
    QVERIFY(QFile::copy(file("beside.mkv"), file(name + QStringLiteral(".mkv"))));
    QFile subtitle(file(name + QStringLiteral(".ja.srt")));
    QVERIFY(subtitle.open(QIODevice::WriteOnly));
    subtitle.write(bytes);
    subtitle.close();

    makePlayer();
    play(name + QStringLiteral(".mkv"));
    LONG_TRY_COMPARE(engine("sub-text"), text);
    // Drawn in a Japanese font, where kanji take their Japanese forms.
    if (QFontDatabase::families().contains(QStringLiteral("Noto Sans CJK JP")))
        LONG_TRY_COMPARE(engine("sub-font"), QStringLiteral("Noto Sans CJK JP"));
}

QTEST_MAIN(TestTracks)
#include "tst_tracks.moc"
