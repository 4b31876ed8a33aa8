/*
 * Turns a format literal and a list of typed arguments into one line of text, measuring padding in
 * display columns rather than in UTF-16 units. Format walks the literal once, taking the next
 * argument for each conversion except "%%". A text argument goes through toSystemText before
 * displayColumns measures it, so the padding fits the characters that are actually output. Widths
 * come from a binary search in a constant range table, and no state is kept between calls.
 */
#include "TextFormat.h"

#include "player/TagText.h"

#include <QLocale>

#include <algorithm>
#include <iterator>
#include <limits>
#include <stdexcept>

namespace {

// Both ends are inclusive, so a single character has first equal to last. The table built from
// these must stay in ascending order without overlaps, because isWide searches it by halves.
struct Range {
    char32_t first;
    char32_t last;
};

// East Asian Width W and F (Unicode 15).
constexpr Range WideRanges[] = {
    {0x1100, 0x115F},   {0x231A, 0x231B},   {0x2329, 0x232A},   {0x23E9, 0x23EC},
    {0x23F0, 0x23F0},   {0x23F3, 0x23F3},   {0x25FD, 0x25FE},   {0x2614, 0x2615},
    {0x2648, 0x2653},   {0x267F, 0x267F},   {0x2693, 0x2693},   {0x26A1, 0x26A1},
    {0x26AA, 0x26AB},   {0x26BD, 0x26BE},   {0x26C4, 0x26C5},   {0x26CE, 0x26CE},
    {0x26D4, 0x26D4},   {0x26EA, 0x26EA},   {0x26F2, 0x26F3},   {0x26F5, 0x26F5},
    {0x26FA, 0x26FA},   {0x26FD, 0x26FD},   {0x2705, 0x2705},   {0x270A, 0x270B},
    {0x2728, 0x2728},   {0x274C, 0x274C},   {0x274E, 0x274E},   {0x2753, 0x2755},
    {0x2757, 0x2757},   {0x2795, 0x2797},   {0x27B0, 0x27B0},   {0x27BF, 0x27BF},
    {0x2B1B, 0x2B1C},   {0x2B50, 0x2B50},   {0x2B55, 0x2B55},   {0x2E80, 0x2E99},
    {0x2E9B, 0x2EF3},   {0x2F00, 0x2FD5},   {0x2FF0, 0x2FFB},   {0x3000, 0x303E},
    {0x3041, 0x3096},   {0x3099, 0x30FF},   {0x3105, 0x312F},   {0x3131, 0x318E},
    {0x3190, 0x31E3},   {0x31F0, 0x321E},   {0x3220, 0x3247},   {0x3250, 0x4DBF},
    {0x4E00, 0xA48C},   {0xA490, 0xA4C6},   {0xA960, 0xA97C},   {0xAC00, 0xD7A3},
    {0xF900, 0xFAFF},   {0xFE10, 0xFE19},   {0xFE30, 0xFE52},   {0xFE54, 0xFE66},
    {0xFE68, 0xFE6B},   {0xFF01, 0xFF60},   {0xFFE0, 0xFFE6},   {0x16FE0, 0x16FE4},
    {0x16FF0, 0x16FF1}, {0x17000, 0x187F7}, {0x18800, 0x18CD5}, {0x18D00, 0x18D08},
    {0x1AFF0, 0x1AFF3}, {0x1AFF5, 0x1AFFB}, {0x1AFFD, 0x1AFFE}, {0x1B000, 0x1B122},
    {0x1B132, 0x1B132}, {0x1B150, 0x1B152}, {0x1B155, 0x1B155}, {0x1B164, 0x1B167},
    {0x1B170, 0x1B2FB}, {0x1F004, 0x1F004}, {0x1F0CF, 0x1F0CF}, {0x1F18E, 0x1F18E},
    {0x1F191, 0x1F19A}, {0x1F200, 0x1F202}, {0x1F210, 0x1F23B}, {0x1F240, 0x1F248},
    {0x1F250, 0x1F251}, {0x1F260, 0x1F265}, {0x1F300, 0x1F320}, {0x1F32D, 0x1F335},
    {0x1F337, 0x1F37C}, {0x1F37E, 0x1F393}, {0x1F3A0, 0x1F3CA}, {0x1F3CF, 0x1F3D3},
    {0x1F3E0, 0x1F3F0}, {0x1F3F4, 0x1F3F4}, {0x1F3F8, 0x1F43E}, {0x1F440, 0x1F440},
    {0x1F442, 0x1F4FC}, {0x1F4FF, 0x1F53D}, {0x1F54B, 0x1F54E}, {0x1F550, 0x1F567},
    {0x1F57A, 0x1F57A}, {0x1F595, 0x1F596}, {0x1F5A4, 0x1F5A4}, {0x1F5FB, 0x1F64F},
    {0x1F680, 0x1F6C5}, {0x1F6CC, 0x1F6CC}, {0x1F6D0, 0x1F6D2}, {0x1F6D5, 0x1F6D7},
    {0x1F6DC, 0x1F6DF}, {0x1F6EB, 0x1F6EC}, {0x1F6F4, 0x1F6FC}, {0x1F7E0, 0x1F7EB},
    {0x1F7F0, 0x1F7F0}, {0x1F90C, 0x1F93A}, {0x1F93C, 0x1F945}, {0x1F947, 0x1F9FF},
    {0x1FA70, 0x1FA7C}, {0x1FA80, 0x1FA88}, {0x1FA90, 0x1FABD}, {0x1FABF, 0x1FAC5},
    {0x1FACE, 0x1FADB}, {0x1FAE0, 0x1FAE8}, {0x1FAF0, 0x1FAF8}, {0x20000, 0x2FFFD},
    {0x30000, 0x3FFFD},
};

bool isWide(char32_t c)
{
    // Finds the first range starting after c, so only the range before it can hold c. For 0x1101
    // that is 0x1100 to 0x115F, which makes it wide; 0x1160 lands on the same range but lies past
    // its end.
    const auto it = std::upper_bound(std::begin(WideRanges), std::end(WideRanges), c,
                                     [](char32_t v, const Range &r) { return v < r.first; });
    // The begin test must come first: a character below 0x1100, such as 'A', has no earlier range
    // to step back to.
    return it != std::begin(WideRanges) && c <= std::prev(it)->last;
}

// The match is by exact type, with no conversion: a qint64 given for "%f" throws. The result
// refers into the caller's argument list and is valid only as long as that list.
template<typename T>
const T &argumentAs(std::initializer_list<FormatArg>::const_iterator arg,
                    std::initializer_list<FormatArg>::const_iterator end, const char *conversion)
{
    // Must precede the type test, which dereferences the iterator.
    if (arg == end)
        throw std::invalid_argument(std::string("missing argument for ") + conversion);
    if (!std::holds_alternative<T>(*arg))
        throw std::invalid_argument(std::string("wrong argument type for ") + conversion);
    return std::get<T>(*arg);
}

} // namespace

