// libFuzzer target: the text formatter of the reports and the status bar.
//
// Input: the format as UTF-8, then up to four arguments, each after a 0x1f byte: a type byte
// and the argument's text. 's' a text in UTF-8, 'S' a text in UTF-16 big-endian (so unpaired
// surrogates reach the formatter), 'd' an integer, 'f' a number; anything else is taken as 's'.
// A format that does not match its arguments must throw std::invalid_argument and nothing else.

#include "text/TextFormat.h"
#include "Utf16.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <vector>

namespace {

FormatArg argumentOf(const QByteArray &segment)
{
    const char type = segment.isEmpty() ? 's' : segment.front();
    const QByteArray body = segment.mid(1);
    switch (type) {
    case 'd':
        return qint64(body.toLongLong());
    case 'f':
        return body.toDouble();
    case 'S': {
        QString text;
        for (qsizetype i = 0; i + 1 < body.size(); i += 2)
            text += QChar(char16_t((std::uint8_t(body[i]) << 8) | std::uint8_t(body[i + 1])));
        return text;
    }
    default:
        return QString::fromUtf8(body);
    }
}

QString run(const QString &format, const std::vector<FormatArg> &a)
{
    switch (a.size()) {
    case 0:
        return Format(format, {});
    case 1:
        return Format(format, {a[0]});
    case 2:
        return Format(format, {a[0], a[1]});
    case 3:
        return Format(format, {a[0], a[1], a[2]});
    default:
        return Format(format, {a[0], a[1], a[2], a[3]});
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QList<QByteArray> parts = QByteArray(reinterpret_cast<const char *>(data),
                                               static_cast<qsizetype>(size)).split('\x1f');
    const QString format = QString::fromUtf8(parts.front());
    std::vector<FormatArg> args;
    for (qsizetype i = 1; i < parts.size() && args.size() < 4; ++i)
        args.push_back(argumentOf(parts.at(i)));

    for (const FormatArg &arg : args) {
        if (const QString *text = std::get_if<QString>(&arg)) {
            const QString system = toSystemText(*text);
            if (!showable(system) || toSystemText(system) != system)
                std::abort();
            // "%-Ns" and "%Ns" fill to N display columns and never cut.
            const int columns = displayColumns(*text);
            if (columns < 0)
                std::abort();
            const QString left = Format(QStringLiteral("%-12s|"), {*text});
            const QString right = Format(QStringLiteral("|%12s"), {*text});
            if (displayColumns(left) != std::max(12, columns) + 1 || !left.startsWith(system)
                || displayColumns(right) != std::max(12, columns) + 1 || !right.endsWith(system))
                std::abort();
        }
    }

    try {
        const QString out = run(format, args);
        if (!wellFormed(out))
            std::abort();
    } catch (const std::invalid_argument &) {
        // A mismatch between format and arguments: the documented answer.
    }
    return 0;
}
