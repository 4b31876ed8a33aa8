#pragma once

// The header reader's look at the first frames of a file's streams: a decoder that frees
// itself, and the first frames of a few streams decoded in one pass over the first packets.
//
// Thread affinity: the reading thread.

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <cstdint>
#include <vector>

namespace MediaProbe {

struct Decoder {
    Decoder() = default;
    Decoder(const Decoder &) = delete;
    Decoder &operator=(const Decoder &) = delete;

    AVCodecContext *context = nullptr;
    AVPacket *packet = nullptr;
    AVFrame *frame = nullptr;

    ~Decoder()
    {
        av_frame_free(&frame);
        av_packet_free(&packet);
        avcodec_free_context(&context);
    }
};

// Decodes the first frames of a few streams at once, in one pass over the first packets:
// to learn what only a decoder knows without a full analysis (an mp3's sample rate, an mp4's
// picture size), and to let a low-confidence format prove itself. Random bytes named .mp3
// or .aac pass the demuxer but not a strict decoder.
struct FirstFrames {
    const AVStream *stream = nullptr;
    bool strict = false;     // every packet must decode without error
    Decoder dec;
    int packets = 0;
    int frames = 0;
    int errors = 0;
    bool done = false;
    int width = 0;
    int height = 0;
    int sampleRate = 0;
    int channels = 0;
    std::int64_t bitRate = 0;

    bool open()
    {
        const AVCodec *codec = avcodec_find_decoder(stream->codecpar->codec_id);
        dec.context = avcodec_alloc_context3(codec);
        dec.packet = av_packet_alloc();
        dec.frame = av_frame_alloc();
        if (!dec.context || !dec.packet || !dec.frame)
            return false;
        if (avcodec_parameters_to_context(dec.context, stream->codecpar) < 0)
            return false;
        if (strict)
            dec.context->err_recognition = AV_EF_CRCCHECK | AV_EF_BITSTREAM | AV_EF_BUFFER | AV_EF_EXPLODE;
        // One thread: frame threads would hold the first picture back, and cost a start-up.
        dec.context->thread_count = 1;
        // A header may claim any size; a picture larger than this is not decoded here.
        dec.context->max_pixels = 8192 * 4320;
        return avcodec_open2(dec.context, codec, nullptr) >= 0;
    }

    void receive()
    {
        for (;;) {
            const int got = avcodec_receive_frame(dec.context, dec.frame);
            if (got == AVERROR(EAGAIN) || got == AVERROR_EOF)
                return;
            if (got < 0) {
                ++errors;
                return;
            }
            if (frames++ == 0) {
                width = dec.frame->width;
                height = dec.frame->height;
                sampleRate = dec.frame->sample_rate;
                channels = dec.frame->ch_layout.nb_channels;
                bitRate = dec.context->bit_rate;
            }
            av_frame_unref(dec.frame);
        }
    }

    void feed(const AVPacket *packet)
    {
        ++packets;
        const int sent = avcodec_send_packet(dec.context, packet);
        if (sent < 0 && sent != AVERROR(EAGAIN))
            ++errors;
        receive();
        if (strict)
            done = errors > 0 || frames >= 3 || packets >= 8;
        else
            done = frames > 0 || packets >= 16;
    }

    void flush()
    {
        if (done)
            return;
        avcodec_send_packet(dec.context, nullptr);
        receive();
        done = true;
    }

    bool proved() const { return frames > 0 && errors == 0; }
};

inline void decodeFirstFrames(AVFormatContext *format, std::vector<FirstFrames *> &wanted)
{
    AVPacket *packet = av_packet_alloc();
    if (!packet)
        return;
    constexpr int maxPackets = 256; // interleaved streams; mostly a handful are read
    for (int n = 0; n < maxPackets; ++n) {
        bool pending = false;
        for (auto *w : wanted)
            pending = pending || !w->done;
        if (!pending)
            break;
        if (av_read_frame(format, packet) < 0)
            break;
        for (auto *w : wanted) {
            if (!w->done && packet->stream_index == w->stream->index)
                w->feed(packet);
        }
        av_packet_unref(packet);
    }
    av_packet_free(&packet);
    for (auto *w : wanted)
        w->flush();
}

} // namespace MediaProbe
