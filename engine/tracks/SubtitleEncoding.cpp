#include "engine/tracks/SubtitleEncoding.h"

#include "engine/EngineLog.h"
#include "player/TagText.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

#include <optional>

namespace SubtitleEncoding {

namespace {

// Enough text to tell the encoding; a subtitle file is read no further.
constexpr qint64 ReadBytes = 256 * 1024;
// Files beside the media looked at, at most (a folder of a thousand subtitle files).
constexpr int MostFiles = 16;

bool isUtf8(const QByteArray &bytes)
{
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // decode() converts only when its result is taken as a text.
    const QString text = utf8.decode(bytes);
    return !utf8.hasError();
}

// ISO-2022-JP switches to JIS X 0208 with ESC $ B (or ESC $ @) and stays within 7 bits.
bool isIso2022Jp(const QByteArray &bytes)
{
    for (const char c : bytes)
        if (static_cast<unsigned char>(c) >= 0x80)
            return false;
    return bytes.contains("\x1b$B") || bytes.contains("\x1b$@");
}

std::optional<QString> decodeEucJp(const QByteArray &bytes)
{
    QStringDecoder euc("EUC-JP", QStringDecoder::Flag::Stateless);
    if (!euc.isValid())
        return std::nullopt;
    QString text = euc.decode(bytes);
    if (euc.hasError())
        return std::nullopt;
    return text;
}

// How Japanese a reading looks: kana and kanji count for it, half-width katakana (what
// EUC-JP bytes turn into when read as Shift-JIS) against it.
int japaneseScore(const QString &text)
{
    int score = 0;
    for (const uint c : text.toUcs4()) {
        if ((c >= 0x3040 && c <= 0x30ff) || (c >= 0x4e00 && c <= 0x9fff) || (c >= 0x3000 && c <= 0x303f))
            score += 2;
        else if (c >= 0xff61 && c <= 0xff9f)
            score -= 3;
    }
    return score;
}

// The bytes up to the last line end: a multibyte character cut at the read's end is no fault
// of the file.
QByteArray wholeLines(const QByteArray &bytes)
{
    const qsizetype end = bytes.lastIndexOf('\n');
    return end < 0 ? bytes : bytes.left(end + 1);
}

bool isSubtitleFile(const QString &name)
{
    static const QStringList text{QStringLiteral("srt"), QStringLiteral("ass"), QStringLiteral("ssa"),
                                  QStringLiteral("sub"), QStringLiteral("vtt"), QStringLiteral("smi"),
                                  QStringLiteral("lrc"), QStringLiteral("rt"),  QStringLiteral("utf"),
                                  QStringLiteral("utf8"), QStringLiteral("utf-8"), QStringLiteral("pjs")};
    return text.contains(QFileInfo(name).suffix(), Qt::CaseInsensitive);
}

} // namespace

Kind classify(const QByteArray &raw)
{
    const QByteArray bytes = raw.startsWith("\xef\xbb\xbf") ? raw.mid(3) : raw;
    if (isIso2022Jp(bytes))
        return Kind::Iso2022Jp;
    const QByteArray lines = wholeLines(bytes);
    if (isUtf8(lines))
        return Kind::Utf8;
    const std::optional<QString> sjis = TagText::decodeCp932(lines);
    const std::optional<QString> euc = decodeEucJp(lines);
    if (sjis && euc)
        return japaneseScore(*euc) > japaneseScore(*sjis) ? Kind::EucJp : Kind::Cp932;
    if (sjis)
        return Kind::Cp932;
    if (euc)
        return Kind::EucJp;
    return Kind::Unknown;
}

QString codepageFor(const QString &mediaPath)
{
    const QFileInfo media(mediaPath);
    const QDir folder = media.dir();
    // The engine loads the files named like the media, with a language or not. The name is
    // compared as it stands: a wildcard filter would read its brackets and stars as patterns.
    const QString stem = media.completeBaseName() + u'.';
    const QStringList names = folder.entryList(QDir::Files | QDir::Readable, QDir::Name);
    int looked = 0;
    for (const QString &name : names) {
        if (!name.startsWith(stem) || !isSubtitleFile(name) || name == media.fileName())
            continue;
        if (++looked > MostFiles)
            break;
        QFile file(folder.filePath(name));
        if (!file.open(QIODevice::ReadOnly))
            continue;
        switch (classify(file.read(ReadBytes))) {
        case Kind::Iso2022Jp:
            // 7-bit text passes for UTF-8: the engine must be told to convert it anyway.
            qCInfo(lcEngine) << "subtitle file read as ISO-2022-JP:" << name;
            return QStringLiteral("+ISO-2022-JP");
        case Kind::Cp932:
            // A UTF-8 file beside it is still read as UTF-8: the engine checks that first.
            qCInfo(lcEngine) << "subtitle file read as CP932:" << name;
            return QStringLiteral("CP932");
        case Kind::EucJp:
            qCInfo(lcEngine) << "subtitle file read as EUC-JP:" << name;
            return QStringLiteral("EUC-JP");
        case Kind::Utf8:
        case Kind::Unknown:
            break;
        }
    }
    return {};
}

} // namespace SubtitleEncoding
