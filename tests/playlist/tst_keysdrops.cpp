// The window's keys and drops: what each key asks of the control, that a key which cannot act
// asks nothing and shows nothing, and that dropped files and folders come in where they land.

#include "app/ErrorGuard.h"
#include "app/Main.h"
#include "engine/MpvPlayerControl.h"
#include "player/KeyTable.h"
#include "player/LocalPath.h"
#include "support/Ffmpeg.h"
#include "support/ByteNames.h"
#include "support/FakeWindow.h"
#include "support/Waits.h"

#include <QListWidget>
#include <QMimeData>
#include <QProcess>
#include <QShortcut>
#include <QTemporaryDir>
#include <QtTest>


namespace {

// The calls that change something; reads are left out of the comparison.
QStringList actions(const QStringList &log)
{
    static const QStringList acting = {"controls.play", "controls.pause", "controls.setCurrentPosition",
                                       "settings.setVolume", "settings.setMute", "player.setFullScreenVideo"};
    QStringList result;
    for (const QString &entry : log) {
        if (acting.contains(entry.section(u'(', 0, 0)))
            result << entry;
    }
    return result;
}

// Makes the window the active one, as a user's click on it would; keys go to the active window.
bool activate(QWidget *window)
{
    window->show();
    if (!QTest::qWaitForWindowExposed(window))
        return false;
    window->activateWindow();
    return QTest::qWaitForWindowActive(window);
}

// Drags the URLs onto the window at a point of the widget and drops them there, as the window
// system hands a drop to the top-level window.
bool dropOn(QWidget *widget, const QList<QUrl> &urls)
{
    QWindow *window = widget->window()->windowHandle();
    const QPoint at = widget->mapTo(widget->window(), widget->rect().center());
    QMimeData data;
    data.setUrls(urls);
    QDragEnterEvent enter(at, Qt::CopyAction | Qt::MoveAction | Qt::LinkAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(window, &enter);
    if (!enter.isAccepted())
        return false;
    QDropEvent drop(at, Qt::CopyAction | Qt::MoveAction | Qt::LinkAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(window, &drop);
    return drop.isAccepted();
}

// The bold lines of the list, by row.
QList<int> boldRows(const QListWidget *list)
{
    QList<int> rows;
    for (int i = 0; i < list->count(); ++i) {
        if (list->item(i)->font().bold())
            rows << i;
    }
    return rows;
}

QStringList lineNames(const QListWidget *list)
{
    QStringList names;
    for (int i = 0; i < list->count(); ++i)
        names << list->item(i)->text().section(u'=', 0, 0);
    return names;
}

} // namespace

class TestKeysDrops : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void keys_data();
    void keys();
    void drops_data();
    void drops();
    void keysWithTheRealControl();
    void listKeepsItsKeys_data();
    void listKeepsItsKeys();
    void enterAndDoubleClick_data();
    void enterAndDoubleClick();
    void playingLineIsBold();
    void listWithTheRealControl();
};

void TestKeysDrops::keys_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<QStringList>("available"); // what controls.isAvailable answers true for
    QTest::addColumn<double>("position");
    QTest::addColumn<int>("volume");
    QTest::addColumn<bool>("mute");
    QTest::addColumn<bool>("fullScreen");
    QTest::addColumn<QString>("failing");
    QTest::addColumn<QStringList>("expected");
    QTest::addColumn<QString>("focus"); // "list" or "player": the widget with the focus

