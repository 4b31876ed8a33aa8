#pragma once

// Every handler the program connects runs inside runGuarded(): an exception that escapes it is
// shown in a Critical box with the application title as caption, and the program goes on.
// Nothing may unwind into Qt (Qt 6 would end the event loop) or into the control.

#include <QString>

#include <exception>
#include <functional>
#include <utility>

// Shows the Critical box for an error that ended a handler. Replaceable by tests.
void reportHandlerError(const QString &message);
using ErrorReporter = std::function<void(const QString &message)>;
// Installs a reporter in place of the box (tests); an empty one restores the box.
void setErrorReporter(ErrorReporter reporter);

// Runs f; an exception is reported and swallowed. Returns whether f finished normally.
template<typename F>
bool runGuarded(F &&f) noexcept
{
    try {
        std::forward<F>(f)();
        return true;
    } catch (const std::exception &e) {
        reportHandlerError(QString::fromUtf8(e.what()));
    } catch (...) {
        reportHandlerError(QStringLiteral("不明なエラーが発生しました。"));
    }
    return false;
}
