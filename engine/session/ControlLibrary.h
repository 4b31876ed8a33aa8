#pragma once

// The control's side of the media library: the library itself, made on first use (a control
// that is given no file opens no database), what the load session keeps in it between runs
// (resume positions with the viewer's choices there, lengths that only playback told), and
// what an add left out, once it is over.
//
// Thread affinity: GUI thread.

#include "engine/session/PlaybackSession.h"
#include "engine/session/WatchChoices.h"

#include <QString>

#include <functional>
#include <memory>
#include <optional>

class MediaLibrary;

class ControlLibrary : public PlaybackSession::Memory
{
public:
    // choicesNow: what the viewer chose in the open file, kept with its resume position.
    // ready: called whenever an add may have a record ready (MediaLibrary::setReadyCallback).
    ControlLibrary(std::function<WatchChoices()> choicesNow, std::function<void()> ready);
    ~ControlLibrary() override;

    MediaLibrary &library();

    // The choices kept with path's resume position; none where nothing was kept.
    std::optional<WatchChoices> resumedChoices(const QString &path);

    // The files of an add to come, or (empty) its end. At the end: what the add left out, to
    // be told the user, empty when it took everything; failed when the header reader itself
    // could not run (a failure of the control, not of the files).
    struct Left {
        QString text;
        bool failed = false;
    };
    Left announce(const QStringList &paths);

    std::optional<double> resumePosition(const QString &path) override;
    void setResumePosition(const QString &path, std::optional<double> seconds) override;
    void rememberDuration(const QString &path, double seconds) override;

private:
    std::function<WatchChoices()> m_choicesNow;
    std::function<void()> m_ready;
    std::unique_ptr<MediaLibrary> m_library;
};