    const QStringList none;
    const QStringList seekable{"CurrentPosition"};
    QTest::newRow("Space plays") << int(Qt::Key_Space) << QStringList{"Play"} << 0.0 << 50 << false << false << ""
                                 << QStringList{"controls.play"} << "list";
    QTest::newRow("Space pauses") << int(Qt::Key_Space) << QStringList{"Pause"} << 0.0 << 50 << false << false << ""
                                  << QStringList{"controls.pause"} << "list";
    QTest::newRow("Space with nothing to play") << int(Qt::Key_Space) << none << 0.0 << 50 << false << false << ""
                                                << none << "list";
    QTest::newRow("Space, play fails") << int(Qt::Key_Space) << QStringList{"Play"} << 0.0 << 50 << false << false
                                       << "controls.play" << QStringList{"controls.play"} << "list";
    QTest::newRow("Right") << int(Qt::Key_Right) << seekable << 10.0 << 50 << false << false << ""
                           << QStringList{"controls.setCurrentPosition(15)"} << "list";
    QTest::newRow("Left") << int(Qt::Key_Left) << seekable << 12.5 << 50 << false << false << ""
                          << QStringList{"controls.setCurrentPosition(7.5)"} << "list";
    QTest::newRow("Right near the end") << int(Qt::Key_Right) << seekable << 58.0 << 50 << false << false << ""
                                        << QStringList{"controls.setCurrentPosition(60)"} << "list";
    QTest::newRow("Left near the start") << int(Qt::Key_Left) << seekable << 3.0 << 50 << false << false << ""
                                         << QStringList{"controls.setCurrentPosition(0)"} << "list";
    QTest::newRow("Right, not seekable") << int(Qt::Key_Right) << none << 10.0 << 50 << false << false << "" << none << "list";
    QTest::newRow("Left, position unreadable") << int(Qt::Key_Left) << seekable << 10.0 << 50 << false << false
                                               << "controls.currentPosition" << none << "list";
    QTest::newRow("Up") << int(Qt::Key_Up) << none << 0.0 << 50 << false << false << ""
                        << QStringList{"settings.setVolume"} << "player";
    QTest::newRow("Down") << int(Qt::Key_Down) << none << 0.0 << 50 << false << false << ""
                          << QStringList{"settings.setVolume"} << "player";
    QTest::newRow("Up near the top") << int(Qt::Key_Up) << none << 0.0 << 98 << false << false << ""
                                     << QStringList{"settings.setVolume"} << "player";
    QTest::newRow("Up at the top") << int(Qt::Key_Up) << none << 0.0 << 100 << false << false << "" << none << "player";
    QTest::newRow("Down at the bottom") << int(Qt::Key_Down) << none << 0.0 << 0 << false << false << "" << none << "player";
    QTest::newRow("Up, volume refused") << int(Qt::Key_Up) << none << 0.0 << 50 << false << false
                                        << "settings.setVolume" << QStringList{"settings.setVolume"} << "player";
    QTest::newRow("M mutes") << int(Qt::Key_M) << none << 0.0 << 50 << false << false << ""
                             << QStringList{"settings.setMute"} << "list";
    QTest::newRow("M unmutes") << int(Qt::Key_M) << none << 0.0 << 50 << true << false << ""
                               << QStringList{"settings.setMute"} << "list";
    QTest::newRow("F enters full screen") << int(Qt::Key_F) << none << 0.0 << 50 << false << false << ""
                                          << QStringList{"player.setFullScreenVideo(true)"} << "list";
    QTest::newRow("F leaves it") << int(Qt::Key_F) << none << 0.0 << 50 << false << true << ""
                                 << QStringList{"player.setFullScreenVideo(false)"} << "list";
    QTest::newRow("F11 enters full screen") << int(Qt::Key_F11) << none << 0.0 << 50 << false << false << ""
                                            << QStringList{"player.setFullScreenVideo(true)"} << "list";
    QTest::newRow("Shift+F, as f") << (Qt::SHIFT | Qt::Key_F).toCombined() << none << 0.0 << 50 << false << false << ""
                                   << QStringList{"player.setFullScreenVideo(true)"} << "list";
    // q and Ctrl+Q close the window (checked below); nothing else.
    QTest::newRow("q") << int(Qt::Key_Q) << none << 0.0 << 50 << false << false << "" << none << "list";
    QTest::newRow("Ctrl+Q") << (Qt::CTRL | Qt::Key_Q).toCombined() << none << 0.0 << 50 << false << false << ""
                            << none << "player";
    // Esc is a key of the control's, which owns full screen (listWithTheRealControl): the window
    // leaves it alone, in full screen or not.
    QTest::newRow("Esc in full screen") << int(Qt::Key_Escape) << none << 0.0 << 50 << false << true << "" << none
                                        << "list";
    QTest::newRow("Esc, not in full screen") << int(Qt::Key_Escape) << none << 0.0 << 50 << false << false << ""
                                             << none << "list";
    // While the list has the focus, Up and Down move its selection: the volume stays.
    QTest::newRow("Up in the list") << int(Qt::Key_Up) << none << 0.0 << 50 << false << false << "" << none << "list";
    QTest::newRow("Down in the list") << int(Qt::Key_Down) << none << 0.0 << 50 << false << false << "" << none
                                      << "list";
    // The other keys act on the player wherever the focus is.
    QTest::newRow("Space on the player") << int(Qt::Key_Space) << QStringList{"Play"} << 0.0 << 50 << false << false
                                         << "" << QStringList{"controls.play"} << "player";
    QTest::newRow("Right on the player") << int(Qt::Key_Right) << seekable << 10.0 << 50 << false << false << ""
                                         << QStringList{"controls.setCurrentPosition(15)"} << "player";
}

