#pragma once

// The control's side of the media library: the library itself, made on first use (a control
// that is given no file opens no database), what the load session keeps in it between runs
// (resume positions with the viewer's choices there, lengths that only playback told), what an
// add left out once it is over, and folders put into it in the background (FolderImport), which
// give the library's read-ahead to the window's adds while those run.
//
// Thread affinity: GUI thread.

#include "engine/session/PlaybackSession.h"
#include "engine/session/WatchChoices.h"

#include "library/MediaInfo.h"

#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class FolderImport;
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
    // A file for the object model (MediaLibrary::add); throws PlayerError as that does.
    MediaInfo add(const QString &path);

    // The folder import under way, none when none runs; made by the first folder, which the
    // folders that follow join. made: whether this folder made it.
    FolderImport *import() const { return m_import; }
    FolderImport *importFolder(const QString &absoluteFolder, bool *made);
    // Once the import has finished: what to tell the user of it (failed when the header reader
    // could not run); the import goes.
    Left importEnded();

    std::optional<double> resumePosition(const QString &path) override;
    void setResumePosition(const QString &path, std::optional<double> seconds) override;
    void rememberDuration(const QString &path, double seconds) override;

private:
    std::function<WatchChoices()> m_choicesNow;
    std::function<void()> m_ready;
    std::unique_ptr<MediaLibrary> m_library;
    QPointer<FolderImport> m_import;
    // Between the window's announcement of its files and the end of its add.
    bool m_windowAdding = false;
};
