#include "library/ThumbnailDecoder.h"

#include "library/BoundedInput.h"
#include "player/LocalPath.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/display.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

#include <QTransform>

#include <cmath>
#include <memory>

namespace ThumbnailDecoder {

namespace {

// A keyframe of a film is a few hundred kilobytes; the index of a long one a few megabytes.
constexpr std::int64_t ReadCap = 32 * 1024 * 1024;

struct CodecContextFree {
    void operator()(AVCodecContext *c) const { avcodec_free_context(&c); }
};
struct PacketFree {
    void operator()(AVPacket *p) const { av_packet_free(&p); }
};
struct FrameFree {
    void operator()(AVFrame *f) const { av_frame_free(&f); }
};
struct ScaleFree {
    void operator()(SwsContext *s) const { sws_freeContext(s); }
};

PlayerError noPicture(const QString &path)
{
    return PlayerError(QStringLiteral("映像のないファイルです: %1").arg(LocalPath::shown(path)));
}

// The clockwise turn the stream asks for, in whole quarter turns.
int rotationOf(const AVStream *stream)
{
    const auto *matrix = reinterpret_cast<const int32_t *>(av_stream_get_side_data(stream, AV_PKT_DATA_DISPLAYMATRIX, nullptr));
    if (!matrix)
        return 0;
    const double counterClockwise = av_display_rotation_get(matrix);
    if (!std::isfinite(counterClockwise))
        return 0;
    const int quarters = int(std::lround(-counterClockwise / 90.0));
    return ((quarters % 4) + 4) % 4;
}

// The first frame the decoder gives for the packets of the stream from here on: after a
// seek, the keyframe. Only keyframes are decoded; the decoder is drained after the first.
AVFrame *firstFrame(MediaProbe::BoundedInput &input, AVCodecContext *codec, int streamIndex, AVFrame *frame)
{
    std::unique_ptr<AVPacket, PacketFree> packet(av_packet_alloc());
    if (!packet)
        throw std::bad_alloc();
    bool drained = false;
    for (int packets = 0; packets < 2000; ++packets) {
        const int received = avcodec_receive_frame(codec, frame);
        if (received == 0)
            return frame;
        if (received != AVERROR(EAGAIN) || drained)
            break;
        const int read = av_read_frame(input.format(), packet.get());
        input.throwIfTooSlow();
        if (read < 0) {
            // The end of the file: what the decoder holds comes out.
            avcodec_send_packet(codec, nullptr);
            drained = true;
            continue;
        }
        const bool ours = packet->stream_index == streamIndex && (packet->flags & AV_PKT_FLAG_KEY);
        if (ours && avcodec_send_packet(codec, packet.get()) == 0) {
            // One keyframe is all that is wanted: the decoder lets it out at once.
            avcodec_send_packet(codec, nullptr);
            drained = true;
        }
        av_packet_unref(packet.get());
    }
    return nullptr;
}

// The file's own video stream (not a cover picture), with every other stream and the
// non-key packets of this one discarded by the demuxer.
AVStream *keyframesOfVideo(MediaProbe::BoundedInput &input, const QString &path)
{
    AVFormatContext *format = input.format();
    // A format without a header (MPEG-TS, a broadcast's recording) names its streams only as
    // their packets come: they are looked for first, within the file's bounds.
    if (format->ctx_flags & AVFMTCTX_NOHEADER) {
        avformat_find_stream_info(format, nullptr);
        input.throwIfTooSlow();
    }
    AVStream *video = nullptr;
    for (unsigned i = 0; i < format->nb_streams && !video; ++i) {
        AVStream *s = format->streams[i];
        if (s->codecpar->codec_type == AVMEDIA_TYPE_VIDEO && !(s->disposition & AV_DISPOSITION_ATTACHED_PIC))
            video = s;
    }
    if (!video)
        throw noPicture(path);
    for (unsigned i = 0; i < format->nb_streams; ++i)
        format->streams[i]->discard = format->streams[i] == video ? AVDISCARD_NONKEY : AVDISCARD_ALL;
    return video;
}

std::unique_ptr<AVCodecContext, CodecContextFree> keyframeDecoder(const AVStream *stream, const QString &path)
{
    const AVCodec *decoder = avcodec_find_decoder(stream->codecpar->codec_id);
    if (!decoder)
        throw noPicture(path);
    std::unique_ptr<AVCodecContext, CodecContextFree> codec(avcodec_alloc_context3(decoder));
    if (!codec || avcodec_parameters_to_context(codec.get(), stream->codecpar) < 0)
        throw std::bad_alloc();
    // One picture, once: no threads waiting for more, no frames held back for reordering.
    codec->thread_count = 1;
    codec->skip_frame = AVDISCARD_NONKEY;
    codec->flags2 |= AV_CODEC_FLAG2_FAST;
    // A picture an eighth of the size does not show the deblocking, which is left out.
    codec->skip_loop_filter = AVDISCARD_ALL;
    if (avcodec_open2(codec.get(), decoder, nullptr) < 0)
        throw noPicture(path);
    return codec;
}

// The frame as shown: its sample aspect applied, turned a number of quarter turns clockwise,
// its longer side size pixels.
QImage shownPicture(const AVFrame *frame, int turn, int size, const QString &path)
{
    // The shown shape: the sample aspect widens or narrows the stored one; a quarter turn
    // swaps the sides.
    double shownWidth = frame->width;
    if (frame->sample_aspect_ratio.num > 0 && frame->sample_aspect_ratio.den > 0)
        shownWidth *= av_q2d(frame->sample_aspect_ratio);
    const bool sideways = turn % 2 == 1;
    // Width over height as shown, after the turn; the longer side is the box's.
    const double aspect = sideways ? frame->height / shownWidth : shownWidth / frame->height;
    const int box = std::max(2, size);
    const int outWidth = aspect >= 1 ? box : std::max(2, int(std::lround(box * aspect)));
    const int outHeight = aspect >= 1 ? std::max(2, int(std::lround(box / aspect))) : box;
    // Scaled before it is turned: the picture scaled is the stored one.
    const int scaledWidth = sideways ? outHeight : outWidth;
    const int scaledHeight = sideways ? outWidth : outHeight;
    std::unique_ptr<SwsContext, ScaleFree> scale(sws_getContext(frame->width, frame->height, AVPixelFormat(frame->format),
                                                                scaledWidth, scaledHeight, AV_PIX_FMT_RGB32,
                                                                SWS_AREA, nullptr, nullptr, nullptr));
    if (!scale)
        throw noPicture(path);
    QImage image(scaledWidth, scaledHeight, QImage::Format_RGB32);
    if (image.isNull())
        throw std::bad_alloc();
    uint8_t *planes[4] = {image.bits(), nullptr, nullptr, nullptr};
    const int strides[4] = {int(image.bytesPerLine()), 0, 0, 0};
    sws_scale(scale.get(), frame->data, frame->linesize, 0, frame->height, planes, strides);
    if (turn != 0)
        image = image.transformed(QTransform().rotate(90.0 * turn));
    return image;
}

// Where the stream's clock is at seconds from the film's start, which a recording's clock
// does not count from 0.
std::int64_t seekTarget(const AVStream *stream, double seconds)
{
    const std::int64_t start = stream->start_time != AV_NOPTS_VALUE ? stream->start_time : 0;
    return start + av_rescale_q(std::int64_t(std::max(0.0, seconds) * AV_TIME_BASE), AV_TIME_BASE_Q, stream->time_base);
}

// A decoded frame's moment, in seconds from the film's start; NaN where it has no time.
double secondsOf(const AVFrame *frame, const AVStream *stream)
{
    const std::int64_t pts = frame->best_effort_timestamp != AV_NOPTS_VALUE ? frame->best_effort_timestamp : frame->pts;
    if (pts == AV_NOPTS_VALUE)
        return std::nan("");
    const std::int64_t start = stream->start_time != AV_NOPTS_VALUE ? stream->start_time : 0;
    return (pts - start) * av_q2d(stream->time_base);
}

} // namespace

struct Decoder::OpenFile {
    OpenFile(const QString &path, const MediaProbe::Limits &limits)
        : path(path), input(path, limits), stream(keyframesOfVideo(input, path)),
          codec(keyframeDecoder(stream, path)), turn(rotationOf(stream))
    {
    }

