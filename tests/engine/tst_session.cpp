// The load session alone, against a scripted engine: every order it gives is recorded, and
// the test answers as the engine would, one event at a time, in orders a real engine only
// sometimes produces (a late event of a file already replaced, a refusal after a withdrawal).

#include "engine/mpv/PlaybackEngine.h"
#include "engine/mpv/ResolvedAddress.h"
#include "engine/session/PlaybackSession.h"
#include "engine/session/WatchChoices.h"

#include <QSignalSpy>
#include <QtTest>

#include <mpv/client.h>

#include <cmath>
#include <map>

namespace {

// Answers nothing by itself: the test plays the engine's part.
class ScriptedEngine : public PlaybackEngine
{
public:
    bool isRunning() const override { return running; }
    bool isAvailable(EngineProperty::Id p) const override { return available[p]; }
    double number(EngineProperty::Id p) const override { return numbers[p]; }
    const MediaTracks &tracks() const override { return trackList; }
    const QList<Chapter> &chapters() const override { return chapterList; }
    const QHash<QByteArray, QByteArray> &fileTags() const override { return tags; }
    const QByteArray &mediaTitle() const override { return shownTitle; }
    bool resolvesPages() const override { return pageResolver; }

    quint64 command(const QStringList &args) override { return order(args.join(u' ')); }
    quint64 setProperty(const char *name, const QString &value) override { return order(set(name, value)); }
    quint64 setProperty(const char *name, bool value) override
    {
        return order(set(name, value ? QStringLiteral("yes") : QStringLiteral("no")));
    }
    quint64 setProperty(const char *name, double value) override { return order(set(name, QString::number(value))); }

    void report(EngineProperty::Id p, double value)
    {
        available[p] = true;
        numbers[p] = value;
    }
    // The orders given since the last call, one line each.
    QStringList take() { return std::exchange(orders, {}); }
    // The request number of the latest order that starts with prefix.
    quint64 requestOf(const QString &prefix) const
    {
        for (auto it = requests.rbegin(); it != requests.rend(); ++it) {
            if (it->second.startsWith(prefix))
                return it->first;
        }
        return 0;
    }

    bool running = true;
    bool available[EngineProperty::Count] = {};
    double numbers[EngineProperty::Count] = {};
    MediaTracks trackList;
    QList<Chapter> chapterList;
    QHash<QByteArray, QByteArray> tags;
    QByteArray shownTitle;
    bool pageResolver = false;

private:
    static QString set(const char *name, const QString &value)
    {
        return QStringLiteral("set %1=%2").arg(QString::fromLatin1(name), value);
    }
    quint64 order(const QString &line)
    {
        orders.append(line);
        requests[next] = line;
        return next++;
    }
    QStringList orders;
    std::map<quint64, QString> requests;
    quint64 next = 1;
};

class MemoryStub : public PlaybackSession::Memory
{
public:
    std::optional<double> resumePosition(const QString &path) override
    {
        return kept.count(path) ? std::optional<double>(kept[path]) : std::nullopt;
    }
    void setResumePosition(const QString &path, std::optional<double> seconds) override
    {
        if (seconds)
            kept[path] = *seconds;
        else
            kept.erase(path);
    }
    void rememberDuration(const QString &path, double seconds) override { durations[path] = seconds; }

    std::map<QString, double> kept;
    std::map<QString, double> durations;
};

PlayerMediaItemPtr item(const QString &name)
{
    MediaInfo info;
    info.name = name;
    info.path = QStringLiteral("/media/") + name;
    info.hasAudio = true;
    info.duration = 100;
    return std::make_shared<PlayerMediaItem>(info);
}

} // namespace

class TestSession : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();
    void openingFollowsTheEngine();
    void eventsOfAReplacedFileAreDropped();
    void endGoesOnToTheEntryGivenAhead();
    void entryTakenBackIsNotPlayed();
    void failures_data();
    void failures();
    void seekIsItsTargetUntilItLands();
    void resumeStartsWhereItStopped();
    void placeThatIsNoneIsForgotten_data();
    void placeThatIsNoneIsForgotten();
    void keptChoicesOverTheStart_data();
    void keptChoicesOverTheStart();
    void resolvedAddresses_data();
    void resolvedAddresses();

