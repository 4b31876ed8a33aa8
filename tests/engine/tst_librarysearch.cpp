// The library search on the real control: Ctrl+F and the control's menu open it with the focus
// in its box, typing lists what the library holds, Enter plays the record chosen, a file that
// is gone is greyed and skipped, a line dragged to the window's list goes in as a dropped file.
// A folder put into the library (its subfolders too) is found by the search, the playlist
// untouched, also while the window adds files of its own.
//
// SAISEI_TEST_SCREENSHOTS=<folder> keeps a picture of the screen with the search open.

#include "app/ErrorGuard.h"
#include "app/Main.h"
#include "engine/MpvPlayerControl.h"
#include "engine/view/ControlMenu.h"
#include "engine/view/LibrarySearch.h"
#include "engine/view/VideoNotice.h"
#include "library/FolderImport.h"
#include "library/MediaLibrary.h"
#include "player/LocalPath.h"
#include "support/Ffmpeg.h"
#include "support/PlayerWindow.h"
#include "support/Waits.h"

#include <QAction>
#include <QApplication>
#include <QFileDialog>
#include <QMimeData>
#include <QInputMethodEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QScreen>
#include <QPointer>
#include <QSignalSpy>
#include <QTimer>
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

// The names the library search finds for a query, sorted.
QStringList foundNames(MediaLibrary &library, const QString &query)
{
    QStringList names;
    for (const LibraryEntry &entry : library.search(query))
        names << entry.name;
    names.sort();
    return names;
}

