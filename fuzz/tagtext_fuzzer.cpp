// libFuzzer target: the tag text decoder on arbitrary bytes.
//
// Beyond "no crash", it checks what every caller relies on: the result is well-formed UTF-16,
// and printable ASCII comes back unchanged.

#include "player/TagText.h"
#include "Utf16.h"

#include <QByteArray>
#include <QString>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
    const QString text = TagText::repair(bytes);
    if (!wellFormed(text))
        std::abort();
    const bool printableAscii = std::all_of(bytes.begin(), bytes.end(), [](char b) { return b >= 0x20 && b < 0x7f; });
    if (printableAscii && text != QString::fromLatin1(bytes))
        std::abort();

    (void)TagText::decodeCp932(bytes);
    return 0;
}
