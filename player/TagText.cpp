#include "TagText.h"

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
    return QString::fromUtf8(out);
}

QString repair(const QByteArray &raw)
{
    QByteArray bytes = raw;
    // Fixed-size fields (ID3v1) are padded with NULs.
    const qsizetype nul = bytes.indexOf('\0');
    if (nul >= 0)
        bytes.truncate(nul);
    if (isAscii(bytes))
        return QString::fromLatin1(bytes);

    auto toUtf8 = QStringDecoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString utf8 = toUtf8(bytes);
    if (toUtf8.hasError()) {
        // Not UTF-8 at all: bytes of a legacy code page. In a Japanese player that is CP932
        // unless the bytes cannot be CP932 or hold nothing Japanese.
        if (const auto sjis = decodeCp932(bytes); sjis && weigh(*sjis).japanese > 0)
            return *sjis;
        return QString::fromLatin1(bytes);
    }

    // Valid UTF-8. It may still be the Latin-1 reading of Shift-JIS bytes: then every
    // character fits in one byte and those bytes read cleanly as Japanese. A real Latin-1 text
    // ("Café", "Amélie") rarely does, so the CP932 reading must be convincing: two Japanese
    // characters, or one when it is kana (whose lead bytes are C1 controls, absent from real
    // Latin-1 text) or stands without Latin letters.
    QByteArray latin1;
    latin1.reserve(utf8.size());
    for (QChar c : utf8) {
        if (c.unicode() > 0xFF)
            return utf8;
        latin1.append(static_cast<char>(c.unicode()));
    }
    const auto sjis = decodeCp932(latin1);
    if (!sjis)
        return utf8;
    const Evidence e = weigh(*sjis);
    if (e.japanese >= 2 || (e.japanese == 1 && (e.kana || !e.asciiLetters)))
        return *sjis;
    return utf8;
}

} // namespace TagText
