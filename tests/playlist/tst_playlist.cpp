#include "app/ApplicationTitle.h"
#include "app/ErrorGuard.h"
#include "app/Main.h"
#include "engine/MpvPlayerControl.h"
#include "engine/settings/RememberedSettings.h"
#include "engine/view/ControlMenu.h"
#include "library/MediaLibrary.h"
#include "player/LocalPath.h"
#include "playlist/LocalFiles.h"
#include "playlist/PlaylistSteps.h"
#include "support/Ffmpeg.h"
#include "support/ByteNames.h"
#include "support/FakeWindow.h"
#include "support/HelperSwap.h"
#include "support/PinnedLocale.h"
#include "support/XWindows.h"
#include "support/Waits.h"

#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QMenuBar>
#include <QProcess>
#include <QProgressDialog>
#include <QPushButton>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QListWidget>
#include <QMessageBox>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <sys/stat.h>
#include <memory>
#include <optional>

namespace {

struct Window : FakeWindow {
    Window() : FakeWindow(false) {}

    QStringList lineNames() const
    {
        QStringList names;
        for (int i = 0; i < form->ListBox1->count(); ++i)
            names << form->ListBox1->item(i)->text().section(u'=', 0, 0);
        return names;
    }
    QStringList playlistNames() const
    {
        QStringList names;
        for (const PlayerMediaPtr &media : fake->playlist)
            names << std::static_pointer_cast<FakeMedia>(media)->nameValue;
        return names;
    }
    // Lines and entries that already correspond, as the add command leaves them.
    void addEntries(const QStringList &names)
    {
        for (const QString &name : names) {
            fake->playlist.push_back(fake->newMedia(name, QStringLiteral("/m/") + name));
            form->ListBox1->addItem(name + QStringLiteral("=/m/") + name);
        }
    }
    void select(int row)
    {
        if (row >= 0)
            form->ListBox1->setCurrentRow(row);
        else
            form->ListBox1->clearSelection();
    }
};

// The row of a file in the dialog's view, once the view has loaded its folder.
QModelIndex fileRow(const QAbstractItemView *view, const QString &name)
{
    const QAbstractItemModel *model = view->model();
    for (int i = 0; i < model->rowCount(view->rootIndex()); ++i) {
        const QModelIndex index = model->index(i, 0, view->rootIndex());
        if (index.data().toString() == name)
            return index;
    }
    return {};
}

// Answers the file dialog that is about to open as a user would: clicks the files in the
// view (the first plainly, the others with Ctrl held), types the text into the name field
// when there is one, and presses the dialog's Open button. A null text cancels the dialog.
void answerFileDialog(QFileDialog *dialog, const QString &typed, const QStringList &clicks = {})
{
    QTimer::singleShot(0, dialog, [=] {
        auto *nameField = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
        auto *buttons = dialog->findChild<QDialogButtonBox *>(QStringLiteral("buttonBox"));
        // The files are shown in a list or in a tree, whichever view mode the dialog last had.
        QAbstractItemView *view = dialog->findChild<QListView *>(QStringLiteral("listView"));
        // Without a window system (offscreen) the window shown before may keep the activation.
        QApplication::setActiveWindow(dialog);
        if (auto *tree = dialog->findChild<QAbstractItemView *>(QStringLiteral("treeView"));
            tree && tree->isVisibleTo(dialog))
            view = tree;
        const bool ready = !typed.isNull() && nameField && buttons && view
                           && QTest::qWaitForWindowActive(dialog)
                           && QTest::qWaitFor([&] {
                                  return std::all_of(clicks.begin(), clicks.end(), [&](const QString &name) {
                                      return fileRow(view, name).isValid();
                                  });
                              });
        if (!ready) {
            dialog->reject();
            return;
        }
        for (const QString &name : clicks)
            QTest::mouseClick(view->viewport(), Qt::LeftButton,
                              name == clicks.first() ? Qt::NoModifier : Qt::ControlModifier,
                              view->visualRect(fileRow(view, name)).center());
        if (!typed.isEmpty()) {
            QTest::mouseClick(nameField, Qt::LeftButton);
            nameField->selectAll();
            QTest::keyClicks(nameField, typed);
        }
        QTest::mouseClick(buttons->button(QDialogButtonBox::Open), Qt::LeftButton);
        // Never leave the test stuck in the dialog's loop.
        if (dialog->isVisible())
            dialog->reject();
    });
}

// Three empty files a, b and c; the double takes any path, the dialog wants them to exist.
struct MediaFolder {
    QTemporaryDir dir;
    EmptiedByBytes emptied{dir.path()};
    MediaFolder()
    {
        for (const char *name : {"a", "b", "c"}) {
            QFile file(dir.filePath(QString::fromLatin1(name)));
            file.open(QIODevice::WriteOnly);
        }
    }
    QString path(const QString &name) const { return dir.filePath(name); }
};


} // namespace

class TestPlaylist : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The file dialog keeps its last folder and view mode in the user's settings.
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }
    void addCallOrder();
    void addCancelled();
    void addTypedNamesInOrder_data();
    void addTypedNamesInOrder();
    void addFailures_data();
    void addFailures();
    void commandCallOrder_data();
    void commandCallOrder();
    void playSelectedLookupFails();
    void removeKeepsLinesAndEntriesInStep();
    void removeFailureKeepsLine_data();
    void removeFailureKeepsLine();
    void withTheRealControl();
    void namesThatAreNoTextWithTheRealControl_data();
    void namesThatAreNoTextWithTheRealControl();
    void closedWhileHeadersAreRead();
    void addSaysWhatItLeftOut_data();
    void addSaysWhatItLeftOut();
    void addFromOutside_data();
    void addFromOutside();
    void controlOpensAsFromOutside();
    void localPathOfArgument_data();
    void localPathOfArgument();
    void folderGivesItsFilesByName();
    void pathsKeepTheirBytes_data();
    void pathsKeepTheirBytes();
    void addDuringAnAddGoesAfterIt();
    void longAddShowsProgress_data();
    void longAddShowsProgress();
    void cancelKeepsFilesThatCameDuringTheAdd();
    void closeDuringAnAdd_data();
    void closeDuringAnAdd();
    void firstClickAfterTheDialog_data();
    void firstClickAfterTheDialog();
    void restoreKeptPlaylist_data();
    void restoreKeptPlaylist();
    void keptPlaylistWithTheRealControl_data();
    void keptPlaylistWithTheRealControl();
    void saveFromTheControlsMenu_data();
    void saveFromTheControlsMenu();

private:
    // One folder for the whole run: a dialog starts in the folder the last one visited, and
    // it cannot show a folder that has gone.
    MediaFolder folder;
};

void TestPlaylist::addCallOrder()
{
    Window w;
    w.form->OpenDialog1->setDirectory(folder.dir.path());
    answerFileDialog(w.form->OpenDialog1, QStringLiteral("\"a\" \"b\""));
    w.form->N6->trigger();

    const QString a = folder.path(QStringLiteral("a"));
    const QString b = folder.path(QStringLiteral("b"));
    const QStringList expected = {
        "player.mediaCollection", "mediaCollection.add(" + a + ")", "player.currentPlaylist",
        "playlist.appendItem",    "media.name",                     "media.sourceURL",
        "player.mediaCollection", "mediaCollection.add(" + b + ")", "player.currentPlaylist",
        "playlist.appendItem",    "media.name",                     "media.sourceURL",
        "player.controls",        "controls.play",
    };
    QCOMPARE(w.fake->log, expected);
    QCOMPARE(w.form->ListBox1->count(), 2);
    QCOMPARE(w.form->ListBox1->item(0)->text(), "a=" + a);
    QCOMPARE(w.form->ListBox1->item(1)->text(), "b=" + b);
    QCOMPARE(w.errors, QStringList());
}

