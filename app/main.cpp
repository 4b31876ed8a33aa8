// saisei: a small media player with a Japanese user interface.

#include "ApplicationTitle.h"
#include "Main.h"
#include "desktop/SessionServices.h"
#include "player/MpvPlayerControl.h"
#include "playlist/LocalFiles.h"

#include <QApplication>
#include <QDir>
#include <QLibraryInfo>
#include <QLocale>
#include <QMessageBox>
#include <QTranslator>

#include <clocale>
#include <exception>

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

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    // The engine refuses to start unless numbers are parsed the C way; Qt does its own
    // number formatting, so this changes nothing the user sees.
    std::setlocale(LC_NUMERIC, "C");
    installQtTranslations(app);

    try {
        TForm1 window([](QWidget *parent) { return new MpvPlayerControl(parent); });
        Form1 = &window;
        window.show();

        desktop::SessionCallbacks session;
        // Files from the session come in as chosen files do; a folder gives the files in it.
        session.addFiles = [&window](const QStringList &paths) {
            window.addFiles(localFiles(paths, QDir::currentPath()), TForm1::AfterAdd::PlayIfAdded);
        };
        session.raise = [&window] {
            if (window.isMinimized())
                window.showNormal();
            window.raise();
            window.activateWindow();
        };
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
