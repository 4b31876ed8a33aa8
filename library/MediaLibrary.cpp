#include "library/MediaLibrary.h"

#include "library/HeaderReader.h"
#include "library/LibraryLog.h"
#include "library/MediaProbe.h"
#include "library/MediaStore.h"
#include "library/ProbeHelper.h"
#include "player/LocalPath.h"
#include "player/StreamAddress.h"
#include "player/PlayerObjectModel.h"

#include <QStandardPaths>
#include <QThread>
#include <QUrl>

#include <deque>
#include <optional>
#include <utility>

#include <cerrno>
#include <cmath>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A stream the user opened on purpose: nothing is read ahead of the engine (it may never end,
// or answer slowly) and nothing is kept in the database. It is named by the last part of its
// address, else by its host, until the stream says its own title.
MediaInfo streamInfo(const QString &address)
{
    MediaInfo info;
    info.path = address;
    info.sourceURL = address;
    const QUrl url(address);
    info.name = url.fileName().isEmpty() ? url.host() : url.fileName();
    info.hasAudio = true;
    return info;
}

// Every name is a local file name: a relative "file:x.mp3" or "pipe:0.mp3" is a file in the
// current folder, never a protocol, so it is made absolute before anything else sees it.
QString absoluteLocalPath(const QString &path)
{
    return LocalPath::absolute(path, path.startsWith(u'/') ? QString() : LocalPath::currentDir());
}

// Refuses, before anything opens it, what a player cannot read as a file: opening a FIFO
// waits for a writer and a device may never end, so only regular, readable, non-empty
// files pass.
FileStamp checkedStamp(const QString &absolutePath)
{
    const QByteArray native = LocalPath::toBytes(absolutePath);
    const QString shown = LocalPath::shown(absolutePath);
    struct stat st {};
    if (native.contains('\0') || ::stat(native.constData(), &st) != 0) {
        if (errno == ENOENT || errno == ENOTDIR || native.contains('\0'))
            throw PlayerError(QStringLiteral("ファイルが見つかりません: %1").arg(shown));
        throw PlayerError(QStringLiteral("ファイルを読み込めません: %1").arg(shown));
    }
    if (S_ISDIR(st.st_mode))
        throw PlayerError(QStringLiteral("フォルダーは追加できません: %1").arg(shown));
    if (!S_ISREG(st.st_mode))
        throw PlayerError(QStringLiteral("通常のファイルではありません: %1").arg(shown));
    if (::faccessat(AT_FDCWD, native.constData(), R_OK, AT_EACCESS) != 0)
        throw PlayerError(QStringLiteral("ファイルを読み込めません: %1").arg(shown));
    if (st.st_size == 0)
        throw PlayerError(QStringLiteral("ファイルが空です: %1").arg(shown));

    FileStamp stamp;
    stamp.size = st.st_size;
    stamp.mtimeNs = std::int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    stamp.inode = static_cast<std::int64_t>(st.st_ino);
    stamp.device = static_cast<std::int64_t>(st.st_dev);
    return stamp;
}

} // namespace

// One announced path on its way through the read-ahead.
struct Ahead {
    enum class State { Waiting, Reading, Answered };
    QString path;     // as announced, and as add() is called with it
    quint64 ticket = 0;
    State state = State::Waiting;
    FileStamp stamp;
    std::optional<MediaInfo> info;
    bool read = false; // read by a worker (to be saved), not found in the database
    QString error;     // the refusal, when answered without info
    bool readerUnavailable = false; // refused because the header reader cannot run
};

struct MediaLibrary::Private {
    explicit Private(const QString &databasePath) : store(databasePath) {}

    MediaStore store;
    int probes = 0;

    // The read-ahead, in the order add() takes it.
    std::unique_ptr<HeaderReader> reader;
    std::deque<Ahead> ahead;
    quint64 nextTicket = 1;
    int reading = 0;
    std::function<void()> onReady;
    // Records read ahead, written to the database a batch at a time (one transaction).
    QList<MediaStore::Record> unsaved;
    AddReport report;

    void saveRead()
    {
        store.saveAll(unsaved);
        unsaved.clear();
    }

    HeaderReader &headerReader()
    {
        if (!reader)
            reader = std::make_unique<HeaderReader>([this](const HeaderReader::Answer &a) { answered(a); });
        return *reader;
    }

    void drop()
    {
        saveRead();
        ahead.clear();
        reading = 0;
        if (reader)
            reader->dropWaiting();
    }