void TestPlaylist::addCancelled()
{
    Window w;
    answerFileDialog(w.form->OpenDialog1, QString());
    w.form->N6->trigger();
    QCOMPARE(w.fake->log, QStringList());
    QCOMPARE(w.form->ListBox1->count(), 0);
}

void TestPlaylist::addTypedNamesInOrder_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QStringList>("clicks");
    QTest::addColumn<QStringList>("expected");
    const QString abc = QStringLiteral("\"a\" \"b\" \"c\"");
    // Qt's own dialog answers only a and c (c and a backwards) for the three typed names.
    QTest::newRow("typed") << abc << QStringList() << QStringList{"a", "b", "c"};
    QTest::newRow("typed, view on b") << abc << QStringList{"b"} << QStringList{"a", "b", "c"};
    QTest::newRow("typed, view on a") << abc << QStringList{"a"} << QStringList{"a", "b", "c"};
    QTest::newRow("typed backwards") << "\"c\" \"b\" \"a\"" << QStringList{"c"} << QStringList{"c", "b", "a"};
    QTest::newRow("one name typed") << "b" << QStringList{"a"} << QStringList{"b"};
    QTest::newRow("clicked c, then a") << "" << QStringList{"c", "a"} << QStringList{"c", "a"};
}

void TestPlaylist::addTypedNamesInOrder()
{
    QFETCH(QString, typed);
    QFETCH(QStringList, clicks);
    QFETCH(QStringList, expected);

    Window w;
    w.form->OpenDialog1->setDirectory(folder.dir.path());
    answerFileDialog(w.form->OpenDialog1, typed, clicks);
    w.form->N6->trigger();

    QCOMPARE(w.lineNames(), expected);
    QCOMPARE(w.playlistNames(), expected);
}

void TestPlaylist::addFailures_data()
{
    QTest::addColumn<QString>("failing");
    QTest::addColumn<int>("nth"); // 0: every call
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<QStringList>("entries");
    QTest::addColumn<int>("errors");

    const QStringList abc{"a", "b", "c"};
    const QStringList ac{"a", "c"};
    QTest::newRow("nothing fails") << "" << 0 << abc << abc << 0;
    QTest::newRow("library of b") << "player.mediaCollection" << 2 << ac << ac << 0;
    QTest::newRow("add of b") << "mediaCollection.add" << 2 << ac << ac << 0;
    QTest::newRow("playlist of b") << "player.currentPlaylist" << 2 << ac << ac << 0;
    QTest::newRow("appendItem of b") << "playlist.appendItem" << 2 << ac << ac << 0;
    // The entry stays without a line: from there on lines stand one index below entries.
    QTest::newRow("name of b") << "media.name" << 2 << ac << abc << 0;
    QTest::newRow("sourceURL of b") << "media.sourceURL" << 2 << ac << abc << 0;
    QTest::newRow("every add") << "mediaCollection.add" << 0 << QStringList() << QStringList() << 0;
    QTest::newRow("the final play") << "controls.play" << 0 << abc << abc << 1;
}

void TestPlaylist::addFailures()
{
    QFETCH(QString, failing);
    QFETCH(int, nth);
    QFETCH(QStringList, lines);
    QFETCH(QStringList, entries);
    QFETCH(int, errors);

    Window w;
    if (!failing.isEmpty())
        w.fake->failAt << failing;
    if (nth > 0)
        w.fake->failOnNth[failing] = nth;
    w.form->OpenDialog1->setDirectory(folder.dir.path());
    answerFileDialog(w.form->OpenDialog1, QStringLiteral("\"a\" \"b\" \"c\""));
    w.form->N6->trigger();

    QCOMPARE(w.lineNames(), lines);
    QCOMPARE(w.playlistNames(), entries);
    QCOMPARE(w.fake->log.count(QStringLiteral("mediaCollection.add(") + folder.path("c") + u')'), 1);
    QCOMPARE(w.fake->log.count(QStringLiteral("controls.play")), 1);
    QCOMPARE(w.fake->log.last(), QStringLiteral("controls.play"));
    QCOMPARE(w.errors.size(), errors);
}

void TestPlaylist::commandCallOrder_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<int>("selected");
    QTest::addColumn<QStringList>("available");
    QTest::addColumn<QStringList>("expected");

    QTest::newRow("play selected") << "N7" << 1 << QStringList()
        << QStringList{"player.controls", "controls.stop", "player.currentPlaylist", "playlist.Item(1)",
                       "player.controls", "controls.setCurrentItem(1)", "player.controls", "controls.play"};
    QTest::newRow("play, none selected") << "N7" << -1 << QStringList() << QStringList();
    QTest::newRow("remove selected") << "N8" << 1 << QStringList()
        << QStringList{"player.currentPlaylist", "playlist.Item(1)", "player.currentPlaylist",
                       "playlist.removeItem"};
    QTest::newRow("remove, none selected") << "N8" << -1 << QStringList() << QStringList();
    // The item captioned as the previous media asks for the next one, and the other way round.
    QTest::newRow("previous media") << "N9" << 1 << QStringList()
        << QStringList{"player.controls", "controls.next"};
    QTest::newRow("next media") << "N10" << 1 << QStringList()
        << QStringList{"player.controls", "controls.previous"};
    QTest::newRow("click, both available") << "click" << -1 << QStringList{"Play", "Pause"}
        << QStringList{"player.controls", "controls.isAvailable(Play)", "controls.play"};
    QTest::newRow("click, pause only") << "click" << -1 << QStringList{"Pause"}
        << QStringList{"player.controls", "controls.isAvailable(Play)", "controls.isAvailable(Pause)",
                       "controls.pause"};
    QTest::newRow("click, neither") << "click" << -1 << QStringList()
        << QStringList{"player.controls", "controls.isAvailable(Play)", "controls.isAvailable(Pause)"};
}

void TestPlaylist::commandCallOrder()
{
    QFETCH(QString, command);
    QFETCH(int, selected);
    QFETCH(QStringList, available);
    QFETCH(QStringList, expected);

    Window w;
    w.addEntries({"a", "b", "c"});
    w.select(selected);
    for (const QString &name : available)
        w.fake->available[name] = true;

    if (command == QLatin1String("click"))
        w.fake->raiseClick();
    else
        w.form->findChild<QAction *>(command)->trigger();

    QCOMPARE(w.fake->log, expected);
    QCOMPARE(w.errors, QStringList());
}

void TestPlaylist::playSelectedLookupFails()
{
    Window w;
    w.addEntries({"a", "b", "c"});
    // The control dropped entries on its own; the list still shows three lines.
    w.fake->playlist.resize(1);
    w.select(2);
    w.form->N7->trigger();

    QCOMPARE(w.fake->log, (QStringList{"player.controls", "controls.stop", "player.currentPlaylist",
                                       "playlist.Item(2)"}));
    QCOMPARE(w.errors.size(), 1);
}

void TestPlaylist::removeKeepsLinesAndEntriesInStep()
{
    Window w;
    w.addEntries({"a", "b", "c"});
    w.select(1);
    w.form->N8->trigger();

    QCOMPARE(w.lineNames(), (QStringList{"a", "c"}));
    QCOMPARE(w.playlistNames(), (QStringList{"a", "c"}));
    QCOMPARE(selectedLine(*w.form->ListBox1), -1);

    // The former line 2 is line 1 now and still plays its own entry.
    w.select(1);
    w.fake->log.clear();
    w.form->N7->trigger();
    QVERIFY(w.fake->log.contains(QStringLiteral("controls.setCurrentItem(1)")));
    QCOMPARE(w.fake->currentItemValue, w.fake->playlist[1]);
    QCOMPARE(std::static_pointer_cast<FakeMedia>(w.fake->currentItemValue)->nameValue, "c");
}

void TestPlaylist::removeFailureKeepsLine_data()
{
    QTest::addColumn<QString>("failing");
    QTest::newRow("lookup") << "playlist.Item";
    QTest::newRow("removal") << "playlist.removeItem";
}

