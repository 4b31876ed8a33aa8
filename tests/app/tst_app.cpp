// The window's spine: title, panels, reports' text, idle component, error guard, layout,
// and the real program's exit codes.

#include "app/ApplicationEvents.h"
#include "app/ApplicationTitle.h"
#include "app/EngineLoader.h"
#include "app/ErrorGuard.h"
#include "app/Main.h"
#include "support/FakePlayer.h"
#include "support/PinnedLocale.h"
#include "support/XWindows.h"

#include <QAbstractScrollArea>
#include <QAccessible>
#include <QClipboard>
#include <QDialog>
#include <QScrollBar>
#include <QLabel>
#include <QListWidget>
#include <QMenuBar>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QStatusBar>
#include <QtTest>

#include <climits>

namespace {

// Runs f once the next modal box is open, then closes it.
void onNextModal(std::function<void(QWidget *)> f)
{
    // The zero timer fires from the next event loop that runs, normally the one the modal box
    // starts for itself. So this call has to come before the code that opens the box, because that
    // code does not return until the box is closed.
    QTimer::singleShot(0, [f] {
        QWidget *modal = QApplication::activeModalWidget();
        // With no box open yet, this turn queues a fresh timer and ends. The function is captured
        // by value, since the call that passed it in has returned by then.
        if (!modal) {
            onNextModal(f);
            return;
        }
        f(modal);
        // Closing comes last so that f can still read the open box. It also ends the box's loop
        // and lets the code that opened the box go on.
        modal->close();
    });
}

QString programPath()
{
    // With the variable unset this gives "/saisei"; exitCodes checks that the file exists before
    // it starts it.
    return qEnvironmentVariable("SAISEI_TEST_BINARY_DIR") + QStringLiteral("/saisei");
}

} // namespace

// Qt Test runs the private slots as tests, each one once for every row its _data partner adds. A
// test that installs an error reporter takes it out again with an empty one at its end, because
// the reporter outlives the test and dispatchErrorsWaitForTheDispatch needs the message boxes that
// are shown without one.
class TestApp : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void title_data();
    void title();
    void reportJoin();
    void panelWriter();
    void layout_data();
    void layout();
    void engineModuleThatCannotLoad_data();
    void engineModuleThatCannotLoad();
    void infoMessage();
    void reportBoxFitsTheScreen_data();
    void reportBoxFitsTheScreen();
    void idleRaisedOncePerBurstOnly();
    void idleNotRaisedInNestedLoop();
    void idleDoneFalseAsksForAnotherTurn();
    void errorGuard_data();
    void errorGuard();
    void everyEventReachesItsHandler();
    void handlerErrorsAreShownAndTheProgramGoesOn();
    void dispatchErrorsWaitForTheDispatch();
    void exitCodes_data();
    void exitCodes();

private:
    // Borrowed: the control belongs to the window it was made for, and a later window made through
    // makeWindow replaces the pointer. Use it while that window lives.
    FakePlayer *fake = nullptr;
    std::unique_ptr<TForm1> makeWindow()
    {
        return std::make_unique<TForm1>([this](QWidget *parent) {
            fake = new FakePlayer(parent);
            return fake;
        });
    }
};

void TestApp::title_data()
{
    QTest::addColumn<QString>("path");
    // The expected title is what follows the last slash, cut at its first dot, with the first
    // character kept and the rest lowered. "/opt/x/VIEWER.Release.EXE" gives "VIEWER.Release.EXE",
    // then "VIEWER", then "Viewer". A name that starts with its dot leaves nothing, and a dot in a
    // folder name does not cut.
    QTest::addColumn<QString>("expected");
    QTest::newRow("several dots") << "/opt/x/VIEWER.Release.EXE" << "Viewer";
    QTest::newRow("no dot, whole name") << "/usr/bin/SAISEI" << "Saisei";
    QTest::newRow("first character kept") << "/usr/bin/saisei" << "saisei";
    QTest::newRow("dot in a folder only") << "/a.b/PLAYER" << "Player";
    QTest::newRow("no separator") << "Abc.DEF" << "Abc";
    QTest::newRow("leading dot") << "/x/.hidden" << "";
    QTest::newRow("by characters") << QString::fromUtf8("/x/日本ÄÖ.exe") << QString::fromUtf8("日本äö");
    // The first character here takes two UTF-16 units, so "first character" cannot be taken as one
    // QChar; both letters after it are lowered.
    QTest::newRow("outside the BMP first")
        << QString::fromUtf8("/x/\U0001F600AB.bin") << QString::fromUtf8("\U0001F600ab");
}

void TestApp::title()
{
    QFETCH(QString, path);
    QFETCH(QString, expected);
    QCOMPARE(applicationTitleFromPath(path), expected);
}

