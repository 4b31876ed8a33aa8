// libFuzzer target: the tag text decoder on arbitrary bytes, read as both kinds of container.
//
// Beyond "no crash", it checks what the screen relies on: the result is well-formed UTF-16
// with no control character, printable ASCII comes back unchanged, and in a UTF-8 container
// valid UTF-8 (without controls) is kept exactly.

#include "player/TagText.h"
#include "Utf16.h"

#include <QByteArray>
#include <QString>
#include <QStringDecoder>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

void check(bool condition)
{
    if (!condition)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
    const QString utf8Container = TagText::repair(bytes, TagText::Container::Utf8);
    const QString legacyContainer = TagText::repair(bytes, TagText::Container::Legacy);
    check(showable(utf8Container));
    check(showable(legacyContainer));

    const bool printableAscii = std::all_of(bytes.begin(), bytes.end(), [](char b) { return b >= 0x20 && b < 0x7f; });
    if (printableAscii) {
        check(utf8Container == QString::fromLatin1(bytes));
        check(legacyContainer == utf8Container);
    }

    const QByteArray value = bytes.left(bytes.indexOf('\0') >= 0 ? bytes.indexOf('\0') : bytes.size());
    auto decoder = QStringDecoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString decoded = decoder(value);
    if (!decoder.hasError() && std::none_of(decoded.begin(), decoded.end(), isControl))
        check(utf8Container == decoded);

    const QString asText = QString::fromUtf8(bytes);
    check(showable(TagText::visible(asText)));
    check(TagText::visible(utf8Container) == utf8Container);

    (void)TagText::decodeCp932(bytes);
    return 0;
}