void TestPlaylist::removeFailureKeepsLine()
{
    QFETCH(QString, failing);
    Window w;
    w.addEntries({"a", "b", "c"});
    w.fake->failAt << failing;
    w.select(1);
    w.form->N8->trigger();

    QCOMPARE(w.lineNames(), (QStringList{"a", "b", "c"}));
    QCOMPARE(w.playlistNames(), (QStringList{"a", "b", "c"}));
    QCOMPARE(w.errors.size(), 1);
}

// Two generated files and an empty one chosen in the dialog, played by the real control: the
// window skips the empty file without a word, and no error box shows.
void TestPlaylist::withTheRealControl()
{
    QVERIFY(ffmpeg({"-f", "lavfi", "-i", "testsrc=size=160x120:rate=25", "-f", "lavfi", "-i",
                    "sine=frequency=440", "-t", "5", "-pix_fmt", "yuv420p", folder.path("first.mp4")}));
    QVERIFY(ffmpeg({"-f", "lavfi", "-i", "sine=frequency=660:duration=3", folder.path("second.wav")}));

    QStringList errors;
    setErrorReporter([&](const QString &message) { errors << message; });
    TForm1 form([](QWidget *parent) { return new MpvPlayerControl(parent); });
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    form.OpenDialog1->setDirectory(folder.dir.path());
    answerFileDialog(form.OpenDialog1, QStringLiteral("\"first.mp4\" \"c\" \"second.wav\""));
    form.N6->trigger();

    QCOMPARE(form.ListBox1->count(), 2);
    QVERIFY(form.ListBox1->item(0)->text().endsWith(u'=' + folder.path("first.mp4")));
    QVERIFY(form.ListBox1->item(1)->text().endsWith(u'=' + folder.path("second.wav")));
    auto *control = static_cast<MpvPlayerControl *>(form.player);
    LONG_TRY_COMPARE(control->playState(), PlayState::Playing);
    const QString firstName = form.ListBox1->item(0)->text().section(u'=', 0, 0);
    QVERIFY(!firstName.isEmpty());
    LONG_TRY_COMPARE(form.windowTitle(), applicationTitle() + " : " + firstName);

    // Panel 1 is written when the main loop falls idle; run one for a moment.
    const QRegularExpression positionLine(QStringLiteral(R"(^\d\d:\d\d\(\d+\.\d\d秒\) / 00:05\(5\.00秒\)$)"));
    QEventLoop loop;
    QTimer::singleShot(700, &loop, &QEventLoop::quit);
    loop.exec();
    QVERIFY2(positionLine.match(form.panelText(1)).hasMatch(), qPrintable(form.panelText(1)));
    QVERIFY(!form.panelText(0).isEmpty());
    QCOMPARE(errors, QStringList());
    setErrorReporter({});
}

// Files whose names are no UTF-8 (Shift-JIS, a lone 0xFF byte), named as a path, as their
// folder and as a file:// URI with the bytes percent-encoded, as the command line, a second
// start, a drop and the session hand them over: listed by the reading the user can read,
// played by the real control from their very bytes.
void TestPlaylist::namesThatAreNoTextWithTheRealControl_data()
{
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<QString>("way");
    for (const char *way : {"path", "folder", "URI"}) {
        QTest::addRow("Shift-JIS, %s", way) << shiftJisTesuto << QStringLiteral("テスト") << way;
        QTest::addRow("0xFF, %s", way) << QByteArray("\xff") << QStringLiteral("\uFFFD") << way;
    }
}

void TestPlaylist::namesThatAreNoTextWithTheRealControl()
{
    QFETCH(QByteArray, name);
    QFETCH(QString, shown);
    QFETCH(QString, way);

    QTemporaryDir dir;
    EmptiedByBytes emptied(dir.path());
    QVERIFY(dir.isValid());
    QProcess ffmpeg;
    ffmpeg.start(QStringLiteral("ffmpeg"), {"-v", "error", "-nostdin", "-y", "-f", "lavfi", "-i",
                                            "sine=frequency=440:duration=4", dir.filePath("tone.mp3")});
    QVERIFY(ffmpeg.waitForFinished(60000) && ffmpeg.exitCode() == 0);
    const QByteArray bytes = QFile::encodeName(dir.path()) + '/' + name + ".mp3";
    QCOMPARE(::rename(QFile::encodeName(dir.filePath("tone.mp3")).constData(), bytes.constData()), 0);
    const QString path = LocalPath::fromBytes(bytes);
    const QString argument = way == "path" ? path : way == "folder" ? dir.path() : LocalPath::toFileUri(path);
    if (way == "URI")
        QVERIFY(argument.contains(QLatin1String(name.startsWith('\x83') ? "/%83e%83X%83g.mp3" : "/%FF.mp3")));

    QStringList errors;
    setErrorReporter([&](const QString &message) { errors << message; });
    TForm1 form([](QWidget *parent) { return new MpvPlayerControl(parent); });
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    form.addFromOutside({argument});

    LONG_TRY_COMPARE(form.ListBox1->count(), 1);
    QCOMPARE(form.ListBox1->item(0)->text(), shown + u'=' + dir.path() + u'/' + shown + QStringLiteral(".mp3"));
    auto *control = static_cast<MpvPlayerControl *>(form.player);
    LONG_TRY_COMPARE(control->playState(), PlayState::Playing);
    QCOMPARE(form.player->currentMedia()->sourceURL(), path);
    QVERIFY(form.player->currentMedia()->duration() > 3.5);
    LONG_TRY_COMPARE(form.windowTitle(), applicationTitle() + " : " + shown);
    LONG_TRY_COMPARE(form.panelText(0), QStringLiteral("再生中: ") + shown);
    LONG_TRY_VERIFY(form.player->controls()->currentPosition() > 0);
    QCOMPARE(errors, QStringList());
    setErrorReporter({});
}

// The window goes away while the control's threads still read the headers of an add it had
// announced (an add cancelled, or a close, just before): the threads stop with it, touching
// nothing that is gone. The sanitizer build is where a fault here shows.
void TestPlaylist::closedWhileHeadersAreRead()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QProcess p;
    p.start(QStringLiteral("ffmpeg"), {"-v", "error", "-nostdin", "-y", "-f", "lavfi", "-i",
                                       "sine=frequency=440:duration=1", "-metadata", "title=曲", dir.filePath("0.mp3")});
    QVERIFY(p.waitForFinished(60000) && p.exitCode() == 0);
    QStringList paths{dir.filePath("0.mp3")};
    for (int i = 1; i < 1500; ++i) {
        paths << dir.filePath(QString::number(i) + QStringLiteral(".mp3"));
        QVERIFY(QFile::copy(paths.first(), paths.last()));
    }

    for (const bool taken : {false, true}) {
        auto form = std::make_unique<TForm1>([](QWidget *parent) { return new MpvPlayerControl(parent); });
        auto *control = static_cast<MpvPlayerControl *>(form->player);
        // A fresh library each round: known files would be answered without a read.
        control->library();
        form->player->announceAdds(paths);
        if (taken)
            QVERIFY(form->player->mediaCollection()->add(paths.first()));
        form.reset();
        QFile::remove(MediaLibrary::defaultDatabasePath());
    }
}

// An add that leaves files out says so once, when it is over, in the status line and over the
// picture (the window itself skips each without a word): a header reader that cannot run, as
// the 60 files of a folder come in from outside; files that are no media, beside others that
// go in and play.
void TestPlaylist::addSaysWhatItLeftOut_data()
{
    QTest::addColumn<bool>("readerMissing");
    QTest::addColumn<int>("sounds");
    QTest::addColumn<int>("texts");
    QTest::addColumn<QString>("said");
    QTest::newRow("reader missing") << true << 60 << 0
                                    << QStringLiteral("ヘッダーを読み取るプログラム（saisei-probe）を実行できません。"
                                                      "インストールを確認してください。");
    QTest::newRow("two files no media") << false << 3 << 2
                                        << QStringLiteral("2 個のファイルは読み取れないため追加しませんでした。");
}