void TestApp::reportJoin()
{
    // Each line brings its own CR LF, the last one too. So no lines give an empty text, while one
    // empty line gives a lone line break.
    QCOMPARE(JoinReportLines({}), QString());
    QCOMPARE(JoinReportLines({QStringLiteral("A"), QStringLiteral("B")}), QStringLiteral("A\r\nB\r\n"));
    QCOMPARE(JoinReportLines({QString()}), QStringLiteral("\r\n"));
}

void TestApp::panelWriter()
{
    auto w = makeWindow();
    w->show();
    QVERIFY(QTest::qWaitForWindowExposed(w.get()));
    QLabel *panel1 = w->StatusBar1->findChild<QLabel *>(QStringLiteral("Panel1"));
    QVERIFY(panel1);
    // That an unchanged text costs no repaint, and that a long one keeps the window's width,
    // is shown through the status handlers (tst_status).
    w->SetPanelText(QStringLiteral("01:23(83.50秒) / 03:45(225.25秒)"), 1);
    QCOMPARE(w->panelText(1), QStringLiteral("01:23(83.50秒) / 03:45(225.25秒)"));
    QCOMPARE(panel1->text(), QStringLiteral("01:23(83.50秒) / 03:45(225.25秒)"));
    // Writing panel 1 leaves panel 0 as it was, here still empty.
    QCOMPARE(w->panelText(0), QString());

    w->SetPanelText(QStringLiteral("PlayState is Playing"), 0);
    QCOMPARE(w->panelText(0), QStringLiteral("PlayState is Playing"));
    // The valid indexes are 0 and 1; 2 is the first one past the end and has to throw rather than
    // be ignored.
    QVERIFY_THROWS_EXCEPTION(std::out_of_range, w->SetPanelText(QStringLiteral("x"), 2));

    // Without a status bar (while the window is built or torn down) nothing happens.
    QStatusBar *bar = w->StatusBar1;
    // Taking the pointer away stands for a window without its bar. Index 7 passes without an
    // exception too, so the missing bar has to be noticed before the index is checked.
    w->StatusBar1 = nullptr;
    w->SetPanelText(QStringLiteral("late"), 0);
    w->SetPanelText(QStringLiteral("late"), 7);
    // The bar is put back before the text is read. Panel 0 still shows its earlier text, so the
    // two calls neither wrote it nor kept "late" for afterwards.
    w->StatusBar1 = bar;
    QCOMPARE(w->panelText(0), QStringLiteral("PlayState is Playing"));
}

void TestApp::layout_data()
{
    QTest::addColumn<bool>("controlLater");
    QTest::newRow("made with its control") << false;
    // As the program does: on the screen first, the control in once the engine is loaded.
    QTest::newRow("control attached when shown") << true;
}

