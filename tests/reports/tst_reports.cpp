/*
 * Triggers the window's three reports from their menu items and checks the message box, the stored
 * lines, the errors and the calls made on the player. All but two of the tests give TForm1 a
 * FakePlayer whose values and failures they set first; those two play clips made by ffmpeg on the
 * real MpvPlayerControl and are skipped without that command. An event filter on the application
 * records and closes each box, and an error reporter collects messages in a list. Both records are
 * shared by all tests and emptied before each run, so the counts start at zero. The environment
 * has to be set before the QApplication is made.
 */
#include "app/ApplicationTitle.h"
#include "app/ErrorGuard.h"
#include "app/Main.h"
#include "engine/MpvPlayerControl.h"
#include "support/FakePlayer.h"
#include "support/Waits.h"
#include "text/TextFormat.h"

#include <QAction>
#include <QApplication>
#include <QListWidget>
#include <QMessageBox>
#include <QtTest>

#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <algorithm>
#include <climits>
#include <clocale>

using namespace Qt::StringLiterals;

namespace {

// A copy of what the box showed, since the box itself may be gone by the time a test looks.
struct ShownBox
{
    QString text;
    QString title;
    QMessageBox::Icon icon;
};

// Records every message box as it is shown and closes it from inside its own loop, so a
// report runs through ShowInfoMessage exactly as in the program.
class BoxRecorder : public QObject
{
public:
    // In order of showing. Boxes add up over several reports within one test, so later checks
    // there expect growing counts.
    QList<ShownBox> boxes;

protected:
    // Installed on the application, it sees the events of every object, which is how it meets
    // boxes that are created deep inside a report.
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Show) {
            if (auto *box = qobject_cast<QMessageBox *>(watched)) {
                boxes.append({box->text(), box->windowTitle(), box->icon()});
                // The call is queued because the Show event comes before the box's own loop is
                // running. Once that loop runs, it takes the call and ends with the box accepted;
                // the report then goes on without a click.
                QMetaObject::invokeMethod(box, &QDialog::accept, Qt::QueuedConnection);
            }
        }
        // The event is only watched; returning true would keep it from the box.
        return false;
    }
};

// Pads expected attribute names to 20 display columns: "Title" takes 5 and needs 15, "曲名" takes 4
// and needs 16.
QString spaces(int n)
{
    return QString(n, u' ');
}

// The complete report texts of a control with the double's default state.
const QStringList DefaultSettingsLines = {
    u"FakePlayer 1.0"_s,
    u"自動再生 = ON"_s,
    u"ステレオバランス(-100..100) = 0"_s,
    u"エラーダイアログ表示 = OFF"_s,
    u"ミュート = OFF"_s,
    u"再生回数 = 1"_s,
    u"再生速度 = 1.00"_s,
    u"再生速度変更 = 可能"_s,
    u"音量 = 50"_s,
    u"ループ再生モード = OFF"_s,
    u"ランダム再生モード = OFF"_s,
};

// Names the menu item to use: trigger turns the three values into N2, N3 and N4.
enum class Report { Settings, Media, Operations };

} // namespace

// Needed for the Report column of failureEndsReport; the macro has to stand outside the unnamed
// namespace.
Q_DECLARE_METATYPE(Report)

class TestReports : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    // Qt Test calls this before each test function, and before each row of one that has a table.
    void init();
    void cleanupTestCase();

    void settingsReport_data();
    void settingsReport();
    void mediaReportWithoutMedia();
    void mediaReport_data();
    void mediaReport();
    void attributeNameLookedUpAsConverted();
    void smallestAttributeCountIsAnError();
    void operationsReport();
    void failureEndsReport_data();
    void failureEndsReport();
    void realControl();
    void brokenTextThroughTheWindow();

private:
    // A window on the test double, with its media item in a known state.
    struct Window
    {
        // Not owned here: the object is made with the parent widget that the form hands to the
        // factory. Use it only while form is alive.
        FakePlayer *fake = nullptr;
        std::unique_ptr<TForm1> form;
    };
    Window makeWindow();
    void trigger(TForm1 &form, Report report);

    BoxRecorder recorder;
    // Messages that reached the error reporter. Successful reports are checked to leave it empty.
    QStringList errors;
};

void TestReports::initTestCase()
{
    qApp->installEventFilter(&recorder);
    // From here on an error lands in the list, so recorder.boxes holds only boxes that were really
    // shown.
    setErrorReporter([this](const QString &message) { errors.append(message); });
}

// The reporter's lambda holds a pointer to this object, so it is taken out while the object still
// exists.
void TestReports::cleanupTestCase()
{
    setErrorReporter({});
    qApp->removeEventFilter(&recorder);
}

// Without this the second row of a table would find the first row's box and fail its count of one.
void TestReports::init()
{
    recorder.boxes.clear();
    errors.clear();
}

