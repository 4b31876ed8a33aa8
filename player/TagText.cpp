#include "player/TagText.h"

#include <QList>
#include <QStringDecoder>

#include <cerrno>
#include <iconv.h>

namespace TagText {

namespace {

bool isKana(char32_t c)
{
    return (c >= 0x3041 && c <= 0x30FF); // hiragana and katakana
}

bool isHalfWidthKana(char32_t c)
{
    return c >= 0xFF61 && c <= 0xFF9F;
}

// Characters that a Shift-JIS title plausibly holds and that a misread Latin-1 text does not
// produce by accident in any number.
bool isDoubleByteJapanese(char32_t c)
{
    return isKana(c)
        || (c >= 0x3000 && c <= 0x303F)   // CJK punctuation
        || (c >= 0x3400 && c <= 0x4DBF)   // CJK extension A
        || (c >= 0x4E00 && c <= 0x9FFF)   // CJK unified ideographs
        || (c >= 0xF900 && c <= 0xFAFF)   // compatibility ideographs
        || (c >= 0xFF01 && c <= 0xFF60);  // full-width forms
}

struct Evidence {
    int japanese = 0;  // characters that speak for the CP932 reading
    bool kana = false;
    bool asciiLetters = false;
};

Evidence weigh(const QString &text)
{
    Evidence e;
    const QList<uint> chars = text.toUcs4();
    for (qsizetype i = 0; i < chars.size(); ++i) {
        const char32_t c = chars[i];
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'))
            e.asciiLetters = true;
        if (isDoubleByteJapanese(c)) {
            ++e.japanese;
            e.kana = e.kana || isKana(c);
        } else if (isHalfWidthKana(c)) {
            // A lone half-width katakana is what an accented capital (À..ß) becomes when
            // Latin-1 is misread; only a run of them is Japanese.
            const bool run = (i > 0 && isHalfWidthKana(chars[i - 1]))
                || (i + 1 < chars.size() && isHalfWidthKana(chars[i + 1]));
            if (run) {
                ++e.japanese;
                e.kana = true;
            }
        }
    }
    return e;
}

bool isAscii(const QByteArray &bytes)
{
    for (char b : bytes) {
        if (static_cast<unsigned char>(b) >= 0x80)
            return false;
    }
    return true;
}

bool isControl(char32_t c)
{
    return c < 0x20 || (c >= 0x7F && c <= 0x9F);
}

bool isUserDefined(char32_t c)
{
    return c >= 0xE000 && c <= 0xF8FF;
}

// The legacy reading of a mojibake text (ID3v2 Latin-1 frames holding Shift-JIS), or nothing
// when the text is not made of Latin-1 characters or its CP932 reading is not convincing:
// two Japanese characters, or one when it is kana (whose lead bytes are C1 controls, absent
// from real Latin-1 text) or stands without Latin letters.
std::optional<QString> fromMojibake(const QString &utf8)
{
    QByteArray latin1;
    latin1.reserve(utf8.size());
    for (QChar c : utf8) {
        if (c.unicode() > 0xFF)
            return std::nullopt;
        latin1.append(static_cast<char>(c.unicode()));
    }
    const auto sjis = decodeCp932(latin1);
    if (!sjis)
        return std::nullopt;
    const Evidence e = weigh(*sjis);
    if (e.japanese >= 2 || (e.japanese == 1 && (e.kana || !e.asciiLetters)))
        return sjis;
    return std::nullopt;
}

} // namespace

std::optional<QString> decodeCp932(const QByteArray &bytes)
{
    iconv_t cd = iconv_open("UTF-8", "CP932");
    if (cd == reinterpret_cast<iconv_t>(-1))
        return std::nullopt;
    QByteArray out(bytes.size() * 3 + 4, Qt::Uninitialized);
    char *in = const_cast<char *>(bytes.constData());
    size_t inLeft = static_cast<size_t>(bytes.size());
    char *outPtr = out.data();
    size_t outLeft = static_cast<size_t>(out.size());
    const size_t rc = iconv(cd, &in, &inLeft, &outPtr, &outLeft);
    iconv_close(cd);
    if (rc == static_cast<size_t>(-1) || inLeft != 0)
        return std::nullopt;
    out.truncate(out.size() - static_cast<qsizetype>(outLeft));
    const QString text = QString::fromUtf8(out);
    for (const uint c : text.toUcs4()) {
        if ((isControl(c) && c >= 0x80) || isUserDefined(c))
            return std::nullopt;
    }
    return text;
}

Container containerOf(const char *demuxerName)
{
    // ID3v1 and ID3v2 (mp3, and the formats libavformat reads ID3 tags for), RIFF INFO.
    static const QList<QByteArray> legacy = {"mp3", "aac", "tta", "wav", "w64", "avi", "aiff",
                                             "dsf", "oma", "ape", "wv", "mpc", "mpc8"};
    const QList<QByteArray> names = QByteArray(demuxerName ? demuxerName : "").split(',');
    for (const QByteArray &name : names) {
        if (legacy.contains(name))
            return Container::Legacy;
    }
    return Container::Utf8;
}

QString visible(const QString &text)
{
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text.at(i).unicode();
        if (!isControl(c)) {
            out += QChar(c);
        } else if (c == u'\t') {
            out += u' ';
        } else if (c == u'\n' || c == u'\r') {
            out += QChar(0x21B5);
            if (c == u'\r' && i + 1 < text.size() && text.at(i + 1) == u'\n')
                ++i;
        } else {
            out += QChar(QChar::ReplacementCharacter);
        }
    }
    return out;
}

namespace {

// The text of the bytes by the rules above, controls still in it.
QString decoded(const QByteArray &raw, Container container)
{
    QByteArray bytes = raw;
    // Fixed-size fields (ID3v1) are padded with NULs.
    const qsizetype nul = bytes.indexOf('\0');
    if (nul >= 0)
        bytes.truncate(nul);
    if (isAscii(bytes))
        return QString::fromLatin1(bytes);

    // Each invalid sequence becomes one U+FFFD.
    auto toUtf8 = QStringDecoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString utf8 = toUtf8(bytes);
    if (container == Container::Legacy) {
        if (toUtf8.hasError()) {
            if (const auto sjis = decodeCp932(bytes))
                return *sjis;
        } else if (const auto sjis = fromMojibake(utf8)) {
            return *sjis;
        }
    }
    return utf8;
}

} // namespace

QString repair(const QByteArray &raw, Container container)
{
    return visible(decoded(raw, container));
}

QString streamTitle(const QByteArray &raw)
{
    QString text;
    for (const char32_t c : decoded(raw, Container::Legacy).toUcs4())
        text += isControl(c) ? QString(u' ') : QString::fromUcs4(&c, 1);
    text = text.simplified();
    const QList<uint> points = text.toUcs4();
    if (points.size() > streamTitleLength)
        text = QString::fromUcs4(reinterpret_cast<const char32_t *>(points.constData()), streamTitleLength - 1)
            + QChar(0x2026);
    return text;
}

QString isolated(const QString &text)
{
    QString inner = text;
    inner.remove(QChar(0x2069));
    return QChar(0x2068) + inner + QChar(0x2069);
}

QString plainToolTip(const QString &text)
{
    return QStringLiteral("<p style=\"white-space:pre\">%1</p>").arg(text.toHtmlEscaped());
}

} // namespace TagText