void TestApp::layout()
{
    QFETCH(bool, controlLater);
    std::unique_ptr<TForm1> w;
    if (controlLater) {
        w = std::make_unique<TForm1>();
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w.get()));
        QVERIFY(!w->player);
        // The factory is handed the parent for the new control and returns the control; before
        // this call the window's player is null. Visibility is waited for, as it may take some
        // turns of the event loop.
        w->attachPlayer([this](QWidget *parent) { return fake = new FakePlayer(parent); });
        QTRY_VERIFY(w->player->isVisible());
        // A close asked for while the control is loading is done once it is in.
        auto later = std::make_unique<TForm1>();
        later->show();
        QVERIFY(QTest::qWaitForWindowExposed(later.get()));
        // A refused close makes close() return false and leaves the window up. The request is
        // remembered, though: attaching the control below hides the window without a second close.
        QVERIFY(!later->close());
        QVERIFY(later->isVisible());
        later->attachPlayer([](QWidget *parent) { return new FakePlayer(parent); });
        QTRY_VERIFY(!later->isVisible());
        // The order counts as well: the list comes first and then the control, with no other
        // direct child, such as a placeholder, left over from the time before the control was
        // attached.
        QCOMPARE(w->centralWidget()->findChildren<QWidget *>(Qt::FindDirectChildrenOnly),
                 QList<QWidget *>({w->ListBox1, w->player}));
    } else {
        w = makeWindow();
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w.get()));
    }

    QCOMPARE(w->windowTitle(), QStringLiteral("Form1"));
    QCOMPARE(w->objectName(), QStringLiteral("Form1"));
    QCOMPARE(w->player->objectName(), QStringLiteral("player"));
    QCOMPARE(w->font().pixelSize(), 13);
    QCOMPARE(w->font().families().value(0), QStringLiteral("Noto Sans Mono CJK JP"));

    const QList<QAction *> menus = w->MainMenu1->actions();
    QCOMPARE(menus.size(), 2);
    QCOMPARE(menus[0]->text(), QStringLiteral("プレイリスト"));
    QCOMPARE(menus[1]->text(), QStringLiteral("確認"));
    QStringList playlistItems, checkItems;
    for (QAction *a : w->N5->actions())
        playlistItems << a->text();
    for (QAction *a : w->N1->actions())
        checkItems << a->text();
    QCOMPARE(playlistItems, QStringList({"ファイル追加...", "選択ファイルを再生", "選択ファイルを削除",
                                         "前のメディアを再生", "次のメディアを再生"}));
    QCOMPARE(checkItems, QStringList({"プレイヤー設定...", "メディア情報...", "操作可能な処理..."}));

    for (const QSize size : {QSize(366, 454), QSize(700, 600), QSize(250, 300)}) {
        // The sizes mean the area below the menu bar, so the bar's height is added. For 366x454
        // the 19 pixels of the status bar leave 435 for the central widget: the list takes rows 0
        // to 88 and the control rows 89 to 434, which makes it 346 high.
        w->resize(size.width(), w->MainMenu1->height() + size.height());
        QTest::qWait(20);
        QTRY_COMPARE(w->centralWidget()->height() + w->StatusBar1->height(), size.height());
        const QRect list = w->ListBox1->geometry();
        const QRect control = w->player->geometry();
        QCOMPARE(list.topLeft(), QPoint(0, 0));
        QCOMPARE(list.height(), 89);
        QCOMPARE(list.width(), w->centralWidget()->width());
        QCOMPARE(control.top(), 89);
        QCOMPARE(control.width(), w->centralWidget()->width());
        // QRect::bottom() is the last row inside the rectangle, top + height - 1, hence the 1
        // taken off.
        QCOMPARE(control.bottom(), w->centralWidget()->height() - 1);
        QCOMPARE(w->StatusBar1->height(), 19);
        QCOMPARE(w->StatusBar1->width(), w->width());
        QLabel *panel0 = w->StatusBar1->findChild<QLabel *>(QStringLiteral("Panel0"));
        QLabel *panel1 = w->StatusBar1->findChild<QLabel *>(QStringLiteral("Panel1"));
        // Panel 0 keeps its 200 pixels at each size. In the 250 wide window panel 1 has to make do
        // with the 50 or fewer that are left.
        QCOMPARE(panel0->width(), 200);
        QVERIFY2(panel1->geometry().left() >= panel0->geometry().right(),
                 qPrintable(QStringLiteral("panel 0 %1,%2 %3x%4, panel 1 %5,%6 %7x%8 vis %9").arg(panel0->x()).arg(panel0->y()).arg(panel0->width()).arg(panel0->height()).arg(panel1->x()).arg(panel1->y()).arg(panel1->width()).arg(panel1->height()).arg(panel1->isVisible())));
        // Panel 1 reaches the size grip at the right end, whatever the width.
        QVERIFY(w->StatusBar1->width() - panel1->geometry().right() < 30);
    }
}

void TestApp::engineModuleThatCannotLoad_data()
{
    // The file name selects how the path is made: empty stands for a file that is never created, a
    // plain name is written with the contents into a temporary folder, and a leading slash means a
    // file below the test binary directory.
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QByteArray>("contents");
    QTest::addColumn<QString>("message");
    QTest::newRow("no module") << QString() << QByteArray() << QStringLiteral("エンジンのモジュールが見つかりません: ");
    // The literal is split after \x7f because E is a hexadecimal digit and would otherwise be read
    // as part of the escape.
    QTest::newRow("not a library") << QStringLiteral("engine.so") << QByteArray("\x7f" "ELF but not really")
                                   << QStringLiteral("エンジンのモジュールを読み込めません: ");
    // A library without the entry point: the stand-in for libmpv the exit-code test preloads.
    QTest::newRow("no entry point") << QStringLiteral("/tests/app/libfail_engine_start.so") << QByteArray()
                                    << QStringLiteral("エンジンのモジュールに saisei_make_player_control がありません: ");
}

void TestApp::engineModuleThatCannotLoad()
{
    QFETCH(QString, fileName);
    QFETCH(QByteArray, contents);
    QFETCH(QString, message);
    QTemporaryDir dir;
    QString path = dir.filePath(QStringLiteral("missing.so"));
    if (fileName.startsWith(u'/')) {
        path = qEnvironmentVariable("SAISEI_TEST_BINARY_DIR") + fileName;
        // Without this check a library that was not built would fail as a missing file and hide
        // the reason for the wrong message.
        QVERIFY(QFileInfo::exists(path));
    } else if (!fileName.isEmpty()) {
        path = dir.filePath(fileName);
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(contents);
    }

    // The window is up, without its control; the failure reaches the caller, which reports it.
    TForm1 window;
    window.show();
    EngineLoader loader({path});
    try {
        // The loader runs inside attachPlayer, so its PlayerError has to pass through the window's
        // code unchanged. The text must start with the row's message and name the file, and the
        // window must be left with a null player.
        window.attachPlayer([&loader](QWidget *parent) { return loader.makeControl(parent); });
        QFAIL("a control was made");
    } catch (const PlayerError &e) {
        const QString text = QString::fromUtf8(e.what());
        QVERIFY2(text.startsWith(message), qPrintable(text));
        QVERIFY2(text.contains(QFileInfo(path).fileName()), qPrintable(text));
    }
    QVERIFY(!window.player);
}