TestReports::Window TestReports::makeWindow()
{
    Window w;
    // The factory writes to the local w through a reference, so it has to be called before
    // makeWindow returns. Returning w afterwards is no problem for the tests: the form and the
    // player are on the heap and keep their addresses.
    w.form = std::make_unique<TForm1>([&w](QWidget *parent) {
        w.fake = new FakePlayer(parent);
        return w.fake;
    });
    // The test runner has no event loop of its own, so a report's box runs the outermost loop
    // and the idle handler would read the control inside it; these tests watch the reports alone.
    w.form->ApplicationEvents1->OnIdle = nullptr;
    return w;
}

// Through the menu item, so the window's guard handles a failure as in the program.
void TestReports::trigger(TForm1 &form, Report report)
{
    // The report runs to its end inside the call, box included, so tests read boxes, errors and
    // lines right after it.
    switch (report) {
    case Report::Settings:
        form.N2->trigger();
        break;
    case Report::Media:
        form.N3->trigger();
        break;
    case Report::Operations:
        form.N4->trigger();
        break;
    }
}

// The columns follow the order of the report's lines, and each row expects eleven of them: the
// version and ten settings.
void TestReports::settingsReport_data()
{
    QTest::addColumn<QString>("version");
    QTest::addColumn<bool>("autoStart");
    QTest::addColumn<int>("balance");
    QTest::addColumn<bool>("errorDialogs");
    QTest::addColumn<bool>("mute");
    QTest::addColumn<int>("playCount");
    QTest::addColumn<double>("rate");
    QTest::addColumn<bool>("rateAvailable");
    QTest::addColumn<int>("volume");
    QTest::addColumn<bool>("loop");
    QTest::addColumn<bool>("shuffle");
    QTest::addColumn<QStringList>("expected");

    QTest::newRow("defaults") << u"FakePlayer 1.0"_s << true << 0 << false << false << 1 << 1.0 << true
                              << 50 << false << false << DefaultSettingsLines;
    // Each setting differs from the row above. An empty version still gives a line, an empty one,
    // and the rate is written with two decimals.
    QTest::newRow("every value turned")
        << QString() << false << -100 << true << true << 0 << 0.5 << false << 0 << true << true
        << QStringList{QString(),
                       u"自動再生 = OFF"_s,
                       u"ステレオバランス(-100..100) = -100"_s,
                       u"エラーダイアログ表示 = ON"_s,
                       u"ミュート = ON"_s,
                       u"再生回数 = 0"_s,
                       u"再生速度 = 0.50"_s,
                       u"再生速度変更 = 不可"_s,
                       u"音量 = 0"_s,
                       u"ループ再生モード = ON"_s,
                       u"ランダム再生モード = ON"_s};
    // Values are shown as the control gives them: a balance of 250 is not cut to 100, nor a play
    // count of -3 raised to 0. The percent signs in the version must come out as they are and not
    // act as format conversions.
    QTest::newRow("values outside their ranges, percent in version")
        << u"engine 100% %s"_s << true << 250 << false << false << -3 << 16.0 << true << 130 << false
        << true
        << QStringList{u"engine 100% %s"_s,
                       u"自動再生 = ON"_s,
                       u"ステレオバランス(-100..100) = 250"_s,
                       u"エラーダイアログ表示 = OFF"_s,
                       u"ミュート = OFF"_s,
                       u"再生回数 = -3"_s,
                       u"再生速度 = 16.00"_s,
                       u"再生速度変更 = 可能"_s,
                       u"音量 = 130"_s,
                       u"ループ再生モード = OFF"_s,
                       u"ランダム再生モード = ON"_s};
}

