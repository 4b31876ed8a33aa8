#include "library/ProbeHelper.h"

#include "library/HelperProcess.h"
#include "library/LibraryLog.h"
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
#include <cstdio>
#include <cstring>
#include <dlfcn.h>
#include <mutex>
#include <optional>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace ProbeHelper {

namespace {

using Clock = HelperProcess::Clock;
using HelperProcess::Io;
using HelperProcess::receiveFrame;
using HelperProcess::sendFrame;

// An interrupted libavformat call may return a second or so after the deadline it was given,
// and a helper just started has its libraries to load first.
constexpr auto Grace = std::chrono::milliseconds(2000);

// The check of a helper that failed for an outside cause: a fraction of a second of sound that
// any working helper reads at once.
constexpr int CheckDeadlineMs = 500;

// How long a helper program that cannot run is not tried again, unless a new add asks.
constexpr auto RecheckAfter = std::chrono::seconds(30);

// A helper that missed its deadline is watched this long: one that runs a demuxer in circles
// uses the CPU meanwhile, one that waits for something outside the file does not.
constexpr auto CpuWatch = std::chrono::milliseconds(250);

struct Helper : HelperProcess::Process {
    bool proven = false; // it has answered a request: it can run
};

void finish(Helper &helper)
{
    HelperProcess::finish(helper);
    helper.proven = false;
}

// Why start() made no helper: the program would not run (error names the reason), or the
// system had no socket to give (error is empty).
struct StartFailure {
    QString error;
};

std::optional<Helper> start(StartFailure *failure = nullptr)
{
    const QString program = helperPath();
    if (program.isEmpty()) {
        if (failure)
            failure->error = QStringLiteral("saisei-probe is neither beside the program nor named by SAISEI_PROBE_HELPER");
        return std::nullopt;
    }
    QString why;
    const std::optional<HelperProcess::Process> process = HelperProcess::start(program, &why);
    if (!process) {
        if (why.isEmpty())
            qCWarning(lcLibrary) << "no socket for a header reader";
        else if (failure)
            failure->error = why;
        return std::nullopt;
    }
    Helper helper;
    static_cast<HelperProcess::Process &>(helper) = *process;
    return helper;
}

// The helper program found unable to run, and since when; shared by every thread that reads.
class Unavailability
{
public:
    bool known()
    {
        std::lock_guard lock(mutex);
        return since && Clock::now() - *since < RecheckAfter;
    }

    void note(const QString &why)
    {
        {
            std::lock_guard lock(mutex);
            const bool fresh = !since || Clock::now() - *since >= RecheckAfter;
            since = Clock::now();
            if (!fresh)
                return;
        }
        qCWarning(lcLibrary).noquote() << "the header reader cannot run:" << why
                                       << "- files are refused until it is tried again";
    }