void TestPlaylist::addSaysWhatItLeftOut()
{
    QFETCH(bool, readerMissing);
    QFETCH(int, sounds);
    QFETCH(int, texts);
    QFETCH(QString, said);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(ffmpeg({"-f", "lavfi", "-i", "sine=frequency=440:duration=2", dir.filePath("00.mp3")}));
    for (int i = 1; i < sounds; ++i)
        QVERIFY(QFile::copy(dir.filePath("00.mp3"), dir.filePath(QStringLiteral("%1.mp3").arg(i, 2, 10, QLatin1Char('0')))));
    for (int i = 0; i < texts; ++i) {
        QFile text(dir.filePath(QStringLiteral("%1.mp3").arg(sounds + i, 2, 10, QLatin1Char('0'))));
        QVERIFY(text.open(QIODevice::WriteOnly) && text.write("not a sound\n") > 0);
    }

    QStringList errors;
    setErrorReporter([&](const QString &message) { errors << message; });
    TForm1 form([](QWidget *parent) { return new MpvPlayerControl(parent); });
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    auto *control = static_cast<MpvPlayerControl *>(form.player);
    std::optional<HelperSwap> swap;
    if (readerMissing)
        swap.emplace(dir.filePath("no-such-helper"));
    QStringList statuses;
    connect(form.player, &TMediaPlayerControl::StatusChange, &form, [&] { statuses << form.player->status(); });

    form.addFromOutside({dir.path()});
    LONG_TRY_VERIFY(control->notice()->isVisible());
    QCOMPARE(control->notice()->text(), said);
    // All of it over the picture, in as many lines as it takes.
    QVERIFY(control->notice()->geometry().right() < control->videoWidget()->width());
    QCOMPARE(statuses.count(said), 1);
    QCOMPARE(form.ListBox1->count(), readerMissing ? 0 : sounds);
    if (readerMissing) {
        QCOMPARE(form.panelText(0), said);
    } else {
        // The status goes on to the file that plays.
        LONG_TRY_COMPARE(control->playState(), PlayState::Playing);
    }
    QCOMPARE(errors, QStringList());
    setErrorReporter({});
}

// The routine that the command line, drops and other instances call: their refused files
// leave no trace, not even a play (which would fail on an empty playlist with a box). While
// another item plays, the first of the files that went in becomes current and plays at once.
void TestPlaylist::addFromOutside_data()
{
    QTest::addColumn<QString>("failing");
    QTest::addColumn<int>("nth");
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<QString>("played"); // the item made current; empty: none

    QTest::newRow("all go in") << "" << 0 << QStringList{"x", "a", "b", "c"} << "a";
    QTest::newRow("b refused") << "mediaCollection.add" << 2 << QStringList{"x", "a", "c"} << "a";
    QTest::newRow("a refused") << "mediaCollection.add" << 1 << QStringList{"x", "b", "c"} << "b";
    QTest::newRow("all refused") << "mediaCollection.add" << 0 << QStringList{"x"} << "";
    QTest::newRow("no line for any") << "media.name" << 0 << QStringList{"x"} << "";
}

void TestPlaylist::addFromOutside()
{
    QFETCH(QString, failing);
    QFETCH(int, nth);
    QFETCH(QStringList, lines);
    QFETCH(QString, played);

    Window w;
    w.addEntries({"x"});
    w.fake->currentItemValue = w.fake->playlist.front();
    if (!failing.isEmpty())
        w.fake->failAt << failing;
    if (nth > 0)
        w.fake->failOnNth[failing] = nth;
    w.form->addFiles({folder.path("a"), folder.path("b"), folder.path("c")}, TForm1::AfterAdd::PlayIfAdded);

    QCOMPARE(w.lineNames(), lines);
    if (played.isEmpty()) {
        QCOMPARE(w.fake->log.count(QStringLiteral("controls.play")), 0);
        QVERIFY(!w.fake->log.join(u' ').contains(QLatin1String("controls.setCurrentItem")));
        QCOMPARE(w.fake->currentItemValue, w.fake->playlist.front());
    } else {
        QCOMPARE(w.fake->log.count(QStringLiteral("controls.play")), 1);
        QCOMPARE(w.fake->log.mid(w.fake->log.size() - 4),
                 (QStringList{"player.controls", QStringLiteral("controls.setCurrentItem(%1)").arg(1),
                              "player.controls", "controls.play"}));
        QCOMPARE(std::static_pointer_cast<FakeMedia>(w.fake->currentItemValue)->nameValue, played);
    }
    QCOMPARE(w.errors, QStringList());
}

// A file the control's own UI opens (its library search) comes in through the same add: a
// line in the list, current and playing.
void TestPlaylist::controlOpensAsFromOutside()
{
    Window w;
    w.addEntries({"x"});
    w.fake->currentItemValue = w.fake->playlist.front();
    Q_EMIT w.fake->openRequested({folder.path("b")});
    QTRY_COMPARE(w.lineNames(), (QStringList{"x", "b"}));
    QCOMPARE(w.playlistNames(), (QStringList{"x", "b"}));
    QCOMPARE(std::static_pointer_cast<FakeMedia>(w.fake->currentItemValue)->nameValue, QStringLiteral("b"));
    QCOMPARE(w.fake->log.count(QStringLiteral("controls.play")), 1);
    QCOMPARE(w.errors, QStringList());
}

void TestPlaylist::localPathOfArgument_data()
{
    QTest::addColumn<QString>("argument");
    QTest::addColumn<QString>("expected"); // relative to the folder; null: refused

    const QString root = folder.dir.path();
    const QString encodedRoot = QString::fromLatin1(QUrl::toPercentEncoding(root, "/"));
    QTest::newRow("absolute path") << root + "/a" << "a";
    QTest::newRow("relative path") << "b" << "b";
    QTest::newRow("relative path with dots") << "./sub/../c" << "c";
    QTest::newRow("file URI") << "file://" + encodedRoot + "/a" << "a";
    QTest::newRow("file URI, localhost") << "file://localhost" + encodedRoot + "/b" << "b";
    QTest::newRow("file URI, encoded name") << "file://" + encodedRoot + "/%E6%9B%B2%20%231.mp3"
                                            << "曲 #1.mp3";
    const QString shiftJis = LocalPath::fromBytes(shiftJisTesuto + ".mp3");
    QTest::newRow("file URI, Shift-JIS bytes") << "file://" + encodedRoot + "/%83e%83X%83g.mp3" << shiftJis;
    QTest::newRow("path of Shift-JIS bytes") << root + u'/' + shiftJis << shiftJis;
    QTest::newRow("relative path of Shift-JIS bytes") << "sub/../" + shiftJis << shiftJis;
    QTest::newRow("file URI, bytes of no file") << "file://" + encodedRoot + "/%83e%83X.mp3" << QString();
    QTest::newRow("not a URI: file:name") << "file:x.mp3" << "file:x.mp3";
    QTest::newRow("file URI, other host") << "file://elsewhere" + encodedRoot + "/a" << QString();
    QTest::newRow("file URI, missing") << "file://" + encodedRoot + "/missing" << QString();
    QTest::newRow("http URI") << "http://example.org/a.mp3" << QString();
    QTest::newRow("smb URI") << "smb://server/share/a.mp3" << QString();
    QTest::newRow("missing path") << root + "/missing.mp3" << QString();
    QTest::newRow("missing relative") << "missing.mp3" << QString();
    QTest::newRow("empty") << "" << QString();
    QTest::newRow("folder") << "sub" << "sub";
}