void TestReports::settingsReport()
{
    QFETCH(QString, version);
    QFETCH(QStringList, expected);
    Window w = makeWindow();
    w.fake->versionText = version;
    QFETCH(bool, autoStart);
    w.fake->autoStartValue = autoStart;
    QFETCH(int, balance);
    w.fake->balanceValue = balance;
    QFETCH(bool, errorDialogs);
    w.fake->errorDialogsValue = errorDialogs;
    QFETCH(bool, mute);
    w.fake->muteValue = mute;
    QFETCH(int, playCount);
    w.fake->playCountValue = playCount;
    QFETCH(double, rate);
    w.fake->rateValue = rate;
    QFETCH(bool, rateAvailable);
    w.fake->rateAvailable = rateAvailable;
    QFETCH(int, volume);
    w.fake->volumeValue = volume;
    QFETCH(bool, loop);
    // The two modes are kept by name; the log checked below shows the same names being asked for.
    w.fake->modes[u"loop"_s] = loop;
    QFETCH(bool, shuffle);
    w.fake->modes[u"shuffle"_s] = shuffle;

    trigger(*w.form, Report::Settings);

    QCOMPARE(errors, QStringList());
    QCOMPARE(recorder.boxes.size(), 1);
    // join puts CR LF only between the lines, and the report ends its last line with one too, so
    // it is added here.
    QCOMPARE(recorder.boxes[0].text, expected.join(u"\r\n"_s) + u"\r\n"_s);
    QCOMPARE(recorder.boxes[0].title, applicationTitle());
    QCOMPARE(recorder.boxes[0].icon, QMessageBox::Information);
    QCOMPARE(w.form->reportLines(), expected);
    // Every value through player, read on its own, names exactly as the control expects.
    QCOMPARE(w.fake->log, (QStringList{
                              u"player.versionInfo"_s,
                              u"player.settings"_s, u"settings.autoStart"_s,
                              u"player.settings"_s, u"settings.balance"_s,
                              u"player.settings"_s, u"settings.enableErrorDialogs"_s,
                              u"player.settings"_s, u"settings.mute"_s,
                              u"player.settings"_s, u"settings.playCount"_s,
                              u"player.settings"_s, u"settings.rate"_s,
                              u"player.settings"_s, u"settings.isAvailable(Rate)"_s,
                              u"player.settings"_s, u"settings.volume"_s,
                              u"player.settings"_s, u"settings.getMode(loop)"_s,
                              u"player.settings"_s, u"settings.getMode(shuffle)"_s,
                          }));
}

void TestReports::mediaReportWithoutMedia()
{
    Window w = makeWindow();
    trigger(*w.form, Report::Media);
    QCOMPARE(errors, QStringList());
    QCOMPARE(recorder.boxes.size(), 1);
    QCOMPARE(recorder.boxes[0].text, u"再生中のメディアがありません。\r\n"_s);
    // One read is enough to find that there is no media, and nothing may be asked after it.
    QCOMPARE(w.fake->log, QStringList{u"player.currentMedia"_s});
}

void TestReports::mediaReport_data()
{
    using Attributes = QList<QPair<QString, QString>>;
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("url");
    QTest::addColumn<Attributes>("attributes");
    QTest::addColumn<int>("count"); // -1: as many as there are attributes
    QTest::addColumn<QStringList>("expected");

    // The address is shown as it was given; "%20" is not turned into a blank.
    QTest::newRow("no attributes")
        << 0 << 0 << u"clip"_s << u"file:///music/a%20b.mp4"_s << Attributes{} << -1
        << QStringList{u"横幅 = 0; 高さ = 0"_s, u"名前 = clip"_s, u"URL  = file:///music/a%20b.mp4"_s};
    // The media has an attribute, but the count decides: with -5 the report ends after the size,
    // name and address.
    QTest::newRow("negative count gives no attribute lines")
        << 320 << 240 << u"clip"_s << u"/music/clip.mp4"_s << Attributes{{u"Title"_s, u"x"_s}} << -5
        << QStringList{u"横幅 = 320; 高さ = 240"_s, u"名前 = clip"_s, u"URL  = /music/clip.mp4"_s};
    // Padding goes by display width, not by number of characters: six half-width kana take 6
    // columns and get 14 blanks, two full-width characters take 4 and get 16. A name of exactly 20
    // columns gets none, a longer one is kept whole, and an empty value leaves the line ending in
    // " = ". Percent signs stay as they are in names, addresses and values.
    QTest::newRow("attributes aligned, in the control's order")
        << 1280 << 720 << u"テスト曲 %d"_s << u"/music/テスト 100%.mp4"_s
        << Attributes{{u"Title"_s, u"さくら"_s},
                      {u"曲名"_s, u"春の歌"_s},
                      {u"ｱｰﾃｨｽﾄ"_s, u"山田"_s},
                      {u"ABCDEFGHIJKLMNOPQRST"_s, u"20"_s},
                      {u"LongAttributeNameOver20"_s, u"whole"_s},
                      {u"Genre"_s, QString()},
                      {u"Comment"_s, u"50% %s %-20s"_s}}
        << -1
        << QStringList{u"横幅 = 1280; 高さ = 720"_s,
                       u"名前 = テスト曲 %d"_s,
                       u"URL  = /music/テスト 100%.mp4"_s,
                       u"Title"_s + spaces(15) + u" = さくら"_s,
                       u"曲名"_s + spaces(16) + u" = 春の歌"_s,
                       u"ｱｰﾃｨｽﾄ"_s + spaces(14) + u" = 山田"_s,
                       u"ABCDEFGHIJKLMNOPQRST = 20"_s,
                       u"LongAttributeNameOver20 = whole"_s,
                       u"Genre"_s + spaces(15) + u" = "_s,
                       u"Comment"_s + spaces(13) + u" = 50% %s %-20s"_s};
    // Two attributes are there but the count says one, so B is never shown.
    QTest::newRow("fewer attributes than a control holds")
        << 1 << 2 << u"n"_s << u"u"_s << Attributes{{u"A"_s, u"1"_s}, {u"B"_s, u"2"_s}} << 1
        << QStringList{u"横幅 = 1; 高さ = 2"_s, u"名前 = n"_s, u"URL  = u"_s, u"A"_s + spaces(19) + u" = 1"_s};
}