void TestApp::infoMessage()
{
    QString text, caption;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    int buttons = 0;
    // Set up before ShowInfoMessage, which returns once the box is closed; the locals captured by
    // reference are therefore filled when they are compared. A failing QVERIFY in here leaves just
    // the lambda, so the box is still closed and the comparisons below fail on the unset values.
    onNextModal([&](QWidget *modal) {
        auto *box = qobject_cast<QMessageBox *>(modal);
        QVERIFY(box);
        text = box->text();
        caption = box->windowTitle();
        icon = box->icon();
        buttons = box->buttons().size();
    });
    // The "%s" and the line breaks must come out as they went in, which shows that the text is not
    // used as a format.
    ShowInfoMessage(QStringLiteral("A 100%s\r\nB\r\n"));
    QCOMPARE(text, QStringLiteral("A 100%s\r\nB\r\n"));
    QCOMPARE(caption, applicationTitle());
    QCOMPARE(icon, QMessageBox::Information);
    QCOMPARE(buttons, 1);
}

void TestApp::reportBoxFitsTheScreen_data()
{
    QTest::addColumn<int>("tags");
    QTest::addColumn<int>("valueLength");
    // tall and wide say in which direction the text must need scrolling: many short lines need it
    // downwards, one line of 65536 characters sideways, and three short tags in neither direction.
    QTest::addColumn<bool>("tall");
    QTest::addColumn<bool>("wide");
    QTest::addColumn<bool>("keyInText"); // the closing key pressed after a click in the text
    QTest::addColumn<int>("closingKey");
    QTest::newRow("a few tags") << 3 << 8 << false << false << false << int(Qt::Key_Return);
    QTest::newRow("2000 tags") << 2000 << 8 << true << false << false << int(Qt::Key_Return);
    QTest::newRow("2000 tags, Esc in the text") << 2000 << 8 << true << false << true << int(Qt::Key_Escape);
    QTest::newRow("64 KiB value") << 1 << 65536 << false << true << false << int(Qt::Key_Escape);
    QTest::newRow("64 KiB value, Enter in the text") << 1 << 65536 << false << true << true << int(Qt::Key_Enter);
}

