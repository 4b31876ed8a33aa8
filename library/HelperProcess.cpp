#include "library/HelperProcess.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <dlfcn.h>
#include <poll.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace HelperProcess {

namespace {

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

} // namespace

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
        return Io::Garbled;
    payload.resize(qsizetype(size));
    return receiveAll(fd, payload.data(), size, deadline);
}

std::optional<Process> start(const QString &path, QString *why)
{
    const QByteArray program = QFile::encodeName(path);
    int ends[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) {
        why->clear();
        return std::nullopt;
    }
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
        *why = QStringLiteral("%1: %2").arg(path, QString::fromLocal8Bit(std::strerror(spawned)));
        return std::nullopt;
    }
    return Process{pid, ends[0]};
}

void finish(Process &process)
{
    if (process.fd >= 0)
        ::close(process.fd);
    if (process.pid > 0) {
        ::kill(process.pid, SIGKILL);
        while (::waitpid(process.pid, nullptr, 0) < 0 && errno == EINTR) {
        }
    }
    process = {};
}

QString locate(const QString &name, const char *variable)
{
    const QString named = qEnvironmentVariable(variable);
    if (!named.isEmpty())
        return named;
    QStringList places;
    Dl_info self{};
    if (::dladdr(reinterpret_cast<void *>(&locate), &self) && self.dli_fname)
        places << QFileInfo(QFile::decodeName(self.dli_fname)).absolutePath();
    places << QFileInfo(QStringLiteral("/proc/self/exe")).canonicalPath();
    for (const QString &place : places) {
        const QFileInfo candidate(QDir(place).filePath(name));
        if (candidate.isFile() && candidate.isExecutable())
            return candidate.absoluteFilePath();
    }
    return {};
}

namespace {

// The address space mapped so far (the program and its libraries), in bytes; 0 if unknown.
long long mappedBytes()
{
    FILE *statm = std::fopen("/proc/self/statm", "re");
    if (!statm)
        return 0;
    long long pages = 0;
    const int read = std::fscanf(statm, "%lld", &pages);
    std::fclose(statm);
    return read == 1 ? pages * ::sysconf(_SC_PAGESIZE) : 0;
}

} // namespace

void boundThisHelper(std::int64_t headroom)
{
    ::close_range(3, ~0U, 0);
    const long long mapped = mappedBytes();
    if (mapped > 0) {
        const rlim_t limit = rlim_t(mapped + headroom);
        const rlimit space{limit, limit};
        ::setrlimit(RLIMIT_AS, &space);
    }
    const rlimit noCore{0, 0};
    ::setrlimit(RLIMIT_CORE, &noCore);
}

} // namespace HelperProcess