void TestReports::mediaReport()
{
    using Attributes = QList<QPair<QString, QString>>;
    QFETCH(int, width);
    QFETCH(int, height);
    QFETCH(QString, name);
    QFETCH(QString, url);
    QFETCH(Attributes, attributes);
    QFETCH(int, count);
    QFETCH(QStringList, expected);

    Window w = makeWindow();
    w.fake->current = w.fake->newMedia(name, url);
    w.fake->current->width = width;
    w.fake->current->height = height;
    w.fake->current->attributes = attributes;
    w.fake->current->countValue = count;

    trigger(*w.form, Report::Media);

    QCOMPARE(errors, QStringList());
    QCOMPARE(recorder.boxes.size(), 1);
    QCOMPARE(recorder.boxes[0].text, expected.join(u"\r\n"_s) + u"\r\n"_s);
    QCOMPARE(recorder.boxes[0].icon, QMessageBox::Information);
    // The count is read once for the whole report, not again for each attribute.
    QCOMPARE(w.fake->log.count(u"media.attributeCount"_s), 1);
    // The first three expected lines are size, name and address; the rest are attributes. With no
    // attributes or a negative count this is 0, and the check after the loop then makes sure that
    // not even attribute 0 was asked for.
    const int attributeLines = int(expected.size()) - 3;
    for (int i = 0; i < attributeLines; ++i)
        QVERIFY(w.fake->log.contains(u"media.getAttributeName(%1)"_s.arg(i)));
    QVERIFY(!w.fake->log.contains(u"media.getAttributeName(%1)"_s.arg(attributeLines)));
}

// A name the program cannot hold as it is (an unpaired surrogate) is looked up in its
// converted form; what the control answers for that form is shown, a refusal is an error.
void TestReports::attributeNameLookedUpAsConverted()
{
    // A high surrogate with no low one after it cannot be written in UTF-8; in the converted name
    // U+FFFD stands in its place.
    const QString broken = u"Tag"_s + QChar(0xD800);
    const QString converted = u"Tag\uFFFD"_s;
    Window w = makeWindow();
    w.fake->current = w.fake->newMedia(u"n"_s, u"u"_s);
    // The control knows just the broken name, so asking for the converted one is refused and the
    // report ends in an error with no box.
    w.fake->current->attributes = {{broken, u"raw"_s}};

    trigger(*w.form, Report::Media);
    QCOMPARE(recorder.boxes.size(), 0);
    QCOMPARE(errors.size(), 1);
    QVERIFY(w.fake->log.contains(u"media.getItemInfo(%1)"_s.arg(converted)));

    // The count of 1 keeps the listing to the first, broken name. Its converted form now matches
    // the second attribute, so "cooked" is expected and not "raw".
    w.fake->current->attributes.append({converted, u"cooked"_s});
    w.fake->current->countValue = 1;
    trigger(*w.form, Report::Media);
    QCOMPARE(recorder.boxes.size(), 1);
    // "Tag" and U+FFFD take 4 columns, which leaves 16 blanks.
    QCOMPARE(w.form->reportLines().last(), converted + spaces(16) + u" = cooked"_s);
}

// No int lies below INT_MIN, so taking one from this count overflows. That has to be reported as
// an error, unlike the -5 in the table of mediaReport, which just gives no attribute lines.
void TestReports::smallestAttributeCountIsAnError()
{
    Window w = makeWindow();
    w.fake->current = w.fake->newMedia(u"n"_s, u"u"_s);
    w.fake->current->countValue = INT_MIN;

    trigger(*w.form, Report::Media);

    QCOMPARE(recorder.boxes.size(), 0);
    QCOMPARE(errors, QStringList{u"整数演算でオーバーフローが発生しました。"_s});
    // Size, name and address were written before the count was used, and they stay.
    QCOMPARE(w.form->reportLines().size(), 3);
    QVERIFY(!w.fake->log.contains(u"media.getAttributeName(0)"_s));
}

