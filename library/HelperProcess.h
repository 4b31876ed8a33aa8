#pragma once

// A helper process of the program's: started with one end of a socket pair as its fd 0 and 1,
// spoken to in frames (a 32-bit little-endian length, then the payload) within a deadline, and
// killed when it is done with or fails. The header reader and the thumbnail maker use it.
//
// Thread affinity: any; a Process belongs to one thread at a time.

#include <QByteArray>
#include <QString>

#include <chrono>
#include <cstdint>
#include <optional>
#include <sys/types.h>

namespace HelperProcess {

using Clock = std::chrono::steady_clock;

struct Process {
    pid_t pid = -1; // -1 once the process has been waited for
    int fd = -1;
};

// Starts program with the socket as its standard input and output, its signals at their
// defaults. Nothing, and why (empty: the system gave no socket), when it cannot start.
std::optional<Process> start(const QString &program, QString *why);
// Kills the process (if it still runs) and waits for it.
void finish(Process &process);

// Where a helper program is: the path in the environment variable when it is set, else the
// program of that name beside the file that holds this code (the engine module, once
// installed), else beside the running program; empty when there is none.
QString locate(const QString &name, const char *variable);

// The helper's side, first thing in its main(): descriptors the program left open go, the
// address space may grow by headroom beyond what is mapped at start, and no core file is
// written (a crash costs its file; its core helps nobody).
void boundThisHelper(std::int64_t headroom);

// Closed: the other end closed or broke the socket; Garbled: it sent what is no frame.
enum class Io { Done, Closed, TimedOut, Garbled };
// One frame to or from fd, within the deadline (none: as long as it takes).
Io sendFrame(int fd, const QByteArray &payload, const std::optional<Clock::time_point> &deadline);
Io receiveFrame(int fd, QByteArray &payload, const std::optional<Clock::time_point> &deadline);

} // namespace HelperProcess
