#pragma once

// The header reader's input: the file opened by us (or bytes in memory) and read through a
// demuxer under the caller's read cap and deadline, both enforced inside libav's I/O
// callbacks. Nothing else is ever opened through it: no URL, no file named inside the media.
//
// Internal to library/ (MediaProbe.cpp describes what it reads). Thread affinity: one input
// per thread. Failures throw PlayerError.

#include "library/MediaProbe.h"
#include "player/PlayerObjectModel.h"

extern "C" {
#include <libavformat/avformat.h>
}

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <utility>

namespace MediaProbe {

using Clock = std::chrono::steady_clock;

// A file we opened ourselves (or bytes in memory), read through libavformat's custom I/O.
// Owning the descriptor means the name is never parsed as a URL or protocol, and every byte
// read passes the cap and the deadline checks below.
struct Source {
    int fd = -1;
    const char *memory = nullptr; // read instead of fd when set, size bytes long
    std::int64_t size = 0;
    std::int64_t position = 0;
    std::int64_t bytesRead = 0;
    std::int64_t readCap = 0;
    Clock::time_point deadline;
    bool capReached = false;
    bool timedOut = false;

    bool expired()
    {
        if (Clock::now() >= deadline)
            timedOut = true;
        return timedOut;
    }
};

class FileHandle
{
public:
    explicit FileHandle(int fd) : fd(fd) {}
    ~FileHandle()
    {
        if (fd >= 0)
            ::close(fd);
    }
    FileHandle(const FileHandle &) = delete;
    FileHandle &operator=(const FileHandle &) = delete;
    int release() { return std::exchange(fd, -1); }
    int fd;
};

struct Demuxer {
    Demuxer() = default;
    Demuxer(const Demuxer &) = delete;
    Demuxer &operator=(const Demuxer &) = delete;

    AVFormatContext *format = nullptr;
    AVIOContext *io = nullptr;

    ~Demuxer()
    {
        avformat_close_input(&format);
        if (io) {
            av_freep(&io->buffer);
            avio_context_free(&io);
        }
    }
};

// A file that is no media, or not readable within the deadline, in the user's words.
PlayerError notMedia(const QString &path);
PlayerError tooSlow(const QString &path);

// Stage 1: the file, opened by us and read through a demuxer under the caller's bounds.
// Only a regular file is opened further: anything else could block or never end.
class BoundedInput
{
public:
    BoundedInput(const QString &path, const Limits &limits);
    // The bytes stay owned by the caller and must outlive the input.
    BoundedInput(const QByteArray &bytes, const QString &name, const Limits &limits);
    BoundedInput(const BoundedInput &) = delete;
    BoundedInput &operator=(const BoundedInput &) = delete;

    AVFormatContext *format() const { return demux.format; }
    std::int64_t fileSize() const { return src.size; }
    const QString &path() const { return filePath; }

    // Packets past the header are read on a small budget: only a few are ever needed, and
    // a file that yields nothing in them is not worth more.
    void allowPackets()
    {
        constexpr std::int64_t packetBudget = 4 * 1024 * 1024;
        src.readCap = std::min(limits.readCap, src.bytesRead + packetBudget);
    }

    void throwIfTooSlow() const
    {
        if (src.timedOut)
            throw tooSlow(filePath);
    }

    // An input kept open for another task: a read cap of its own from here and a deadline
    // from now.
    void renewBounds(const Limits &bounds)
    {
        src.readCap = src.bytesRead + bounds.readCap;
        src.deadline = Clock::now() + std::chrono::milliseconds(bounds.deadlineMs);
        src.capReached = false;
        src.timedOut = false;
    }

    // Whether path still names the very file opened, unchanged since (the same inode, size
    // and modification time); false for bytes in memory.
    bool stillNamedBy(const QString &path) const;

private:
    void open();

    const QString filePath;
    const Limits limits;
    std::int64_t size = 0;
    FileHandle file;
    Source src;
    Demuxer demux;
};

} // namespace MediaProbe
