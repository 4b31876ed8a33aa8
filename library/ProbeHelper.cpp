#include "library/ProbeHelper.h"

#include "player/LocalPath.h"
#include "player/PlayerObjectModel.h"

#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QIODevice>
#include <QThread>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <dlfcn.h>
#include <mutex>
#include <optional>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char **environ;

namespace ProbeHelper {

namespace {

using Clock = std::chrono::steady_clock;

// An interrupted libavformat call may return a second or so after the deadline it was given,
// and a helper just started has its libraries to load first.
constexpr auto Grace = std::chrono::milliseconds(2000);

constexpr quint32 MaxFrame = 256 * 1024 * 1024;

// Waits for fd to be ready; false once the deadline has passed (or on an error of poll).
bool waitFor(int fd, short events, const std::optional<Clock::time_point> &deadline)
{
    for (;;) {
        int timeoutMs = -1;
        if (deadline) {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - Clock::now()).count();
            if (left <= 0)
                return false;
            timeoutMs = int(std::min<long long>(left, 60 * 60 * 1000));
        }
        pollfd p{fd, events, 0};
        const int n = ::poll(&p, 1, timeoutMs);
        if (n > 0)
            return true;
        if (n < 0 && errno != EINTR)
            return false;
    }
}

enum class Io { Done, Closed, TimedOut };

// Moves size bytes through fd, call(done) being one send or recv of what is left that never
// blocks. It tries the call first and waits (for events) only when the socket is not ready:
// most answers are there by the time they are asked for, and each poll() is a system call
// more per file.
template<typename Call>
Io transferAll(int fd, short events, std::size_t size, const std::optional<Clock::time_point> &deadline,
               Call call)
{
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = call(done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno == EAGAIN) {
            if (!waitFor(fd, events, deadline))
                return Io::TimedOut;
            continue;
        }
        if (n <= 0)
            return Io::Closed;
        done += std::size_t(n);
    }
    return Io::Done;
}

Io sendAll(int fd, const char *data, std::size_t size, const std::optional<Clock::time_point> &deadline)
{
    // MSG_NOSIGNAL: a helper that died must not take the program with a SIGPIPE.
    return transferAll(fd, POLLOUT, size, deadline, [&](std::size_t done) {
        return ::send(fd, data + done, size - done, MSG_NOSIGNAL | MSG_DONTWAIT);
    });
}

Io receiveAll(int fd, char *data, std::size_t size, const std::optional<Clock::time_point> &deadline)
{
    return transferAll(fd, POLLIN, size, deadline, [&](std::size_t done) {
        return ::recv(fd, data + done, size - done, MSG_DONTWAIT);
    });
}

Io sendFrame(int fd, const QByteArray &payload, const std::optional<Clock::time_point> &deadline)
{
    const quint32 size = quint32(payload.size());
    const char head[4] = {char(size), char(size >> 8), char(size >> 16), char(size >> 24)};
    const QByteArray frame = QByteArray(head, 4) + payload;
    return sendAll(fd, frame.constData(), std::size_t(frame.size()), deadline);
}

Io receiveFrame(int fd, QByteArray &payload, const std::optional<Clock::time_point> &deadline)
{
    unsigned char head[4];
    const Io io = receiveAll(fd, reinterpret_cast<char *>(head), sizeof head, deadline);
    if (io != Io::Done)
        return io;
    const quint32 size = quint32(head[0]) | quint32(head[1]) << 8 | quint32(head[2]) << 16 | quint32(head[3]) << 24;
    if (size > MaxFrame)
        return Io::Closed;
    payload.resize(qsizetype(size));
    return receiveAll(fd, payload.data(), size, deadline);
}

struct Helper {
    pid_t pid = -1;
    int fd = -1;
};

void finish(Helper &helper)
{
    if (helper.fd >= 0)
        ::close(helper.fd);
    if (helper.pid > 0) {
        ::kill(helper.pid, SIGKILL);
        while (::waitpid(helper.pid, nullptr, 0) < 0 && errno == EINTR) {
        }
    }
    helper = {};
}

std::optional<Helper> start()
{
    const QByteArray program = QFile::encodeName(helperPath());
    if (program.isEmpty())
        return std::nullopt;
    int ends[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0)
        return std::nullopt;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The helper reads its requests from fd 0 and answers on fd 1, the same socket.
    posix_spawn_file_actions_adddup2(&actions, ends[1], 0);
    posix_spawn_file_actions_adddup2(&actions, ends[1], 1);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &all);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    char *argv[] = {const_cast<char *>(program.constData()), nullptr};
    pid_t pid = -1;
    const int spawned = ::posix_spawn(&pid, program.constData(), &actions, &attributes, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    ::close(ends[1]);
    if (spawned != 0) {
        ::close(ends[0]);
        return std::nullopt;
    }
    return Helper{pid, ends[0]};
}

// Idle helpers, kept for the next file; killed when the program ends (they would also end on
// their own, at the end of their input).
class Pool
{
public:
    ~Pool()
    {
        for (Helper &helper : idle)
            finish(helper);
    }

    std::optional<Helper> take()
    {
        std::lock_guard lock(mutex);
        if (idle.empty())
            return std::nullopt;
        Helper helper = idle.back();
        idle.pop_back();
        return helper;
    }

    void give(Helper helper)
    {
        {
            std::lock_guard lock(mutex);
            if (int(idle.size()) < keep()) {
                idle.push_back(helper);
                return;
            }
        }
        finish(helper);
    }

