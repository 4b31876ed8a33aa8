/*
 * Tests Format() with tables of rows: a format, its arguments and either the expected line or an
 * expected exception. formatRow() turns the loosely typed arguments of a row into FormatArg values
 * and is shared by both tables. The locale test instead starts this same executable again with
 * another LC_ALL, and main() then prints a single line and returns before the test framework is
 * reached. So the option, the argument count and the bare output have to agree between
 * rateInLocale() and main().
 */
#include "text/TextFormat.h"

#include <QCoreApplication>
#include <QProcess>
#include <QtTest>

#include <climits>
#include <cstdio>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

// Runs Format with the arguments of a table row (at most two, as the program's literals take).
QString formatRow(const QString &format, const QVariantList &args)
{
    // The type a row stores decides the conversion: text stays text even if it reads as a number,
    // a double stays a double, and whatever else becomes a qint64. The mismatch rows rely on this.
    std::vector<FormatArg> converted;
    for (const QVariant &v : args) {
        switch (v.typeId()) {
        case QMetaType::QString:
            converted.emplace_back(v.toString());
            break;
        case QMetaType::Double:
            converted.emplace_back(v.toDouble());
            break;
        default:
            converted.emplace_back(qint64(v.toLongLong()));
        }
    }
    // A braced list has its length fixed in the source, so each count has a call of its own.
    // Arguments past the second would be dropped, so no row may have more than two.
    switch (converted.size()) {
    case 0:
        return Format(format, {});
    case 1:
        return Format(format, {converted[0]});
    default:
        return Format(format, {converted[0], converted[1]});
    }
}

QString spaces(int n)
{
    return QString(n, u' ');
}

// The child side of the locale test: the rate line as this process's locale gives it.
constexpr char RateHelperOption[] = "--rate-line";

} // namespace

class TestTextFormat : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void format_data();
    void format();
    void formatRejectsMismatch_data();
    void formatRejectsMismatch();
    void rateInLocale_data();
    void rateInLocale();
};

// The expected blanks are counted in columns, not characters. In the last row the tab becomes a
// blank, U+0001 and U+0085 a replacement character each, and CR LF together one U+21B5: six
// columns, so two blanks fill the eight.
void TestTextFormat::format_data()
{
    QTest::addColumn<QString>("format");
    QTest::addColumn<QVariantList>("args");
    QTest::addColumn<QString>("expected");

    // The name fills 20 columns: Title takes 5 and gets 15 blanks, two kanji take 4 and get 16.
    const QString attr = QStringLiteral("%-20s = %s");
    QTest::newRow("ascii name of 5") << attr << QVariantList{"Title", "x"}
                                     << "Title" + spaces(15) + " = x";
    QTest::newRow("two japanese characters") << attr << QVariantList{u"曲名"_s, u"さくら"_s}
                                             << u"曲名"_s + spaces(16) + u" = さくら"_s;
    QTest::newRow("half-width katakana count one") << attr << QVariantList{u"ｱｰﾃｨｽﾄ"_s, "y"}
                                                   << u"ｱｰﾃｨｽﾄ"_s + spaces(14) + " = y";
    QTest::newRow("full-width letters count two") << attr << QVariantList{u"ＡＢ"_s, "y"}
                                                  << u"ＡＢ"_s + spaces(16) + " = y";
    // Two letters, two wide characters and a half-width one: 2 + 4 + 1 = 7 columns, leaving 13.
    QTest::newRow("mixed") << attr << QVariantList{u"ab漢字ｶ"_s, "y"}
                           << u"ab漢字ｶ"_s + spaces(13) + " = y";
    QTest::newRow("exactly 20 columns") << attr << QVariantList{"ABCDEFGHIJKLMNOPQRST", "z"}
                                        << "ABCDEFGHIJKLMNOPQRST = z";
    QTest::newRow("ten wide characters") << attr << QVariantList{u"一二三四五六七八九十"_s, "z"}
                                         << u"一二三四五六七八九十 = z"_s;
    QTest::newRow("longer is not cut") << attr << QVariantList{"ABCDEFGHIJKLMNOPQRSTUVWXY", "z"}
                                       << "ABCDEFGHIJKLMNOPQRSTUVWXY = z";
    // 19 letters and a wide character make 21 columns; the name goes out whole, with no blank
    // added.
    QTest::newRow("21 columns, wide at the end")
        << attr << QVariantList{u"ABCDEFGHIJKLMNOPQRS字"_s, "z"} << u"ABCDEFGHIJKLMNOPQRS字 = z"_s;
    QTest::newRow("empty value") << attr << QVariantList{"Genre", ""} << "Genre" + spaces(15) + " = ";
    QTest::newRow("empty name") << attr << QVariantList{"", "v"} << spaces(20) + " = v";
    // Percent signs in an argument are plain text: the result is not scanned for conversions
    // again.
    QTest::newRow("percent in arguments")
        << attr << QVariantList{"100%", "%s %d %f %% %-20s"} << "100%" + spaces(16) + " = %s %d %f %% %-20s";
    QTest::newRow("url with escaped blank") << QStringLiteral("URL  = %s")
                                            << QVariantList{"file:///music/a%20b.mp4"}
                                            << "URL  = file:///music/a%20b.mp4";
    QTest::newRow("percent literal") << QStringLiteral("%d%%") << QVariantList{50} << "50%";
    QTest::newRow("negative") << u"ステレオバランス(-100..100) = %d"_s << QVariantList{-100}
                              << u"ステレオバランス(-100..100) = -100"_s;
    QTest::newRow("no grouping") << QStringLiteral("%d") << QVariantList{1234567} << "1234567";
    QTest::newRow("smallest int") << QStringLiteral("%d") << QVariantList{INT_MIN} << "-2147483648";
    QTest::newRow("two integers") << u"横幅 = %d; 高さ = %d"_s << QVariantList{0, 0}
                                  << u"横幅 = 0; 高さ = 0"_s;
    // Half a surrogate pair alone turns into the replacement character, and the text after it is
    // kept.
    QTest::newRow("unpaired high surrogate")
        << QStringLiteral("[%s]") << QVariantList{QString(QChar(0xD800)) + "a"} << u"[\uFFFDa]"_s;
    QTest::newRow("unpaired low surrogate counts one")
        << QStringLiteral("%-20s|") << QVariantList{QString(QChar(0xDC00))} << u"\uFFFD"_s + spaces(19) + "|";
    // Two UTF-16 units, but one character two columns wide, so 18 blanks follow.
    QTest::newRow("surrogate pair kept, wide")
        << QStringLiteral("%-20s|") << QVariantList{u"\U00020BB7"_s} << u"\U00020BB7"_s + spaces(18) + "|";
    // Without the minus sign the blanks come first: 5 - 2 = 3.
    QTest::newRow("right aligned") << QStringLiteral("%5s|") << QVariantList{u"字"_s} << u"   字|"_s;
    // Texts from files may hold controls; none reaches a line, and the column count holds.
    QTest::newRow("controls in an argument")
        << QStringLiteral("%-8s|") << QVariantList{u"a\tb\u0001\u0085\r\n"_s} << u"a b\uFFFD\uFFFD\u21B5"_s + spaces(2) + "|";
}

