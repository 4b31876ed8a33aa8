#pragma once

// Whole folders put into the media library, in the background: every file under each folder
// (its subfolders too, as LocalPath::filesUnder finds them, playlists left out) is read and
// kept as add() keeps it, and no playlist is touched.
//
// The folders are walked on threads of their own; the files go through the library's
// read-ahead (announce, then add() in order as each is ready), a slice of a few milliseconds
// at a time from the event loop, so the thread that owns the library keeps answering.
// Another add that needs the read-ahead (the window's files) takes it: pause() before it,
// resume() after, and the import goes on where it stood. A file the library refuses is
// counted, never fatal; a header reader that cannot run ends the import with its message.
//
// Thread affinity: the library's thread (the GUI thread). Never throws.

#include <QElapsedTimer>
#include <QObject>
#include <QStringList>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

class MediaLibrary;

class FolderImport : public QObject
{
    Q_OBJECT

public:
    explicit FolderImport(MediaLibrary &library, QObject *parent = nullptr);
    // Stops the walks still under way and waits for them; what was added stays.
    ~FolderImport() override;

    // Adds a folder's files; a folder added while others are under way joins them.
    void addFolder(const QString &folder);
    // Stops before the next file; finished() follows at once.
    void cancel();
    // Someone else takes the library's read-ahead until resume().
    void pause();
    void resume();
    // The library may have the next file ready (its ready callback).
    void libraryReady();

    bool isFinished() const { return m_finished; }
    bool isWalking() const { return m_walks > 0; }
    // Files taken so far, and all found so far (it grows while folders are walked).
    int done() const { return int(m_next); }
    int total() const { return int(m_paths.size()); }

    struct Result {
        int added = 0;      // files now in the library (read, or known already)
        int unreadable = 0; // files the library refused
        QString readerUnavailable; // the header reader cannot run: the import stopped there
        bool cancelled = false;
    };
    const Result &result() const { return m_result; }

Q_SIGNALS:
    // At the pace of the slices, and once the last file is taken.
    void progressed(int done, int total);
    // Once: every folder walked and every file taken, or cancelled.
    void finished();

private:
    // Files a walk found; last when it has ended.
    void walked(const QStringList &files, bool last);
    void step();
    void scheduleStep();
    void finish();

    MediaLibrary &m_library;
    QStringList m_paths;
    qsizetype m_next = 0;
    // The library's read-ahead holds m_paths from m_next on.
    bool m_announced = false;
    bool m_paused = false;
    bool m_stepQueued = false;
    bool m_finished = false;
    int m_walks = 0;
    Result m_result;
    std::atomic_bool m_stopWalks{false};
    std::vector<std::thread> m_walkers;
};
