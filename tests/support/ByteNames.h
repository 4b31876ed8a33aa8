#pragma once

// Files whose names are bytes that are no UTF-8, which QFile can neither make nor remove: a
// QTemporaryDir holding one is left behind. Made and removed here by their bytes.

#include <QByteArray>
#include <QFile>
#include <QString>

#include <fcntl.h>
#include <ftw.h>
#include <unistd.h>

// "テスト" in Shift-JIS (CP932).
inline const QByteArray shiftJisTesuto("\x83\x65\x83\x58\x83\x67");

inline bool makeFileNamed(const QByteArray &path, const QByteArray &content = {})
{
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    const bool written = ::write(fd, content.constData(), size_t(content.size())) == content.size();
    return ::close(fd) == 0 && written;
}

// Empties a folder, whatever its files are named, when it goes out of scope; declared after the
// QTemporaryDir it empties, so that the folder is empty when that one removes it.
class EmptiedByBytes
{
public:
    explicit EmptiedByBytes(const QString &folder) : m_folder(QFile::encodeName(folder)) {}
    ~EmptiedByBytes()
    {
        ::nftw(m_folder.constData(), [](const char *path, const struct stat *, int, struct FTW *at) {
            if (at->level > 0)
                ::remove(path);
            return 0;
        }, 16, FTW_DEPTH | FTW_PHYS);
    }
    EmptiedByBytes(const EmptiedByBytes &) = delete;
    EmptiedByBytes &operator=(const EmptiedByBytes &) = delete;

private:
    QByteArray m_folder;
};
