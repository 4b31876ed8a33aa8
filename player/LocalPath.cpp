#include "player/LocalPath.h"

#include "player/TagText.h"

#include <QDir>
#include <QStringDecoder>
#include <QUrl>

#include <algorithm>
#include <set>
#include <utility>
#include <climits>
#include <cstdlib>
#include <unistd.h>
#include <dirent.h>
#include <sys/stat.h>

namespace LocalPath {

namespace {

constexpr char16_t firstKept = 0xDC80;
constexpr char16_t lastKept = 0xDCFF;

// The length of the valid UTF-8 sequence at bytes[i], or 0 when none starts there. The
// ranges are those of the Unicode standard (table 3-7): no overlong form, no surrogate, nothing
// beyond U+10FFFF.
int sequenceAt(const QByteArray &bytes, qsizetype i)
{
    const auto byte = [&](qsizetype k) { return k < bytes.size() ? static_cast<unsigned char>(bytes[k]) : 0u; };
    const unsigned lead = byte(i);
    const auto in = [](unsigned b, unsigned low, unsigned high) { return b >= low && b <= high; };
    if (lead < 0x80)
        return 1;
    if (in(lead, 0xC2, 0xDF))
        return in(byte(i + 1), 0x80, 0xBF) ? 2 : 0;
    if (in(lead, 0xE0, 0xEF)) {
        const unsigned low = lead == 0xE0 ? 0xA0 : 0x80;
        const unsigned high = lead == 0xED ? 0x9F : 0xBF;
        return in(byte(i + 1), low, high) && in(byte(i + 2), 0x80, 0xBF) ? 3 : 0;
    }
    if (in(lead, 0xF0, 0xF4)) {
        const unsigned low = lead == 0xF0 ? 0x90 : 0x80;
        const unsigned high = lead == 0xF4 ? 0x8F : 0xBF;
        return in(byte(i + 1), low, high) && in(byte(i + 2), 0x80, 0xBF) && in(byte(i + 3), 0x80, 0xBF) ? 4 : 0;
    }
    return 0;
}

// A kept byte: a lone low surrogate of the kept range. One that follows a high surrogate is
// half of a character beyond the BMP, which fromBytes never splits.
bool isKeptAt(const QString &path, qsizetype i)
{
    const char16_t c = path.at(i).unicode();
    return c >= firstKept && c <= lastKept && (i == 0 || !path.at(i - 1).isHighSurrogate());
}

bool isUtf8(const QByteArray &bytes)
{
    for (qsizetype i = 0; i < bytes.size();) {
        const int n = sequenceAt(bytes, i);
        if (n == 0)
            return false;
        i += n;
    }
    return true;
}

QString shownName(const QByteArray &name)
{
    if (isUtf8(name))
        return QString::fromUtf8(name);
    if (auto cp932 = TagText::decodeCp932(name))
        return *std::move(cp932);
    // Each invalid sequence becomes one U+FFFD, as the tag text shows broken bytes.
    auto decoder = QStringDecoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    return decoder(name);
}

} // namespace

QString fromBytes(const QByteArray &bytes)
{
    QString path;
    path.reserve(bytes.size());
    qsizetype run = 0; // start of the valid UTF-8 not yet taken
    for (qsizetype i = 0; i < bytes.size();) {
        const int n = sequenceAt(bytes, i);
        if (n > 0) {
            i += n;
            continue;
        }
        path += QString::fromUtf8(bytes.constData() + run, i - run);
        path += QChar(char16_t(0xDC00 + static_cast<unsigned char>(bytes[i])));
        run = ++i;
    }
    path += QString::fromUtf8(bytes.constData() + run, bytes.size() - run);
    return path;
}

QByteArray toBytes(const QString &path)
{
    QByteArray bytes;
    bytes.reserve(path.size());
    qsizetype run = 0;
    for (qsizetype i = 0; i < path.size(); ++i) {
        if (!isKeptAt(path, i))
            continue;
        bytes += QStringView(path).mid(run, i - run).toUtf8();
        bytes += char(path.at(i).unicode() - 0xDC00);
        run = i + 1;
    }
    bytes += QStringView(path).mid(run).toUtf8();
    return bytes;
}

bool isText(const QString &path)
{
    for (qsizetype i = 0; i < path.size(); ++i) {
        if (isKeptAt(path, i))
            return false;
    }
    return true;
}

QString shown(const QString &path)
{
    if (isText(path))
        return path;
    // 0x2F is never part of a CP932 character: every name between slashes is read on its own,
    // so a Shift-JIS file in a UTF-8 folder reads right.
    QStringList names;
    for (const QByteArray &name : toBytes(path).split('/'))
        names << shownName(name);
    return names.join(u'/');
}

QString fromFileUrl(const QUrl &url)
{
    return fromBytes(QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1()));
}

QString toFileUri(const QString &path)
{
    if (isText(path))
        return QUrl::fromLocalFile(path).toString(QUrl::FullyEncoded);
    return QStringLiteral("file://") + QString::fromLatin1(toBytes(path).toPercentEncoding("/"));
}

