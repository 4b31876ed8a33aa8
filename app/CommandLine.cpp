#include "CommandLine.h"

#include "text/TextFormat.h"

#include <QCommandLineOption>
#include <QCommandLineParser>

#include <algorithm>

namespace {

QString programName()
{
    return QStringLiteral("saisei");
}

// What QGuiApplication and QApplication take from the command line themselves, given to the
// application object as they stand; they never show in --help.
const QStringList &qtOptionsWithValue()
{
    static const QStringList names = {
        QStringLiteral("platform"),    QStringLiteral("platformpluginpath"), QStringLiteral("platformtheme"),
        QStringLiteral("plugin"),      QStringLiteral("qwindowgeometry"),    QStringLiteral("geometry"),
        QStringLiteral("qwindowtitle"), QStringLiteral("title"),             QStringLiteral("qwindowicon"),
        QStringLiteral("icon"),        QStringLiteral("session"),            QStringLiteral("display"),
        QStringLiteral("name"),        QStringLiteral("style"),              QStringLiteral("stylesheet"),
        QStringLiteral("qmljsdebugger"),
    };
    return names;
}

const QStringList &qtFlags()
{
    static const QStringList names = {
        QStringLiteral("reverse"), QStringLiteral("widgetcount"), QStringLiteral("nograb"),
        QStringLiteral("dograb"),  QStringLiteral("sync"),        QStringLiteral("testability"),
    };
    return names;
}

struct OptionHelp {
    const char *names;
    const char *text;
};
constexpr OptionHelp helpOption{"-h, --help", "このヘルプを表示して終了します。"};
constexpr OptionHelp versionOption{"-v, --version", "バージョンを表示して終了します。"};
constexpr OptionHelp verboseOption{"--verbose", "再生エンジンの警告と、表示せずに済ませたエラーを標準エラー出力に書き出します。"
                                                "問題を報告するときに添えてください。"};
constexpr OptionHelp fileArgument{"ファイル", "再生するファイル、フォルダ、プレイリスト (.m3u, .m3u8, .pls)、"
                                              "または file:// で始まる URI。"
                                              "指定した順にプレイリストへ追加し、最初のファイルをすぐに再生します。"};

QString tryHelpHint()
{
    return QStringLiteral("使い方は「%1 --help」で表示できます。").arg(programName());
}

} // namespace

namespace {

// The name of an option as its argument gives it: "-platform", "--platform" and
// "-style=fusion" name "platform" and "style".
QString optionName(const QString &argument)
{
    const QString name = argument.mid(argument.startsWith(QLatin1String("--")) ? 2 : 1);
    return name.left(name.indexOf(u'='));
}

// An option the user typed, as typed: the parser knows it by its name alone.
QString asTyped(const QString &name, const QStringList &arguments)
{
    for (const QString &argument : arguments) {
        if (argument.startsWith(u'-') && argument != QLatin1String("--") && optionName(argument) == name)
            return argument.left(argument.indexOf(u'='));
    }
    return name.size() == 1 ? u'-' + name : QStringLiteral("--") + name;
}

} // namespace

CommandLine parseCommandLine(const QStringList &arguments)
{
    CommandLine result;
    // Qt's own options (-platform xcb, -style fusion, ...) count only before the first file
    // name and "--": after them an argument is a file's name, whatever it looks like, and
    // never reaches the application object.
    QStringList ours{arguments.value(0, programName())};
    qsizetype i = 1;
    for (; i < arguments.size(); ++i) {
        const QString &argument = arguments[i];
        if (argument == QLatin1String("--") || !argument.startsWith(u'-') || argument.size() == 1)
            break;
        const QString name = optionName(argument);
        if (qtFlags().contains(name) || (qtOptionsWithValue().contains(name) && argument.contains(u'='))) {
            result.qtArguments << int(i);
        } else if (qtOptionsWithValue().contains(name)) {
            if (i + 1 == arguments.size()) {
                result.action = CommandLine::Action::Error;
                result.message = QStringLiteral("%1: オプションの値がありません (%2)\n%3")
                                     .arg(programName(), argument, tryHelpHint());
                return result;
            }
            result.qtArguments << int(i) << int(i + 1);
            ++i;
        } else {
            ours << argument;
        }
    }
    ours << arguments.mid(i);

    QCommandLineParser parser;
    // Single-dash words are long options, as Qt's own are; -h and -v stay short.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help"), QStringLiteral("?")},
                                  QString::fromUtf8(helpOption.text));
    const QCommandLineOption version({QStringLiteral("v"), QStringLiteral("version")},
                                     QString::fromUtf8(versionOption.text));
    const QCommandLineOption verbose(QStringLiteral("verbose"), QString::fromUtf8(verboseOption.text));
    parser.addOption(help);
    parser.addOption(version);
    parser.addOption(verbose);
    if (!parser.parse(ours)) {
        result.action = CommandLine::Action::Error;
        result.qtArguments.clear();
        QStringList shown;
        for (const QString &name : parser.unknownOptionNames())
            shown << asTyped(name, ours);
        result.message = QStringLiteral("%1: 不明なオプションです: %2\n%3")
                             .arg(programName(), shown.join(QStringLiteral(", ")), tryHelpHint());
        return result;
    }
    if (parser.isSet(help))
        result.action = CommandLine::Action::Help;
    else if (parser.isSet(version))
        result.action = CommandLine::Action::Version;
    result.verbose = parser.isSet(verbose);
    result.files = parser.positionalArguments();
    return result;
}

QString commandLineHelp()
{
    // Columns as a terminal shows them: a Japanese character takes two.
    const auto row = [](const OptionHelp &entry) {
        const QString names = QString::fromUtf8(entry.names);
        return QStringLiteral("  %1%2  %3\n")
            .arg(names, QString(std::max(0, 14 - displayColumns(names)), u' '), QString::fromUtf8(entry.text));
    };
    return QStringLiteral("使い方: %1 [オプション] [ファイル...]\n").arg(programName())
           + QStringLiteral("音声と動画を再生するメディアプレイヤーです。すでに開いている %1 があれば、"
                            "ファイルはそのウインドウに追加されます。\n\n")
                 .arg(programName())
           + QStringLiteral("オプション:\n") + row(helpOption) + row(versionOption) + row(verboseOption)
           + QStringLiteral("\n引数:\n") + row(fileArgument);
}

QString versionText()
{
    return QStringLiteral("%1 %2\n").arg(programName(), QStringLiteral(SAISEI_VERSION));
}
