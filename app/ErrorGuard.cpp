#include "ErrorGuard.h"

#include "ApplicationTitle.h"

#include <QMessageBox>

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

void reportHandlerError(const QString &message)
{
    if (const ErrorReporter &reporter = installedReporter()) {
        reporter(message);
        return;
    }
    // The box itself must not throw back into the handler's caller.
    try {
        QMessageBox box(QMessageBox::Critical, applicationTitle(), message, QMessageBox::Ok);
        box.setTextFormat(Qt::PlainText);
        box.exec();
    } catch (...) {
    }
}
