#include "engine/session/ControlLibrary.h"

#include "library/FolderImport.h"
#include "library/MediaLibrary.h"

#include <QScopeGuard>

ControlLibrary::ControlLibrary(std::function<WatchChoices()> choicesNow, std::function<void()> ready)
    : m_choicesNow(std::move(choicesNow)), m_ready(std::move(ready))
{
}

ControlLibrary::~ControlLibrary()
{
    // An import under way lets go of the library before the library goes.
    delete m_import;
}

MediaLibrary &ControlLibrary::library()
{
    if (!m_library) {
        m_library = std::make_unique<MediaLibrary>();
        m_library->setReadyCallback([this] {
            if (m_import)
                m_import->libraryReady();
            m_ready();
        });
    }
    return *m_library;
}

std::optional<WatchChoices> ControlLibrary::resumedChoices(const QString &path)
{
    const QString text = library().resumeChoices(path);
    if (text.isEmpty())
        return std::nullopt;
    return WatchChoices::fromText(text);
}

ControlLibrary::Left ControlLibrary::announce(const QStringList &paths)
{
    // The window's add takes the read-ahead from a folder import for as long as it runs.
    if (!paths.isEmpty() && m_import)
        m_import->pause();
    m_windowAdding = !paths.isEmpty();
    library().announce(paths);
    // The window announces nothing once its add is over.
    if (!paths.isEmpty())
        return {};
    // Its add over, the window gives the read-ahead back to a folder import.
    if (m_import)
        m_import->resume();
    const MediaLibrary::AddReport report = library().takeAddReport();
    return {report.text(), !report.readerUnavailable.isEmpty()};
}

MediaInfo ControlLibrary::add(const QString &path)
{
    // A file added alone, outside the window's announced add, drops the read-ahead of a folder
    // import: the import tells the library the rest of its files again afterwards.
    const bool aside = m_import && !m_windowAdding;
    if (aside)
        m_import->pause();
    const auto resume = qScopeGuard([&] {
        if (aside && m_import)
            m_import->resume();
    });
    return library().add(path);
}

FolderImport *ControlLibrary::importFolder(const QString &absoluteFolder, bool *made)
{
    *made = !m_import;
    if (!m_import) {
        m_import = new FolderImport(library());
        if (m_windowAdding)
            m_import->pause();
    }
    m_import->addFolder(absoluteFolder);
    return m_import;
}

ControlLibrary::Left ControlLibrary::importEnded()
{
    FolderImport *import = m_import;
    if (!import)
        return {};
    m_import = nullptr;
    import->deleteLater();
    const FolderImport::Result &result = import->result();
    QString text = result.cancelled ? QStringLiteral("ライブラリへの追加を取り消しました (%1 個は追加済み)").arg(result.added)
                                    : QStringLiteral("%1 個のファイルをライブラリに追加しました").arg(result.added);
    if (result.unreadable > 0)
        text += QStringLiteral(" (%1 個は読み取れませんでした)").arg(result.unreadable);
    if (!result.readerUnavailable.isEmpty())
        return {result.readerUnavailable + u' ' + text, true};
    return {text, false};
}

std::optional<double> ControlLibrary::resumePosition(const QString &path)
{
    return library().resumePosition(path);
}

void ControlLibrary::setResumePosition(const QString &path, std::optional<double> seconds)
{
    // The place, with the tracks and delays chosen there.
    library().setResumePosition(path, seconds, seconds ? m_choicesNow().toText() : QString());
}

void ControlLibrary::rememberDuration(const QString &path, double seconds)
{
    library().rememberDuration(path, seconds);
}
