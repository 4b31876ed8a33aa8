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

// What QGuiApplication and QApplication take from the command line themselves. They are
// known here only so that the parser does not call them unknown; they never show in --help.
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

CommandLine parseCommandLine(const QStringList &arguments)
{
    QCommandLineParser parser;
    // Qt's own options are single-dash words (-platform xcb); ours are -h, -v and the long ones.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help"), QStringLiteral("?")},
                                  QString::fromUtf8(helpOption.text));
    const QCommandLineOption version({QStringLiteral("v"), QStringLiteral("version")},
                                     QString::fromUtf8(versionOption.text));
    const QCommandLineOption verbose(QStringLiteral("verbose"), QString::fromUtf8(verboseOption.text));
    parser.addOption(help);
    parser.addOption(version);
    parser.addOption(verbose);
    for (const QString &name : qtOptionsWithValue()) {
        QCommandLineOption option(name, QString(), QStringLiteral("value"));
        option.setFlags(QCommandLineOption::HiddenFromHelp);
        parser.addOption(option);
    }
    for (const QString &name : qtFlags()) {
        QCommandLineOption option(name);
        option.setFlags(QCommandLineOption::HiddenFromHelp);
        parser.addOption(option);
    }

    CommandLine result;
    if (!parser.parse(arguments.isEmpty() ? QStringList{programName()} : arguments)) {
        result.action = CommandLine::Action::Error;
        const QStringList unknown = parser.unknownOptionNames();
        if (!unknown.isEmpty()) {
            QStringList shown;
            for (const QString &name : unknown)
                shown << (name.size() == 1 ? u'-' + name : QStringLiteral("--") + name);
            result.message = QStringLiteral("%1: 不明なオプションです: %2\n%3")
                                 .arg(programName(), shown.join(QStringLiteral(", ")), tryHelpHint());
        } else {
            // A known option without its value; Qt's own text names the option.
            result.message = QStringLiteral("%1: オプションの値がありません (%2)\n%3")
                                 .arg(programName(), parser.errorText(), tryHelpHint());
        }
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
