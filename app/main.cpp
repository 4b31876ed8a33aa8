// saisei: a small media player with a Japanese user interface.

#include "ApplicationTitle.h"
#include "CommandLine.h"
#include "EngineLoader.h"
#include "ErrorGuard.h"
#include "Main.h"
#include "QuitSignals.h"
#include "desktop/DesktopIdentity.h"
#include "desktop/SessionServices.h"
#include "desktop/SingleInstance.h"
#include "player/LocalPath.h"
#include "player/StreamAddress.h"

#include <QApplication>
#include <QDBusConnection>
#include <QLibraryInfo>
#include <QLocale>
#include <QLoggingCategory>
#include <QMessageBox>
#include <QTranslator>

#include <clocale>
#include <cstdio>
#include <exception>
#include <vector>

namespace {

void installQtTranslations(QApplication &app)
{
    // Qt's own texts (file dialog, message box buttons) in the user's language.
    auto *translator = new QTranslator(&app);
    if (translator->load(QLocale::system(), QStringLiteral("qtbase"), QStringLiteral("_"),
                         QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QApplication::installTranslator(translator);
    else
        delete translator;
}

QStringList rawArguments(int argc, char *argv[])
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << LocalPath::fromBytes(argv[i]); // a file's name may be no text
    return arguments;
}

// The arguments as file:// URIs of local files, relative names taken from this process's
// directory, and the http and https addresses of streams as they are; any other address is
// said on the error output, and what is no local file drops out without a word. URIs, not paths, because a
// running instance may take them over (SingleInstance::handOver): it has a working directory
// of its own, and D-Bus carries text, which a file name need not be. The window takes the
// same URIs as it takes those of the session (TForm1::addFromOutside).
QStringList localFileUris(const QStringList &files)
{
    QStringList uris;
    const QString here = LocalPath::currentDir();
    for (const QString &file : files) {
        if (StreamAddress::isStream(file))
            uris << file;
        else if (StreamAddress::isRefused(file))
            std::fprintf(stderr, "%s\n", StreamAddress::refusal(file).toLocal8Bit().constData());
        else if (const std::optional<QString> path = LocalPath::fromArgument(file, here))
            uris << LocalPath::toFileUri(*path);
    }
    return uris;
}

} // namespace

int main(int argc, char *argv[])
{
    // Read before anything else, so that --help and --version need no display.
    const CommandLine commandLine = parseCommandLine(rawArguments(argc, argv));
    switch (commandLine.action) {
    case CommandLine::Action::Help:
        std::fputs(commandLineHelp().toLocal8Bit().constData(), stdout);
        return 0;
    case CommandLine::Action::Version:
        std::fputs(versionText().toLocal8Bit().constData(), stdout);
        return 0;
    case CommandLine::Action::Error:
        std::fputs((commandLine.message + u'\n').toLocal8Bit().constData(), stderr);
        return 2;
    case CommandLine::Action::Run:
        break;
    }
    const QStringList uris = localFileUris(commandLine.files);

    // The log is silent unless asked for; QT_LOGGING_RULES, read after these rules, can still
    // turn on any part of it.
    QLoggingCategory::setFilterRules(commandLine.verbose ? QStringLiteral("saisei.*=true")
                                                         : QStringLiteral("saisei.*=false"));
    // The application object takes Qt's own options, and only those the command line let
    // through: a file named "-stylesheet" after the first file or "--" stays a file.
    std::vector<char *> qtArgv{argv[0]};
    for (const int index : commandLine.qtArguments)
        qtArgv.push_back(argv[index]);
    qtArgv.push_back(nullptr);
    int qtArgc = int(qtArgv.size()) - 1;
    QApplication app(qtArgc, qtArgv.data());
    QGuiApplication::setDesktopFileName(QString::fromLatin1(desktop::AppId));

    // One window per session: a start that finds one running hands its files over and ends.
    desktop::SingleInstance instance(QDBusConnection::sessionBus());
    if (instance.claim() == desktop::SingleInstance::Claim::Taken
        && desktop::SingleInstance::handOver(QDBusConnection::sessionBus(), uris))
        return 0;

    // The engine refuses to start unless numbers are parsed the C way; Qt does its own
    // number formatting, so this changes nothing the user sees.
    std::setlocale(LC_NUMERIC, "C");
    installQtTranslations(app);

    try {
        // The window goes on the screen first; the engine's libraries load behind it. (Loading
        // them while the window was being built made the build wait for the loader.)
        TForm1 window;
        Form1 = &window;
        new QuitSignals(window);
        window.show();
        EngineLoader engine;
        window.attachPlayer([&engine](QWidget *parent) { return engine.makeControl(parent); });
        const auto openFiles = [&window](const QStringList &files) {
            runGuarded([&] { window.addFromOutside(files); });
        };
        // This start's own files first, then those of the starts that came during the load:
        // the files are listed in the order the starts came.
        if (!uris.isEmpty())
            openFiles(uris);
        instance.serve(window, openFiles);

        desktop::SessionCallbacks session;
        session.addFiles = openFiles;
        session.raise = [&window] { desktop::bringToFront(window); };
        session.quit = [&window] { window.close(); };
        desktop::SessionServices services(window.player, session);

        const int code = app.exec();
        Form1 = nullptr;
        return code;
    } catch (const std::exception &e) {
        Form1 = nullptr;
        QMessageBox::critical(nullptr, applicationTitle(),
                              QStringLiteral("起動できませんでした。\n%1").arg(QString::fromUtf8(e.what())));
        return 1;
    }
}
