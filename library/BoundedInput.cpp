/*
 * Feeds a file or a block of memory to libavformat through callbacks that hold reading to a byte
 * cap and a deadline. Both constructors fill src, then call open(), which ties src to the I/O
 * context and has libav read the header. From then on readPacket and seekTo work on the shared
 * src.position. The callbacks answer libav with error codes and leave timedOut or capReached set
 * in src; open() turns those flags into a PlayerError.
 */
#include "library/BoundedInput.h"

#include "player/LocalPath.h"

extern "C" {
#include <libavutil/mem.h>
}

#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace MediaProbe {

namespace {

int readPacket(void *opaque, std::uint8_t *buffer, int size)
{
    auto *src = static_cast<Source *>(opaque);
    if (src->expired())
        return AVERROR_EXIT;
    // bytesRead counts bytes delivered, not the place in the file, so reading a range again after
    // a seek uses up the cap too.
    if (src->bytesRead >= src->readCap) {
        src->capReached = true;
        return AVERROR_EXIT;
    }
    // The last read is cut to fit: with a cap of 100000 and 90000 already read, a request for
    // 65536 gets 10000, and the next call sets capReached.
    const std::int64_t allowed = std::min<std::int64_t>(size, src->readCap - src->bytesRead);
    ssize_t n;
    if (src->memory) {
        // A seek may have gone past the end: size 100 at position 120 gives -20, clamped to 0,
        // which ends as AVERROR_EOF below.
        n = static_cast<ssize_t>(std::clamp<std::int64_t>(src->size - src->position, 0, allowed));
        if (n > 0)
            std::memcpy(buffer, src->memory + src->position, static_cast<size_t>(n));
    } else {
        do {
            n = ::pread(src->fd, buffer, static_cast<size_t>(allowed), src->position);
        } while (n < 0 && errno == EINTR);
    }
    if (n < 0)
        return AVERROR(errno);
    if (n == 0)
        return AVERROR_EOF;
    src->position += n;
    src->bytesRead += n;
    return static_cast<int>(n);
}

std::int64_t seekTo(void *opaque, std::int64_t offset, int whence)
{
    auto *src = static_cast<Source *>(opaque);
    // AVSEEK_FORCE is a flag bit that may be combined with whence; left in, no case would match.
    whence &= ~AVSEEK_FORCE;
    std::int64_t target;
    switch (whence) {
    case AVSEEK_SIZE:
        // A question about the size, not a move: position stays as it is.
        return src->size;
    case SEEK_SET:
        target = offset;
        break;
    case SEEK_CUR:
        target = src->position + offset;
        break;
    case SEEK_END:
        target = src->size + offset;
        break;
    default:
        return AVERROR(EINVAL);
    }
    if (target < 0)
        return AVERROR(EINVAL);
    src->position = target;
    return target;
}

int interrupted(void *opaque)
{
    return static_cast<Source *>(opaque)->expired() ? 1 : 0;
}

// Demuxers that follow references (playlists, external tracks) would open further files or
// network URLs under the caller's feet; the library describes one file and opens nothing else.
int refuseNestedOpen(AVFormatContext *, AVIOContext **, const char *, int, AVDictionary **)
{
    return AVERROR(EPERM);
}

int openRegularFile(const QString &path, std::int64_t &size)
{
    const QByteArray nativePath = LocalPath::toBytes(path);
    // O_NONBLOCK: should a FIFO have replaced the file since the caller looked, opening it
    // must not wait for a writer.
    const int fd = ::open(nativePath.constData(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        if (errno == ENOENT || errno == ENOTDIR)
            throw PlayerError(QStringLiteral("ファイルが見つかりません: %1").arg(LocalPath::shown(path)));
        throw PlayerError(QStringLiteral("ファイルを読み込めません: %1").arg(LocalPath::shown(path)));
    }
    // Owns the descriptor from here, so each throw below closes it; release() hands it to the
    // caller on success.
    FileHandle file(fd);
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        throw PlayerError(QStringLiteral("ファイルを読み込めません: %1").arg(LocalPath::shown(path)));
    if (!S_ISREG(st.st_mode))
        throw PlayerError(QStringLiteral("通常のファイルではありません: %1").arg(LocalPath::shown(path)));
    if (st.st_size == 0)
        throw PlayerError(QStringLiteral("ファイルが空です: %1").arg(LocalPath::shown(path)));
    size = st.st_size;
    return file.release();
}

} // namespace

PlayerError notMedia(const QString &path)
{
    return PlayerError(QStringLiteral("メディアファイルではありません: %1").arg(LocalPath::shown(path)));
}

// A file whose header cannot be read within the deadline is, for the player, no media file.
PlayerError tooSlow(const QString &path)
{
    return PlayerError(QStringLiteral("メディアファイルではありません（時間内に読み取れません）: %1").arg(LocalPath::shown(path)));
}

// Relies on size being declared before file in the class: its initial 0 is set first, then
// openRegularFile writes the real size through the reference.
BoundedInput::BoundedInput(const QString &path, const Limits &limits)
    : filePath(path)
    , limits(limits)
    , file(openRegularFile(path, size))
{
    src.fd = file.fd;
    src.size = size;
    open();
}

BoundedInput::BoundedInput(const QByteArray &bytes, const QString &name, const Limits &limits)
    : filePath(name)
    , limits(limits)
    , file(-1)
{
    if (bytes.isEmpty())
        throw PlayerError(QStringLiteral("ファイルが空です: %1").arg(LocalPath::shown(name)));
    src.memory = bytes.constData();
    src.size = bytes.size();
    open();
}

void BoundedInput::open()
{
    src.readCap = limits.readCap;
    src.deadline = Clock::now() + std::chrono::milliseconds(limits.deadlineMs);

    constexpr int ioBufferSize = 64 * 1024;
    auto *ioBuffer = static_cast<unsigned char *>(av_malloc(ioBufferSize));
    if (!ioBuffer)
        throw std::bad_alloc();
    // The context keeps the address of src, so this object must stay where it is. Once this
    // succeeds the buffer is freed through demux.io.
    demux.io = avio_alloc_context(ioBuffer, ioBufferSize, 0, &src, readPacket, nullptr, seekTo);
    if (!demux.io) {
        av_free(ioBuffer);
        throw std::bad_alloc();
    }
    demux.format = avformat_alloc_context();
    if (!demux.format)
        throw std::bad_alloc();
    // With pb already set, libav reads through it instead of opening the name, and leaves closing
    // it to Demuxer.
    demux.format->pb = demux.io;
    demux.format->interrupt_callback = {interrupted, &src};
    demux.format->io_open = refuseNestedOpen;

    AVDictionary *options = nullptr;
    av_dict_set(&options, "formatprobesize", "1048576", 0);
    av_dict_set(&options, "probesize", "4194304", 0);
    // The name only serves to guess the format by its extension; the bytes come from src.
    const QByteArray nativePath = LocalPath::toBytes(filePath);
    // On failure libav frees the context and nulls demux.format, so the destructor has nothing
    // left to close there.
    const int opened = avformat_open_input(&demux.format, nativePath.constData(), nullptr, &options);
    av_dict_free(&options);
    // Comes first because a timeout usually makes the open fail as well, and would then be
    // reported as notMedia.
    throwIfTooSlow();
    if (opened < 0 || src.capReached)
        throw notMedia(filePath);
}

bool BoundedInput::stillNamedBy(const QString &path) const
{
    if (file.fd < 0)
        return false;
    struct stat opened {};
    struct stat named {};
    if (::fstat(file.fd, &opened) != 0 || ::stat(LocalPath::toBytes(path).constData(), &named) != 0)
        return false;
    // Inode numbers are unique only within one device, so both are compared.
    return opened.st_dev == named.st_dev && opened.st_ino == named.st_ino && opened.st_size == named.st_size
           && opened.st_mtim.tv_sec == named.st_mtim.tv_sec && opened.st_mtim.tv_nsec == named.st_mtim.tv_nsec;
}

} // namespace MediaProbe
