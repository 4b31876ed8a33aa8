// saisei-probe: reads media headers for the program, one request after another, on the socket
// it was given as fd 0 and 1 (library/ProbeHelper.h), until that socket closes. Whatever a
// header makes libavformat allocate stays within this process's own limits.

#include "library/MediaProbe.h"
#include "library/ProbeHelper.h"
#include "player/LocalPath.h"
#include "player/PlayerObjectModel.h"

extern "C" {
#include <libavutil/log.h>
#include <libavutil/mem.h>
}

#include <cstdio>
#include <exception>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

namespace {

// The address space mapped so far (the program and its libraries), in bytes; 0 if unknown.
long long mappedBytes()
{
    FILE *statm = std::fopen("/proc/self/statm", "re");
    if (!statm)
        return 0;
    long long pages = 0;
    const int read = std::fscanf(statm, "%lld", &pages);
    std::fclose(statm);
    return read == 1 ? pages * ::sysconf(_SC_PAGESIZE) : 0;
}

void boundThisProcess()
{
    // Descriptors the program left open without close-on-exec are none of the helper's.
    ::close_range(3, ~0U, 0);
    av_log_set_level(AV_LOG_QUIET);
    MediaProbe::watchRefusedPictures();
    av_max_alloc(ProbeHelper::MaxBlock);
    const long long mapped = mappedBytes();
    if (mapped > 0) {
        const rlim_t limit = rlim_t(mapped + ProbeHelper::AddressSpaceHeadroom);
        const rlimit space{limit, limit};
        ::setrlimit(RLIMIT_AS, &space);
    }
    // A demuxer that crashes here costs its file; a core file of it helps nobody.
    const rlimit noCore{0, 0};
    ::setrlimit(RLIMIT_CORE, &noCore);
}

ProbeHelper::Answer answer(const ProbeHelper::Request &request)
{
    ProbeHelper::Answer answer;
    try {
        answer.info = request.bytes ? MediaProbe::probeBufferInProcess(*request.bytes, request.path, request.limits)
                                    : MediaProbe::probeInProcess(request.path, request.limits);
    } catch (const PlayerError &e) {
        answer.refused = true;
        answer.error = QString::fromStdString(e.what());
    } catch (const std::bad_alloc &) {
        // The header asked for more than this process may have.
        answer.refused = true;
        answer.error = QStringLiteral("メディアファイルではありません: %1").arg(LocalPath::shown(request.path));
    } catch (const std::exception &) {
        answer.refused = true;
        answer.error = QStringLiteral("ファイルを読み込めません: %1").arg(LocalPath::shown(request.path));
    }
    return answer;
}

} // namespace

int main()
{
    boundThisProcess();
    QByteArray payload;
    while (ProbeHelper::receiveRequest(0, payload)) {
        ProbeHelper::Request request;
        if (!ProbeHelper::decode(payload, request))
            return 2;
        if (!ProbeHelper::sendAnswer(1, ProbeHelper::encode(answer(request))))
            return 0;
    }
    return 0;
}