// "メディア情報..." through the window: however many and however long the tags, the box stays
// on the screen with its OK button, the text scrolls inside it and can be copied, and the
// keys of a message box close it.
void TestApp::reportBoxFitsTheScreen()
{
    QFETCH(int, tags);
    QFETCH(int, valueLength);
    QFETCH(bool, tall);
    QFETCH(bool, wide);
    QFETCH(bool, keyInText);
    QFETCH(int, closingKey);

    auto w = makeWindow();
    // The idle hook is taken out so that its panel updates and possible errors do not mix with
    // what is examined here.
    w->ApplicationEvents1->OnIdle = nullptr;
    w->show();
    QVERIFY(QTest::qWaitForWindowExposed(w.get()));
    fake->current = fake->newMedia(QStringLiteral("name"), QStringLiteral("/m/name.mkv"));
    const QString longValue(valueLength, u'v');
    for (int i = 0; i < tags; ++i)
        fake->current->attributes.append({QStringLiteral("Tag%1").arg(i), longValue});
    QStringList errors;
    setErrorReporter([&](const QString &message) { errors << message; });

    // Filled while the box is open and checked after it has closed. A check that failed inside the
    // timer's lambda would return before the box was closed, and the menu command would go on
    // waiting for it.
    struct Seen {
        bool shown = false;
        bool exposed = false;
        QString text;
        QRect frame;
        QRect available;
        bool okVisible = false;
        bool okInside = false;
        bool okDefault = false;
        int verticalRange = -1;
        int horizontalRange = -1;
        QString copied;
        QString accessibleText;
        QString fontFamily;
        int fontPixels = 0;
        bool closedByKey = false;
    } seen;
    QTimer poll;
    poll.setInterval(10);
    connect(&poll, &QTimer::timeout, this, [&] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        // One tick does the whole examination. The flag is set ahead of the waits, and later ticks
        // leave here instead of sending the keys again.
        if (!box || seen.shown || !box->isVisible())
            return;
        seen.shown = true;
        seen.exposed = QTest::qWaitForWindowExposed(box);
        // Keys go to the focus widget, which a window has only once it is active: on a busy
        // machine that can come after the box is exposed. A box that never becomes active
        // fails the checks of its keys below.
        (void)QTest::qWaitForWindowActive(box);
        seen.text = box->text();
        seen.frame = box->frameGeometry();
        seen.available = box->screen()->availableGeometry();
        QAbstractButton *ok = box->button(QMessageBox::Ok);
        seen.okVisible = ok && ok->isVisible();
        // The button's rectangle is mapped into the box's coordinates before the comparison. A
        // button that counts as visible could still lie beyond the edge of a box that had been cut
        // down to the screen.
        seen.okInside = ok && box->rect().contains(QRect(ok->mapTo(box, QPoint()), ok->size()));
        seen.okDefault = ok && box->defaultButton() == ok;
        if (auto *area = box->findChild<QAbstractScrollArea *>()) {
            seen.verticalRange = area->verticalScrollBar()->maximum();
            seen.horizontalRange = area->horizontalScrollBar()->maximum();
            seen.fontFamily = area->viewport()->font().families().value(0);
            seen.fontPixels = area->viewport()->font().pixelSize();
            // Emptied first, so that text left from an earlier copy cannot pass for this one. The
            // click then gives the text the focus, which the Ctrl+A and Ctrl+C of a user would
            // need.
            QApplication::clipboard()->clear();
            QTest::mouseClick(area->viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
            QTest::keyClick(area->viewport(), Qt::Key_A, Qt::ControlModifier);
            QTest::keyClick(area->viewport(), Qt::Key_C, Qt::ControlModifier);
            seen.copied = QApplication::clipboard()->text();
        }
        // What a screen reader gets from the box and everything in it.
        std::function<void(QAccessibleInterface *)> collect = [&](QAccessibleInterface *node) {
            // Walks the accessibility tree depth first and gathers names, values, descriptions and
            // text contents in one string. The lambda calls itself through the std::function,
            // which it holds by reference and which lives until this tick ends.
            if (!node)
                return;
            for (QAccessible::Text kind : {QAccessible::Name, QAccessible::Value, QAccessible::Description})
                seen.accessibleText += node->text(kind) + u'\n';
            if (QAccessibleTextInterface *text = node->textInterface())
                seen.accessibleText += text->text(0, text->characterCount()) + u'\n';
            for (int i = 0; i < node->childCount(); ++i)
                collect(node->child(i));
        };
        collect(QAccessible::queryAccessibleInterface(box));
        // The click above left the focus in the text. Rows that test the key there keep it so; for
        // the others the focus goes back to OK before the key is sent.
        if (!keyInText && ok)
            ok->setFocus();
        QTest::keyClick(QApplication::focusWidget(), Qt::Key(closingKey));
        seen.closedByKey = QTest::qWaitFor([box] { return !box->isVisible(); }, 1000);
        // If the key did nothing, the box is closed here so that the menu command can return.
        // closedByKey stays false and fails the test afterwards.
        if (!seen.closedByKey)
            box->close();
    });
    poll.start();
    // Blocks until the box is closed; the poll timer does its work from the box's own event loop
    // in the meantime.
    w->N3->trigger();
    poll.stop();

    QCOMPARE(errors, QStringList());
    QVERIFY(seen.shown);
    QVERIFY(seen.exposed);
    QCOMPARE(seen.text, JoinReportLines(w->reportLines()));
    QVERIFY2(seen.available.contains(seen.frame),
             qPrintable(QStringLiteral("box %1x%2 at %3,%4 on a screen of %5x%6")
                            .arg(seen.frame.width()).arg(seen.frame.height()).arg(seen.frame.x())
                            .arg(seen.frame.y()).arg(seen.available.width()).arg(seen.available.height())));
    QVERIFY(seen.okVisible);
    QVERIFY(seen.okInside);
    QVERIFY(seen.okDefault);
    QCOMPARE(seen.verticalRange > 0, tall);
    QCOMPARE(seen.horizontalRange > 0, wide);
    QCOMPARE(seen.fontFamily, QStringLiteral("Noto Sans Mono CJK JP"));
    QCOMPARE(seen.fontPixels, 13);
    // Everything is copied, line by line; the last tag's line whole.
    const QString lastLine = w->reportLines().last();
    QVERIFY(seen.copied.contains(w->reportLines().first()));
    QVERIFY(seen.copied.contains(lastLine));
    // Counts line breaks plus one, so a copy without a break after its last line still passes: ten
    // lines then hold nine breaks, and 9 + 1 reaches 10.
    QCOMPARE(seen.copied.count(u'\n') + 1 >= int(w->reportLines().size()), true);
    QVERIFY(seen.accessibleText.contains(lastLine));
    QVERIFY(seen.accessibleText.contains(w->reportLines().first()));
    QVERIFY(seen.closedByKey);
    setErrorReporter({});
    // Let the clipboard's and the closed windows' X traffic pass before the next test counts
    // the loop's turns.
    QApplication::clipboard()->clear();
    w.reset();
    QTest::qWait(100);
}

