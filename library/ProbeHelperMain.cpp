// saisei-probe: reads media headers for the program, one request after another, on the socket
// it was given as fd 0 and 1 (library/ProbeHelper.h), until that socket closes. Whatever a
// header makes libavformat allocate stays within this process's own limits.

#include "library/HelperProcess.h"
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

void boundThisProcess()
{
    HelperProcess::boundThisHelper(ProbeHelper::AddressSpaceHeadroom);
    av_log_set_level(AV_LOG_QUIET);
    MediaProbe::watchRefusedPictures();
    av_max_alloc(ProbeHelper::MaxBlock);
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