private:
    // Answers the latest load as the engine does, up to its first restart, under the
    // engine's playlist entry entryId.
    void openToPlaying(qint64 entryId);

    std::unique_ptr<ScriptedEngine> engine;
    std::unique_ptr<MemoryStub> memory;
    std::unique_ptr<PlaybackSession> session;
};

void TestSession::init()
{
    engine = std::make_unique<ScriptedEngine>();
    memory = std::make_unique<MemoryStub>();
    session = std::make_unique<PlaybackSession>(*engine, *memory);
    for (const char *name : {"a", "b", "c"})
        session->append(item(QString::fromLatin1(name)));
    engine->take();
}

void TestSession::cleanup()
{
    session.reset();
}

void TestSession::openToPlaying(qint64 entryId)
{
    session->onEntryAdded(engine->requestOf(QStringLiteral("loadfile")), entryId);
    session->onCommandDone(engine->requestOf(QStringLiteral("loadfile")));
    session->onStartFile(entryId);
    session->onLoadStep("on_load");
    session->onLoadStep("on_preloaded");
    session->onFileLoaded();
    engine->report(EngineProperty::Duration, 100);
    engine->report(EngineProperty::Seekable, 1);
    engine->report(EngineProperty::TimePos, 0);
    session->onPlaybackRestart();
}

void TestSession::openingFollowsTheEngine()
{
    QSignalSpy opens(session.get(), &PlaybackSession::openStateChanged);
    QSignalSpy plays(session.get(), &PlaybackSession::playStateChanged);
    session->play();
    QCOMPARE(engine->take(), (QStringList{"set pause=no", "loadfile /media/a replace"}));
    QCOMPARE(session->status(), QStringLiteral("開いています: a"));
    openToPlaying(7);

    QList<OpenState> openSeen;
    for (const auto &args : opens)
        openSeen.append(args.at(0).value<OpenState>());
    QCOMPARE(openSeen, (QList<OpenState>{OpenState::MediaChanging, OpenState::MediaLocating, OpenState::MediaConnecting,
                                         OpenState::MediaLoading, OpenState::MediaOpening, OpenState::MediaOpen}));
    QList<PlayState> playSeen;
    for (const auto &args : plays)
        playSeen.append(args.at(0).value<PlayState>());
    QCOMPARE(playSeen, (QList<PlayState>{PlayState::Transitioning, PlayState::Playing}));
    QCOMPARE(session->status(), QStringLiteral("再生中: a"));
    // Once open, the next item is given ahead, after whatever the engine held.
    QCOMPARE(engine->take(), (QStringList{"playlist-clear", "loadfile /media/b append"}));
}

void TestSession::eventsOfAReplacedFileAreDropped()
{
    session->play();
    openToPlaying(7);
    session->next();
    QCOMPARE(session->queue().currentIndex(), 1);
    session->onEntryAdded(engine->requestOf(QStringLiteral("loadfile /media/b replace")), 9);
    QSignalSpy opens(session.get(), &PlaybackSession::openStateChanged);
    QSignalSpy plays(session.get(), &PlaybackSession::playStateChanged);
    QSignalSpy failures(session.get(), &PlaybackSession::failed);

    // The replaced file's last words arrive after the new load began.
    session->onEndFile(7, MPV_END_FILE_REASON_STOP, 0);
    session->onEndFile(7, MPV_END_FILE_REASON_ERROR, MPV_ERROR_LOADING_FAILED);
    session->onStartFile(7);
    QCOMPARE(opens.size(), 0);
    QCOMPARE(plays.size(), 0);
    QCOMPARE(failures.size(), 0);
    QVERIFY(session->isLoaded());
    QCOMPARE(session->status(), QStringLiteral("開いています: b"));

    session->onStartFile(9);
    QCOMPARE(session->openState(), OpenState::MediaLocating);
}