void TestKeysDrops::keys()
{
    QFETCH(int, key);
    QFETCH(QStringList, available);
    QFETCH(double, position);
    QFETCH(int, volume);
    QFETCH(bool, mute);
    QFETCH(bool, fullScreen);
    QFETCH(QString, failing);
    QFETCH(QStringList, expected);
    QFETCH(QString, focus);

    FakeWindow w(false);
    w.form->player->setFocusPolicy(Qt::StrongFocus);
    for (const QString &name : available)
        w.fake->available[name] = true;
    w.fake->position = position;
    w.fake->volumeValue = volume;
    w.fake->muteValue = mute;
    w.fake->fullScreen = fullScreen;
    // The current item is a minute long.
    const auto item = w.fake->newMedia(QStringLiteral("clip"), QStringLiteral("file:///clip.mp4"));
    item->durationValue = 60;
    w.fake->currentItemValue = item;
    if (!failing.isEmpty())
        w.fake->failAt << failing;
    QVERIFY(activate(w.form.get()));

    // Left, Right and Space are the player's even in the list; Up and Down are the list's there.
    QWidget *focused = focus == QLatin1String("list") ? static_cast<QWidget *>(w.form->ListBox1) : w.form->player;
    focused->setFocus();
    LONG_TRY_VERIFY(focused->hasFocus());
    const QKeyCombination pressed = QKeyCombination::fromCombined(key);
    QTest::keyClick(focused, pressed.key(), pressed.keyboardModifiers());

    QCOMPARE(actions(w.fake->log), expected);
    QCOMPARE(w.errors, QStringList());
    const bool quit = pressed.key() == Qt::Key_Q;
    QCOMPARE(w.form->isVisible(), !quit);
    if (failing.isEmpty()) {
        const int step = focused == w.form->ListBox1 ? 0 : key == Qt::Key_Up ? 5 : key == Qt::Key_Down ? -5 : 0;
        QCOMPARE(w.fake->volumeValue, std::clamp(volume + step, 0, 100));
        QCOMPARE(w.fake->muteValue, key == Qt::Key_M ? !mute : mute);
        QCOMPARE(w.fake->fullScreen, pressed.key() == Qt::Key_F || key == Qt::Key_F11 ? !fullScreen : fullScreen);
        // A seek, the volume or mute that acted is told to the control, which answers on the
        // picture; nothing else is.
        const bool told = std::any_of(w.fake->log.cbegin(), w.fake->log.cend(),
                                      [](const QString &entry) { return entry.startsWith(u"player.keyActed"); });
        const bool answers = expected.value(0).startsWith(u"controls.setCurrentPosition")
                             || expected.value(0).startsWith(u"settings.");
        QCOMPARE(told, answers);
    }
}

