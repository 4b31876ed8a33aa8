/*
 * Writes a one-colour PNG by hand: signature, header, one block of compressed rows and the end
 * mark. The rows are built once, already filtered, and fed to zlib one at a time, so the raw
 * picture is never in memory, only its small compressed form.
 */
#include "support/FlatPng.h"

#include <QFile>

#include <zlib.h>

namespace {

QByteArray bigEndian32(quint32 v)
{
    // Most significant byte first, as PNG stores its numbers: 16000 becomes 00 00 3E 80.
    const char bytes[4] = {char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
    return QByteArray(bytes, 4);
}

void writeChunk(QFile &out, const char *type, const QByteArray &data)
{
    // The checksum covers type and data together, but the length written before them counts the
    // data alone.
    QByteArray body(type, 4);
    body += data;
    const auto crc = quint32(crc32(0, reinterpret_cast<const Bytef *>(body.constData()), uInt(body.size())));
    out.write(bigEndian32(quint32(data.size())) + body + bigEndian32(crc));
}

} // namespace

bool writeFlatPng(const QString &path, quint32 width, quint32 height, int bitDepth, int colourType,
                  const QByteArray &pixel)
{
    if (width == 0 || height == 0 || pixel.isEmpty())
        return false;
    QFile out(path);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    out.write("\x89PNG\r\n\x1a\n", 8);
    QByteArray header = bigEndian32(width) + bigEndian32(height);
    header += char(bitDepth);
    header += char(colourType);
    header += QByteArray(3, '\0'); // deflate, adaptive filters, not interlaced
    writeChunk(out, "IHDR", header);

    // The first row is its first pixel and then differences of zero (filter "Sub"); every other
    // row repeats the one above (filter "Up"): runs of zeros, which deflate to almost nothing.
    const qsizetype rowBytes = qsizetype(width) * pixel.size();
    // One byte more than the pixels, for the filter number in front: 3 RGBA pixels take 13 bytes.
    QByteArray first(rowBytes + 1, '\0');
    first[0] = 1;
    first.replace(1, pixel.size(), pixel);
    QByteArray same(rowBytes + 1, '\0');
    same[0] = 2;

    z_stream z{};
    // Z_RLE looks only for runs of one byte, which is all these rows hold, so the fastest level is
    // enough.
    if (deflateInit2(&z, 1, Z_DEFLATED, 15, 8, Z_RLE) != Z_OK)
        return false;
    QByteArray compressed;
    QByteArray buffer(1 << 16, Qt::Uninitialized);
    const auto deflateRow = [&](const QByteArray &row, int flush) {
        z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(row.constData()));
        z.avail_in = uInt(row.size());
        // A full output buffer may mean that more is waiting, so deflate runs again until it
        // leaves room; by then the row is used up.
        do {
            z.next_out = reinterpret_cast<Bytef *>(buffer.data());
            z.avail_out = uInt(buffer.size());
            deflate(&z, flush);
            compressed.append(buffer.constData(), buffer.size() - qsizetype(z.avail_out));
        } while (z.avail_out == 0);
    };
    // The last row must finish the stream, and in a picture of height 1 that is this one.
    deflateRow(first, height == 1 ? Z_FINISH : Z_NO_FLUSH);
    for (quint32 y = 1; y < height; ++y)
        deflateRow(same, y + 1 == height ? Z_FINISH : Z_NO_FLUSH);
    deflateEnd(&z);
    writeChunk(out, "IDAT", compressed);
    writeChunk(out, "IEND", QByteArray());
    // Flushed before answering, so that a failure to write what is still buffered gives false.
    return out.flush() && out.error() == QFile::NoError;
}
