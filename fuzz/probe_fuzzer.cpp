// libFuzzer target: the header probe on bytes in memory, through the same bounded stages as a
// file. Refusing the bytes (PlayerError) is a fine answer; anything else that escapes is not.

#include "library/MediaProbe.h"
#include "library/ProbeHelper.h"
#include "player/PlayerObjectModel.h"

#include <QByteArray>
#include <QString>

extern "C" {
#include <libavutil/log.h>
#include <libavutil/mem.h>
}

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    av_log_set_level(AV_LOG_QUIET);
    // The bound the helper process sets for itself; its address-space limit would fight the
    // sanitizer's shadow memory, which libFuzzer's own malloc and RSS limits stand in for.
    av_max_alloc(ProbeHelper::MaxBlock);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    // Not copied: the fuzzer's buffer has exactly the input's size, so a read past it is seen.
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char *>(data),
                                                     static_cast<qsizetype>(size));
    try {
        const MediaInfo info = MediaProbe::probeBufferInProcess(bytes, QStringLiteral("/fuzz/input"));
        (void)info;
    } catch (const PlayerError &) {
    }
    return 0;
}