void TestKeysDrops::drops_data()
{
    QTest::addColumn<QString>("target"); // "list" or "video"
    QTest::addColumn<QStringList>("dropped"); // names in the folder, or URLs with a scheme
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<int>("plays");

    QTest::newRow("files on the list") << "list" << QStringList{"b.mp3", "a.mp3"} << true
                                       << QStringList{"b.mp3", "a.mp3"} << 1;
    QTest::newRow("files on the video") << "video" << QStringList{"a.mp3"} << true << QStringList{"a.mp3"} << 1;
    QTest::newRow("a folder: its files by name") << "video" << QStringList{"album", "a.mp3"} << true
                                                 << QStringList{"01 一.flac", "02.flac", "10.flac", "a.mp3"} << 1;
    QTest::newRow("not local files") << "list" << QStringList{"http://example.org/a.mp3", "sftp://h/b.mp3"} << false
                                     << QStringList() << 0;
    QTest::newRow("local among remote") << "list" << QStringList{"http://example.org/x.mp3", "b.mp3"} << true
                                        << QStringList{"b.mp3"} << 1;
    QTest::newRow("gone before the drop") << "list" << QStringList{"missing.mp3"} << true << QStringList() << 0;
    QTest::newRow("refused by the control") << "video" << QStringList{"bad.mp3", "a.mp3"} << true
                                            << QStringList{"a.mp3"} << 1;
    QTest::newRow("only refused by the control") << "list" << QStringList{"bad.mp3"} << true << QStringList() << 0;
    QTest::newRow("a playlist: its entries") << "video" << QStringList{"b.mp3", "album/list.m3u"} << true
                                             << QStringList{"b.mp3", "02.flac", "a.mp3", "x.mp3"} << 1;
    // "@" stands for the folder, percent-encoded; the names are Shift-JIS "テスト" and a lone 0xFF.
    QTest::newRow("names that are no text") << "list" << QStringList{"file://@/%83e%83X%83g.mp3", "file://@/%FF.mp3"}
                                            << true
                                            << QStringList{QStringLiteral("テスト.mp3"), QStringLiteral("\uFFFD.mp3")}
                                            << 1;
}

