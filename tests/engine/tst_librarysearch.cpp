// The library search on the real control: Ctrl+F and the control's menu open it with the focus
// in its box, typing lists what the library holds, Enter plays the record chosen, a file that
// is gone is greyed and skipped.
//
// SAISEI_TEST_SCREENSHOTS=<folder> keeps a picture of the screen with the search open.

#include "engine/MpvPlayerControl.h"
#include "engine/view/ControlMenu.h"
#include "engine/view/LibrarySearch.h"
#include "library/MediaLibrary.h"
#include "support/Ffmpeg.h"
#include "support/PlayerWindow.h"
#include "support/Waits.h"

#include <QAction>
#include <QApplication>
#include <QInputMethodEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QScreen>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {

// What an input method sends for text it composed: the composition, then the text committed.
void composePreedit(QWidget *box, const QString &preedit)
{
    QInputMethodEvent composing(preedit, {});
    QCoreApplication::sendEvent(box, &composing);
}

void commit(QWidget *box, const QString &text)
{
    QInputMethodEvent done;
    done.setCommitString(text);
    QCoreApplication::sendEvent(box, &done);
}

} // namespace

class TestLibrarySearch : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void opensWithTheFocusInTheBox_data();
    void opensWithTheFocusInTheBox();
    void typingFindsAndEnterPlays_data();
    void typingFindsAndEnterPlays();
    void fileThatIsGoneIsGreyedAndSkipped();

private:
    QString file(const QString &name) const { return dir.filePath(name); }
    // A copy of the tone of that title, known to the library and in no playlist.
    QString inLibrary(const QString &name, const QString &title);
    void keepScreen(const QString &name);

    QTemporaryDir dir;
    std::unique_ptr<PlayerWindow> window;
    MpvPlayerControl *player = nullptr;
};

void TestLibrarySearch::initTestCase()
{
    QVERIFY(dir.isValid());
    // The library must be this run's own.
    qputenv("HOME", QFile::encodeName(dir.path()));
    qputenv("XDG_DATA_HOME", QFile::encodeName(file(QStringLiteral("data"))));
    QStandardPaths::setTestModeEnabled(true);
    QVERIFY(ffmpeg({"-f", "lavfi", "-i", "sine=frequency=440:duration=20", "-c:a", "libmp3lame", "-b:a", "64k",
                    "-metadata", "artist=ミナト楽団", "-metadata", "album=海辺", file(QStringLiteral("tone.mp3"))}));
}

QString TestLibrarySearch::inLibrary(const QString &name, const QString &title)
{
    const QString path = file(name);
    QFile::remove(path);
    if (!ffmpeg({"-i", file(QStringLiteral("tone.mp3")), "-c", "copy", "-metadata", "title=" + title, path}))
        return QString();
    player->library().add(path);
    return path;
}

void TestLibrarySearch::init()
{
    QFile::remove(MediaLibrary::defaultDatabasePath());
    window = std::make_unique<PlayerWindow>(QSize(640, 480));
    player = window->player();
    QVERIFY(window->showAndWait(true));
    player->setFocus();
}

void TestLibrarySearch::cleanup()
{
    window.reset();
    player = nullptr;
}

void TestLibrarySearch::keepScreen(const QString &name)
{
    const QString folder = qEnvironmentVariable("SAISEI_TEST_SCREENSHOTS");
    if (folder.isEmpty())
        return;
    QTest::qWait(300); // only for the picture: the assertions never wait on this
    QGuiApplication::primaryScreen()->grabWindow(0).save(folder + u'/' + name + QStringLiteral(".png"));
}

void TestLibrarySearch::opensWithTheFocusInTheBox_data()
{
    QTest::addColumn<bool>("byMenu");
    QTest::newRow("Ctrl+F") << false;
    QTest::newRow("the control's menu") << true;
}

void TestLibrarySearch::opensWithTheFocusInTheBox()
{
    QFETCH(bool, byMenu);
    if (byMenu) {
        player->menu()->rebuild();
        auto *item = player->menu()->findChild<QAction *>(QStringLiteral("librarySearch"));
        QVERIFY(item);
        item->trigger();
    } else {
        QTest::keyClick(window.get(), Qt::Key_F, Qt::ControlModifier);
    }
    QVERIFY(player->librarySearch());
    QTRY_VERIFY(player->librarySearch()->isVisible());
    QCOMPARE(player->librarySearch()->windowTitle(), QStringLiteral("ライブラリ検索"));
    QTRY_COMPARE(QApplication::focusWidget(), player->librarySearch()->box());
}

