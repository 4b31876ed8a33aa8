// saisei-thumbnail: makes the seek bar's thumbnails for the program, one request after
// another, on the socket it was given as fd 0 and 1 (library/ThumbnailHelper.h), until that
// socket closes. What a hostile file makes the demuxer or the decoder allocate stays within
// this process's own limits. The file of the last request stays open for the next one
// (ThumbnailDecoder::Decoder): the pictures of one film come one after another.

#include "library/HelperProcess.h"
#include "library/ThumbnailHelper.h"
#include "player/LocalPath.h"
#include "player/PlayerObjectModel.h"

extern "C" {
#include <libavutil/log.h>
}

#include <cstdio>
#include <exception>
#include <sys/resource.h>
#include <unistd.h>

namespace {

void boundThisProcess()
{
    HelperProcess::boundThisHelper(ThumbnailHelper::AddressSpaceHeadroom);
    av_log_set_level(AV_LOG_QUIET);
}

ThumbnailHelper::Answer answer(ThumbnailDecoder::Decoder &decoder, const ThumbnailHelper::Request &request)
{
    ThumbnailHelper::Answer answer;
    try {
        answer.thumbnail = decoder.decode(request.path, request.seconds, request.width, request.deadlineMs);
    } catch (const PlayerError &e) {
        answer.refused = true;
        answer.error = QString::fromStdString(e.what());
    } catch (const std::exception &) {
        answer.refused = true;
        answer.error = QStringLiteral("サムネイルを作れません: %1").arg(LocalPath::shown(request.path));
    }
    return answer;
}

} // namespace

int main()
{
    boundThisProcess();
    ThumbnailDecoder::Decoder decoder;
    QByteArray payload;
    while (HelperProcess::receiveFrame(0, payload, std::nullopt) == HelperProcess::Io::Done) {
        ThumbnailHelper::Request request;
        if (!ThumbnailHelper::decode(payload, request))
            return 2;
        if (HelperProcess::sendFrame(1, ThumbnailHelper::encode(answer(decoder, request)), std::nullopt) != HelperProcess::Io::Done)
            return 0;
    }
    return 0;
}