void TestReports::operationsReport()
{
    Window w = makeWindow();
    // FastReverse, Next and Previous are not listed and are expected as NG, the same as Play,
    // which is listed as false.
    w.fake->available = {{u"Play"_s, false}, {u"Pause"_s, true}, {u"Stop"_s, true},
                         {u"FastForward"_s, true}, {u"CurrentPosition"_s, true}};

    trigger(*w.form, Report::Operations);

    QCOMPARE(errors, QStringList());
    QCOMPARE(recorder.boxes.size(), 1);
    QCOMPARE(recorder.boxes[0].text, u"NG = player.controls.play();\r\n"
                                     "OK = player.controls.pause();\r\n"
                                     "OK = player.controls.stop();\r\n"
                                     "OK = player.controls.fastForward();\r\n"
                                     "NG = player.controls.fastReverse();\r\n"
                                     "NG = player.controls.next();\r\n"
                                     "NG = player.controls.previous();\r\n"
                                     "OK = player.controls.currentPosition();\r\n"_s);
    QStringList asked;
    // Drops the steps that fetch the controls and keeps all else, so any call besides the eight
    // questions would show up in the comparison.
    for (const QString &entry : w.fake->log)
        if (entry != u"player.controls"_s)
            asked.append(entry);
    QCOMPARE(asked, (QStringList{u"controls.isAvailable(Play)"_s, u"controls.isAvailable(Pause)"_s,
                                 u"controls.isAvailable(Stop)"_s, u"controls.isAvailable(FastForward)"_s,
                                 u"controls.isAvailable(FastReverse)"_s, u"controls.isAvailable(Next)"_s,
                                 u"controls.isAvailable(Previous)"_s,
                                 u"controls.isAvailable(CurrentPosition)"_s}));
    // The controls are fetched afresh for each of the eight operations.
    QCOMPARE(w.fake->log.count(u"player.controls"_s), 8);
}

// linesBefore counts the lines finished before the failing read, linesComplete those of a full
// report: 11 settings, 3 fixed lines and 3 attributes for the media, 8 operations.
void TestReports::failureEndsReport_data()
{
    QTest::addColumn<Report>("report");
    QTest::addColumn<QString>("failAt");
    QTest::addColumn<int>("nth"); // 0: every call of that name fails
    QTest::addColumn<int>("linesBefore");
    QTest::addColumn<int>("linesComplete");

    QTest::newRow("version") << Report::Settings << u"player.versionInfo"_s << 0 << 0 << 11;
    QTest::newRow("first setting") << Report::Settings << u"settings.autoStart"_s << 0 << 1 << 11;
    // The rate is the sixth setting, so the sixth fetch is the one for it; the version and five
    // settings are written by then, 6 lines.
    QTest::newRow("obtaining settings for the rate")
        << Report::Settings << u"player.settings"_s << 6 << 6 << 11;
    QTest::newRow("last setting") << Report::Settings << u"settings.getMode(shuffle)"_s << 0 << 10 << 11;
    QTest::newRow("current media") << Report::Media << u"player.currentMedia"_s << 1 << 0 << 6;
    // The media is fetched again for each value: first for the check that there is one, then for
    // width, height and name. The fourth fetch fails with just the size line written.
    QTest::newRow("current media for the name") << Report::Media << u"player.currentMedia"_s << 4 << 1 << 6;
    // Width and height share a line, so a failing height leaves no half line behind.
    QTest::newRow("height") << Report::Media << u"media.imageSourceHeight"_s << 0 << 0 << 6;
    QTest::newRow("address") << Report::Media << u"media.sourceURL"_s << 0 << 2 << 6;
    QTest::newRow("count") << Report::Media << u"media.attributeCount"_s << 0 << 3 << 6;
    // Three fixed lines and the first attribute are complete, hence 4. A failing value in the next
    // row gives the same count, because name and value make one line.
    QTest::newRow("second attribute name") << Report::Media << u"media.getAttributeName"_s << 2 << 4 << 6;
    QTest::newRow("second attribute value") << Report::Media << u"media.getItemInfo"_s << 2 << 4 << 6;
    QTest::newRow("obtaining controls") << Report::Operations << u"player.controls"_s << 1 << 0 << 8;
    QTest::newRow("fifth operation")
        << Report::Operations << u"controls.isAvailable(FastReverse)"_s << 0 << 4 << 8;
    // Named without its argument, so the calls for all operations are counted together and the
    // eighth is the last one.
    QTest::newRow("last operation") << Report::Operations << u"controls.isAvailable"_s << 8 << 7 << 8;
}

