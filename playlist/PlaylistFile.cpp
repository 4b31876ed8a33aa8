#include "PlaylistFile.h"

#include "player/LocalPath.h"
#include "player/TagText.h"

#include <QStringDecoder>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace PlaylistFile {

namespace {

enum class Encoding { Utf8, Cp932 };

bool isUtf8(const QByteArray &bytes)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder(bytes);
    Q_UNUSED(text)
    return !decoder.hasError();
}

// The whole file decides, not each line: a Shift-JIS line that happens to be valid UTF-8
// (short kana runs can be) must not be read differently from its neighbours.
Encoding encodingOf(const QByteArray &bytes, Format format)
{
    if (format == Format::M3u8 || isUtf8(bytes))
        return Encoding::Utf8;
    return TagText::decodeCp932(bytes) ? Encoding::Cp932 : Encoding::Utf8;
}

QString reading(const QByteArray &raw, Encoding encoding)
{
    if (encoding == Encoding::Cp932) {
        if (auto text = TagText::decodeCp932(raw))
            return *std::move(text);
    }
    return QString::fromUtf8(raw);
}

// Lines end with LF, CR LF or a lone CR (old Mac players). Neither byte is ever part of a
// Shift-JIS character, so the bytes can be cut before they are read.
QList<QByteArray> linesOf(const QByteArray &bytes)
{
    QList<QByteArray> lines;
    qsizetype start = 0;
    for (qsizetype i = 0; i <= bytes.size(); ++i) {
        if (i == bytes.size() || bytes[i] == '\n' || bytes[i] == '\r') {
            const QByteArray line = bytes.mid(start, i - start).trimmed();
            if (!line.isEmpty())
                lines.append(line);
            start = i + 1;
        }
    }
    return lines;
}

// The bytes as UTF-8, without a byte-order mark. A file that starts with the mark of UTF-16
// (as Windows tools write playlists) is read as such; its entries are then UTF-8 text.
QByteArray asUtf8(const QByteArray &bytes)
{
    if (bytes.startsWith("\xEF\xBB\xBF"))
        return bytes.mid(3);
    const bool little = bytes.startsWith("\xFF\xFE");
    if (!little && !bytes.startsWith("\xFE\xFF"))
        return bytes;
    QStringDecoder decoder(little ? QStringDecoder::Utf16LE : QStringDecoder::Utf16BE, QStringDecoder::Flag::Stateless);
    const QString text = decoder(bytes.mid(2));
    return text.toUtf8();
}

QList<Entry> parseM3u(const QList<QByteArray> &lines, Encoding encoding)
{
    QList<Entry> entries;
    for (const QByteArray &line : lines) {
        if (line.startsWith('#'))
            continue;
        entries.append({line, reading(line, encoding)});
    }
    return entries;
}

// [playlist], then File1=..., Title1=..., Length1=..., NumberOfEntries=..., Version=2. Keys of
// other sections are not entries; the numbers give the order, and a number given twice keeps
// its first entry.
QList<Entry> parsePls(const QList<QByteArray> &lines, Encoding encoding)
{
    struct Numbered {
        qint64 number;
        Entry entry;
    };
    QList<Numbered> found;
    bool inPlaylist = true;
    for (const QByteArray &line : lines) {
        if (line.startsWith('[')) {
            inPlaylist = line.compare("[playlist]", Qt::CaseInsensitive) == 0;
            continue;
        }
        if (!inPlaylist || line.startsWith(';') || line.startsWith('#'))
            continue;
        const qsizetype equals = line.indexOf('=');
        if (equals < 0)
            continue;
        const QByteArray key = line.left(equals).trimmed();
        if (key.size() < 5 || key.left(4).compare("file", Qt::CaseInsensitive) != 0)
            continue;
        const QByteArray digits = key.mid(4);
        if (!std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
            continue;
        bool ok = false;
        const qint64 number = digits.toLongLong(&ok);
        const QByteArray value = line.mid(equals + 1).trimmed();
        if (!ok || value.isEmpty())
            continue;
        found.append({number, {value, reading(value, encoding)}});
    }
    std::stable_sort(found.begin(), found.end(),
                     [](const Numbered &a, const Numbered &b) { return a.number < b.number; });
    QList<Entry> entries;
    for (qsizetype i = 0; i < found.size(); ++i) {
        if (i == 0 || found[i].number != found[i - 1].number)
            entries.append(found[i].entry);
    }
    return entries;
}

// Closes the descriptor it holds.
class FileDescriptor
{
public:
    explicit FileDescriptor(int fd) : m_fd(fd) {}
    ~FileDescriptor()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    FileDescriptor(const FileDescriptor &) = delete;
    FileDescriptor &operator=(const FileDescriptor &) = delete;
    int get() const { return m_fd; }

private:
    int m_fd;
};

} // namespace

Format formatOf(const QString &path)
{
    if (path.endsWith(QLatin1String(".m3u8"), Qt::CaseInsensitive))
        return Format::M3u8;
    if (path.endsWith(QLatin1String(".m3u"), Qt::CaseInsensitive))
        return Format::M3u;
    if (path.endsWith(QLatin1String(".pls"), Qt::CaseInsensitive))
        return Format::Pls;
    return Format::None;
}

QList<Entry> parse(const QByteArray &bytes, Format format)
{
    if (format == Format::None)
        return {};
    const QByteArray text = asUtf8(bytes);
    const Encoding encoding = encodingOf(text, format);
    const QList<QByteArray> lines = linesOf(text);
    return format == Format::Pls ? parsePls(lines, encoding) : parseM3u(lines, encoding);
}

std::optional<QByteArray> read(const QString &path)
{
    // Without O_NONBLOCK, opening a FIFO waits for a writer, for ever.
    const FileDescriptor fd(::open(LocalPath::toBytes(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (fd.get() < 0)
        return std::nullopt;
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_size > MaxBytes)
        return std::nullopt;
    // The file may grow while it is read: never take more than the bound.
    QByteArray bytes(qsizetype(info.st_size) + 1, Qt::Uninitialized);
    qsizetype got = 0;
    while (got < bytes.size()) {
        const ssize_t n = ::read(fd.get(), bytes.data() + got, size_t(bytes.size() - got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return std::nullopt;
        if (n == 0)
            break;
        got += n;
        if (got == bytes.size() && bytes.size() <= MaxBytes)
            bytes.resize(std::min<qsizetype>(bytes.size() * 2, MaxBytes + 1));
    }
    if (got > MaxBytes)
        return std::nullopt;
    bytes.truncate(got);
    return bytes;
}

} // namespace PlaylistFile