void TestSession::endGoesOnToTheEntryGivenAhead()
{
    session->play();
    openToPlaying(7);
    const quint64 ahead = engine->requestOf(QStringLiteral("loadfile /media/b append"));
    session->onEntryAdded(ahead, 8);
    session->onCommandDone(ahead);
    engine->take();

    session->onEndFile(7, MPV_END_FILE_REASON_EOF, 0);
    // No new load: the engine is already on its way to b.
    QCOMPARE(engine->take(), (QStringList{"set pause=no"}));
    QCOMPARE(session->queue().currentIndex(), 1);
    QCOMPARE(session->openState(), OpenState::MediaChanging);
    session->onStartFile(8);
    QCOMPARE(session->openState(), OpenState::MediaLocating);
    session->onPlaybackRestart();
    QCOMPARE(session->status(), QStringLiteral("再生中: b"));
}

void TestSession::entryTakenBackIsNotPlayed()
{
    session->play();
    openToPlaying(7);
    session->onEntryAdded(engine->requestOf(QStringLiteral("loadfile /media/b append")), 8);
    engine->take();
    // Removing b changes what follows: b is taken back, and c given instead.
    session->remove(session->queue().at(1));
    const QStringList orders = engine->take();
    QCOMPARE(orders.first(), QStringLiteral("playlist-clear"));
    QCOMPARE(orders.last(), QStringLiteral("loadfile /media/c append"));

    // a ends before the engine confirmed that b is gone: the engine may be on its way to b, so
    // c is opened anew rather than taken as given ahead.
    session->onEntryAdded(engine->requestOf(QStringLiteral("loadfile /media/c append")), 10);
    session->onEndFile(7, MPV_END_FILE_REASON_EOF, 0);
    QCOMPARE(engine->take(), (QStringList{"set pause=no", "loadfile /media/c replace"}));
    QCOMPARE(session->queue().currentIndex(), 1);
    QCOMPARE(session->queue().current()->name(), QStringLiteral("c"));
}

void TestSession::failures_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<QString>("status");
    QTest::newRow("end with an error") << "end" << "再生できません: ファイルを読み込めませんでした";
    QTest::newRow("load refused") << "refused" << "再生できません: 対応していない形式です";
}

void TestSession::failures()
{
    QFETCH(QString, how);
    QFETCH(QString, status);
    QSignalSpy failed(session.get(), &PlaybackSession::failed);
    session->play();
    const quint64 load = engine->requestOf(QStringLiteral("loadfile"));
    if (how == QLatin1String("end")) {
        session->onEntryAdded(load, 7);
        session->onStartFile(7);
        session->onEndFile(7, MPV_END_FILE_REASON_ERROR, MPV_ERROR_LOADING_FAILED);
    } else {
        QVERIFY(session->onCommandFailed(load, MPV_ERROR_UNKNOWN_FORMAT));
    }
    QCOMPARE(failed.size(), 1);
    QCOMPARE(failed.at(0).at(0).toString(), status);
    QCOMPARE(session->status(), status);
    QCOMPARE(session->playState(), PlayState::Stopped);
    QCOMPARE(session->openState(), OpenState::Undefined);
    QVERIFY(!session->isLoaded());
    // The item stays current, and nothing of it is left to go on to.
    QCOMPARE(session->queue().currentIndex(), 0);
    QVERIFY(!engine->take().contains(QStringLiteral("loadfile /media/b append")));
    // A request that is none of the session's is not taken as its.
    QVERIFY(!session->onCommandFailed(9999, MPV_ERROR_GENERIC));
}