// A failed read ends the report: the error is shown instead of the box, the lines so far stay
// until the next report, which starts again from an empty list.
void TestReports::failureEndsReport()
{
    QFETCH(Report, report);
    QFETCH(QString, failAt);
    QFETCH(int, nth);
    QFETCH(int, linesBefore);
    QFETCH(int, linesComplete);

    Window w = makeWindow();
    w.fake->current = w.fake->newMedia(u"n"_s, u"u"_s);
    w.fake->current->attributes = {{u"A"_s, u"1"_s}, {u"B"_s, u"2"_s}, {u"C"_s, u"3"_s}};
    w.fake->available = {{u"Play"_s, true}};
    w.fake->failAt = {failAt};
    // The count is kept under the name without its argument, so anything from the bracket on is
    // cut off. The rows that have a count now contain no bracket.
    if (nth > 0)
        w.fake->failOnNth[failAt.section(u'(', 0, 0)] = nth;

    trigger(*w.form, report);
    QCOMPARE(errors.size(), 1);
    QVERIFY2(errors[0].contains(u"テスト用の失敗"_s), qPrintable(errors[0]));
    QCOMPARE(recorder.boxes.size(), 0);
    // Copied now, because the next report empties the form's list.
    const QStringList partial = w.form->reportLines();

    w.fake->failAt.clear();
    trigger(*w.form, report);
    // Still the one error of the first run; the second added none.
    QCOMPARE(errors.size(), 1);
    QCOMPARE(recorder.boxes.size(), 1);
    const QStringList complete = w.form->reportLines();
    QCOMPARE(complete.size(), linesComplete);
    // The lines left by the failure have to be exactly the beginning of the full report, with
    // nothing half written after them.
    QCOMPARE(partial, complete.mid(0, linesBefore));
    QCOMPARE(recorder.boxes[0].text, complete.join(u"\r\n"_s) + u"\r\n"_s);
}

// The three reports on the real control with a generated clip playing.
void TestReports::realControl()
{
    const QString ffmpeg = QStandardPaths::findExecutable(u"ffmpeg"_s);
    if (ffmpeg.isEmpty())
        QSKIP("the ffmpeg command makes the clip");
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // Japanese, a blank and a percent sign in the file name, which has to reach the address line
    // intact.
    const QString clip = dir.filePath(u"テスト clip 100%.mkv"_s);
    QProcess make;
    // Picture and sound are generated, so no media file has to be supplied. Twenty seconds leave
    // time for all the reports during playback, and 320x240 is the size expected below.
    make.start(ffmpeg, {u"-hide_banner"_s, u"-loglevel"_s, u"error"_s, u"-y"_s,
                        u"-f"_s, u"lavfi"_s, u"-i"_s, u"testsrc=size=320x240:rate=25:duration=20"_s,
                        u"-f"_s, u"lavfi"_s, u"-i"_s, u"sine=frequency=440:duration=20"_s,
                        u"-c:v"_s, u"libx264"_s, u"-preset"_s, u"ultrafast"_s, u"-pix_fmt"_s, u"yuv420p"_s,
                        u"-c:a"_s, u"aac"_s, u"-shortest"_s,
                        u"-metadata"_s, u"title=テスト曲 100%"_s, u"-metadata"_s, u"artist=山田太郎"_s,
                        u"-metadata"_s, u"album=ｱﾙﾊﾞﾑ"_s, u"-metadata"_s, u"曲名=さくら"_s,
                        u"-metadata"_s, u"ｼﾞｬﾝﾙ=ﾃｽﾄ"_s, clip});
    QVERIFY(make.waitForFinished(120000));
    QVERIFY2(make.exitCode() == 0, make.readAllStandardError().constData());

    // Built without makeWindow, so the idle handler stays in place as in the program.
    TForm1 form([](QWidget *parent) { return new MpvPlayerControl(parent); });
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    TMediaPlayerControl *player = form.player;

    form.N3->trigger();
    QCOMPARE(errors, QStringList());
    QCOMPARE(recorder.boxes.size(), 1);
    QCOMPARE(recorder.boxes.last().text, u"再生中のメディアがありません。\r\n"_s);

    // Set up before play, so a change to Playing cannot slip by. The wait below searches all
    // states recorded, even if another has followed since.
    QSignalSpy playStates(player, &TMediaPlayerControl::PlayStateChange);
    const PlayerMediaPtr item = player->mediaCollection()->add(clip);
    player->currentPlaylist()->appendItem(item);
    player->controls()->play();
    QTRY_VERIFY_WITH_TIMEOUT(
        std::any_of(playStates.cbegin(), playStates.cend(),
                    [](const QList<QVariant> &args) { return args.at(0).toInt() == int(PlayState::Playing); }),
        20000);

    form.N2->trigger();
    QCOMPARE(errors, QStringList());
    QCOMPARE(recorder.boxes.size(), 2);
    QStringList lines = form.reportLines();
    QCOMPARE(lines.size(), 11);
    QVERIFY(!lines[0].isEmpty());
    QCOMPARE(lines[0], player->versionInfo());
    // Indexes follow the order of the settings report: 6 is the rate, 8 the volume.
    QCOMPARE(lines[6], u"再生速度 = 1.00"_s);
    QCOMPARE(lines[8], u"音量 = 50"_s);

    form.N3->trigger();
    QCOMPARE(errors, QStringList());
    QCOMPARE(recorder.boxes.size(), 3);
    lines = form.reportLines();
    QCOMPARE(lines[0], u"横幅 = 320; 高さ = 240"_s);
    QCOMPARE(lines[1], u"名前 = "_s + player->currentMedia()->name());
    QCOMPARE(lines[2], u"URL  = "_s + player->currentMedia()->sourceURL());
    QVERIFY2(lines[2].contains(u"100%"_s), qPrintable(lines[2]));
    // The file may carry more tags than the clip was given, so the number of lines is compared
    // with the control's own count.
    QCOMPARE(lines.size(), 3 + player->currentMedia()->attributeCount());
    for (const QString &line : lines.mid(3)) {
        const qsizetype equals = line.indexOf(u" = "_s);
        QVERIFY2(equals >= 0, qPrintable(line));
        // Each name fills at least 20 columns. One that ends in a blank was padded, and padding
        // has to stop at exactly 20; a name without blanks at its end may be longer.
        QVERIFY2(displayColumns(line.left(equals)) >= 20, qPrintable(line));
        if (line.left(equals).endsWith(u' '))
            QCOMPARE(displayColumns(line.left(equals)), 20);
    }
    for (const QString &value : {u" = テスト曲 100%"_s, u" = 山田太郎"_s, u" = ｱﾙﾊﾞﾑ"_s})
        QVERIFY2(std::any_of(lines.cbegin(), lines.cend(), [&](const QString &l) { return l.endsWith(value); }),
                 qPrintable(lines.join(u'\n')));
    // Tag names in Japanese, full-width and half-width, line up with the others.
    QVERIFY2(lines.contains(u"曲名"_s + spaces(16) + u" = さくら"_s), qPrintable(lines.join(u'\n')));
    QVERIFY2(lines.contains(u"ｼﾞｬﾝﾙ"_s + spaces(15) + u" = ﾃｽﾄ"_s), qPrintable(lines.join(u'\n')));

    form.N4->trigger();
    QCOMPARE(errors, QStringList());
    QCOMPARE(recorder.boxes.size(), 4);
    lines = form.reportLines();
    QCOMPARE(lines.size(), 8);
    QCOMPARE(lines[1], u"OK = player.controls.pause();"_s);
    QCOMPARE(lines[2], u"OK = player.controls.stop();"_s);
}

