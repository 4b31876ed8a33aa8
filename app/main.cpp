// saisei: a small media player with a Japanese user interface.

#include "ApplicationTitle.h"
#include "Main.h"
#include "player/MpvPlayerControl.h"

#include <QApplication>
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