void TestSession::seekIsItsTargetUntilItLands()
{
    session->play();
    openToPlaying(7);
    engine->report(EngineProperty::TimePos, 12);
    session->seek(30);
    QCOMPARE(session->position(), 30.0);
    // A second step adds to the first, wherever the engine still is.
    session->seek(session->position() + 5);
    QCOMPARE(session->position(), 35.0);
    const quint64 seek = engine->requestOf(QStringLiteral("seek 35.000"));
    QVERIFY(seek != 0);
    session->onCommandDone(seek);
    QSignalSpy seeked(session.get(), &PlaybackSession::seeked);
    session->onPlaybackRestart();
    QCOMPARE(seeked.size(), 1);
    // Restarted, but the reported position still lags: the target stands until it follows.
    QCOMPARE(session->position(), 35.0);
    engine->report(EngineProperty::TimePos, 35.02);
    session->onProperty(EngineProperty::TimePos);
    QCOMPARE(session->position(), 35.02);

    // A refused seek gives the engine's position back at once.
    session->seek(50);
    QVERIFY(session->onCommandFailed(engine->requestOf(QStringLiteral("seek 50.000")), MPV_ERROR_COMMAND));
    QCOMPARE(session->position(), 35.02);
    QVERIFY_THROWS_EXCEPTION(PlayerError, session->seek(101));
}

void TestSession::resumeStartsWhereItStopped()
{
    memory->kept[QStringLiteral("/media/a")] = 42;
    QSignalSpy opened(session.get(), &PlaybackSession::opened);
    session->play();
    QCOMPARE(engine->take(), (QStringList{"set pause=no", "loadfile /media/a replace start=42.000"}));
    openToPlaying(7);
    QCOMPARE(opened.size(), 1);
    QCOMPARE(opened.at(0).at(0).toDouble(), 42.0);

    // Stopped in the middle: kept; near either end: forgotten; watched to the end: forgotten.
    engine->report(EngineProperty::TimePos, 63);
    session->stop();
    QCOMPARE(memory->kept[QStringLiteral("/media/a")], 63.0);
    session->play();
    openToPlaying(8);
    engine->report(EngineProperty::TimePos, 97);
    session->stop();
    QVERIFY(!memory->kept.count(QStringLiteral("/media/a")));

    memory->kept[QStringLiteral("/media/a")] = 20;
    session->setResumeEnabled(false);
    engine->take();
    session->play();
    QCOMPARE(engine->take().last(), QStringLiteral("loadfile /media/a replace"));
}

void TestSession::placeThatIsNoneIsForgotten_data()
{
    QTest::addColumn<double>("kept");
    QTest::newRow("far past the end") << 1e308;
    QTest::newRow("at the very end") << 99.9;
    QTest::newRow("in the last part") << 96.0;
    QTest::newRow("no number") << std::nan("");
    QTest::newRow("before the start") << -5.0;
}

// A kept place at which the file would end at once (written by another version, or by hand)
// starts the file from its beginning, and is forgotten.
void TestSession::placeThatIsNoneIsForgotten()
{
    QFETCH(double, kept);
    memory->kept[QStringLiteral("/media/a")] = kept;
    QSignalSpy opened(session.get(), &PlaybackSession::opened);
    session->play();
    QCOMPARE(engine->take(), (QStringList{"set pause=no", "loadfile /media/a replace"}));
    QVERIFY(!memory->kept.count(QStringLiteral("/media/a")));
    openToPlaying(7);
    QCOMPARE(opened.size(), 1);
    QVERIFY(opened.at(0).at(0).toDouble() < 0);
}

void TestSession::keptChoicesOverTheStart_data()
{
    QTest::addColumn<QString>("kept");
    QTest::addColumn<QString>("expected"); // the changes, "name=value" joined by ";"
    // The file: audio 1 and 2, subtitle 1; the start chose audio 1 and subtitle 1.
    QTest::newRow("nothing kept") << "" << "aid=1;sid=1";
    QTest::newRow("both kept") << "aid=2;sid=no" << "aid=2;sid=no";
    QTest::newRow("a subtitle the file no longer has") << "aid=2;sid=5" << "sid=1;aid=2";
    QTest::newRow("an audio track the file no longer has") << "aid=9;sid=1" << "aid=1;sid=1";
    QTest::newRow("delays alone") << "sub-delay=0.3" << "aid=1;sid=1";
}