std::optional<QString> fromArgument(const QString &argument, const QString &workingDir)
{
    if (argument.isEmpty() || !mayBeFileUri(argument))
        return std::nullopt;
    QString path = argument;
    // A file manager hands over file:///path with its bytes percent-encoded; a URI of
    // another host is not a local file. Without an absolute path ("file:x.mp3") it is no
    // URI but the name of a file.
    const QUrl url(argument, QUrl::StrictMode);
    if (url.isValid() && url.isLocalFile() && url.path().startsWith(u'/')) {
        const QString host = url.host();
        if (!host.isEmpty() && host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) != 0)
            return std::nullopt;
        path = fromFileUrl(url);
    }
    // A relative name belongs to the directory the user typed it in, never to the running
    // program's; clean it so that the list shows one spelling of each file.
    // The system resolves "..", after a link too; only then is the name cleaned.
    const QString joined = path.startsWith(u'/') ? path : workingDir + u'/' + path;
    if (kindOf(joined) == Kind::Missing)
        return std::nullopt;
    return absolute(joined, workingDir);
}

bool mayBeFileUri(const QString &uri)
{
    constexpr qsizetype longestHost = 255;
    return uri.size() <= qsizetype(sizeof "file://") - 1 + longestHost + 3 * PATH_MAX;
}

QString currentDir()
{
    // QDir::currentPath() decodes the bytes, and loses those of a folder with a Shift-JIS name.
    char *here = ::getcwd(nullptr, 0);
    const QString path = here ? fromBytes(QByteArray(here)) : QString();
    std::free(here);
    return path;
}

QString absolute(const QString &path, const QString &workingDir)
{
    // cleanPath works on the string alone and keeps every kept byte where it is.
    return QDir::cleanPath(path.startsWith(u'/') ? path : workingDir + u'/' + path);
}

Kind kindOf(const QString &path)
{
    const QByteArray bytes = toBytes(path);
    struct stat st {};
    if (bytes.isEmpty() || bytes.contains('\0') || ::stat(bytes.constData(), &st) != 0)
        return Kind::Missing;
    if (S_ISREG(st.st_mode))
        return Kind::File;
    if (S_ISDIR(st.st_mode))
        return Kind::Folder;
    return Kind::Other;
}

QStringList filesIn(const QString &folder)
{
    QByteArray base = toBytes(folder);
    if (base.isEmpty() || base.contains('\0'))
        return {};
    DIR *dir = ::opendir(base.constData());
    if (!dir)
        return {};
    if (!base.endsWith('/'))
        base += '/';
    QStringList names;
    while (const dirent *entry = ::readdir(dir)) {
        const QByteArray name(entry->d_name);
        struct stat st {};
        if (!name.startsWith('.') && ::stat((base + name).constData(), &st) == 0 && S_ISREG(st.st_mode))
            names << fromBytes(name);
    }
    ::closedir(dir);
    std::sort(names.begin(), names.end());
    return names;
}

namespace {

struct FolderWalk {
    const std::atomic_bool *stop;
    const std::function<void(const QStringList &)> &found;
    std::set<std::pair<dev_t, ino_t>> seen;

    bool stopped() const { return stop && stop->load(std::memory_order_relaxed); }

    void walk(const QByteArray &folder)
    {
        struct stat self {};
        if (stopped() || ::stat(folder.constData(), &self) != 0 || !seen.insert({self.st_dev, self.st_ino}).second)
            return;
        DIR *dir = ::opendir(folder.constData());
        if (!dir)
            return;
        const QByteArray base = folder.endsWith('/') ? folder : folder + '/';
        // Each name as text once, sorted as filesIn() sorts them; a folder keeps its bytes too.
        QStringList names;
        QList<std::pair<QString, QByteArray>> folders;
        while (const dirent *entry = ::readdir(dir)) {
            if (stopped())
                break;
            const QByteArray name(entry->d_name);
            struct stat st {};
            if (name.startsWith('.') || ::stat((base + name).constData(), &st) != 0)
                continue;
            if (S_ISREG(st.st_mode))
                names << fromBytes(name);
            else if (S_ISDIR(st.st_mode))
                folders.append({fromBytes(name), name});
        }
        ::closedir(dir);
        std::sort(names.begin(), names.end());
        std::sort(folders.begin(), folders.end());
        // The base ends with a slash, so its text joins the names' as their bytes join.
        const QString baseText = fromBytes(base);
        if (!names.isEmpty()) {
            for (QString &name : names)
                name.prepend(baseText);
            found(names);
        }
        for (const auto &[text, name] : std::as_const(folders))
            walk(base + name);
    }
};

} // namespace

QStringList filesUnder(const QString &folder, const std::atomic_bool *stop)
{
    QStringList files;
    walkFilesUnder(folder, stop, [&files](const QStringList &found) { files += found; });
    return files;
}

void walkFilesUnder(const QString &folder, const std::atomic_bool *stop,
                    const std::function<void(const QStringList &files)> &found)
{
    const QByteArray base = toBytes(folder);
    if (base.isEmpty() || base.contains('\0'))
        return;
    FolderWalk walk{stop, found, {}};
    walk.walk(base);
}

bool isPlaylistName(const QString &name)
{
    for (const char *suffix : {".m3u", ".m3u8", ".pls"}) {
        if (name.endsWith(QLatin1String(suffix), Qt::CaseInsensitive))
            return true;
    }
    return false;
}

} // namespace LocalPath