void TestTextFormat::format()
{
    QFETCH(QString, format);
    QFETCH(QVariantList, args);
    QFETCH(QString, expected);
    QCOMPARE(formatRow(format, args), expected);
}

void TestTextFormat::formatRejectsMismatch_data()
{
    QTest::addColumn<QString>("format");
    QTest::addColumn<QVariantList>("args");
    QTest::newRow("missing argument") << QStringLiteral("%s = %s") << QVariantList{"a"};
    QTest::newRow("too many arguments") << QStringLiteral("%d") << QVariantList{1, 2};
    // Stays a QString through formatRow(), so the digit does not make it a number.
    QTest::newRow("text for %d") << QStringLiteral("%d") << QVariantList{"1"};
    QTest::newRow("number for %s") << QStringLiteral("%s") << QVariantList{1};
    QTest::newRow("width on %d") << QStringLiteral("%5d") << QVariantList{1};
    QTest::newRow("unknown conversion") << QStringLiteral("%x") << QVariantList{1};
    QTest::newRow("trailing percent") << QStringLiteral("50%") << QVariantList{};
    // Far above what a 32-bit int holds (2147483647).
    QTest::newRow("huge width") << QStringLiteral("%99999999999s") << QVariantList{"a"};
}

void TestTextFormat::formatRejectsMismatch()
{
    QFETCH(QString, format);
    QFETCH(QVariantList, args);
    // Passes only when std::invalid_argument, or a type derived from it, is thrown; a formatted
    // line fails the row.
    QVERIFY_THROWS_EXCEPTION(std::invalid_argument, formatRow(format, args));
}

void TestTextFormat::rateInLocale_data()
{
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("expected");
    QTest::newRow("C, 1") << "C.UTF-8" << "1" << u"再生速度 = 1.00"_s;
    QTest::newRow("C, 0.5") << "C.UTF-8" << "0.5" << u"再生速度 = 0.50"_s;
    QTest::newRow("C, 3725.5") << "C.UTF-8" << "3725.5" << u"再生速度 = 3725.50"_s;
    QTest::newRow("en_US, no grouping") << "en_US.UTF-8" << "3725.5" << u"再生速度 = 3725.50"_s;
    QTest::newRow("ja_JP") << "ja_JP.UTF-8" << "1" << u"再生速度 = 1.00"_s;
    QTest::newRow("de_DE, 1") << "de_DE.UTF-8" << "1" << u"再生速度 = 1,00"_s;
    QTest::newRow("de_DE, no grouping") << "de_DE.UTF-8" << "3725.5" << u"再生速度 = 3725,50"_s;
    QTest::newRow("de_DE, negative") << "de_DE.UTF-8" << "-1.5" << u"再生速度 = -1,50"_s;
}

// Qt takes the system locale from the environment once per process, so each locale gets a
// process of its own: this executable in its helper mode.
void TestTextFormat::rateInLocale()
{
    QFETCH(QString, locale);
    QFETCH(QString, value);
    QFETCH(QString, expected);

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // LC_ALL outranks LANG and the other LC_ variables, so what the machine has set for them does
    // not matter.
    env.insert(QStringLiteral("LC_ALL"), locale);
    QProcess child;
    child.setProcessEnvironment(env);
    child.start(QCoreApplication::applicationFilePath(), {QString::fromLatin1(RateHelperOption), value});
    QVERIFY(child.waitForFinished(30000));
    QCOMPARE(child.exitCode(), 0);
    // The child prints the line in UTF-8 without a newline, so its whole output is compared.
    QCOMPARE(QString::fromUtf8(child.readAllStandardOutput()), expected);
}

int main(int argc, char *argv[])
{
    if (argc == 3 && qstrcmp(argv[1], RateHelperOption) == 0) {
        const QString line = Format(QStringLiteral("再生速度 = %f"), {QByteArray(argv[2]).toDouble()});
        std::fputs(line.toUtf8().constData(), stdout);
        return 0;
    }
    // rateInLocale() needs this object for applicationFilePath().
    QCoreApplication app(argc, argv);
    TestTextFormat test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_textformat.moc"