void TestApp::idleRaisedOncePerBurstOnly()
{
    TApplicationEvents events;
    int idles = 0;
    events.OnIdle = [&](QObject *, bool &Done) {
        // Done arrives as true, so a handler that leaves it alone lets the loop sleep.
        QVERIFY(Done);
        ++idles;
    };
    QEventLoop loop;
    int beforeBurst = -1, afterBurst = -1, quietStart = -1, quietEnd = -1;
    QTimer::singleShot(20, [&] {
        // The count is taken before the 200 events are posted and again 100 ms later. One idle
        // call per event would make the difference 200; a burst handled in one go gives one, and
        // up to three are allowed for stray wake-ups.
        beforeBurst = idles;
        for (int i = 0; i < 200; ++i)
            QCoreApplication::postEvent(&events, new QEvent(QEvent::User));
    });
    QTimer::singleShot(120, [&] {
        afterBurst = idles;
        quietStart = idles;
    });
    // 300 ms without events follow the burst. A hook that kept the loop awake would run up far
    // more than three calls in that time.
    QTimer::singleShot(420, [&] {
        quietEnd = idles;
        loop.quit();
    });
    loop.exec();

    QVERIFY(afterBurst > beforeBurst);
    QVERIFY2(afterBurst - beforeBurst <= 3, qPrintable(QString::number(afterBurst - beforeBurst)));
    // With Done left true the loop sleeps: one turn after the timer, none while nothing happens.
    QVERIFY2(quietEnd - quietStart <= 3, qPrintable(QString::number(quietEnd - quietStart)));
}

void TestApp::idleNotRaisedInNestedLoop()
{
    TApplicationEvents events;
    int idles = 0;
    events.OnIdle = [&](QObject *, bool &) { ++idles; };
    QEventLoop loop;
    int whenOpened = -1, beforeClose = -1, afterReturn = -1;
    QTimer::singleShot(20, [&] {
        // The dialog lives on this callback's stack. The timers that refer to it fire while exec()
        // below is still running, so the reference holds.
        QDialog dialog;
        QTimer::singleShot(30, [&] {
            // Events arrive while the dialog's loop runs; none of its idle turns count.
            for (int i = 0; i < 10; ++i)
                QCoreApplication::postEvent(&events, new QEvent(QEvent::User));
        });
        QTimer::singleShot(200, [&] {
            beforeClose = idles;
            dialog.accept();
        });
        // Taken right before the nested loop starts. The ten events come 30 ms later and the
        // second count at 200 ms, so there is ample time for a wrongly raised idle call to show.
        whenOpened = idles;
        dialog.exec();
        // Queued after the dialog has returned, so it fires from the outer loop, where idle calls
        // have to start again.
        QTimer::singleShot(100, [&] {
            afterReturn = idles;
            loop.quit();
        });
    });
    loop.exec();
    QCOMPARE(beforeClose, whenOpened);
    QVERIFY(afterReturn > beforeClose);
}

void TestApp::idleDoneFalseAsksForAnotherTurn()
{
    TApplicationEvents events;
    int idles = 0;
    // Calls 1 to 49 set Done to false and ask for another turn; the 50th sets it to true and lets
    // the loop sleep.
    events.OnIdle = [&](QObject *, bool &Done) { Done = ++idles >= 50; };
    QEventLoop loop;
    QTimer::singleShot(300, &loop, &QEventLoop::quit);
    loop.exec();
    // Fifty turns without a single message of ours: the handler kept the loop awake.
    QVERIFY(idles >= 50);
    // Up to nine calls more are allowed for other wake-ups, such as the timer that ends the loop.
    // A Done of true that was not obeyed would go far beyond that in 300 ms.
    QVERIFY(idles < 60);
}

void TestApp::errorGuard_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<bool>("finished");
    QTest::newRow("no error") << 0 << QString() << true;
    QTest::newRow("std::exception") << 1 << QStringLiteral("boom 100%s") << false;
    QTest::newRow("control's error") << 2 << QStringLiteral("再生できません") << false;
    QTest::newRow("anything else") << 3 << QStringLiteral("不明なエラーが発生しました。") << false;
}

void TestApp::errorGuard()
{
    QFETCH(int, kind);
    QFETCH(QString, expected);
    QFETCH(bool, finished);
    QStringList reported;
    setErrorReporter([&](const QString &message) { reported << message; });
    // Kind 0 matches no case and runs through, so runGuarded returns true. In the other rows the
    // exception must stop here, whatever its type, even a plain int, and the result is false.
    const bool ok = runGuarded([kind] {
        switch (kind) {
        case 1:
            throw std::runtime_error("boom 100%s");
        case 2:
            throw PlayerError(QStringLiteral("再生できません"));
        case 3:
            throw 42;
        }
    });
    setErrorReporter({});
    QCOMPARE(ok, finished);
    // A null expected text means no report at all, not an empty one. The other rows ask for
    // exactly one message.
    QCOMPARE(reported, expected.isNull() ? QStringList() : QStringList{expected});

}