// Drops the data on the window at a point of the widget, as the window system hands a drop to
// the top-level window.
bool dropOn(QWidget *widget, const QMimeData &data)
{
    QWindow *window = widget->window()->windowHandle();
    const QPoint at = widget->mapTo(widget->window(), widget->rect().center());
    QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(window, &enter);
    if (!enter.isAccepted())
        return false;
    QDropEvent drop(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(window, &drop);
    return drop.isAccepted();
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
    void resultDraggedToTheWindowsList();
    void folderGoesIntoTheLibrary_data();
    void folderGoesIntoTheLibrary();
    void folderImportYieldsToTheWindowsAdd();

private:
    // A folder of tagged files, a subfolder and one below it, a file that is no media, a
    // playlist, a hidden folder and a link back to the top; returns it, empty when ffmpeg failed.
    QString collection(const QString &name);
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

void TestLibrarySearch::resultDraggedToTheWindowsList()
{
    const QString kept = inLibrary(QStringLiteral("kept.mp3"), QStringLiteral("のこるうた"));
    const QString gone = inLibrary(QStringLiteral("gone.mp3"), QStringLiteral("きえるうた"));
    QVERIFY(!kept.isEmpty() && !gone.isEmpty());
    QVERIFY(QFile::remove(gone));
    // The window with its list, the real control in it.
    window.reset();
    player = nullptr;
    QStringList errors;
    setErrorReporter([&](const QString &message) { errors << message; });
    TForm1 form;
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    form.attachPlayer([](QWidget *parent) { return new MpvPlayerControl(parent); });
    auto *control = static_cast<MpvPlayerControl *>(form.player);

    control->openLibrarySearch();
    LibrarySearch *search = control->librarySearch();
    commit(search->box(), QStringLiteral("るうた"));
    QListWidget *results = search->results();
    QCOMPARE(results->count(), 2);
    QListWidgetItem *keptLine = results->item(results->item(0)->text().startsWith(QStringLiteral("のこる")) ? 0 : 1);
    QListWidgetItem *goneLine = results->item(keptLine == results->item(0) ? 1 : 0);
    QVERIFY(keptLine->flags() & Qt::ItemIsDragEnabled);
    QVERIFY(!(goneLine->flags() & Qt::ItemIsDragEnabled));
    QCOMPARE(results->dragDropMode(), QAbstractItemView::DragOnly);

    // What a drag of each line carries: the file's URL, and nothing for a file that is gone.
    const std::unique_ptr<QMimeData> none(results->model()->mimeData({results->indexFromItem(goneLine)}));
    QVERIFY(!none || none->urls().isEmpty());
    const std::unique_ptr<QMimeData> both(
        results->model()->mimeData({results->indexFromItem(goneLine), results->indexFromItem(keptLine)}));
    QVERIFY(both);
    QCOMPARE(both->urls().size(), 1);
    QCOMPARE(LocalPath::fromFileUrl(both->urls().constFirst()), kept);

    // Dropped on the window's list, as a file manager's drag is.
    QVERIFY(dropOn(form.ListBox1->viewport(), *both));
    LONG_TRY_COMPARE(form.ListBox1->count(), 1);
    QCOMPARE(form.ListBox1->item(0)->text(), QStringLiteral("のこるうた=") + kept);
    QCOMPARE(control->currentPlaylist()->count(), 1);
    QCOMPARE(control->currentPlaylist()->Item(0)->sourceURL(), kept);
    QCOMPARE(errors, QStringList());
    setErrorReporter({});
}

QString TestLibrarySearch::collection(const QString &name)
{
    const QString root = file(name);
    for (const QString &folder : {root + QStringLiteral("/sub/deeper"), root + QStringLiteral("/.hidden")})
        QDir().mkpath(folder);
    const QString tone = file(QStringLiteral("tone.mp3"));
    const auto tagged = [&](const QString &path, const QString &title, const QStringList &codec) {
        return ffmpeg(QStringList{"-i", tone} + codec + QStringList{"-metadata", "title=" + title, "-metadata",
                                                                   "artist=果物楽団", path});
    };
    if (!tagged(root + QStringLiteral("/a.mp3"), QStringLiteral("りんごの歌"), {"-c", "copy"})
        || !tagged(root + QStringLiteral("/sub/b.flac"), QStringLiteral("みかんの歌"), {"-c:a", "flac"})
        || !tagged(root + QStringLiteral("/sub/deeper/c.m4a"), QStringLiteral("ぶどうの歌"), {"-c:a", "aac"})
        || !tagged(root + QStringLiteral("/.hidden/d.mp3"), QStringLiteral("かくれた歌"), {"-c", "copy"}))
        return QString();
    // A file named as media that holds none, and a playlist that names a file of the folder.
    QFile broken(root + QStringLiteral("/sub/broken.mp3"));
    if (!broken.open(QIODevice::WriteOnly) || broken.write(QByteArray("not a sound at all\n").repeated(200)) <= 0)
        return QString();
    QFile list(root + QStringLiteral("/album.m3u"));
    if (!list.open(QIODevice::WriteOnly) || list.write("a.mp3\n") <= 0)
        return QString();
    // A link back up the tree: walked once, or the walk would never end.
    if (!QFile::link(root, root + QStringLiteral("/sub/back")))
        return QString();
    return root;
}

void TestLibrarySearch::folderGoesIntoTheLibrary_data()
{
    QTest::addColumn<bool>("byMenu");
    QTest::addColumn<bool>("cancelled");
    QTest::newRow("the control's menu") << true << false;
    QTest::newRow("asked of the control") << false << false;
    QTest::newRow("cancelled at once") << false << true;
}

void TestLibrarySearch::folderGoesIntoTheLibrary()
{
    QFETCH(bool, byMenu);
    QFETCH(bool, cancelled);
    const QString folder = collection(QStringLiteral("collection ") + QString::fromUtf8(QTest::currentDataTag()));
    QVERIFY(!folder.isEmpty());
    // Something plays already: it goes on, and the playlist stays as it is.
    const QString playing = file(QStringLiteral("tone.mp3"));
    window->play(playing);
    LONG_TRY_COMPARE(player->playState(), PlayState::Playing);

    if (byMenu) {
        // The menu asks for the folder in a dialog of its own; it is answered as a user would.
        QTimer answer;
        connect(&answer, &QTimer::timeout, this, [&] {
            for (QWidget *top : QApplication::topLevelWidgets()) {
                auto *dialog = qobject_cast<QFileDialog *>(top);
                if (dialog && dialog->objectName() == QLatin1String("libraryFolderDialog") && dialog->isVisible()) {
                    answer.stop();
                    QCOMPARE(dialog->fileMode(), QFileDialog::Directory);
                    // Opened into the folder, and chosen as it stands.
                    dialog->setDirectory(folder);
                    static_cast<QDialog *>(dialog)->accept(); // as its Open button does
                }
            }
        });
        answer.start(20);
        player->menu()->rebuild();
        auto *item = player->menu()->findChild<QAction *>(QStringLiteral("addFolderToLibrary"));
        QVERIFY(item);
        QCOMPARE(item->text(), QStringLiteral("フォルダをライブラリに追加..."));
        item->trigger();
        QVERIFY(!answer.isActive());
    } else {
        player->addFolderToLibrary(folder);
    }
    QPointer<FolderImport> import = player->folderImport();
    QVERIFY(import);
    QSignalSpy finished(import.data(), &FolderImport::finished);
    if (cancelled)
        import->cancel();
    LONG_TRY_COMPARE(finished.count(), 1);
    QTRY_VERIFY(!import); // let go once it has said what it did
    QVERIFY(!player->folderImport());

    const QStringList songs{QStringLiteral("ぶどうの歌"), QStringLiteral("みかんの歌"), QStringLiteral("りんごの歌")};
    QCOMPARE(foundNames(player->library(), QStringLiteral("の歌")), cancelled ? QStringList() : songs);
    QCOMPARE(foundNames(player->library(), QStringLiteral("かくれた")), QStringList());
    QCOMPARE(player->notice()->text(), cancelled ? QStringLiteral("ライブラリへの追加を取り消しました (0 個は追加済み)")
                                                 : QStringLiteral("3 個のファイルをライブラリに追加しました (1 個は読み取れませんでした)"));
    QVERIFY(player->notice()->isVisible());
    QCOMPARE(player->currentPlaylist()->count(), 1);
    QCOMPARE(player->currentMedia()->sourceURL(), playing);
    QCOMPARE(player->playState(), PlayState::Playing);
    if (cancelled)
        return;
    // The search window finds them by their tags, as it finds any record.
    player->openLibrarySearch();
    commit(player->librarySearch()->box(), QStringLiteral("果物楽団"));
    QCOMPARE(player->librarySearch()->results()->count(), 3);
    player->librarySearch()->box()->clear();
    commit(player->librarySearch()->box(), QStringLiteral("ﾘﾝｺﾞ"));
    QCOMPARE(player->librarySearch()->results()->count(), 1);
    QVERIFY(player->librarySearch()->results()->item(0)->text().startsWith(QStringLiteral("りんごの歌 - 果物楽団")));
}

void TestLibrarySearch::folderImportYieldsToTheWindowsAdd()
{
    const QString folder = collection(QStringLiteral("shared"));
    QVERIFY(!folder.isEmpty());
    QStringList own;
    for (const char *name : {"own1.mp3", "own2.mp3"}) {
        own << file(QString::fromLatin1(name));
        QVERIFY(QFile::copy(file(QStringLiteral("tone.mp3")), own.last()));
    }
    FolderImport *import = player->addFolderToLibrary(folder);
    QSignalSpy finished(import, &FolderImport::finished);
    FolderImport::Result result;
    connect(import, &FolderImport::finished, this, [&] { result = import->result(); });
    // The window adds files of its own while the folder is still being walked, as its adds
    // do: announced, each taken once the control has it ready.
    player->announceAdds(own);
    for (const QString &path : own) {
        LONG_TRY_VERIFY(player->isAddReady());
        player->currentPlaylist()->appendItem(player->mediaCollection()->add(path));
    }
    player->announceAdds({});
    QCOMPARE(finished.count(), 0);
    LONG_TRY_COMPARE(finished.count(), 1);
    QCOMPARE(result.added, 3);
    QCOMPARE(result.unreadable, 1);
    QVERIFY(!result.cancelled);
    QCOMPARE(player->currentPlaylist()->count(), 2);
    QCOMPARE(player->currentPlaylist()->Item(1)->sourceURL(), own[1]);
    QCOMPARE(foundNames(player->library(), QStringLiteral("の歌")).size(), 3);
    QCOMPARE(foundNames(player->library(), QStringLiteral("own")), (QStringList{"own1", "own2"}));
}

QTEST_MAIN(TestLibrarySearch)
#include "tst_librarysearch.moc"
