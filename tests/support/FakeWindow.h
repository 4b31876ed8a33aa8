#pragma once

// A main window around the control's test double, with error boxes collected instead of
// shown.

#include "FakePlayer.h"

#include "app/ErrorGuard.h"
#include "app/Main.h"

#include <QStringList>

#include <memory>

struct FakeWindow {
    FakePlayer *fake = nullptr;
    QStringList errors;
    std::unique_ptr<TForm1> form;

    // A test runs no main loop of its own, so a modal loop (a box, the file dialog) would
    // pass for it and raise idle turns in the middle of a command: idleTurns false keeps
    // the idle hook off.
    explicit FakeWindow(bool idleTurns = true)
    {
        setErrorReporter([this](const QString &message) { errors << message; });
        form = std::make_unique<TForm1>([this](QWidget *parent) {
            fake = new FakePlayer(parent);
            return fake;
        });
        if (!idleTurns)
            form->ApplicationEvents1->OnIdle = nullptr;
    }
    ~FakeWindow()
    {
        form.reset();
        setErrorReporter({});
    }
    FakeWindow(const FakeWindow &) = delete;
    FakeWindow &operator=(const FakeWindow &) = delete;
};