void TestApp::everyEventReachesItsHandler()
{
    auto w = makeWindow();
    w->show();
    QVERIFY(QTest::qWaitForWindowExposed(w.get()));
    QStringList errors;
    setErrorReporter([&](const QString &message) { errors << message; });

    // The idle turn of the application's own loop.
    fake->current = fake->newMedia(QStringLiteral("abc"), QStringLiteral("/m/abc.mp3"));
    // The text and the seconds are shown side by side, 1.5 as "1.50". The new medium was given no
    // duration, which leaves the second half as an empty text and "0.00".
    fake->positionText = QStringLiteral("00:01");
    fake->position = 1.5;
    QEventLoop loop;
    QTimer::singleShot(50, &loop, &QEventLoop::quit);
    loop.exec();
    QCOMPARE(w->panelText(1), QStringLiteral("00:01(1.50秒) / (0.00秒)"));
    // Tests run no main loop of their own from here on: a box's loop would pass for it.
    w->ApplicationEvents1->OnIdle = nullptr;

    fake->raisePlayState(3);
    QCOMPARE(w->panelText(0), QStringLiteral("PlayState is Playing"));
    fake->raiseOpenState(13);
    QCOMPARE(w->panelText(0), QStringLiteral("OpenState is MediaOpen"));
    fake->statusText = QStringLiteral("再生中: abc");
    fake->raiseStatus();
    QCOMPARE(w->panelText(0), QStringLiteral("再生中: abc"));
    fake->raiseMediaChange(fake->newMedia(QStringLiteral("abc"), QStringLiteral("/m/abc.mp3")));
    QCOMPARE(w->windowTitle(), applicationTitle() + QStringLiteral(" : abc"));

    fake->log.clear();
    fake->raiseClick();
    // value(1) yields an empty string when fewer than two calls were logged, so a click that does
    // nothing fails the comparison instead of reading past the list.
    QCOMPARE(fake->log.value(1), QStringLiteral("controls.isAvailable(Play)"));

    const auto logAfter = [&](QAction *item) {
        // Cleared before each command, so that a call logged by an earlier one cannot satisfy the
        // check.
        fake->log.clear();
        item->trigger();
        return fake->log;
    };
    // The control's playlist and the list box are filled in step by hand, and the row is selected
    // for the commands that act on the selection. N8 has to come last of the four, since it
    // removes the one entry.
    fake->playlist.push_back(fake->newMedia(QStringLiteral("abc"), QStringLiteral("/m/abc.mp3")));
    w->ListBox1->addItem(QStringLiteral("abc=/m/abc.mp3"));
    w->ListBox1->setCurrentRow(0);
    QVERIFY(logAfter(w->N7).contains(QStringLiteral("controls.stop")));
    QVERIFY(logAfter(w->N9).contains(QStringLiteral("controls.next")));
    QVERIFY(logAfter(w->N10).contains(QStringLiteral("controls.previous")));
    QVERIFY(logAfter(w->N8).contains(QStringLiteral("playlist.removeItem")));
    QCOMPARE(w->ListBox1->count(), 0);

    // The commands that open a modal window: the file dialog and the three reports.
    const auto modalOf = [&](QAction *item) {
        QString kind;
        onNextModal([&](QWidget *modal) { kind = QString::fromLatin1(modal->metaObject()->className()); });
        item->trigger();
        return kind;
    };
    QCOMPARE(modalOf(w->N6), QStringLiteral("QFileDialog"));
    QCOMPARE(modalOf(w->N2), QStringLiteral("QMessageBox"));
    QCOMPARE(modalOf(w->N3), QStringLiteral("QMessageBox"));
    QCOMPARE(modalOf(w->N4), QStringLiteral("QMessageBox"));
    QCOMPARE(w->reportLines().size(), 8);

    QCOMPARE(errors, QStringList());
    setErrorReporter({});
}

void TestApp::handlerErrorsAreShownAndTheProgramGoesOn()
{
    auto w = makeWindow();
    w->ApplicationEvents1->OnIdle = nullptr;
    QStringList errors;
    setErrorReporter([&](const QString &message) { errors << message; });

    // From an event of the control: caught before it returns into the control.
    w->SetPanelText(QStringLiteral("before"), 0);
    // A name in failAt makes the fake's call of that name throw. The status text is read before
    // the panel is written, so the panel keeps "before".
    fake->failAt.insert(QStringLiteral("player.status"));
    fake->raiseStatus();
    // An installed reporter has the message by the time raiseStatus returns; the message box of
    // the next test, in contrast, has to wait.
    QCOMPARE(errors, QStringList({"テスト用の失敗: player.status"}));
    QCOMPARE(w->panelText(0), QStringLiteral("before"));

    // From a menu command; the next command runs as usual.
    fake->failAt.insert(QStringLiteral("controls.next"));
    w->N9->trigger();
    QCOMPARE(errors.size(), 2);
    // "controls.next" still fails, but this command does not call it. No third error appears, and
    // its own call is the last one logged.
    w->N10->trigger();
    QCOMPARE(errors.size(), 2);
    QCOMPARE(fake->log.last(), QStringLiteral("controls.previous"));
    setErrorReporter({});
}

