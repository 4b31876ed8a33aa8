/*
 * Finds, loads and prepares the engine module on a worker thread, while the GUI thread goes on.
 * The worker leaves either a factory function or an error text in a shared Result, which has no
 * lock: makeControl() and the destructor join the thread first. Errors cross as text and become a
 * PlayerError in makeControl().
 */
#include "EngineLoader.h"

#include "player/EngineEntryPoint.h"
#include "player/PlayerObjectModel.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QLibrary>
#include <QThread>

struct EngineLoader::Result
{
    MakePlayerControl make = nullptr;
    QString error;
};

EngineLoader::EngineLoader(const QStringList &candidates)
    : m_result(std::make_unique<Result>())
{
    m_thread.reset(QThread::create([candidates, result = m_result.get()] {
        QString path;
        for (const QString &candidate : candidates) {
            // The first existing file decides: if it fails to load, later candidates are not
            // tried.
            if (QFileInfo::exists(candidate)) {
                path = candidate;
                break;
            }
        }
        if (path.isEmpty()) {
            result->error = QStringLiteral("エンジンのモジュールが見つかりません: %1")
                                .arg(candidates.join(QStringLiteral(", ")));
            return;
        }
        // Kept loaded until the process ends: the control's code lives in it. Its libraries
        // stay out of the program's global scope, so the window's own symbol lookups stay short.
        QLibrary library(path);
        library.setLoadHints(QLibrary::PreventUnloadHint);
        if (!library.load()) {
            result->error = QStringLiteral("エンジンのモジュールを読み込めません: %1").arg(library.errorString());
            return;
        }
        result->make = reinterpret_cast<MakePlayerControl>(library.resolve(EngineEntryPoint));
        if (!result->make) {
            result->error = QStringLiteral("エンジンのモジュールに %1 がありません: %2")
                                .arg(QString::fromLatin1(EngineEntryPoint), path);
            return;
        }
        // While the window waits for its first turn, not after the control is made.
        if (auto prepare = reinterpret_cast<PrepareEngine>(library.resolve(EnginePrepareEntryPoint)))
            prepare();
    }));
    m_thread->start();
}

EngineLoader::~EngineLoader()
{
    // The worker writes through a raw pointer into m_result, and a QThread must not be destroyed
    // while it runs.
    m_thread->wait();
}

TMediaPlayerControl *EngineLoader::makeControl(QWidget *parent)
{
    QEventLoop wait;
    // Connected before isFinished() is checked: if the worker ends in between, its quit() is
    // queued for this loop and exec() still returns.
    QObject::connect(m_thread.get(), &QThread::finished, &wait, &QEventLoop::quit);
    if (!m_thread->isFinished())
        wait.exec(QEventLoop::ExcludeUserInputEvents);
    // Joins the worker, so that its writes to m_result are complete before they are read.
    m_thread->wait();
    if (!m_result->make)
        throw PlayerError(m_result->error);
    return m_result->make(parent);
}

QStringList EngineLoader::installedModule()
{
    const QDir programDir(QCoreApplication::applicationDirPath());
    return {programDir.filePath(QStringLiteral(SAISEI_ENGINE_MODULE)),
            QDir::cleanPath(programDir.filePath(QStringLiteral(SAISEI_ENGINE_FROM_BINDIR "/" SAISEI_ENGINE_MODULE)))};
}
