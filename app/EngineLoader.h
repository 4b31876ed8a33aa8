#pragma once

// Loads the engine module (player/EngineEntryPoint.h) on a worker thread.
//
// libmpv and FFmpeg bring in most of the shared libraries the program loads, and loading them
// before the window kept the window off the screen for about as long again. The window is
// shown first; the engine's libraries load meanwhile, and the control joins the window when
// they are in.

#include <QString>
#include <QThread>
#include <QStringList>

#include <memory>

class QWidget;
class TMediaPlayerControl;

class EngineLoader
{
public:
    // Starts loading the first of the files that exists.
    explicit EngineLoader(const QStringList &candidates = installedModule());
    ~EngineLoader();

    EngineLoader(const EngineLoader &) = delete;
    EngineLoader &operator=(const EngineLoader &) = delete;

    // The real control, made once the module is in. Until then the window keeps painting and
    // answering the window manager, and user input waits in its queue. Throws PlayerError
    // when the module cannot be loaded.
    TMediaPlayerControl *makeControl(QWidget *parent);

    // Where the module is: beside the program in a build tree, else where `cmake --install`
    // put it relative to the program.
    static QStringList installedModule();

private:
    struct Result;
    std::unique_ptr<Result> m_result;
    std::unique_ptr<QThread> m_thread;
};