// An error in a handler of the control's events opens its box only after the dispatch that
// raised the event has returned, with the box of any other handler error; a handler that
// fails again and again in the idle hook opens one box, not one after every burst.
void TestApp::dispatchErrorsWaitForTheDispatch()
{
    auto w = makeWindow();
    w->show();
    QVERIFY(QTest::qWaitForWindowExposed(w.get()));

    struct Box {
        bool insideDispatch = false;
        QString title;
        QMessageBox::Icon icon = QMessageBox::NoIcon;
        QString text;
        QMessageBox::StandardButtons buttons;
    };
    QList<Box> boxes;
    // True just while raiseStatus runs. A box opened inside it would run its own loop there, the
    // poll would fire in that loop, and the box would be recorded with true.
    bool dispatching = false;
    QTimer poll;
    poll.setInterval(5);
    connect(&poll, &QTimer::timeout, this, [&] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box || !box->isVisible())
            return;
        // Recorded and closed in the same tick, so each box is counted once and does not hold up
        // the code that opened it.
        boxes.append({dispatching, box->windowTitle(), box->icon(), box->text(), box->standardButtons()});
        box->close();
    });
    poll.start();

    // From an event of the control.
    fake->failAt.insert(QStringLiteral("player.status"));
    dispatching = true;
    fake->raiseStatus();
    dispatching = false;
    // The waiting runs the event loop, which is what gives the postponed box its chance to open.
    QTRY_COMPARE(boxes.size(), 1);
    QCOMPARE(boxes[0].insideDispatch, false);
    QCOMPARE(boxes[0].title, applicationTitle());
    QCOMPARE(boxes[0].icon, QMessageBox::Critical);
    QCOMPARE(boxes[0].text, QStringLiteral("テスト用の失敗: player.status"));
    QCOMPARE(boxes[0].buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
    fake->failAt.clear();

    // From the idle hook, failing after every burst: one box.
    boxes.clear();
    fake->current = fake->newMedia(QStringLiteral("abc"), QStringLiteral("/m/abc.mp3"));
    // The idle hook asks for this while it updates the time panel, so the failure comes from the
    // hook and not from the play state event that wakes the loop.
    fake->failAt.insert(QStringLiteral("media.durationString"));
    // The idle hook follows the application's own loop (level 1), as in the program.
    const auto runBursts = [&](int bursts) {
        QEventLoop loop;
        QTimer burst;
        int left = bursts;
        connect(&burst, &QTimer::timeout, &loop, [&] {
            // Tests the old value and then counts down: for 10 bursts, ticks 1 to 10 raise an
            // event and tick 11 ends the loop. The 30 ms between them leave time for an idle turn
            // after each event.
            if (left-- == 0)
                loop.quit();
            else
                fake->raisePlayState(3);
        });
        burst.start(30);
        loop.exec();
    };
    runBursts(10);
    QCOMPARE(boxes.size(), 1);
    QCOMPARE(boxes[0].text, QStringLiteral("テスト用の失敗: media.durationString"));
    // Once it has run through, a new failure is shown again.
    fake->failAt.clear();
    // Two bursts without a failure let the hook run to its end, which makes the next failure count
    // as a new one. The list is not cleared, so the 2 below is the first box plus one more.
    runBursts(2);
    fake->failAt.insert(QStringLiteral("media.durationString"));
    runBursts(5);
    QCOMPARE(boxes.size(), 2);
    poll.stop();
    fake->failAt.clear();
}

void TestApp::exitCodes_data()
{
    QTest::addColumn<bool>("failStart");
    QTest::addColumn<QString>("windowName");
    QTest::addColumn<int>("exitCode");
    QTest::newRow("window closed") << false << QStringLiteral("^Form1$") << 0;
    // The pattern is the title of the error box, the name of the program file, and not that of the
    // main window. It is anchored so that "Form1" is not taken for it.
    QTest::newRow("control cannot be made") << true << QStringLiteral("^saisei$") << 1;
}

void TestApp::exitCodes()
{
    QFETCH(bool, failStart);
    QFETCH(QString, windowName);
    QFETCH(int, exitCode);
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        QSKIP("needs an X display");
    QVERIFY(QFileInfo::exists(programPath()));

    QProcess program;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    // The preloaded library's mpv_create comes before the real one in symbol lookup and returns
    // NULL, so the engine cannot start.
    if (failStart)
        env.insert(QStringLiteral("LD_PRELOAD"),
                   qEnvironmentVariable("SAISEI_TEST_BINARY_DIR") + QStringLiteral("/tests/app/libfail_engine_start.so"));
    program.setProcessEnvironment(env);
    program.start(programPath(), {});
    QVERIFY(program.waitForStarted());

    quint32 window = 0;
    // findWindow gives 0 until a visible window has the name, so the call is repeated for up to 30
    // seconds while the program starts.
    QTRY_VERIFY_WITH_TIMEOUT((window = findWindow(program.processId(), windowName)) != 0, 30000);
    QVERIFY(closeUntilEnded(program, window));
    // The exit code means something only after a normal end, so a crash is ruled out first.
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), exitCode);
}

SAISEI_TEST_MAIN_PINNED_LOCALE(TestApp)
#include "tst_app.moc"
