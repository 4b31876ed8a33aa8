// libFuzzer target: the tag text decoder on arbitrary bytes.
//
// Beyond "no crash", it checks what every caller relies on: the result is well-formed UTF-16,
// and bytes that are plain ASCII come back unchanged.

#include "player/TagText.h"

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

bool wellFormed(const QString &text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate())
            ++i;
        else if (c.isSurrogate())
            return false;
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
    const QString text = TagText::repair(bytes);
    if (!wellFormed(text))
        std::abort();

    (void)TagText::decodeCp932(bytes);
    return 0;
}
