#include "library/FolderImport.h"

#include "library/LibraryLog.h"
#include "library/MediaLibrary.h"
#include "library/ProbeHelper.h"
#include "player/LocalPath.h"

#include <QTimer>

namespace {

// A slice of adds this long leaves the loop free to answer well within a frame.
constexpr int SliceMs = 8;

} // namespace

FolderImport::FolderImport(MediaLibrary &library, QObject *parent) : QObject(parent), m_library(library) {}

FolderImport::~FolderImport()
{
    m_stopWalks = true;
    for (std::thread &walker : m_walkers)
        walker.join();
    // The library may still hold what was announced for this import.
    if (m_announced && !m_paused)
        m_library.announce({});
}

void FolderImport::addFolder(const QString &folder)
{
    if (m_finished)
        return;
    ++m_walks;
    // A folder of many thousand files, or on a slow disk, takes a while to walk: not here.
    m_walkers.emplace_back([this, folder] {
        // Handed on a few hundred at a time, so that reading starts while the walk goes on.
        constexpr qsizetype chunk = 256;
        QStringList files;
        int found = 0;
        int playlists = 0;
        const auto handOn = [&](bool last) {
            found += int(files.size());
            QMetaObject::invokeMethod(this, [this, files, last] { walked(files, last); }, Qt::QueuedConnection);
            files.clear();
        };
        LocalPath::walkFilesUnder(folder, &m_stopWalks, [&](const QStringList &inFolder) {
            for (const QString &path : inFolder) {
                if (LocalPath::isPlaylistName(path))
                    ++playlists;
                else
                    files << path;
            }
            if (files.size() >= chunk)
                handOn(false);
        });
        handOn(true);
        qCInfo(lcLibrary).noquote() << "folder import:" << LocalPath::shown(folder) << "holds" << found << "files;"
                                    << playlists << "playlists left out";
    });
}

void FolderImport::walked(const QStringList &files, bool last)
{
    if (last)
        --m_walks;
    if (m_finished)
        return;
    m_paths += files;
    // The read-ahead holding this import's files takes the new ones after them.
    if (m_announced && !m_paused)
        m_library.announceMore(files);
    Q_EMIT progressed(done(), total());
    scheduleStep();
}

void FolderImport::cancel()
{
    if (m_finished)
        return;
    qCInfo(lcLibrary) << "folder import cancelled after" << m_next << "of" << m_paths.size() << "files";
    m_result.cancelled = true;
    m_stopWalks = true;
    finish();
}

void FolderImport::pause()
{
    // Whoever takes the read-ahead announces files of its own, which drops ours.
    m_paused = true;
    m_announced = false;
}

void FolderImport::resume()
{
    if (!m_paused)
        return;
    m_paused = false;
    scheduleStep();
}

void FolderImport::libraryReady()
{
    if (m_announced && !m_paused)
        scheduleStep();
}

void FolderImport::scheduleStep()
{
    if (m_stepQueued || m_finished)
        return;
    m_stepQueued = true;
    QTimer::singleShot(0, this, [this] {
        m_stepQueued = false;
        step();
    });
}

void FolderImport::step()
{
    if (m_paused || m_finished)
        return;
    QElapsedTimer slice;
    slice.start();
    while (m_next < m_paths.size()) {
        if (!m_announced) {
            m_library.announce(m_paths.mid(m_next));
            m_announced = true;
        }
        // Not read yet: the library's ready callback comes back here.
        if (!m_library.nextReady())
            return;
        try {
            m_library.add(m_paths[m_next]);
            ++m_result.added;
        } catch (const ProbeHelper::Unavailable &error) {
            // Every file after it would be refused for the same reason.
            m_result.readerUnavailable = QString::fromUtf8(error.what());
            finish();
            return;
        } catch (const std::exception &) {
            ++m_result.unreadable; // the library logged the file and why
        }
        ++m_next;
        if (slice.elapsed() >= SliceMs) {
            Q_EMIT progressed(done(), total());
            scheduleStep();
            return;
        }
    }
    Q_EMIT progressed(done(), total());
    if (m_walks == 0)
        finish();
}

void FolderImport::finish()
{
    if (m_finished)
        return;
    m_finished = true;
    if (m_announced && !m_paused)
        m_library.announce({});
    m_announced = false;
    // The refusals were counted here: the next add's report starts without them. While another
    // add holds the read-ahead, the report is that add's.
    if (!m_paused)
        m_library.takeAddReport();
    qCInfo(lcLibrary) << "folder import ended:" << m_result.added << "added," << m_result.unreadable << "refused";
    Q_EMIT finished();
}
