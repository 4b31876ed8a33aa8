#pragma once

// The control's media library: every added path with its probed facts, kept in an SQLite
// database in the XDG data directory so that it outlives the program. A path already known
// and unchanged on disk (same size and modification time) is answered from the database
// without opening the file again. When the database cannot be opened or written, the
// library keeps its records in memory for the rest of the run.
//
// Many files added one after another are read ahead: announce() them, and their headers are
// read on worker threads (one per core) while the caller takes them with add() in the same
// order; nextReady() tells when add() would answer at once.
//
// Thread affinity: one thread (the GUI thread); the workers never touch the database.
// add() is bounded in time whatever the file.

#include "library/MediaInfo.h"

#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

class MediaLibrary
{
public:
    // An empty databasePath means the default place in the XDG data directory.
    explicit MediaLibrary(const QString &databasePath = QString());
    ~MediaLibrary();

    // Probes (or looks up) a local file. Throws PlayerError, with a Japanese message, when
    // the path is not an openable media file: missing, a directory, a FIFO, a device,
    // unreadable, or not media; ProbeHelper::Unavailable when the header reader cannot run.
    MediaInfo add(const QString &path);

    // The paths that add() will be called with next, in this order. Known, unchanged files
    // are answered from the database as they come; the others are read ahead on the worker
    // threads. A new announcement, an empty one included, drops what is left of the last;
    // so does an add() of a path other than the next announced one. An announcement of files
    // starts a new add: the header reader is tried again if it could not run before.
    void announce(const QStringList &paths);
    // More paths after those announced and not taken yet, as if they had been announced with
    // them: what is read ahead stays. With nothing left of the last announcement, the paths
    // are announced as a new add would be, but what was refused so far stays in the report.
    void announceMore(const QStringList &paths);
    // True when add() of the next announced path answers without reading the file on this
    // thread; also when nothing is announced.
    bool nextReady();
    // Called (on this thread) whenever nextReady() may have become true.
    void setReadyCallback(std::function<void()> callback);

    // What add() refused since the last announcement of files (or the last take), for whoever
    // tells the user once an add is over: how many files were refused for what they are (not
    // media, unreadable, gone; each is logged by name), and, when the header reader itself
    // could not run, its message (the files refused for that alone are not counted). Taking
    // it starts a new count.
    struct AddReport {
        int unreadable = 0;
        QString readerUnavailable;
        // What to tell the user, in Japanese; empty when nothing was refused.
        QString text() const;
    };
    AddReport takeAddReport();

    // Keeps a duration that only playback could tell (a raw stream, a header without one)
    // with the record of absolutePath (MediaInfo::path), so the next add() has it; a known
    // duration is never replaced. Does nothing for a path that is not in the library.
    void rememberDuration(const QString &absolutePath, double seconds);

    // Where playback of absolutePath last stopped, kept across runs; nothing for a file that
    // changed (size or modification time) since, or that is gone.
    std::optional<double> resumePosition(const QString &absolutePath);
    // Keeps seconds as the place to resume absolutePath from, or forgets it (nullopt).
    void setResumePosition(const QString &absolutePath, std::optional<double> seconds,
                           const QString &choices = QString());
    // What the viewer had chosen where the file was left (the control's own text), empty for
    // none.
    QString resumeChoices(const QString &absolutePath);

    // The library search: every record whose name, artist, album or file name holds each
    // word of query, hiragana and katakana, full and half width and case alike; at most limit.
    // Files are not looked at: a record of a file gone since is listed too.
    QList<LibraryEntry> search(const QString &query, int limit = 200);

    // False when the database could not be used and records live in memory only.
    bool isPersistent() const;
    // How many files this library has opened to probe; the tests' view of the cache.
    int probeCount() const;

    static QString defaultDatabasePath();

private:
    struct Private;
    std::unique_ptr<Private> d;
};
