// libFuzzer target: the playlist parser on arbitrary bytes, read as each format.
//
// Beyond "no crash", it checks what the window relies on: every entry is one non-blank line
// cut of its blanks, its reading is the reading of its own bytes, an M3U comment never
// becomes an entry, and a file of printable ASCII lines gives back exactly its non-comment
// lines.

#include "playlist/PlaylistFile.h"

#include <QByteArray>
#include <QList>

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

bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    using PlaylistFile::Format;
    const QByteArray bytes(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
    for (const Format format : {Format::M3u, Format::M3u8, Format::Pls}) {
        const QList<PlaylistFile::Entry> entries = PlaylistFile::parse(bytes, format);
        for (const PlaylistFile::Entry &entry : entries) {
            check(!entry.raw.isEmpty());
            check(!entry.raw.contains('\n') && !entry.raw.contains('\r'));
            check(!isBlank(entry.raw.front()) && !isBlank(entry.raw.back()));
            check(bytes.contains(entry.raw));
            if (format != Format::Pls)
                check(!entry.raw.startsWith('#'));
            if (format == Format::M3u8)
                check(entry.text == QString::fromUtf8(entry.raw));
        }
    }

    // Printable ASCII lines: an M3U gives back its lines, comments left out, in order.
    const bool printable = std::all_of(bytes.begin(), bytes.end(), [](char c) { return c == '\n' || (c >= 0x20 && c < 0x7f); });
    if (printable) {
        QList<QByteArray> expected;
        for (const QByteArray &line : bytes.split('\n')) {
            const QByteArray trimmed = line.trimmed();
            if (!trimmed.isEmpty() && !trimmed.startsWith('#'))
                expected.append(trimmed);
        }
        const QList<PlaylistFile::Entry> entries = PlaylistFile::parse(bytes, Format::M3u);
        check(entries.size() == expected.size());
        for (qsizetype i = 0; i < entries.size(); ++i) {
            check(entries[i].raw == expected[i]);
            check(entries[i].text == QString::fromLatin1(expected[i]));
        }
    }
    return 0;
}
