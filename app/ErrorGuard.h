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

// The text of the box for the exception being handled.
QString currentErrorText();

// Runs f; an exception is reported and swallowed. Returns whether f finished normally.
template<typename F>
bool runGuarded(F &&f) noexcept
{
    try {
        std::forward<F>(f)();
        return true;
    } catch (...) {
        reportHandlerError(currentErrorText());
    }
    return false;
}

// For handlers reached from the control's event dispatch and from the idle hook. The box
// opens once that dispatch has returned to the loop: its nested loop must not deliver
// further events under a half-finished handler. A failure that repeats with the same text
// from the same source (the idle handler after every burst) is shown once, until the source
// has run through without one. An installed reporter (tests) hears of every failure at once.
void reportDeferredError(const char *source, const QString &message);
void clearDeferredError(const char *source);

template<typename F>
bool runGuardedDeferred(const char *source, F &&f) noexcept
{
    try {
        std::forward<F>(f)();
        clearDeferredError(source);
        return true;
    } catch (...) {
        reportDeferredError(source, currentErrorText());
    }
    return false;
}
