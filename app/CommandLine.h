#pragma once

// The program's command line: saisei [--help] [--version] [--verbose] [FILE|URI ...]. It is read before
// the application object exists, so that --help and --version answer without a display and
// an unknown option stops the program before it opens anything.

#include <QString>
#include <QList>
#include <QStringList>

struct CommandLine {
    enum class Action {
        Run,     // open the window, with files
        Help,    // print helpText() to stdout, exit 0
        Version, // print versionText() to stdout, exit 0
        Error    // print message to stderr, exit 2
    };
    Action action = Action::Run;
    // The file arguments as given (paths, file:// URIs), in order.
    QStringList files;
    // --verbose: the program's log is written to stderr.
    bool verbose = false;
    // The indices, among the arguments, of Qt's own options and their values, for the
    // application object: only those before the first file name and "--".
    QList<int> qtArguments;
    // For Error: what was wrong, in Japanese, ending with a hint to --help.
    QString message;
};

// Parses the arguments, the program's name first. Options of Qt's own (-platform, -display,
// -style, ...) before the first file name are let through for the application object to take
// (qtArguments); after it, or after "--", every argument is a file's name.
CommandLine parseCommandLine(const QStringList &arguments);

// The usage text of --help, in Japanese, laid out as QCommandLineParser lays out its own.
QString commandLineHelp();
// "saisei <version>".
QString versionText();