    void forget()
    {
        std::lock_guard lock(mutex);
        since.reset();
    }

private:
    std::mutex mutex;
    std::optional<Clock::time_point> since;
};

Unavailability &unavailability()
{
    static Unavailability instance;
    return instance;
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

    void clear()
    {
        std::vector<Helper> gone;
        {
            std::lock_guard lock(mutex);
            gone.swap(idle);
        }
        for (Helper &helper : gone)
            finish(helper);
    }

    // As many as read at once: one per worker of the read-ahead, and the GUI thread's.
    static int keep() { return std::max(1, QThread::idealThreadCount()) + 1; }

private:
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
    return HelperProcess::locate(QStringLiteral("saisei-probe"), "SAISEI_PROBE_HELPER");
}

Unavailable::Unavailable()
    : PlayerError(QStringLiteral("ヘッダーを読み取るプログラム（saisei-probe）を実行できません。インストールを確認してください。"))
{
}

void prestart(int count)
{
    // Helpers that cannot run would only be started to fail.
    if (!unavailability().known())
        pool().fill(count);
}

void recheck()
{
    unavailability().forget();
}

void discardIdle()
{
    pool().clear();
}

namespace {

// Why a helper gave no answer, and whether that was the file's doing.
struct Failure {
    bool fileFault = false;
    bool timedOut = false;
    QString why; // for the log
};

// What ended a helper, from its wait status.
Failure byStatus(int status)
{
    if (WIFSIGNALED(status)) {
        const int signal = WTERMSIG(status);
        switch (signal) {
        case SIGSEGV:
        case SIGBUS:
        case SIGILL:
        case SIGFPE:
        case SIGABRT:
        case SIGSYS:
        case SIGTRAP:
            return {true, false, QStringLiteral("it crashed (signal %1)").arg(signal)};
        default:
            // SIGKILL and SIGTERM come from outside: we kill only helpers already given up on.
            return {false, false, QStringLiteral("it was killed (signal %1)").arg(signal)};
        }
    }
    return {false, false, QStringLiteral("it ended (exit status %1) without an answer").arg(WEXITSTATUS(status))};
}

// The helper closed its end of the socket: it is ending, or has ended. Waits a moment for it.
Failure howItEnded(Helper &helper)
{
    const auto until = Clock::now() + std::chrono::seconds(1);
    for (;;) {
        int status = 0;
        const pid_t ended = ::waitpid(helper.pid, &status, WNOHANG);
        if (ended == helper.pid) {
            helper.pid = -1;
            return byStatus(status);
        }
        if (ended < 0 && errno != EINTR)
            return {false, false, QStringLiteral("it closed the socket, and its end is unknown")};
        if (Clock::now() >= until)
            return {false, false, QStringLiteral("it closed the socket and went on running")};
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

// A process's state letter and the CPU time it has used, in clock ticks, from /proc.
struct ProcessStat {
    char state = '?';
    unsigned long long ticks = 0;
};

std::optional<ProcessStat> readStat(pid_t pid)
{
    char name[40];
    std::snprintf(name, sizeof name, "/proc/%d/stat", int(pid));
    FILE *file = std::fopen(name, "re");
    if (!file)
        return std::nullopt;
    char line[1024];
    const bool read = std::fgets(line, sizeof line, file) != nullptr;
    std::fclose(file);
    // The command name in parentheses may hold anything: the fields follow its last ')'.
    const char *fields = read ? std::strrchr(line, ')') : nullptr;
    ProcessStat stat;
    unsigned long long user = 0, system = 0;
    if (!fields
        || std::sscanf(fields + 1, " %c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %llu %llu", &stat.state, &user,
                       &system) != 3)
        return std::nullopt;
    stat.ticks = user + system;
    return stat;
}

// The helper gave no answer by the deadline: a demuxer in a loop (the file's fault) keeps it
// on the CPU; a stopped helper, or one waiting on something else, does not.
Failure whyItStalled(Helper &helper)
{
    const std::optional<ProcessStat> before = readStat(helper.pid);
    if (!before || before->state == 'Z') {
        int status = 0;
        if (::waitpid(helper.pid, &status, WNOHANG) == helper.pid) {
            helper.pid = -1;
            return byStatus(status);
        }
        return {false, true, QStringLiteral("it gave no answer in time, and its state is unknown")};
    }
    if (before->state == 'T' || before->state == 't')
        return {false, true, QStringLiteral("it was stopped")};
    std::this_thread::sleep_for(CpuWatch);
    const std::optional<ProcessStat> after = readStat(helper.pid);
    static const long ticksPerSecond = std::max(1L, ::sysconf(_SC_CLK_TCK));
    const long long usedMs = after ? (long long)(after->ticks - before->ticks) * 1000 / ticksPerSecond : 0;
    if (usedMs * 10 >= std::chrono::duration_cast<std::chrono::milliseconds>(CpuWatch).count())
        return {true, true, QStringLiteral("it went on running past the deadline")};
    if (after && (after->state == 'T' || after->state == 't'))
        return {false, true, QStringLiteral("it was stopped")};
    return {false, true, QStringLiteral("it sat idle past the deadline (state %1)").arg(QChar::fromLatin1(before->state))};
}

// Sends one request and takes its answer. Without an answer, finds out why (failure) and ends
// the helper.
std::optional<Answer> ask(Helper &helper, const QByteArray &frame, Clock::time_point deadline, Failure &failure)
{
    Io io = sendFrame(helper.fd, frame, deadline);
    QByteArray payload;
    if (io == Io::Done)
        io = receiveFrame(helper.fd, payload, deadline);
    Answer answer;
    if (io == Io::Done && decode(payload, answer))
        return answer;
    if (io == Io::Done || io == Io::Garbled)
        failure = {false, false, QStringLiteral("its answer does not decode")};
    else if (io == Io::Closed)
        failure = howItEnded(helper);
    else
        failure = whyItStalled(helper);
    finish(helper);
    return std::nullopt;
}

// A tenth of a second of silence as a WAV file (8 kHz, mono, 8-bit PCM): what a helper that
// can run reads at once.
QByteArray checkSound()
{
    constexpr quint32 samples = 800;
    QByteArray wav;
    const auto put32 = [&](quint32 n) { wav.append(char(n)).append(char(n >> 8)).append(char(n >> 16)).append(char(n >> 24)); };
    const auto put16 = [&](quint16 n) { wav.append(char(n)).append(char(n >> 8)); };
    wav.append("RIFF");
    put32(36 + samples);
    wav.append("WAVEfmt ");
    put32(16);
    put16(1); // PCM
    put16(1); // channels
    put32(8000); // samples a second
    put32(8000); // bytes a second
    put16(1); // bytes a frame
    put16(8); // bits a sample
    wav.append("data");
    put32(samples);
    wav.append(QByteArray(samples, char(0x80)));
    return wav;
}

// Whether the helper reads the check sound; it is ended when it does not.
bool canRead(Helper &helper, QString &why)
{
    Request check{QStringLiteral("/saisei-probe-check.wav"), checkSound(), {}};
    check.limits.deadlineMs = CheckDeadlineMs;
    Failure failure;
    const std::optional<Answer> answer =
        ask(helper, encode(check), Clock::now() + std::chrono::milliseconds(CheckDeadlineMs) + Grace, failure);
    if (!answer) {
        why = failure.why;
        return false;
    }
    if (answer->refused || !answer->info.hasAudio) {
        why = QStringLiteral("it refused a sound it must read: ") + answer->error;
        finish(helper);
        return false;
    }
    helper.proven = true;
    return true;
}

// The file's refusal when a helper failed on it by the file's fault (or twice).
PlayerError refusal(const Request &request, const Failure &failure)
{
    const QString shown = LocalPath::shown(request.path);
    qCInfo(lcLibrary).noquote() << "header of" << shown << "not read:" << failure.why;
    if (failure.timedOut)
        return PlayerError(QStringLiteral("メディアファイルではありません（時間内に読み取れません）: %1").arg(shown));
    return PlayerError(QStringLiteral("メディアファイルではありません（読み取りが異常終了しました）: %1").arg(shown));
}

Helper startOrGiveUp(const Request &request)
{
    StartFailure failure;
    if (std::optional<Helper> helper = start(&failure))
        return *helper;
    if (failure.error.isEmpty())
        throw PlayerError(QStringLiteral("ヘッダーを読み取るプログラムを起動できません: %1").arg(LocalPath::shown(request.path)));
    unavailability().note(failure.error);
    throw Unavailable();
}

MediaInfo answered(Helper &helper, const Answer &answer)
{
    helper.proven = true;
    pool().give(helper);
    if (answer.refused)
        throw PlayerError(answer.error);
    return answer.info;
}

} // namespace

MediaInfo probe(const Request &request)
{
    if (unavailability().known())
        throw Unavailable();
    const QByteArray frame = encode(request);
    const auto deadline = [&] { return Clock::now() + std::chrono::milliseconds(request.limits.deadlineMs) + Grace; };
    const QString shown = LocalPath::shown(request.path);

    // A kept helper first, else a new one. One that fails for an outside cause (killed,
    // stopped) is let go with the other idle ones, which whatever befell it may have befallen
    // too; after a helper that had answered before, the next one is simply tried.
    bool check = false;
    for (int tries = 0; !check; ++tries) {
        std::optional<Helper> helper = tries <= Pool::keep() ? pool().take() : std::nullopt;
        const bool kept = helper.has_value();
        if (!helper)
            helper = startOrGiveUp(request);
        const bool proven = helper->proven;
        Failure failure;
        if (const std::optional<Answer> answer = ask(*helper, frame, deadline(), failure))
            return answered(*helper, *answer);
        if (failure.fileFault)
            throw refusal(request, failure);
        qCInfo(lcLibrary).noquote() << "a header reader gave no answer for" << shown << "-" << failure.why
                                    << "- another one reads it";
        if (kept)
            pool().clear();
        check = !proven;
    }

    // A helper that had not answered yet failed for an outside cause: the helper program, or
    // the moment? A helper that reads the check sound reads the file once more, and its
    // answer is taken, whatever it is.
    Helper helper = startOrGiveUp(request);
    QString why;
    if (!canRead(helper, why)) {
        unavailability().note(why);
        throw Unavailable();
    }
    Failure failure;
    if (const std::optional<Answer> answer = ask(helper, frame, deadline(), failure))
        return answered(helper, *answer);
    throw refusal(request, failure);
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