QString toSystemText(const QString &text)
{
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        // A valid pair is copied whole and the index moves past its second half; otherwise that
        // half would be taken for an unpaired surrogate on the next round.
        if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            out += c;
            out += text.at(++i);
        } else if (c.isSurrogate()) {
            out += QChar(QChar::ReplacementCharacter);
        } else {
            out += c;
        }
    }
    // Names and tags from files may hold control characters; none reaches the screen.
    return TagText::visible(out);
}

int displayColumns(const QString &text)
{
    qsizetype columns = 0;
    // Counting in UCS-4 makes a surrogate pair one character. 'A' followed by U+4E00 gives 1 + 2 =
    // 3 columns.
    for (const uint c : toSystemText(text).toUcs4())
        columns += isWide(char32_t(c)) ? 2 : 1;
    // Any text this long is far past every width a literal asks for.
    return int(std::min<qsizetype>(columns, std::numeric_limits<int>::max()));
}

QString formatSeconds(double value)
{
    QLocale locale = QLocale::system();
    // Without this, a locale that groups digits would put a separator into 1234.5; with a decimal
    // point it now reads "1234.50". The option is set on a local copy only.
    locale.setNumberOptions(QLocale::OmitGroupSeparator);
    return locale.toString(value, 'f', 2);
}

QString Format(const QString &format, std::initializer_list<FormatArg> args)
{
    // Widths beyond this are a typo in a literal, not a layout.
    constexpr int MaxWidth = 1000;

    QString out;
    auto arg = args.begin();
    for (qsizetype i = 0; i < format.size(); ++i) {
        const QChar c = format.at(i);
        if (c != u'%') {
            out += c;
            continue;
        }
        if (++i >= format.size())
            throw std::invalid_argument("format ends in '%'");
        bool leftAlign = false;
        if (format.at(i) == u'-') {
            leftAlign = true;
            ++i;
        }
        // Kept apart from the width so that an explicit zero still counts as given: "%0d" is
        // rejected although its width is 0.
        bool hasWidth = false;
        int width = 0;
        while (i < format.size() && format.at(i).isDigit()) {
            hasWidth = true;
            width = width * 10 + format.at(i++).digitValue();
            // Checking after each digit keeps the product small, at most 1000 * 10 + 9, so a long
            // run of digits can't overflow int.
            if (width > MaxWidth)
                throw std::invalid_argument("field width in format too large");
        }
        // Reached when the literal stops after the dash or the digits, as in "%-" or "%-12".
        if (i >= format.size())
            throw std::invalid_argument("incomplete conversion in format");
        const char16_t conversion = format.at(i).unicode();
        // Only "%s" takes a width or alignment; anywhere else they would be silently dropped.
        if ((leftAlign || hasWidth) && conversion != u's')
            throw std::invalid_argument("width or alignment given for a conversion other than %s");
        switch (conversion) {
        case u'%':
            out += u'%';
            // Continues the outer loop, skipping the step to the next argument, since "%%" uses
            // none.
            continue;
        case u's': {
            const QString text = toSystemText(argumentAs<QString>(arg, args.end(), "%s"));
            // Two wide characters in a width of 10 leave 10 - 4 = 6 spaces. A text wider than the
            // field gives 0 and is output in full.
            const int fill = std::max(0, width - displayColumns(text));
            if (!leftAlign)
                out += QString(fill, u' ');
            out += text;
            if (leftAlign)
                out += QString(fill, u' ');
            break;
        }
        case u'd':
            out += QString::number(argumentAs<qint64>(arg, args.end(), "%d"));
            break;
        case u'f':
            out += formatSeconds(argumentAs<double>(arg, args.end(), "%f"));
            break;
        default:
            throw std::invalid_argument("unsupported conversion in format");
        }
        // Reached only by conversions that have used an argument; argumentAs has already thrown if
        // there was none.
        ++arg;
    }
    // Leftover arguments can only be detected once the whole literal has been read.
    if (arg != args.end())
        throw std::invalid_argument("too many arguments for format");
    return out;
}