void TestPlaylist::localPathOfArgument()
{
    QFETCH(QString, argument);
    QFETCH(QString, expected);

    for (const char *name : {"曲 #1.mp3", "file:x.mp3"}) {
        QFile file(folder.path(QString::fromUtf8(name)));
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    QVERIFY(QDir(folder.dir.path()).mkpath(QStringLiteral("sub")));
    QVERIFY(makeFileNamed(QFile::encodeName(folder.dir.path()) + '/' + shiftJisTesuto + ".mp3"));

    const std::optional<QString> path = LocalPath::fromArgument(argument, folder.dir.path());
    if (expected.isNull()) {
        QCOMPARE(path, std::nullopt);
    } else {
        QVERIFY(path);
        QCOMPARE(*path, folder.path(expected));
    }
}

// A folder gives the files directly in it, by name: no subfolder, no hidden file, no pipe.
void TestPlaylist::folderGivesItsFilesByName()
{
    QTemporaryDir dir;
    EmptiedByBytes emptied(dir.path());
    for (const char *name : {"b.mp3", "a.wav", "B.ogg", "c/inner.mp3", ".hidden.mp3"}) {
        const QString path = dir.filePath(QString::fromUtf8(name));
        QVERIFY(QDir().mkpath(QFileInfo(path).path()));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    QCOMPARE(mkfifo(QFile::encodeName(dir.filePath("pipe.mp3")).constData(), 0600), 0);
    // Links count as what they name; names that are no text come by their bytes.
    QCOMPARE(::symlink("a.wav", QFile::encodeName(dir.filePath("link.wav")).constData()), 0);
    QCOMPARE(::symlink("missing", QFile::encodeName(dir.filePath("broken.mp3")).constData()), 0);
    QCOMPARE(::symlink("c", QFile::encodeName(dir.filePath("d.mp3")).constData()), 0);
    const QByteArray root = QFile::encodeName(dir.path());
    for (const QByteArray &name : {QByteArray("\xE6\x9B\xB2.mp3"), shiftJisTesuto + ".mp3", QByteArray("\xff.mp3")})
        QVERIFY(makeFileNamed(root + '/' + name));

    const QStringList inFolder{dir.filePath("B.ogg"), dir.filePath("a.wav"), dir.filePath("b.mp3"),
                               dir.filePath("link.wav"), dir.path() + QStringLiteral("/曲.mp3"),
                               LocalPath::fromBytes(root + '/' + shiftJisTesuto + ".mp3"),
                               LocalPath::fromBytes(root + "/\xff.mp3")};
    QCOMPARE(filesInFolder(dir.path()), inFolder);
    // Arguments keep their order; a folder stands where it was named; a stream's address stays
    // as it is; refused ones (missing, an address of another kind) drop out.
    const QStringList named{"c/inner.mp3", "missing", dir.path(), "http://h/x.mp3", "ftp://h/y.mp3", "a.wav"};
    QCOMPARE(localFiles(named, dir.path()),
             (QStringList{dir.filePath("c/inner.mp3")} + inFolder + QStringList{"http://h/x.mp3", dir.filePath("a.wav")}));
}

// A path carries any bytes a file name can hold, and gives them back unchanged; the user reads
// it as UTF-8, else as clean Shift-JIS, else with U+FFFD for the broken bytes, a name at a time.
void TestPlaylist::pathsKeepTheirBytes_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("path"); // null: not checked
    QTest::addColumn<QString>("shown");

    // A byte kept as the lone surrogate U+DC00 + byte.
    const auto kept = [](int byte) { return QString(QChar(char16_t(0xDC00 + byte))); };
    QTest::newRow("ASCII") << QByteArray("/m/a b.mp3") << "/m/a b.mp3" << "/m/a b.mp3";
    QTest::newRow("UTF-8") << QByteArray("/m/\xE6\x9B\xB2.mp3") << QStringLiteral("/m/曲.mp3") << QStringLiteral("/m/曲.mp3");
    QTest::newRow("beyond the BMP") << QByteArray("/m/\xF0\x9F\x8E\xB5") << QStringLiteral("/m/🎵") << QStringLiteral("/m/🎵");
    QTest::newRow("Shift-JIS name in a UTF-8 folder")
        << "/\xE6\x9B\xB2/" + shiftJisTesuto + ".mp3"
        << QStringLiteral("/曲/") + kept(0x83) + u'e' + kept(0x83) + u'X' + kept(0x83) + QStringLiteral("g.mp3")
        << QStringLiteral("/曲/テスト.mp3");
    QTest::newRow("0xFF") << QByteArray("/m/\xff.mp3") << QStringLiteral("/m/") + kept(0xFF) + QStringLiteral(".mp3") << QStringLiteral("/m/\uFFFD.mp3");
    QTest::newRow("Latin-1") << QByteArray("/m/caf\xe9.mp3") << QString() << QStringLiteral("/m/caf\uFFFD.mp3");
    QTest::newRow("cut UTF-8") << QByteArray("/m/\xE6\x9B") << QStringLiteral("/m/") + kept(0xE6) + kept(0x9B) << QString();
    QTest::newRow("encoded surrogate") << QByteArray("/m/\xED\xB2\x83") << QStringLiteral("/m/") + kept(0xED) + kept(0xB2) + kept(0x83) << QString();
    QTest::newRow("overlong slash") << QByteArray("/m/\xC0\xAF") << QStringLiteral("/m/") + kept(0xC0) + kept(0xAF) << QString();
}

void TestPlaylist::pathsKeepTheirBytes()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, path);
    QFETCH(QString, shown);

    const QString kept = LocalPath::fromBytes(bytes);
    QCOMPARE(LocalPath::toBytes(kept), bytes);
    if (!path.isNull())
        QCOMPARE(kept, path);
    if (!shown.isNull())
        QCOMPARE(LocalPath::shown(kept), shown);
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString decoded = utf8(bytes);
    const bool text = !utf8.hasError();
    QCOMPARE(LocalPath::isText(kept), text);
    if (text)
        QCOMPARE(kept, QFile::decodeName(bytes));
    // The URI the session and a second start pass on comes back as the same bytes.
    const std::optional<QString> back = [&] {
        const QUrl url(LocalPath::toFileUri(kept), QUrl::StrictMode);
        return url.isValid() ? std::optional<QString>(LocalPath::fromFileUrl(url)) : std::nullopt;
    }();
    QCOMPARE(back, std::optional<QString>(kept));
}

// Files from the session arrive while an add waits in its loop: they are added after the
// files of the add under way, in step with the playlist, and one play follows them all.
void TestPlaylist::addDuringAnAddGoesAfterIt()
{
    Window w;
    w.fake->addsReady = 1;
    QTimer::singleShot(50, w.form.get(), [&] {
        w.form->addFiles({QStringLiteral("/m/x"), QStringLiteral("/m/y")}, TForm1::AfterAdd::PlayIfAdded);
        w.fake->releaseAdds(10);
    });
    w.form->addFiles({QStringLiteral("/m/a"), QStringLiteral("/m/b")});

    const QStringList expected{"a", "b", "x", "y"};
    QCOMPARE(w.lineNames(), expected);
    QCOMPARE(w.playlistNames(), expected);
    QCOMPARE(w.fake->log.count(QStringLiteral("controls.play")), 1);
    QCOMPARE(w.fake->log.last(), QStringLiteral("controls.play"));
    // The files from outside asked to be played: the first of them is.
    QVERIFY(w.fake->log.contains(QStringLiteral("controls.setCurrentItem(2)")));
}

void TestPlaylist::longAddShowsProgress_data()
{
    QTest::addColumn<QString>("cancelWith"); // empty: waited for
    QTest::addColumn<QStringList>("lines");
    QTest::newRow("cancelled after two") << QStringLiteral("button") << QStringList{"a", "b"};
    QTest::newRow("cancelled with Escape") << QStringLiteral("Escape") << QStringList{"a", "b"};
    QTest::newRow("waited for") << QString() << QStringList{"a", "b", "c", "d", "e"};
}