    // Known files are answered from the database here; the others go to the workers. The
    // refusals that need no reading (missing, not a regular file) are answered here too.
    void classify(Ahead &entry)
    {
        if (StreamAddress::isStream(entry.path)) {
            entry.info = streamInfo(entry.path);
            entry.state = Ahead::State::Answered;
            return;
        }
        try {
            const QString absolutePath = absoluteLocalPath(entry.path);
            entry.stamp = checkedStamp(absolutePath);
            if (auto known = store.find(absolutePath, entry.stamp)) {
                entry.info = std::move(known);
                entry.state = Ahead::State::Answered;
                return;
            }
            headerReader().read(entry.ticket, absolutePath);
            entry.state = Ahead::State::Reading;
            ++reading;
        } catch (const std::exception &e) {
            entry.error = QString::fromStdString(e.what());
            entry.state = Ahead::State::Answered;
        }
    }

    // The paths after those already ahead, read as far ahead as the readers go.
    void readAhead(const QStringList &paths)
    {
        for (const QString &path : paths) {
            Ahead entry;
            entry.path = path;
            entry.ticket = nextTicket++;
            ahead.push_back(std::move(entry));
        }
        advance();
    }

    // Keeps every worker busy, reading far enough ahead that a batch written to the database
    // here does not leave them idle, without looking far ahead in the database. Known files
    // are looked up in batches (once fewer than half the lookahead is left), so that their
    // lookups share one read transaction.
    void advance()
    {
        constexpr std::size_t lookahead = 128;
        const int deep = 16 * (reader ? reader->threads() : std::max(1, QThread::idealThreadCount()));
        std::size_t next = 0;
        while (next < ahead.size() && next < lookahead && ahead[next].state != Ahead::State::Waiting)
            ++next;
        if (next >= lookahead / 2)
            return;
        std::optional<MediaStore::ReadTransaction> lookups;
        int classified = 0;
        for (std::size_t i = next; i < ahead.size() && i < lookahead && reading < deep; ++i) {
            if (ahead[i].state != Ahead::State::Waiting)
                continue;
            // One lookup needs no transaction of its own: a file read ahead comes one at a time.
            if (++classified == 2)
                lookups.emplace(store);
            classify(ahead[i]);
        }
    }

    MediaInfo add(const QString &path);
    bool nextReady();

    void answered(const HeaderReader::Answer &answer)
    {
        if (ahead.empty() || answer.ticket < ahead.front().ticket
            || answer.ticket - ahead.front().ticket >= ahead.size())
            return; // of an announcement dropped since
        Ahead &entry = ahead[std::size_t(answer.ticket - ahead.front().ticket)];
        if (entry.state != Ahead::State::Reading)
            return;
        --reading;
        entry.state = Ahead::State::Answered;
        entry.read = !answer.failed;
        entry.readerUnavailable = answer.readerUnavailable;
        if (answer.failed)
            entry.error = answer.error.isEmpty() ? QStringLiteral("ファイルを読み込めません: %1").arg(entry.path)
                                                 : answer.error;
        else
            entry.info = answer.info;
        advance();
        if (&entry == &ahead.front() && onReady)
            onReady();
    }
};

MediaLibrary::MediaLibrary(const QString &databasePath)
    : d(std::make_unique<Private>(databasePath.isEmpty() ? defaultDatabasePath() : databasePath))
{
}

MediaLibrary::~MediaLibrary()
{
    d->saveRead();
}

MediaInfo MediaLibrary::add(const QString &path)
{
    try {
        return d->add(path);
    } catch (const ProbeHelper::Unavailable &e) {
        // Said once for the whole add by whoever takes the report; the reader logged why.
        d->report.readerUnavailable = QString::fromStdString(e.what());
        throw;
    } catch (const PlayerError &e) {
        ++d->report.unreadable;
        qCInfo(lcLibrary).noquote() << "not added:" << e.what();
        throw;
    }
}