void TestLibrarySearch::typingFindsAndEnterPlays_data()
{
    QTest::addColumn<bool>("windowAdds");
    QTest::newRow("the control appends") << false;
    QTest::newRow("the window adds") << true;
}

void TestLibrarySearch::typingFindsAndEnterPlays()
{
    QFETCH(bool, windowAdds);
    const QString morning = inLibrary(QStringLiteral("morning.mp3"), QStringLiteral("朝のうた"));
    const QString night = inLibrary(QStringLiteral("night.mp3"), QStringLiteral("夜のうた"));
    QVERIFY(!morning.isEmpty() && !night.isEmpty());
    // A window that lists the playlist takes the file as it takes files from outside.
    QStringList requested;
    if (windowAdds)
        connect(player, &TMediaPlayerControl::openRequested, this, [&](const QStringList &paths) { requested << paths; });

    player->openLibrarySearch();
    LibrarySearch *search = player->librarySearch();
    QTRY_COMPARE(QApplication::focusWidget(), search->box());
    QCOMPARE(search->results()->count(), 2); // an empty box lists what was added last
    const PlayState before = player->playState();
    // Half-width katakana for the artist's ミナト, from an input method: its composition does
    // not search, its commit does.
    composePreedit(search->box(), QStringLiteral("みなと"));
    QCOMPARE(search->results()->count(), 2);
    commit(search->box(), QStringLiteral("ﾐﾅﾄ"));
    QCOMPARE(search->box()->text(), QStringLiteral("ﾐﾅﾄ"));
    QCOMPARE(search->results()->count(), 2);
    // Keys that are the player's elsewhere (Space, S, Backspace) are the box's: nothing plays,
    // no screenshot, no speed.
    QTest::keyClicks(search->box(), QStringLiteral(" Uta s"));
    QCOMPARE(search->box()->text(), QStringLiteral("ﾐﾅﾄ Uta s"));
    QCOMPARE(search->results()->count(), 0); // "uta" is in no record
    for (int i = 0; i < 5; ++i)
        QTest::keyClick(search->box(), Qt::Key_Backspace);
    commit(search->box(), QStringLiteral("夜"));
    QCOMPARE(search->box()->text(), QStringLiteral("ﾐﾅﾄ 夜"));
    QCOMPARE(search->results()->count(), 1);
    QVERIFY(search->results()->item(0)->text().startsWith(QStringLiteral("夜のうた - ミナト楽団 - 海辺")));
    QCOMPARE(player->playState(), before);
    keepScreen(QStringLiteral("library-search"));

    QTest::keyClick(search->box(), Qt::Key_Return);
    QVERIFY(!search->isVisible());
    if (windowAdds) {
        QCOMPARE(requested, QStringList{night});
        QCOMPARE(player->currentPlaylist()->count(), 0);
        return;
    }
    QCOMPARE(player->currentPlaylist()->count(), 1);
    QCOMPARE(player->currentPlaylist()->Item(0)->name(), QStringLiteral("夜のうた"));
    LONG_TRY_COMPARE(player->playState(), PlayState::Playing);
    QCOMPARE(player->currentMedia()->name(), QStringLiteral("夜のうた"));
}

void TestLibrarySearch::fileThatIsGoneIsGreyedAndSkipped()
{
    const QString first = inLibrary(QStringLiteral("a.mp3"), QStringLiteral("あさのうた"));
    const QString second = inLibrary(QStringLiteral("b.mp3"), QStringLiteral("よるのうた"));
    QVERIFY(!first.isEmpty() && !second.isEmpty());
    QVERIFY(QFile::remove(first));

    player->openLibrarySearch();
    LibrarySearch *search = player->librarySearch();
    commit(search->box(), QStringLiteral("うた"));
    QCOMPARE(search->results()->count(), 2);
    QListWidgetItem *gone = search->results()->item(0);
    QVERIFY(gone->text().startsWith(QStringLiteral("あさのうた")));
    QVERIFY(!(gone->flags() & Qt::ItemIsEnabled));
    QVERIFY(search->results()->item(1)->flags() & Qt::ItemIsEnabled);
    keepScreen(QStringLiteral("library-search-gone"));

    // Enter with no line chosen takes the first that can be played.
    QTest::keyClick(search->box(), Qt::Key_Return);
    QCOMPARE(player->currentPlaylist()->count(), 1);
    QCOMPARE(player->currentPlaylist()->Item(0)->name(), QStringLiteral("よるのうた"));
    LONG_TRY_COMPARE(player->playState(), PlayState::Playing);
}

QTEST_MAIN(TestLibrarySearch)
#include "tst_librarysearch.moc"