// A Matroska title and tag with broken bytes (a lone 0xff, a lead byte before ASCII, a stray
// 0x80, controls), and a file named with controls: the list, the caption, the status bar and
// the media report show U+FFFD for what is broken and no control character at all, never a
// Latin-1 reading. Matroska text is UTF-8 by definition.
void TestReports::brokenTextThroughTheWindow()
{
    const QString ffmpeg = QStandardPaths::findExecutable(u"ffmpeg"_s);
    if (ffmpeg.isEmpty())
        QSKIP("the ffmpeg command makes the clip");
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString titled = dir.filePath(u"titled.mkv"_s);
    // U+0085 and the tab are control characters that a file name may hold. This clip gets no
    // title, so the list has to show its file name.
    const QString untitled = dir.filePath(u"c1\u0085\there.mkv"_s);
    for (const QString &file : {titled, untitled}) {
        QStringList args{u"-hide_banner"_s, u"-loglevel"_s, u"error"_s, u"-y"_s, u"-f"_s, u"lavfi"_s,
                         u"-i"_s, u"sine=frequency=440:duration=3"_s, u"-c:a"_s, u"flac"_s};
        // The tags are first written as plain ASCII, each a text found nowhere else in the file,
        // and get their broken bytes afterwards.
        if (file == titled)
            args << u"-metadata"_s << u"title=aXbYYcZd"_s << u"-metadata"_s << u"KEYQMARK=vXYZv"_s;
        QProcess make;
        make.start(ffmpeg, args << file);
        QVERIFY(make.waitForFinished(60000));
        QVERIFY2(make.exitCode() == 0, make.readAllStandardError().constData());
    }
    // The same number of bytes in place of the placeholders keeps the file's structure.
    QFile file(titled);
    QVERIFY(file.open(QIODevice::ReadWrite));
    QByteArray bytes = file.readAll();
    // Each pair is equally long: 8, 8 and 5 bytes. The literals are split because a hex escape
    // takes in all hex digits after it, so "\xff" directly followed by b would be read as one
    // number. In the last pair C2 8C is valid UTF-8, but for the control character U+008C.
    for (const auto &[from, to] : {std::pair{QByteArray("aXbYYcZd"), QByteArray("a\xff" "b\xe3" "Ac\x80" "d")},
                                   std::pair{QByteArray("KEYQMARK"), QByteArray("KEY\xff" "MARK")},
                                   std::pair{QByteArray("vXYZv"), QByteArray("v\x01\xc2\x8c" "v")}}) {
        // A second match would mean that bytes elsewhere in the file get changed as well.
        QCOMPARE(bytes.count(from), 1);
        bytes.replace(from, to);
    }
    // Reading left the position at the end; writing there would append a second copy.
    QVERIFY(file.seek(0));
    QCOMPARE(file.write(bytes), bytes.size());
    // Closing flushes the bytes to disk before the player opens the file.
    file.close();

    TForm1 form([](QWidget *parent) { return new MpvPlayerControl(parent); });
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    QStringList statusPanel;
    // The panel changes as playback goes on, so its text is noted at each change and the check
    // below searches them all.
    connect(form.player, &TMediaPlayerControl::StatusChange, this,
            [&] { statusPanel << form.panelText(0); });
    QSignalSpy playStates(form.player, &TMediaPlayerControl::PlayStateChange);
    form.addFiles({titled, untitled});

    const QString bad(QChar::ReplacementCharacter);
    // 0xE3 opens a three-byte character, but "A" cannot continue it. Only the lead byte is
    // replaced and the "A" after it is kept.
    const QString title = u"a"_s + bad + u"b"_s + bad + u"Ac"_s + bad + u"d"_s;
    // The two controls are treated differently: U+0085 becomes U+FFFD, the tab a blank.
    const QString fileName = u"c1"_s + bad + u" here"_s;
    QCOMPARE(form.ListBox1->count(), 2);
    QCOMPARE(form.ListBox1->item(0)->text(), title + u'=' + titled);
    // The path after "=" is cleaned in the same way as the name, so it is text to show and not a
    // path that opens the file.
    QCOMPARE(form.ListBox1->item(1)->text(), fileName + u'=' + dir.path() + u'/' + fileName + u".mkv"_s);
    QTRY_VERIFY_WITH_TIMEOUT(
        std::any_of(playStates.cbegin(), playStates.cend(),
                    [](const QList<QVariant> &args) { return args.at(0).toInt() == int(PlayState::Playing); }),
        20000);
    LONG_TRY_COMPARE(form.windowTitle(), applicationTitle() + u" : "_s + title);
    QVERIFY2(statusPanel.contains(u"再生中: "_s + title), qPrintable(statusPanel.join(u'|')));

    form.N3->trigger();
    QCOMPARE(errors, QStringList());
    QCOMPARE(recorder.boxes.size(), 1);
    const QStringList lines = form.reportLines();
    QCOMPARE(lines[1], u"名前 = "_s + title);
    QVERIFY2(lines.contains(u"title"_s + spaces(15) + u" = "_s + title), qPrintable(lines.join(u'\n')));
    // The name takes 8 columns, hence 12 blanks. In the value the two control characters become
    // one U+FFFD each.
    QVERIFY2(lines.contains(u"KEY"_s + bad + u"MARK"_s + spaces(12) + u" = v"_s + bad + bad + u"v"_s),
             qPrintable(lines.join(u'\n')));

    // Nothing shown holds a control character or a Latin-1 reading of the broken bytes.
    QStringList shown = statusPanel;
    // The CR LF ending each report line is removed, as the check below would count it as control
    // characters.
    shown << form.ListBox1->item(0)->text() << form.ListBox1->item(1)->text() << form.windowTitle()
          << QString(recorder.boxes.last().text).remove(u"\r\n"_s);
    for (const QString &text : shown) {
        // Ruled out are 0x00 to 0x1F and 0x7F to 0x9F, the latter being DEL and the C1 controls.
        for (const QChar c : text)
            QVERIFY2(c.unicode() >= 0x20 && (c.unicode() < 0x7f || c.unicode() > 0x9f), qPrintable(text));
        // 0xFF and 0xE3 are the broken bytes read as Latin-1. 0xC3 is the first byte of both those
        // letters in UTF-8 and would appear if they were encoded and read wrongly once more.
        for (const QChar latin1 : {QChar(0xff), QChar(0xe3), QChar(0xc3)})
            QVERIFY2(!text.contains(latin1), qPrintable(text));
    }
}

// Written out in place of Qt Test's macro because the environment has to be ready before the
// QApplication exists. home is declared first and so removed last, after the application is gone.
int main(int argc, char *argv[])
{
    // The rate lines are written for a decimal point; the locale's own part is tested with
    // the formatter.
    qputenv("LC_ALL", "C.UTF-8");
    // The real control's media library goes into a directory of the run's own.
    QTemporaryDir home;
    // Each variable points to a folder of the same name inside home.
    for (const char *name : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME"})
        qputenv(name, home.filePath(QString::fromLatin1(name)).toLocal8Bit());
    // The constructor takes over the locale from the environment, LC_NUMERIC included, so the
    // setlocale call has to come after it.
    QApplication app(argc, argv);
    // The engine starts only with numbers parsed the C way.
    std::setlocale(LC_NUMERIC, "C");
    TestReports test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_reports.moc"