void TestSession::keptChoicesOverTheStart()
{
    QFETCH(QString, kept);
    QFETCH(QString, expected);
    const auto track = [](MediaTrack::Type type, qint64 id) {
        MediaTrack t;
        t.type = type;
        t.id = id;
        return t;
    };
    const MediaTracks tracks{track(MediaTrack::Type::Audio, 1), track(MediaTrack::Type::Audio, 2),
                             track(MediaTrack::Type::Subtitle, 1)};
    QList<QPair<QByteArray, QString>> changes{{"aid", "1"}, {"sid", "1"}};
    WatchChoices::fromText(kept).applyTo(changes, tracks);
    QStringList got;
    for (const auto &change : changes)
        got << QString::fromLatin1(change.first) + u'=' + change.second;
    QCOMPARE(got.join(u';'), expected);
}

void TestSession::resolvedAddresses_data()
{
    QTest::addColumn<QByteArray>("resolved");
    QTest::addColumn<QString>("refused"); // the scheme named, or empty when it is opened

    QTest::newRow("https") << QByteArray("https://media.example/a.mp4") << QString();
    QTest::newRow("http") << QByteArray("http://127.0.0.1:8080/a.mp3?x=1") << QString();
    QTest::newRow("ftp") << QByteArray("ftp://127.0.0.1/a.mp3") << QStringLiteral("ftp");
    QTest::newRow("data") << QByteArray("data:audio/mpeg;base64,AAAA") << QStringLiteral("data");
    QTest::newRow("file") << QByteArray("file:///etc/passwd") << QStringLiteral("file");
    QTest::newRow("rtmp") << QByteArray("rtmp://host/live") << QStringLiteral("rtmp");
    QTest::newRow("list in memory") << QByteArray("memory://#EXTM3U\nhttp://a/b") << QStringLiteral("memory");
    QTest::newRow("a path") << QByteArray("/etc/passwd") << QStringLiteral("");
    // Edit lists: picture and sound joined, fragments with an initialization segment.
    QTest::newRow("joined") << QByteArray("edl://!no_clip;!no_chapters;%23%https://a.example/v.mp4;!new_stream;!no_clip;"
                                          "%23%https://a.example/a.m4a;")
                            << QString();
    QTest::newRow("fragments") << QByteArray("edl://!mp4_dash,init=%22%https://a.example/init;"
                                             "%19%https://a.example/1,length=2.0;%19%https://a.example/2,length=2.0;")
                               << QString();
    QTest::newRow("tags and delayed open")
        << QByteArray("edl://!global_tags,title=%5%a;b,c;!delay_open,media_type=video,codec=h264;%18%http://a.example/v;")
        << QString();
    QTest::newRow("part over ftp") << QByteArray("edl://%18%http://a.example/v;!new_stream;%17%ftp://a.example/a;")
                                   << QStringLiteral("ftp");
    QTest::newRow("plain part, a file") << QByteArray("edl://http://a.example/v,length=3;/etc/passwd,start=0;")
                                        << QStringLiteral("");
    QTest::newRow("named file part") << QByteArray("edl://file=%11%/etc/passwd;") << QStringLiteral("");
    QTest::newRow("init over file") << QByteArray("edl://!mp4_dash,init=%16%file:///etc/init;%19%https://a.example/1;")
                                    << QStringLiteral("file");
    QTest::newRow("nested list") << QByteArray("edl://%22%edl://%11%/etc/passwd;;") << QStringLiteral("edl");
    QTest::newRow("length past the end") << QByteArray("edl://%99%http://a.example/v;") << QStringLiteral("edl");
    QTest::newRow("empty list") << QByteArray("edl://") << QStringLiteral("edl");
}

// What a page resolved to is opened only as http or https addresses, also where an edit list
// joins them; anything else is refused naming its scheme.
void TestSession::resolvedAddresses()
{
    QFETCH(QByteArray, resolved);
    QFETCH(QString, refused);
    const std::optional<QString> refusal = ResolvedAddress::refusal(resolved);
    if (refused.isNull()) {
        QVERIFY2(!refusal, qPrintable(refusal.value_or(QString())));
        return;
    }
    QVERIFY(refusal);
    if (!refused.isEmpty())
        QVERIFY2(refusal->contains(QStringLiteral("「%1」").arg(refused)), qPrintable(*refusal));
}

QTEST_GUILESS_MAIN(TestSession)
#include "tst_session.moc"
