#include "engine/session/ControlLibrary.h"

#include "library/MediaLibrary.h"

ControlLibrary::ControlLibrary(std::function<WatchChoices()> choicesNow, std::function<void()> ready)
    : m_choicesNow(std::move(choicesNow)), m_ready(std::move(ready))
{
}

ControlLibrary::~ControlLibrary() = default;

MediaLibrary &ControlLibrary::library()
{
    if (!m_library) {
        m_library = std::make_unique<MediaLibrary>();
        m_library->setReadyCallback(m_ready);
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
    library().announce(paths);
    // The window announces nothing once its add is over.
    if (!paths.isEmpty())
        return {};
    const MediaLibrary::AddReport report = library().takeAddReport();
    return {report.text(), !report.readerUnavailable.isEmpty()};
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