    const QString path;
    MediaProbe::BoundedInput input;
    AVStream *const stream;
    const std::unique_ptr<AVCodecContext, CodecContextFree> codec;
    const int turn;
    // Packets have been read since the file was opened: a picture needs a seek, even to 0.
    bool read = false;
};

Decoder::Decoder() = default;
Decoder::~Decoder() = default;

Thumbnail Decoder::decode(const QString &path, double seconds, int size, int deadlineMs)
{
    MediaProbe::Limits limits;
    limits.readCap = ReadCap;
    limits.deadlineMs = deadlineMs;
    if (m_open && (m_open->path != path || !m_open->input.stillNamedBy(path)))
        m_open.reset();
    try {
        const bool kept = m_open != nullptr;
        if (kept)
            m_open->input.renewBounds(limits);
        else
            m_open = std::make_unique<OpenFile>(path, limits);
        OpenFile &file = *m_open;
        AVFormatContext *format = file.input.format();
        const int streamIndex = file.stream->index;

        std::unique_ptr<AVFrame, FrameFree> frame(av_frame_alloc());
        std::unique_ptr<AVFrame, FrameFree> found(av_frame_alloc());
        if (!frame || !found)
            throw std::bad_alloc();
        // A format without an index (MPEG-TS) seeks by its bytes and lands next to the moment:
        // the keyframe after it comes first, or none near the end. Starts a little earlier find
        // the one at or before it.
        bool any = false;
        for (const double back : {0.0, 1.0, 3.0, 10.0}) {
            const double from = std::max(0.0, seconds - back);
            if (from > 0 || file.read) {
                const int sought = av_seek_frame(format, streamIndex, seekTarget(file.stream, from), AVSEEK_FLAG_BACKWARD);
                file.input.throwIfTooSlow();
                if (sought < 0 && kept && !any) {
                    // A kept file read past the moment cannot go back: opened afresh, it starts
                    // where a fresh file does.
                    m_open.reset();
                    return decode(path, seconds, size, deadlineMs);
                }
                // A fresh file that cannot seek shows its first keyframe.
                if (sought < 0 && any)
                    break;
            }
            avcodec_flush_buffers(file.codec.get());
            file.read = true;
            if (firstFrame(file.input, file.codec.get(), streamIndex, frame.get()) && frame->width > 0 && frame->height > 0) {
                av_frame_unref(found.get());
                av_frame_move_ref(found.get(), frame.get());
                any = true;
                if (secondsOf(found.get(), file.stream) <= seconds + 0.001)
                    break;
            }
            if (from == 0)
                break;
        }
        if (!any)
            throw noPicture(path);

        Thumbnail thumbnail;
        thumbnail.image = shownPicture(found.get(), file.turn, size, path);
        const double at = secondsOf(found.get(), file.stream);
        thumbnail.at = std::isfinite(at) ? at : seconds;
        return thumbnail;
    } catch (...) {
        // What a failure left behind (a demuxer half way, a decoder in error) is not reused.
        m_open.reset();
        throw;
    }
}

Thumbnail decode(const QString &path, double seconds, int size, int deadlineMs)
{
    return Decoder().decode(path, seconds, size, deadlineMs);
}

} // namespace ThumbnailDecoder