// The control is slow to read the third file: after about half a second the window shows a
// progress dialog, "2 / 5" with "キャンセル". While it is up the window takes no input (its
// menus, its list, its keys), as the window system delivers it. Cancel (the button or Escape)
// stops before the third file, what was added stays (lines and entries in step) and the play
// still follows; waiting adds them all.
void TestPlaylist::longAddShowsProgress()
{
    QFETCH(QString, cancelWith);
    QFETCH(QStringList, lines);

    Window w;
    w.form->show();
    QVERIFY(QTest::qWaitForWindowExposed(w.form.get()));
    w.fake->addsReady = 2;
    QString label, button;
    QStringList windowActed;
    QTimer poll;
    poll.setInterval(20);
    connect(&poll, &QTimer::timeout, this, [&] {
        auto *dialog = w.form->findChild<QProgressDialog *>();
        if (!dialog || !dialog->isVisible() || !label.isEmpty())
            return;
        label = dialog->labelText();
        const auto buttons = dialog->findChildren<QPushButton *>();
        button = buttons.isEmpty() ? QString() : buttons.first()->text();

        // The window's own input, through the window system's path: a key of the player, a
        // click on a line, a click on a menu.
        QWindow *window = w.form->windowHandle();
        QApplication::setActiveWindow(w.form.get());
        const qsizetype calls = w.fake->log.size();
        QTest::keyClick(window, Qt::Key_Space);
        if (w.fake->log.size() != calls)
            windowActed << QStringLiteral("key: ") + w.fake->log.mid(calls).join(u' ');
        QListWidget *list = w.form->ListBox1;
        const QPoint line = list->viewport()->mapTo(w.form.get(), list->visualItemRect(list->item(0)).center());
        QTest::mouseClick(window, Qt::LeftButton, {}, line);
        if (!list->selectedItems().isEmpty())
            windowActed << QStringLiteral("list click");
        QMenuBar *menus = w.form->MainMenu1;
        const QPoint menu = menus->mapTo(w.form.get(), menus->actionGeometry(menus->actions().first()).center());
        QTest::mouseClick(window, Qt::LeftButton, {}, menu);
        if (QWidget *popup = QApplication::activePopupWidget()) {
            windowActed << QStringLiteral("menu click");
            popup->close();
        }

        if (cancelWith == QLatin1String("button") && !buttons.isEmpty()) {
            QTest::mouseClick(buttons.first(), Qt::LeftButton);
        } else if (cancelWith == QLatin1String("Escape")) {
            QApplication::setActiveWindow(dialog);
            QTest::keyClick(dialog->windowHandle(), Qt::Key_Escape);
        } else {
            w.fake->releaseAdds(3);
        }
    });
    poll.start();
    // Should the cancel not stop it, the add is let through to its end.
    QTimer::singleShot(5000, w.form.get(), [&] { w.fake->releaseAdds(3); });
    QStringList paths;
    for (const char *name : {"a", "b", "c", "d", "e"})
        paths << QStringLiteral("/m/") + QLatin1String(name);
    w.form->addFiles(paths);
    poll.stop();

    QCOMPARE(label, QStringLiteral("2 / 5"));
    QCOMPARE(button, QStringLiteral("キャンセル"));
    QCOMPARE(windowActed, QStringList());
    QCOMPARE(w.lineNames(), lines);
    QCOMPARE(w.playlistNames(), lines);
    QCOMPARE(w.fake->log.count(QStringLiteral("controls.play")), 1);
    QCOMPARE(w.fake->log.last(), QStringLiteral("controls.play"));
    QCOMPARE(w.errors, QStringList());
    auto *dialog = w.form->findChild<QProgressDialog *>();
    QVERIFY(!dialog || !dialog->isVisible());
    // The window takes its input again: the player's key acts.
    const qsizetype calls = w.fake->log.size();
    QApplication::setActiveWindow(w.form.get());
    QTest::keyClick(w.form->windowHandle(), Qt::Key_Space);
    QVERIFY(w.fake->log.size() > calls);
}

// A file from the session (MPRIS OpenUri) that comes while an add shows its progress waits
// for it: the add's キャンセル stops the add, not the file that came after it.
void TestPlaylist::cancelKeepsFilesThatCameDuringTheAdd()
{
    Window w;
    w.form->show();
    QVERIFY(QTest::qWaitForWindowExposed(w.form.get()));
    w.fake->addsReady = 2;
    bool cancelled = false;
    QTimer poll;
    poll.setInterval(20);
    connect(&poll, &QTimer::timeout, this, [&] {
        auto *dialog = w.form->findChild<QProgressDialog *>();
        if (cancelled || !dialog || !dialog->isVisible())
            return;
        cancelled = true;
        w.form->addFromOutside({folder.path("c")});
        const auto buttons = dialog->findChildren<QPushButton *>();
        QVERIFY(!buttons.isEmpty());
        QTest::mouseClick(buttons.first(), Qt::LeftButton);
    });
    poll.start();
    w.form->addFiles({folder.path("a"), folder.path("b"), QStringLiteral("/m/x"), QStringLiteral("/m/y")});
    poll.stop();

    QVERIFY(cancelled);
    LONG_TRY_COMPARE(w.lineNames(), (QStringList{"a", "b", "c"}));
    QCOMPARE(w.playlistNames(), (QStringList{"a", "b", "c"}));
    QCOMPARE(w.fake->log.count(QStringLiteral("controls.play")), 1);
    QCOMPARE(w.errors, QStringList());
}

enum class CloseFrom {
    Session, // the session's Quit: the window's close()
    CloseBoxEarly, // the window system's request, before the progress dialog is due
    CloseBoxOverDialog, // the window system's request, while the progress dialog is up
};

void TestPlaylist::closeDuringAnAdd_data()
{
    QTest::addColumn<CloseFrom>("from");
    QTest::newRow("session's Quit") << CloseFrom::Session;
    QTest::newRow("close box, before the dialog") << CloseFrom::CloseBoxEarly;
    QTest::newRow("close box, over the dialog") << CloseFrom::CloseBoxOverDialog;
}

// A close asked for during an add (the session's Quit, or the close box through the window
// system, before the progress dialog shows or while it is up) waits for the file being added:
// the add stops there, what was added stays, the files waiting after it are dropped, nothing
// plays, and the window closes.
void TestPlaylist::closeDuringAnAdd()
{
    QFETCH(CloseFrom, from);
    if (from != CloseFrom::Session && QGuiApplication::platformName() != QLatin1String("xcb"))
        QSKIP("needs an X display");

    Window w;
    w.form->show();
    QVERIFY(QTest::qWaitForWindowExposed(w.form.get()));
    w.fake->addsReady = 2;
    bool closed = false;
    bool asked = false;
    const auto askToClose = [&] {
        asked = true;
        w.form->addFromOutside({folder.path("c")});
        if (from == CloseFrom::Session)
            closed = w.form->close();
        else
            QVERIFY(sendCloseRequest(quint32(w.form->winId())));
    };
    QTimer poll;
    poll.setInterval(20);
    connect(&poll, &QTimer::timeout, this, [&] {
        if (asked)
            return;
        if (from != CloseFrom::CloseBoxOverDialog) {
            askToClose();
            return;
        }
        auto *dialog = w.form->findChild<QProgressDialog *>();
        if (dialog && dialog->isVisible())
            askToClose();
    });
    poll.start();
    // Should the close not stop it, the add is let through to its end.
    QTimer::singleShot(5000, w.form.get(), [&] { w.fake->releaseAdds(10); });
    w.form->addFiles({QStringLiteral("/m/a"), QStringLiteral("/m/b"), QStringLiteral("/m/x")});
    poll.stop();

    QVERIFY(asked);
    QVERIFY(!closed);
    QCOMPARE(w.lineNames(), (QStringList{"a", "b"}));
    QCOMPARE(w.playlistNames(), (QStringList{"a", "b"}));
    QCOMPARE(w.fake->log.count(QStringLiteral("controls.play")), 0);
    LONG_TRY_VERIFY(!w.form->isVisible());
    // Nothing comes in any more, not even later.
    w.fake->addsReady = -1;
    w.form->addFromOutside({folder.path("a")});
    QTest::qWait(100);
    QCOMPARE(w.lineNames(), (QStringList{"a", "b"}));
}