void TestKeysDrops::drops()
{
    QFETCH(QString, target);
    QFETCH(QStringList, dropped);
    QFETCH(bool, accepted);
    QFETCH(QStringList, lines);
    QFETCH(int, plays);

    QTemporaryDir dir;
    for (const char *name : {"a.mp3", "b.mp3", "bad.mp3", "album/10.flac", "album/02.flac", "album/01 一.flac",
                             "album/inner/x.mp3"}) {
        const QString path = dir.filePath(QString::fromUtf8(name));
        QVERIFY(QDir().mkpath(QFileInfo(path).path()));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    {
        QFile list(dir.filePath("album/list.m3u"));
        QVERIFY(list.open(QIODevice::WriteOnly));
        QVERIFY(list.write("#EXTM3U\n02.flac\n../a.mp3\nmissing.flac\ninner/x.mp3\n") > 0);
    }
    EmptiedByBytes emptied(dir.path());
    for (const QByteArray &name : {shiftJisTesuto + ".mp3", QByteArray("\xff.mp3")})
        QVERIFY(makeFileNamed(QFile::encodeName(dir.path()) + '/' + name));
    QList<QUrl> urls;
    for (QString name : dropped)
        urls << (name.contains(u':') ? QUrl(name.replace(u'@', QString::fromLatin1(QUrl::toPercentEncoding(dir.path(), "/"))))
                                     : QUrl::fromLocalFile(dir.filePath(name)));

    FakeWindow w(false);
    w.fake->failAt << QStringLiteral("mediaCollection.add(") + dir.filePath("bad.mp3") + u')';
    // Items named by their file's name as the user reads it, as the control names them.
    w.fake->makeMedia = [&](const QString &path) { return w.fake->newMedia(LocalPath::shown(path.section(u'/', -1)), path); };
    QVERIFY(activate(w.form.get()));
    QWidget *on = target == QLatin1String("list") ? w.form->ListBox1->viewport() : static_cast<QWidget *>(w.form->player);
    QCOMPARE(dropOn(on, urls), accepted);

    // The files are read once the drop is over.
    LONG_TRY_COMPARE(lineNames(w.form->ListBox1), lines);
    QTest::qWait(50);
    QCOMPARE(lineNames(w.form->ListBox1), lines);
    // The control is given each file by its very bytes, whatever the name.
    for (const PlayerMediaPtr &media : w.fake->playlist)
        QVERIFY2(LocalPath::kindOf(std::static_pointer_cast<FakeMedia>(media)->url) == LocalPath::Kind::File,
                 qPrintable(media->name()));
    QCOMPARE(w.fake->log.count(QStringLiteral("controls.play")), plays);
    QCOMPARE(w.errors, QStringList());
}

// The keys on the real control playing a real file, in the window and in the video's
// full-screen window.
void TestKeysDrops::keysWithTheRealControl()
{
    QTemporaryDir dir;
    const QString clip = dir.filePath("clip.mp4");
    QVERIFY(ffmpeg({"-f", "lavfi", "-i", "testsrc=size=160x120:rate=25", "-f", "lavfi", "-i", "sine=frequency=440",
                    "-t", "30", "-pix_fmt", "yuv420p", clip}));

    QStringList errors;
    setErrorReporter([&](const QString &message) { errors << message; });
    TForm1 form([](QWidget *parent) { return new MpvPlayerControl(parent); });
    auto *control = static_cast<MpvPlayerControl *>(form.player);
    QVERIFY(activate(&form));

    // The window's and the control's keys (the application-wide shortcuts; the file dialog
    // has its own within it) are the key table's rows, each key once.
    QStringList shortcuts;
    for (const QShortcut *shortcut : form.findChildren<QShortcut *>()) {
        if (shortcut->context() == Qt::ApplicationShortcut)
            shortcuts << shortcut->key().toString();
    }
    QStringList table;
    for (const KeyBinding &row : keyBindings())
        table << QKeySequence(row.key).toString();
    shortcuts.sort();
    table.sort();
    QCOMPARE(shortcuts, table);

    // Nothing loaded: no key can act, and none says so.
    for (const Qt::Key key : {Qt::Key_Space, Qt::Key_Right, Qt::Key_Left})
        QTest::keyClick(form.ListBox1, key);
    QCOMPARE(control->playState(), PlayState::Undefined);

    form.addFiles({clip});
    LONG_TRY_COMPARE(control->playState(), PlayState::Playing);
    LONG_TRY_VERIFY(control->controls()->isAvailable(QStringLiteral("CurrentPosition")));

    QTest::keyClick(form.ListBox1, Qt::Key_Space);
    LONG_TRY_COMPARE(control->playState(), PlayState::Paused);
    const double before = control->controls()->currentPosition();
    QTest::keyClick(form.ListBox1, Qt::Key_Right);
    LONG_TRY_VERIFY(control->controls()->currentPosition() >= before + 4.5);
    QTest::keyClick(form.ListBox1, Qt::Key_Left);
    LONG_TRY_VERIFY(qAbs(control->controls()->currentPosition() - before) < 0.5);

    // Up and Down are the list's while it has the focus, the player's once the video has it.
    const int volume = control->settings()->volume();
    form.ListBox1->setFocus();
    LONG_TRY_VERIFY(form.ListBox1->hasFocus());
    QTest::keyClick(form.ListBox1, Qt::Key_Down);
    QCOMPARE(control->settings()->volume(), volume);
    form.player->setFocus();
    LONG_TRY_VERIFY(form.player->hasFocus());
    QTest::keyClick(form.player, Qt::Key_Down);
    QCOMPARE(control->settings()->volume(), volume - 5);
    QTest::keyClick(form.player, Qt::Key_Up);
    QCOMPARE(control->settings()->volume(), volume);
    form.ListBox1->setFocus();
    LONG_TRY_VERIFY(form.ListBox1->hasFocus());
    const bool muted = control->settings()->mute();
    QTest::keyClick(form.ListBox1, Qt::Key_M);
    QCOMPARE(control->settings()->mute(), !muted);
    QTest::keyClick(form.ListBox1, Qt::Key_M);
    QCOMPARE(control->settings()->mute(), muted);

    QTest::keyClick(form.ListBox1, Qt::Key_F);
    QVERIFY(control->isFullScreenVideo());
    QWidget *fullScreenWindow = control->videoWidget()->window();
    QVERIFY(fullScreenWindow != &form);
    QVERIFY(activate(fullScreenWindow));
    // Keys reach the player from the full-screen window too.
    QTest::keyClick(fullScreenWindow, Qt::Key_Space);
    LONG_TRY_COMPARE(control->playState(), PlayState::Playing);
    QTest::keyClick(fullScreenWindow, Qt::Key_Escape);
    LONG_TRY_VERIFY(!control->isFullScreenVideo());
    QVERIFY(activate(&form));
    QTest::keyClick(form.ListBox1, Qt::Key_F11);
    QVERIFY(control->isFullScreenVideo());
    QTest::keyClick(control->videoWidget()->window(), Qt::Key_F11);
    LONG_TRY_VERIFY(!control->isFullScreenVideo());

    QCOMPARE(errors, QStringList());
    setErrorReporter({});
}

void TestKeysDrops::listKeepsItsKeys_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("firstRow"); // the selected row lands in firstRow .. lastRow
    QTest::addColumn<int>("lastRow");
    QTest::newRow("Up") << int(Qt::Key_Up) << 4 << 4;
    QTest::newRow("Down") << int(Qt::Key_Down) << 6 << 6;
    QTest::newRow("Home") << int(Qt::Key_Home) << 0 << 0;
    QTest::newRow("End") << int(Qt::Key_End) << 19 << 19;
    QTest::newRow("PgUp") << int(Qt::Key_PageUp) << 0 << 4;
    QTest::newRow("PgDn") << int(Qt::Key_PageDown) << 6 << 19;
}

