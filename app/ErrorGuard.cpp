/*
 * Turns exceptions caught by the guards into text and shows them in an error box, or hands them to
 * an installed reporter. Handler errors open the box at once, while deferred ones are queued to
 * the event loop and filtered by the last message kept for their source.
 */
#include "ErrorGuard.h"

#include "app/AppLog.h"

#include "ApplicationTitle.h"

#include <QApplication>
#include <QMessageBox>
#include <QMetaObject>

#include <map>
#include <string>

namespace {
ErrorReporter &installedReporter()
{
    static ErrorReporter reporter;
    return reporter;
}
} // namespace

void setErrorReporter(ErrorReporter reporter)
{
    installedReporter() = std::move(reporter);
}

namespace {

void showErrorBox(const QString &message)
{
    // The box itself must not throw back into the handler's caller.
    try {
        QMessageBox box(QMessageBox::Critical, applicationTitle(), message, QMessageBox::Ok);
        box.setTextFormat(Qt::PlainText);
        box.exec();
    } catch (const std::exception &error) {
        qCWarning(lcApp) << "error box not shown:" << error.what() << "- the error was:" << message;
    } catch (...) {
        qCWarning(lcApp) << "error box not shown - the error was:" << message;
    }
}

// The failure each deferred source last reported and has not yet run through since.
std::map<std::string, QString> &failingSources()
{
    static std::map<std::string, QString> failing;
    return failing;
}

} // namespace

QString currentErrorText()
{
    try {
        // Rethrows the exception being handled to learn its type; called outside a catch block,
        // this would end the program.
        throw;
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("不明なエラーが発生しました。");
    }
}

void reportHandlerError(const QString &message)
{
    if (const ErrorReporter &reporter = installedReporter()) {
        reporter(message);
        return;
    }
    showErrorBox(message);
}

void reportDeferredError(const char *source, const QString &message)
{
    // A reporter bypasses the record of failing sources, so repeats reach it too.
    if (const ErrorReporter &reporter = installedReporter()) {
        reporter(message);
        return;
    }
    try {
        // One source failing with A, A, B, A queues three boxes: the second A matches the kept
        // text, while B replaces it and makes the last A new again.
        auto [known, added] = failingSources().try_emplace(source, message);
        if (!added) {
            if (known->second == message)
                return; // the same failure again: its box is open or was seen
            known->second = message;
        }
        QMetaObject::invokeMethod(qApp, [message] { showErrorBox(message); }, Qt::QueuedConnection);
    } catch (const std::exception &error) {
        qCWarning(lcApp) << "error box not queued:" << error.what() << "- the error was:" << message;
    } catch (...) {
        qCWarning(lcApp) << "error box not queued - the error was:" << message;
    }
}

void clearDeferredError(const char *source)
{
    // Runs after every deferred handler that succeeds; the empty check spares building a string
    // key each time.
    auto &failing = failingSources();
    if (!failing.empty())
        failing.erase(source);
}