MediaInfo MediaLibrary::Private::add(const QString &path)
{
    if (!ahead.empty()) {
        if (ahead.front().path == path && nextReady()) {
            Ahead entry = std::move(ahead.front());
            ahead.pop_front();
            advance();
            if (entry.readerUnavailable)
                throw ProbeHelper::Unavailable();
            if (!entry.info)
                throw PlayerError(entry.error);
            MediaInfo info = std::move(*entry.info);
            info.sourceURL = path;
            if (entry.read) {
                ++probes;
                unsaved.append({info, entry.stamp});
                constexpr qsizetype batch = 64;
                if (unsaved.size() >= batch || ahead.empty())
                    saveRead();
            }
            return info;
        }
        // Out of the announced order, or asked before the answer: read it here.
        drop();
    }
    if (path.isEmpty())
        throw PlayerError(QStringLiteral("ファイルが見つかりません: %1").arg(LocalPath::shown(path)));
    if (StreamAddress::isStream(path))
        return streamInfo(path);
    if (StreamAddress::isRefused(path))
        throw PlayerError(StreamAddress::refusal(path));
    const QString absolutePath = absoluteLocalPath(path);
    const FileStamp stamp = checkedStamp(absolutePath);

    if (auto known = store.find(absolutePath, stamp)) {
        known->sourceURL = path;
        return *known;
    }

    ++probes;
    MediaInfo info = MediaProbe::probe(absolutePath);
    info.sourceURL = path;
    store.save(info, stamp);
    return info;
}

void MediaLibrary::announce(const QStringList &paths)
{
    d->drop();
    if (!paths.isEmpty()) {
        d->report = {};
        ProbeHelper::recheck();
    }
    // Every reader of a large add gets a helper loaded while the first headers are read.
    if (paths.size() > 1)
        ProbeHelper::prestart(d->headerReader().threads());
    d->readAhead(paths);
}

void MediaLibrary::announceMore(const QStringList &paths)
{
    if (paths.isEmpty())
        return;
    if (d->ahead.empty())
        ProbeHelper::recheck();
    if (d->ahead.empty() && paths.size() > 1)
        ProbeHelper::prestart(d->headerReader().threads());
    d->readAhead(paths);
}

bool MediaLibrary::nextReady()
{
    return d->nextReady();
}

bool MediaLibrary::Private::nextReady()
{
    if (ahead.empty())
        return true;
    Ahead &next = ahead.front();
    if (next.state == Ahead::State::Waiting)
        classify(next);
    advance();
    return next.state == Ahead::State::Answered;
}

QString MediaLibrary::AddReport::text() const
{
    QStringList said;
    if (!readerUnavailable.isEmpty())
        said << readerUnavailable;
    if (unreadable > 0)
        said << QStringLiteral("%1 個のファイルは読み取れないため追加しませんでした。").arg(unreadable);
    return said.join(u' ');
}

MediaLibrary::AddReport MediaLibrary::takeAddReport()
{
    return std::exchange(d->report, {});
}

void MediaLibrary::setReadyCallback(std::function<void()> callback)
{
    d->onReady = std::move(callback);
}

void MediaLibrary::rememberDuration(const QString &absolutePath, double seconds)
{
    d->saveRead();
    if (std::isfinite(seconds) && seconds > 0)
        d->store.setDurationIfUnknown(absolutePath, seconds);
}

std::optional<double> MediaLibrary::resumePosition(const QString &absolutePath)
{
    try {
        return d->store.resumePosition(absolutePath, checkedStamp(absolutePath));
    } catch (const PlayerError &) {
        return std::nullopt; // gone or no longer a readable file: nowhere to resume
    }
}

QString MediaLibrary::resumeChoices(const QString &absolutePath)
{
    try {
        const auto point = d->store.resumePoint(absolutePath, checkedStamp(absolutePath));
        return point ? point->choices : QString();
    } catch (const PlayerError &) {
        return {};
    }
}

void MediaLibrary::setResumePosition(const QString &absolutePath, std::optional<double> seconds, const QString &choices)
{
    if (seconds && !(std::isfinite(*seconds) && *seconds >= 0))
        seconds.reset();
    try {
        d->store.setResumePosition(absolutePath, checkedStamp(absolutePath), seconds, choices);
    } catch (const PlayerError &) {
        // A file that is gone has no position to keep.
    }
}

QList<LibraryEntry> MediaLibrary::search(const QString &query, int limit)
{
    // Records the read-ahead has not written yet are found too.
    d->saveRead();
    return d->store.search(query, limit);
}

bool MediaLibrary::isPersistent() const
{
    return d->store.isPersistent();
}

int MediaLibrary::probeCount() const
{
    return d->probes;
}

QString MediaLibrary::defaultDatabasePath()
{
    // Built from the generic location so that the file lands in $XDG_DATA_HOME/saisei whether
    // or not the application object has been given its names yet.
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)
        + QStringLiteral("/saisei/library.sqlite");
}