// The list's own keys move its selection while it has the focus, before any window-wide
// shortcut on the same key (the player's); once the focus is elsewhere, the shortcut acts.
void TestKeysDrops::listKeepsItsKeys()
{
    QFETCH(int, key);
    QFETCH(int, firstRow);
    QFETCH(int, lastRow);

    FakeWindow w(false);
    w.form->player->setFocusPolicy(Qt::StrongFocus);
    for (int i = 0; i < 20; ++i)
        w.form->ListBox1->addItem(QStringLiteral("%1=/m/%1").arg(i));
    QVERIFY(activate(w.form.get()));
    // Where the window has no key of its own, one of the player's may come: it waits too.
    int fired = 0;
    QShortcut *standIn = nullptr;
    if (key != Qt::Key_Up && key != Qt::Key_Down) {
        standIn = new QShortcut(QKeySequence(key), w.form.get());
        standIn->setContext(Qt::ApplicationShortcut);
        connect(standIn, &QShortcut::activated, this, [&] { ++fired; });
    }

    w.form->ListBox1->setCurrentRow(5);
    w.form->ListBox1->setFocus();
    LONG_TRY_VERIFY(w.form->ListBox1->hasFocus());
    QTest::keyClick(w.form->ListBox1, Qt::Key(key));
    const int row = w.form->ListBox1->currentRow();
    QVERIFY2(row >= firstRow && row <= lastRow, qPrintable(QString::number(row)));
    QCOMPARE(w.form->ListBox1->selectedItems(), QList<QListWidgetItem *>{w.form->ListBox1->item(row)});
    QCOMPARE(actions(w.fake->log), QStringList());
    QCOMPARE(w.fake->volumeValue, 50);
    QCOMPARE(fired, 0);

    w.form->player->setFocus();
    LONG_TRY_VERIFY(w.form->player->hasFocus());
    QTest::keyClick(w.form->player, Qt::Key(key));
    QCOMPARE(w.form->ListBox1->currentRow(), row);
    if (standIn)
        QCOMPARE(fired, 1);
    else
        QCOMPARE(w.fake->volumeValue, key == Qt::Key_Up ? 55 : 45);
    QCOMPARE(w.errors, QStringList());
}