void TestPlaylist::firstClickAfterTheDialog_data()
{
    QTest::addColumn<bool>("onTheMenu"); // else on a list line
    QTest::newRow("menu bar") << true;
    QTest::newRow("list line") << false;
}

// Enter in the dialog's name field while its completion list is open accepts the dialog; the
// first click after that, anywhere in the window, must act. Real X events all the way: the
// popup that kept its grab swallowed the click before Qt's widgets saw it.
void TestPlaylist::firstClickAfterTheDialog()
{
    QFETCH(bool, onTheMenu);

    QTemporaryDir dir;
    for (const char *name : {"alpha", "alto", "beta"}) {
        QFile file(dir.filePath(QString::fromLatin1(name)));
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    Window w;
    w.addEntries({QStringLiteral("x"), QStringLiteral("y")});
    w.form->show();
    QVERIFY(QTest::qWaitForWindowExposed(w.form.get()));
    QFileDialog *dialog = w.form->OpenDialog1;
    dialog->setDirectory(dir.path());
    bool completionShown = false;
    QTimer::singleShot(0, dialog, [&] {
        auto *nameField = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
        QApplication::setActiveWindow(dialog);
        if (!nameField || !QTest::qWaitForWindowActive(dialog)) {
            dialog->reject();
            return;
        }
        nameField->setFocus();
        // Keys go where X would send them: to the open popup, else to the focus widget. The
        // name is typed letter by letter, so the completion list is open when Enter comes.
        for (const QChar c : QStringLiteral("alpha")) {
            QTest::keyClick(static_cast<QWidget *>(nullptr), c.toLatin1());
            QTest::qWait(20);
        }
        completionShown = QTest::qWaitFor([] { return QApplication::activePopupWidget() != nullptr; }, 2000);
        QTest::keyClick(static_cast<QWidget *>(nullptr), Qt::Key_Return);
        if (dialog->isVisible())
            dialog->reject();
    });
    w.form->N6->trigger();
    QVERIFY(completionShown);
    QCOMPARE(w.lineNames().last(), QStringLiteral("alpha"));

    // One real click, as the X server delivers it.
    QPoint target;
    if (onTheMenu)
        target = w.form->MainMenu1->mapToGlobal(
            w.form->MainMenu1->actionGeometry(w.form->N5->menuAction()).center());
    else
        target = w.form->ListBox1->viewport()->mapToGlobal(
            w.form->ListBox1->visualItemRect(w.form->ListBox1->item(1)).center());
    QProcess xdotool;
    xdotool.start(QStringLiteral("xdotool"),
                  {QStringLiteral("mousemove"), QString::number(target.x()), QString::number(target.y()),
                   QStringLiteral("click"), QStringLiteral("1")});
    QVERIFY(xdotool.waitForFinished(10000));
    QCOMPARE(xdotool.exitCode(), 0);
    if (onTheMenu) {
        LONG_TRY_VERIFY(w.form->N5->isVisible());
        w.form->N5->close();
    } else {
        LONG_TRY_COMPARE(selectedLine(*w.form->ListBox1), 1);
    }
}

SAISEI_TEST_MAIN_PINNED_LOCALE(TestPlaylist)
void TestPlaylist::restoreKeptPlaylist_data()
{
    QTest::addColumn<QStringList>("kept");  // files of the folder; "gone" names none
    QTest::addColumn<int>("current");       // the index among them of the kept item
    QTest::addColumn<QStringList>("named"); // files named at the same start
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<QStringList>("after"); // the calls after the last file's line

    QTest::newRow("nothing kept") << QStringList() << -1 << QStringList() << QStringList() << QStringList();
    QTest::newRow("kept item in the middle") << QStringList{"a", "b", "c"} << 1 << QStringList()
                                             << QStringList{"a", "b", "c"} << QStringList{"player.cueItem(1, 12.5)"};
    QTest::newRow("a file before it gone") << QStringList{"gone", "b", "c"} << 2 << QStringList()
                                           << QStringList{"b", "c"} << QStringList{"player.cueItem(1, 12.5)"};
    QTest::newRow("the kept item gone") << QStringList{"a", "gone"} << 1 << QStringList() << QStringList{"a"}
                                        << QStringList();
    QTest::newRow("no item was current") << QStringList{"a", "b"} << -1 << QStringList() << QStringList{"a", "b"}
                                         << QStringList();
    QTest::newRow("a file named at the start") << QStringList{"a", "b"} << 1 << QStringList{"c"}
                                               << QStringList{"a", "b", "c"}
                                               << QStringList{"player.controls", "controls.setCurrentItem(2)",
                                                              "player.controls", "controls.play"};
}

// The kept playlist comes in as files from outside do, before any named at the same start:
// its kept item is cued (current, paused at its place), and nothing plays unless a file named
// at the start asks for it. Nothing kept, nothing is asked of the control at all.
void TestPlaylist::restoreKeptPlaylist()
{
    QFETCH(QStringList, kept);
    QFETCH(int, current);
    QFETCH(QStringList, named);
    QFETCH(QStringList, lines);
    QFETCH(QStringList, after);

    KeptPlaylist playlist{{}, current, 12.5};
    for (const QString &name : kept)
        playlist.files << LocalPath::toFileUri(folder.path(name));
    QStringList errors;
    setErrorReporter([&](const QString &message) { errors << message; });
    FakePlayer *fake = nullptr;
    TForm1 form([&](QWidget *parent) {
        fake = new FakePlayer(parent);
        fake->kept = playlist;
        return fake;
    });
    form.ApplicationEvents1->OnIdle = nullptr;
    for (const QString &name : named)
        form.addFromOutside({folder.path(name)});
    QCoreApplication::processEvents();

    QStringList names;
    for (int i = 0; i < form.ListBox1->count(); ++i)
        names << form.ListBox1->item(i)->text().section(u'=', 0, 0);
    QCOMPARE(names, lines);
    QCOMPARE(int(fake->playlist.size()), lines.size());
    QCOMPARE(fake->log.mid(fake->log.lastIndexOf(QStringLiteral("media.sourceURL")) + 1), after);
    QCOMPARE(errors, QStringList());
    setErrorReporter({});
}

void TestPlaylist::keptPlaylistWithTheRealControl_data()
{
    QTest::addColumn<bool>("keep");
    QTest::newRow("switch on") << true;
    QTest::newRow("switch off") << false;
}

// Two runs of the window with the real control. The first lists three files, plays the third
// and leaves it paused at 2 s; then the first file goes. With the switch on, the second run
// lists the two left, the list box and the control's playlist alike, and its kept item is
// current, opened without playing at 2 s. With it off, the second run starts as ever: an
// empty list and nothing of a playlist in the settings.
void TestPlaylist::keptPlaylistWithTheRealControl()
{
    QFETCH(bool, keep);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QStringList files{dir.filePath("gone.wav"), dir.filePath("one.wav"), dir.filePath("two.mp4")};
    QVERIFY(ffmpeg({"-f", "lavfi", "-i", "sine=frequency=440:duration=3", files[0]}));
    QVERIFY(ffmpeg({"-f", "lavfi", "-i", "sine=frequency=660:duration=3", files[1]}));
    QVERIFY(ffmpeg({"-f", "lavfi", "-i", "testsrc=size=160x120:rate=25", "-f", "lavfi", "-i",
                    "sine=frequency=880", "-t", "5", "-pix_fmt", "yuv420p", files[2]}));
    const QString settingsPath = RememberedSettings::defaultPath();
    QFile::remove(settingsPath);
    QStringList errors;
    setErrorReporter([&](const QString &message) { errors << message; });
    // However this ends, the suite's later windows start with nothing kept.
    const auto forget = qScopeGuard([&] {
        QFile::remove(settingsPath);
        setErrorReporter({});
    });
    const auto makeForm = [] { return std::make_unique<TForm1>([](QWidget *parent) { return new MpvPlayerControl(parent); }); };
    const auto controlOf = [](const TForm1 &form) { return static_cast<MpvPlayerControl *>(form.player); };

    auto form = makeForm();
    form->show();
    QVERIFY(QTest::qWaitForWindowExposed(form.get()));
    QVERIFY(!controlOf(*form)->keepPlaylistAction()->isChecked());
    controlOf(*form)->keepPlaylistAction()->setChecked(keep);
    form->addFromOutside(files);
    LONG_TRY_COMPARE(form->ListBox1->count(), 3);
    form->ListBox1->setCurrentRow(2);
    form->N7->trigger();
    LONG_TRY_COMPARE(controlOf(*form)->playState(), PlayState::Playing);
    form->player->controls()->pause();
    form->player->controls()->setCurrentPosition(2.0);
    LONG_TRY_VERIFY(std::abs(form->player->controls()->currentPosition() - 2.0) < 0.05);
    const QStringList keptLines{form->ListBox1->item(1)->text(), form->ListBox1->item(2)->text()};
    form.reset();
    QVERIFY(QFile::remove(files[0]));
    QCOMPARE(QSettings(settingsPath, QSettings::IniFormat).contains(QStringLiteral("playlist/files")), keep);

    form = makeForm();
    form->show();
    QVERIFY(QTest::qWaitForWindowExposed(form.get()));
    MpvPlayerControl *control = controlOf(*form);
    QCOMPARE(control->keepPlaylistAction()->isChecked(), keep);
    if (keep) {
        LONG_TRY_COMPARE(form->ListBox1->count(), 2);
        QCOMPARE(form->ListBox1->item(0)->text(), keptLines[0]);
        QCOMPARE(form->ListBox1->item(1)->text(), keptLines[1]);
        QCOMPARE(form->player->currentPlaylist()->count(), 2);
        QCOMPARE(form->player->currentPlaylist()->Item(1)->sourceURL(), files[2]);
        LONG_TRY_COMPARE(control->playState(), PlayState::Ready);
        QCOMPARE(control->currentIndex(), 1);
        QCOMPARE(form->player->currentMedia()->sourceURL(), files[2]);
        QVERIFY2(std::abs(form->player->controls()->currentPosition() - 2.0) < 0.1,
                 qPrintable(QString::number(form->player->controls()->currentPosition())));
        const QString name = keptLines[1].section(u'=', 0, 0);
        LONG_TRY_COMPARE(form->windowTitle(), applicationTitle() + " : " + name);
        LONG_TRY_COMPARE(form->panelText(0), QStringLiteral("準備完了: ") + name);
        QVERIFY(form->player->controls()->isAvailable(QStringLiteral("Play")));
        // A click on the video goes on from there.
        form->playerClick(form->player, 1, 0, 0, 0);
        LONG_TRY_COMPARE(control->playState(), PlayState::Playing);
        QVERIFY(form->player->controls()->currentPosition() >= 2.0);
    } else {
        QCoreApplication::processEvents();
        QCOMPARE(form->ListBox1->count(), 0);
        QCOMPARE(form->player->currentPlaylist()->count(), 0);
        QCOMPARE(control->playState(), PlayState::Undefined);
        QVERIFY(control->keptPlaylist().files.isEmpty());
    }
    control->keepPlaylistAction()->setChecked(false);
    form.reset();
    QVERIFY(!QSettings(settingsPath, QSettings::IniFormat).contains(QStringLiteral("playlist/files")));
    QCOMPARE(errors, QStringList());
}

void TestPlaylist::saveFromTheControlsMenu_data()
{
    QTest::addColumn<QString>("target"); // relative to a folder of the test's own
    QTest::addColumn<bool>("written");
    QTest::newRow("beside the files") << "list.m3u8" << true;
    QTest::newRow("no suffix typed") << "list" << true;
    QTest::newRow("folder that does not exist") << "gone/list.m3u8" << false;
}

// "プレイリストを保存..." in the control's menu asks for a file and writes the playlist there,
// which reads back as the same files; a file that cannot be written is told in a box.
void TestPlaylist::saveFromTheControlsMenu()
{
    QFETCH(QString, target);
    QFETCH(bool, written);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QStringList files{dir.filePath("one.wav"), dir.filePath("two, three.wav")};
    for (const QString &file : files)
        QVERIFY(ffmpeg({"-f", "lavfi", "-i", "sine=frequency=440:duration=3", file}));
    TForm1 form([](QWidget *parent) { return new MpvPlayerControl(parent); });
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    auto *control = static_cast<MpvPlayerControl *>(form.player);
    ControlMenu *menu = control->menu();
    menu->rebuild();
    auto *save = menu->findChild<QAction *>(QStringLiteral("savePlaylist"));
    QVERIFY(save);
    QVERIFY(!save->isEnabled());
    QVERIFY(menu->actions().contains(control->keepPlaylistAction()));
    form.addFromOutside(files);
    LONG_TRY_COMPARE(form.ListBox1->count(), 2);
    menu->rebuild();
    save = menu->findChild<QAction *>(QStringLiteral("savePlaylist"));
    QVERIFY(save->isEnabled());

    bool answered = false;
    QTimer::singleShot(0, &form, [&] {
        QFileDialog *dialog = nullptr;
        const bool shown = QTest::qWaitFor([&] {
            dialog = form.findChild<QFileDialog *>(QStringLiteral("savePlaylistDialog"));
            return dialog && dialog->isVisible();
        });
        auto *nameField = dialog ? dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit")) : nullptr;
        auto *buttons = dialog ? dialog->findChild<QDialogButtonBox *>(QStringLiteral("buttonBox")) : nullptr;
        if (!shown || !nameField || !buttons || !buttons->button(QDialogButtonBox::Save)) {
            if (dialog)
                dialog->reject();
            return;
        }
        // It opens where the files are.
        answered = QDir(dialog->directory()) == QDir(dir.path());
        nameField->setText(dir.filePath(target));
        QTest::mouseClick(buttons->button(QDialogButtonBox::Save), Qt::LeftButton);
        if (dialog->isVisible())
            dialog->reject();
    });
    save->trigger();
    QVERIFY(answered);

    const QString saved = dir.filePath(target.endsWith(QLatin1String(".m3u8")) ? target : target + ".m3u8");
    const auto refusals = [&] {
        QStringList texts;
        for (const QMessageBox *box : control->findChildren<QMessageBox *>()) {
            if (box->isVisible())
                texts << box->text();
        }
        return texts;
    };
    if (written) {
        QFile file(saved);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        QVERIFY2(bytes.startsWith("#EXTM3U\n#EXTINF:3,") && bytes.contains("\none.wav\n")
                     && bytes.endsWith("\ntwo, three.wav\n"),
                 bytes.constData());
        QCOMPARE(filesInPlaylist(saved), files);
        QCOMPARE(refusals(), QStringList());
    } else {
        QTRY_COMPARE(refusals().size(), 1);
        // The file, then the system's reason.
        const QStringList message = refusals().constFirst().split(u'\n');
        QCOMPARE(message.size(), 2);
        QCOMPARE(message[0], QStringLiteral("プレイリストを保存できませんでした: ") + saved);
        QVERIFY(!message[1].isEmpty());
        QVERIFY(!QFileInfo::exists(dir.filePath("gone")));
    }
}

#include "tst_playlist.moc"