    void fill(int count)
    {
        std::lock_guard lock(mutex);
        while (int(idle.size()) < std::min(count, keep())) {
            std::optional<Helper> helper = start();
            if (!helper)
                return;
            idle.push_back(*helper);
        }
    }

private:
    // As many as read at once: one per worker of the read-ahead, and the GUI thread's.
    static int keep() { return std::max(1, QThread::idealThreadCount()) + 1; }

    std::mutex mutex;
    std::vector<Helper> idle;
};

Pool &pool()
{
    static Pool instance;
    return instance;
}

QDataStream &operator<<(QDataStream &out, const MediaInfo &info)
{
    return out << info.path << info.sourceURL << info.name << info.duration << qint32(info.width)
               << qint32(info.height) << info.hasVideo << info.hasAudio << info.attributes;
}

QDataStream &operator>>(QDataStream &in, MediaInfo &info)
{
    qint32 width = 0, height = 0;
    in >> info.path >> info.sourceURL >> info.name >> info.duration >> width >> height >> info.hasVideo
        >> info.hasAudio >> info.attributes;
    info.width = width;
    info.height = height;
    return in;
}

constexpr quint32 WireVersion = 1;

} // namespace

QByteArray encode(const Request &request)
{
    QByteArray payload;
    QDataStream out(&payload, QIODevice::WriteOnly);
    out << WireVersion << request.path << request.bytes.has_value() << request.bytes.value_or(QByteArray())
        << qint64(request.limits.readCap) << qint32(request.limits.deadlineMs);
    return payload;
}

bool decode(const QByteArray &payload, Request &request)
{
    QDataStream in(payload);
    quint32 version = 0;
    bool hasBytes = false;
    QByteArray bytes;
    qint64 readCap = 0;
    qint32 deadlineMs = 0;
    in >> version >> request.path >> hasBytes >> bytes >> readCap >> deadlineMs;
    if (in.status() != QDataStream::Ok || version != WireVersion)
        return false;
    request.bytes = hasBytes ? std::optional<QByteArray>(std::move(bytes)) : std::nullopt;
    request.limits.readCap = readCap;
    request.limits.deadlineMs = deadlineMs;
    return true;
}

QByteArray encode(const Answer &answer)
{
    QByteArray payload;
    QDataStream out(&payload, QIODevice::WriteOnly);
    out << WireVersion << answer.refused << answer.error << answer.info;
    return payload;
}

bool decode(const QByteArray &payload, Answer &answer)
{
    QDataStream in(payload);
    quint32 version = 0;
    in >> version >> answer.refused >> answer.error >> answer.info;
    return in.status() == QDataStream::Ok && version == WireVersion;
}

QString helperPath()
{
    static const QString found = [] {
        const QString named = qEnvironmentVariable("SAISEI_PROBE_HELPER");
        if (!named.isEmpty())
            return named;
        const QString name = QStringLiteral("saisei-probe");
        QStringList places;
        Dl_info self{};
        if (::dladdr(reinterpret_cast<void *>(&helperPath), &self) && self.dli_fname)
            places << QFileInfo(QFile::decodeName(self.dli_fname)).absolutePath();
        places << QFileInfo(QStringLiteral("/proc/self/exe")).canonicalPath();
        for (const QString &place : places) {
            const QFileInfo candidate(QDir(place).filePath(name));
            if (candidate.isFile() && candidate.isExecutable())
                return candidate.absoluteFilePath();
        }
        return QString();
    }();
    return found;
}

void prestart(int count)
{
    pool().fill(count);
}

MediaInfo probe(const Request &request)
{
    const QByteArray frame = encode(request);
    // A helper kept from an earlier file may have died since; a fresh one is tried then.
    for (int attempt = 0; attempt < 2; ++attempt) {
        bool fresh = false;
        std::optional<Helper> helper = pool().take();
        if (!helper) {
            helper = start();
            fresh = true;
        }
        if (!helper)
            throw PlayerError(QStringLiteral("ヘッダーを読み取るプログラムを起動できません: %1").arg(LocalPath::shown(request.path)));
        const auto deadline = Clock::now() + std::chrono::milliseconds(request.limits.deadlineMs) + Grace;
        Io io = sendFrame(helper->fd, frame, deadline);
        QByteArray payload;
        if (io == Io::Done)
            io = receiveFrame(helper->fd, payload, deadline);
        Answer answer;
        if (io == Io::Done && !decode(payload, answer))
            io = Io::Closed;
        if (io != Io::Done) {
            finish(*helper);
            if (io == Io::TimedOut)
                throw PlayerError(QStringLiteral("メディアファイルではありません（時間内に読み取れません）: %1").arg(LocalPath::shown(request.path)));
            if (fresh)
                throw PlayerError(QStringLiteral("メディアファイルではありません（読み取りが異常終了しました）: %1").arg(LocalPath::shown(request.path)));
            continue;
        }
        pool().give(*helper);
        if (answer.refused)
            throw PlayerError(answer.error);
        return answer.info;
    }
    throw PlayerError(QStringLiteral("メディアファイルではありません（読み取りが異常終了しました）: %1").arg(LocalPath::shown(request.path)));
}

// The helper's side of the wire.
bool receiveRequest(int fd, QByteArray &payload)
{
    return receiveFrame(fd, payload, std::nullopt) == Io::Done;
}

bool sendAnswer(int fd, const QByteArray &payload)
{
    return sendFrame(fd, payload, std::nullopt) == Io::Done;
}

} // namespace ProbeHelper

namespace MediaProbe {

MediaInfo probe(const QString &absolutePath, const Limits &limits)
{
    return ProbeHelper::probe({absolutePath, std::nullopt, limits});
}

MediaInfo probeBuffer(const QByteArray &bytes, const QString &name, const Limits &limits)
{
    return ProbeHelper::probe({name, bytes, limits});
}

} // namespace MediaProbe