void TestKeysDrops::enterAndDoubleClick_data()
{
    QTest::addColumn<QString>("gesture");
    QTest::addColumn<int>("row"); // the line acted on; -1: none selected
    QTest::addColumn<QStringList>("expected");

    const auto playSelected = [](int row) {
        return QStringList{"player.controls", "controls.stop", "player.currentPlaylist",
                           QStringLiteral("playlist.Item(%1)").arg(row), "player.controls",
                           QStringLiteral("controls.setCurrentItem(%1)").arg(row), "player.controls", "controls.play"};
    };
    QTest::newRow("double click") << "double click" << 2 << playSelected(2);
    QTest::newRow("Enter") << "Enter" << 1 << playSelected(1);
    QTest::newRow("keypad Enter") << "keypad Enter" << 0 << playSelected(0);
    QTest::newRow("Enter, no line selected") << "Enter" << -1 << QStringList();
}

// A double click or Enter on a line does what "選択ファイルを再生" does, call for call.
void TestKeysDrops::enterAndDoubleClick()
{
    QFETCH(QString, gesture);
    QFETCH(int, row);
    QFETCH(QStringList, expected);

    FakeWindow w(false);
    for (const char *name : {"a", "b", "c"}) {
        w.fake->playlist.push_back(w.fake->newMedia(QString::fromLatin1(name), QStringLiteral("/m/") + QLatin1String(name)));
        w.form->ListBox1->addItem(QStringLiteral("%1=/m/%1").arg(QLatin1String(name)));
    }
    QVERIFY(activate(w.form.get()));
    w.form->ListBox1->setFocus();
    LONG_TRY_VERIFY(w.form->ListBox1->hasFocus());

    QListWidget *list = w.form->ListBox1;
    if (gesture == QLatin1String("double click")) {
        const QPoint at = list->visualItemRect(list->item(row)).center();
        QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, at);
        w.fake->log.clear();
        QTest::mouseDClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, at);
    } else {
        if (row >= 0)
            list->setCurrentRow(row);
        else
            list->clearSelection();
        QTest::keyClick(list, gesture == QLatin1String("Enter") ? Qt::Key_Return : Qt::Key_Enter,
                        gesture == QLatin1String("Enter") ? Qt::NoModifier : Qt::KeypadModifier);
    }
    QCOMPARE(w.fake->log, expected);
    QCOMPARE(w.errors, QStringList());
}

// The current entry's line is bold and keeps its text; the mark follows the entry as others
// come and go, and goes when no entry is current.
void TestKeysDrops::playingLineIsBold()
{
    FakeWindow w(false);
    QListWidget *list = w.form->ListBox1;
    for (const char *name : {"a", "b", "c"}) {
        w.fake->playlist.push_back(w.fake->newMedia(QString::fromLatin1(name), QStringLiteral("/m/") + QLatin1String(name)));
        list->addItem(QStringLiteral("%1=/m/%1").arg(QLatin1String(name)));
    }
    QCOMPARE(boldRows(list), QList<int>());

    w.fake->raiseCurrentIndex(1);
    LONG_TRY_COMPARE(boldRows(list), QList<int>{1});
    QCOMPARE(list->item(1)->text(), QStringLiteral("b=/m/b"));
    QCOMPARE(list->item(1)->font().family(), list->font().family());
    QCOMPARE(list->item(1)->font().pixelSize(), list->font().pixelSize());
    w.fake->raiseCurrentIndex(2);
    LONG_TRY_COMPARE(boldRows(list), QList<int>{2});

    // Line 0 removed: the control's current entry moves up with its line.
    list->setCurrentRow(0);
    w.form->N8->trigger();
    w.fake->raiseCurrentIndex(1);
    LONG_TRY_COMPARE(lineNames(list), (QStringList{"b", "c"}));
    LONG_TRY_COMPARE(boldRows(list), QList<int>{1});
    // A line added at the end is not the current one.
    list->addItem(QStringLiteral("d=/m/d"));
    QTest::qWait(20);
    QCOMPARE(boldRows(list), QList<int>{1});

    // The current line removed, by Delete on the list as by the menu's entry: the control makes
    // the next one current.
    list->setCurrentRow(1);
    QTest::keyClick(list, Qt::Key_Delete);
    w.fake->raiseCurrentIndex(1);
    LONG_TRY_COMPARE(lineNames(list), (QStringList{"b", "d"}));
    LONG_TRY_COMPARE(boldRows(list), QList<int>{1});
    QCOMPARE(list->item(1)->text(), QStringLiteral("d=/m/d"));

    w.fake->raiseCurrentIndex(-1);
    LONG_TRY_COMPARE(boldRows(list), QList<int>());
    QCOMPARE(w.errors, QStringList());
}

// On the real control: the line in play is bold as the playlist moves on; a double click and
// Enter play their line; a file opened from outside while another plays takes over at once.
void TestKeysDrops::listWithTheRealControl()
{
    QTemporaryDir dir;
    QStringList tones;
    for (const int frequency : {440, 550, 660, 770}) {
        tones << dir.filePath(QStringLiteral("%1.wav").arg(frequency));
        QVERIFY(ffmpeg({"-f", "lavfi", "-i", QStringLiteral("sine=frequency=%1:duration=30").arg(frequency), tones.last()}));
    }

    QStringList errors;
    setErrorReporter([&](const QString &message) { errors << message; });
    // As the program starts: the window on the screen first, the control in after it.
    TForm1 form;
    QVERIFY(activate(&form));
    form.attachPlayer([](QWidget *parent) { return new MpvPlayerControl(parent); });
    auto *control = static_cast<MpvPlayerControl *>(form.player);
    QListWidget *list = form.ListBox1;
    // The keys are the player's from the start.
    LONG_TRY_VERIFY(form.player->hasFocus());

    form.addFiles(tones.mid(0, 3));
    LONG_TRY_COMPARE(control->playState(), PlayState::Playing);
    LONG_TRY_COMPARE(boldRows(list), QList<int>{0});

    // "前のメディアを再生" steps to the next entry.
    form.N9->trigger();
    LONG_TRY_COMPARE(control->currentIndex(), 1);
    LONG_TRY_COMPARE(boldRows(list), QList<int>{1});

    const QPoint at = list->visualItemRect(list->item(2)).center();
    QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, at);
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, at);
    LONG_TRY_COMPARE(control->currentIndex(), 2);
    LONG_TRY_COMPARE(control->playState(), PlayState::Playing);
    LONG_TRY_COMPARE(boldRows(list), QList<int>{2});

    list->setFocus();
    LONG_TRY_VERIFY(list->hasFocus());
    QTest::keyClick(list, Qt::Key_Up);
    QCOMPARE(list->currentRow(), 1);
    QTest::keyClick(list, Qt::Key_Return);
    LONG_TRY_COMPARE(control->currentIndex(), 1);
    LONG_TRY_COMPARE(control->playState(), PlayState::Playing);
    LONG_TRY_COMPARE(boldRows(list), QList<int>{1});

    // Opened from outside while 550 Hz plays: 770 Hz is appended and plays now.
    form.addFromOutside({tones[3]});
    LONG_TRY_COMPARE(list->count(), 4);
    LONG_TRY_COMPARE(control->currentIndex(), 3);
    LONG_TRY_COMPARE(control->playState(), PlayState::Playing);
    LONG_TRY_COMPARE(control->currentMedia()->sourceURL(), tones[3]);
    LONG_TRY_COMPARE(boldRows(list), QList<int>{3});
    QCOMPARE(list->item(3)->text(), control->currentMedia()->name() + u'=' + tones[3]);

    QCOMPARE(errors, QStringList());
    setErrorReporter({});
}

QTEST_MAIN(TestKeysDrops)
#include "tst_keysdrops.moc"
