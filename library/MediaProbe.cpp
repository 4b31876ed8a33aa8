#include "library/MediaProbe.h"

#include "library/BoundedInput.h"
#include "library/FirstFrames.h"

#include "player/LocalPath.h"
#include "player/PlayerObjectModel.h"
#include "player/TagText.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
#include <libavutil/log.h>
#include <libavutil/mem.h>
}

#include <algorithm>
#include <climits>
#include <cstring>
#include <cstdarg>
#include <chrono>
#include <utility>
#include <vector>

namespace MediaProbe {

namespace {

// The size of the last picture a decoder of this thread refused as too large, as FFmpeg's
// picture check reports it (watchRefusedPictures()); 0 x 0 when none was.
thread_local unsigned refusedWidth = 0;
thread_local unsigned refusedHeight = 0;

void noteRefusedPicture(void *, int, const char *format, va_list args)
{
    // av_image_check_size2() says "Picture size %ux%u is invalid" or "... exceeds specified
    // max pixel count": the one place a refused picture's size is told.
    static constexpr char prefix[] = "Picture size %ux%u ";
    if (!format || std::strncmp(format, prefix, sizeof prefix - 1) != 0)
        return;
    va_list copy;
    va_copy(copy, args);
    refusedWidth = va_arg(copy, unsigned);
    refusedHeight = va_arg(copy, unsigned);
    va_end(copy);
}


bool isAttachedPicture(const AVStream *st)
{
    return (st->disposition & AV_DISPOSITION_ATTACHED_PIC) != 0;
}

// A stream the player can play: audio or a real video track whose codec is known and
// decodable here.
bool isPlayable(const AVStream *st)
{
    const AVCodecParameters *par = st->codecpar;
    if (par->codec_type != AVMEDIA_TYPE_AUDIO && par->codec_type != AVMEDIA_TYPE_VIDEO)
        return false;
    if (par->codec_type == AVMEDIA_TYPE_VIDEO && isAttachedPicture(st))
        return false;
    return par->codec_id != AV_CODEC_ID_NONE && avcodec_find_decoder(par->codec_id) != nullptr;
}

// The first playable audio and video streams.
std::pair<const AVStream *, const AVStream *> findPlayable(const AVFormatContext *format)
{
    const AVStream *audio = nullptr;
    const AVStream *video = nullptr;
    for (unsigned i = 0; i < format->nb_streams; ++i) {
        const AVStream *s = format->streams[i];
        if (!isPlayable(s))
            continue;
        if (s->codecpar->codec_type == AVMEDIA_TYPE_AUDIO && !audio)
            audio = s;
        if (s->codecpar->codec_type == AVMEDIA_TYPE_VIDEO && !video)
            video = s;
    }
    return {audio, video};
}

// Reads packets until a playable stream has shown up, and a few more for its companions.
void discoverStreams(AVFormatContext *format)
{
    AVPacket *packet = av_packet_alloc();
    if (!packet)
        return;
    int after = -1;
    for (int n = 0; n < 256 && after < 16; ++n) {
        if (av_read_frame(format, packet) < 0)
            break;
        av_packet_unref(packet);
        if (after >= 0)
            ++after;
        else if (const auto found = findPlayable(format); found.first || found.second)
            after = 0;
    }
    av_packet_free(&packet);
}


// Tags of one dictionary, appended under their own names; a name already taken keeps its
// first value.
void appendTags(const AVDictionary *dict, TagText::Container container, QList<QPair<QString, QString>> &out)
{
    const AVDictionaryEntry *tag = nullptr;
    while ((tag = av_dict_get(dict, "", tag, AV_DICT_IGNORE_SUFFIX))) {
        const QString key = TagText::repair(QByteArray(tag->key), container);
        const QString value = TagText::repair(QByteArray(tag->value), container);
        if (key.isEmpty())
            continue;
        bool taken = false;
        for (const auto &attr : out) {
            if (attr.first == key) {
                taken = true;
                break;
            }
        }
        if (!taken)
            out.append({key, value});
    }
}

void setFact(QList<QPair<QString, QString>> &attrs, const QString &name, const QString &value)
{
    for (auto &attr : attrs) {
        if (attr.first == name) {
            attr.second = value;
            return;
        }
    }
    attrs.append({name, value});
}

// The demuxer's name that this file goes by: libavformat names some demuxers by a list
// ("mov,mp4,m4a,3gp,3g2,mj2"); the entry matching the file's extension is the one a user knows.
QString fileTypeName(const AVInputFormat *fmt, const QString &path)
{
    const QStringList names = QString::fromLatin1(fmt->name).split(u',', Qt::SkipEmptyParts);
    const QString fileName = path.mid(path.lastIndexOf(u'/') + 1);
    const qsizetype dot = fileName.lastIndexOf(u'.');
    const QString suffix = dot < 0 ? QString() : fileName.mid(dot + 1).toLower();
    if (names.contains(suffix))
        return suffix;
    return names.isEmpty() ? QString() : names.first();
}

double seconds(std::int64_t value, AVRational timeBase)
{
    return static_cast<double>(value) * av_q2d(timeBase);
}

// The span of timestamps from the first packets to the last ones, for containers that state
// no length (MPEG transport and program streams): one short read at each end of the file.
double timestampSpan(AVFormatContext *format, const AVStream *st, std::int64_t fileSize)
{
    AVPacket *packet = av_packet_alloc();
    if (!packet)
        return 0;
    std::int64_t first = AV_NOPTS_VALUE;
    std::int64_t last = AV_NOPTS_VALUE;
    if (av_seek_frame(format, -1, 0, AVSEEK_FLAG_BYTE) >= 0) {
        for (int n = 0; n < 256 && first == AV_NOPTS_VALUE; ++n) {
            if (av_read_frame(format, packet) < 0)
                break;
            if (packet->stream_index == st->index)
                first = packet->pts != AV_NOPTS_VALUE ? packet->pts : packet->dts;
            av_packet_unref(packet);
        }
    }
    constexpr std::int64_t tail = 1024 * 1024;
    if (first != AV_NOPTS_VALUE
        && av_seek_frame(format, -1, std::max<std::int64_t>(0, fileSize - tail), AVSEEK_FLAG_BYTE) >= 0) {
        for (int n = 0; n < 4096; ++n) {
            if (av_read_frame(format, packet) < 0)
                break;
            const std::int64_t ts = packet->pts != AV_NOPTS_VALUE ? packet->pts : packet->dts;
            if (packet->stream_index == st->index && ts != AV_NOPTS_VALUE) {
                std::int64_t end = ts + std::max<std::int64_t>(packet->duration, 0);
                if (end < first && st->pts_wrap_bits > 0 && st->pts_wrap_bits < 63)
                    end += std::int64_t(1) << st->pts_wrap_bits;
                last = last == AV_NOPTS_VALUE ? end : std::max(last, end);
            }
            av_packet_unref(packet);
        }
    }
    av_packet_free(&packet);
    if (first == AV_NOPTS_VALUE || last == AV_NOPTS_VALUE || last <= first)
        return 0;
    return seconds(last - first, st->time_base);
}

// Stage 2: the first playable audio and video streams; a file with neither is no media.
struct Streams {
    const AVStream *audio = nullptr;
    const AVStream *video = nullptr;
};

Streams pickStreams(BoundedInput &input)
{
    AVFormatContext *format = input.format();
    input.allowPackets();
    // Some containers (MPEG program streams) announce their streams only with their first
    // packets; read a few, then go back to the start for the decoders.
    const auto announced = findPlayable(format);
    if (!announced.first && !announced.second && (format->ctx_flags & AVFMTCTX_NOHEADER)) {
        discoverStreams(format);
        av_seek_frame(format, -1, 0, AVSEEK_FLAG_BYTE);
    }
    input.throwIfTooSlow();
    const auto [audio, video] = findPlayable(format);
    if (!audio && !video)
        throw notMedia(input.path());
    return {audio, video};
}

// A format recognised without confidence proves itself by decoding, and gets no duration
// guessed from its timestamps.
bool isDoubtful(const AVFormatContext *format)
{
    return format->probe_score <= AVPROBE_SCORE_EXTENSION / 2;
}

// Stage 3: the technical facts of the chosen streams, from their parameters, and from their
// first decoded frames where the header leaves something unknown.
struct StreamFacts {
    int width = 0;
    int height = 0;
    int sampleRate = 0;
    int channels = 0;
    std::int64_t audioBitRate = 0;
};

StreamFacts readStreamFacts(BoundedInput &input, const Streams &streams)
{
    const AVStream *firstAudio = streams.audio;
    const AVStream *firstVideo = streams.video;
    const bool doubtful = isDoubtful(input.format());
    FirstFrames audio, video;
    audio.stream = firstAudio;
    video.stream = firstVideo;
    audio.strict = doubtful && firstAudio;
    video.strict = doubtful && !firstAudio;
    std::vector<FirstFrames *> wanted;
    if (firstAudio && (audio.strict || firstAudio->codecpar->sample_rate <= 0
                       || firstAudio->codecpar->ch_layout.nb_channels <= 0))
        wanted.push_back(&audio);
    if (firstVideo && (video.strict || firstVideo->codecpar->width <= 0 || firstVideo->codecpar->height <= 0))
        wanted.push_back(&video);
    std::erase_if(wanted, [](FirstFrames *w) {
        if (w->open())
            return false;
        w->errors = 1;
        return true;
    });
    refusedWidth = refusedHeight = 0;
    if (!wanted.empty())
        decodeFirstFrames(input.format(), wanted);
    input.throwIfTooSlow();
    if ((audio.strict && !audio.proved()) || (video.strict && !video.proved()))
        throw notMedia(input.path());

    StreamFacts facts;
    if (firstAudio) {
        const AVCodecParameters *par = firstAudio->codecpar;
        facts.sampleRate = par->sample_rate > 0 ? par->sample_rate : audio.sampleRate;
        facts.channels = par->ch_layout.nb_channels > 0 ? par->ch_layout.nb_channels : audio.channels;
        facts.audioBitRate = par->bit_rate > 0 ? par->bit_rate : audio.bitRate;
    }
    if (firstVideo) {
        facts.width = firstVideo->codecpar->width;
        facts.height = firstVideo->codecpar->height;
        if (facts.width <= 0 || facts.height <= 0) {
            facts.width = video.width;
            facts.height = video.height;
        }
        // A picture too large to decode here still has a size worth telling: the player may
        // show it, or say why it cannot.
        if ((facts.width <= 0 || facts.height <= 0) && refusedWidth > 0 && refusedHeight > 0
            && refusedWidth <= unsigned(INT_MAX) && refusedHeight <= unsigned(INT_MAX)) {
            facts.width = int(refusedWidth);
            facts.height = int(refusedHeight);
        }
    }
    return facts;
}

// Stage 4: the file's own tags, read as the container's text is written (UTF-8 by
// definition, or possibly a legacy code page). A stream's tags describe that stream, not the
// file: a film whose container has no title must not be named after its subtitle track.
// Ogg is the exception: libavformat hands the file's comments over as its first audio
// stream's, since that is where Vorbis and Opus keep them.
QList<QPair<QString, QString>> readTags(const AVFormatContext *format)
{
    const TagText::Container container = TagText::containerOf(format->iformat->name);
    QList<QPair<QString, QString>> attrs;
    appendTags(format->metadata, container, attrs);
    if (std::strcmp(format->iformat->name, "ogg") == 0) {
        for (unsigned i = 0; i < format->nb_streams; ++i) {
            if (format->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO) {
                appendTags(format->streams[i]->metadata, container, attrs);
                break;
            }
        }
    }
    return attrs;
}

// Stage 5: the duration, as the header states it: the container's, else the longest
// playable stream's. 0 when neither states one.
double headerDuration(const AVFormatContext *format)
{
    if (format->duration != AV_NOPTS_VALUE && format->duration > 0)
        return static_cast<double>(format->duration) / AV_TIME_BASE;
    double duration = 0;
    for (unsigned i = 0; i < format->nb_streams; ++i) {
        const AVStream *s = format->streams[i];
        if (s->duration != AV_NOPTS_VALUE && s->duration > 0 && isPlayable(s))
            duration = std::max(duration, seconds(s->duration, s->time_base));
    }
    return duration;
}

// ... and where the header states none: the span of an MPEG stream's timestamps, or the
// length a constant-rate audio stream's size gives. 0 when nothing tells.
double fallbackDuration(BoundedInput &input, const Streams &streams, const StreamFacts &facts)
{
    AVFormatContext *format = input.format();
    double duration = 0;
    const QString demuxerName = QString::fromLatin1(format->iformat->name);
    if (!isDoubtful(format) && (demuxerName == u"mpegts" || demuxerName == u"mpeg")) {
        input.allowPackets();
        duration = timestampSpan(format, streams.video ? streams.video : streams.audio, input.fileSize());
        input.throwIfTooSlow();
    }
    if (duration <= 0 && !streams.video && facts.audioBitRate > 0) {
        // A constant-rate stream with no header stating its length: the length follows from
        // the size, as players show it before they have read the whole file.
        duration = static_cast<double>(input.fileSize()) * 8.0 / facts.audioBitRate;
    }
    return duration;
}

// The name a user knows the item by: its title tag, else the file's name without extension.
QString displayName(const QList<QPair<QString, QString>> &attrs, const QString &path)
{
    for (const auto &attr : attrs) {
        if (attr.first.compare(u"title", Qt::CaseInsensitive) == 0 && !attr.second.trimmed().isEmpty())
            return attr.second.trimmed();
    }
    // A file name may hold any byte but '/' and NUL, controls included, and need not be text.
    const QString fileName = LocalPath::shown(path.mid(path.lastIndexOf(u'/') + 1));
    const QString baseName = fileName.left(fileName.lastIndexOf(u'.'));
    return TagText::visible(baseName.isEmpty() ? fileName : baseName);
}

// The facts the media report lists beside the tags, under the names the library keeps.
void addFacts(MediaInfo &info, const BoundedInput &input, const Streams &streams, const StreamFacts &facts)
{
    const AVFormatContext *format = input.format();
    auto &attrs = info.attributes;
    std::int64_t bitRate = format->bit_rate;
    if (bitRate <= 0 && info.duration > 0)
        bitRate = static_cast<std::int64_t>(static_cast<double>(input.fileSize()) * 8.0 / info.duration);

    setFact(attrs, QStringLiteral("FileSize"), QString::number(input.fileSize()));
    setFact(attrs, QStringLiteral("FileType"), fileTypeName(format->iformat, info.path));
    setFact(attrs, QStringLiteral("MediaType"), info.hasVideo ? QStringLiteral("video") : QStringLiteral("audio"));
    if (info.duration > 0)
        setFact(attrs, QStringLiteral("Duration"), QString::number(info.duration, 'f', 3));
    if (bitRate > 0)
        setFact(attrs, QStringLiteral("Bitrate"), QString::number(bitRate));
    if (streams.audio) {
        const AVCodecParameters *par = streams.audio->codecpar;
        setFact(attrs, QStringLiteral("AudioCodec"), QString::fromLatin1(avcodec_get_name(par->codec_id)));
        if (facts.sampleRate > 0)
            setFact(attrs, QStringLiteral("SampleRate"), QString::number(facts.sampleRate));
        if (facts.channels > 0)
            setFact(attrs, QStringLiteral("Channels"), QString::number(facts.channels));
    }
    if (streams.video) {
        const AVCodecParameters *par = streams.video->codecpar;
        setFact(attrs, QStringLiteral("VideoCodec"), QString::fromLatin1(avcodec_get_name(par->codec_id)));
        if (info.width > 0 && info.height > 0)
            setFact(attrs, QStringLiteral("FrameSize"), QStringLiteral("%1x%2").arg(info.width).arg(info.height));
        const AVRational rate = streams.video->avg_frame_rate;
        if (rate.num > 0 && rate.den > 0)
            setFact(attrs, QStringLiteral("FrameRate"), QString::number(av_q2d(rate), 'f', 3));
    }
}

// One stream's tag, as the container writes its text; empty when it has none.
QString streamTag(const AVStream *st, const char *key, TagText::Container container)
{
    const AVDictionaryEntry *tag = av_dict_get(st->metadata, key, nullptr, 0);
    return tag ? TagText::repair(QByteArray(tag->value), container).trimmed() : QString();
}

// Every stream of the file, so that a second audio track or a subtitle track shows in the
// media report: its kind and codec, and its language, title and flags where it has them.
void addStreams(MediaInfo &info, const AVFormatContext *format)
{
    const TagText::Container container = TagText::containerOf(format->iformat->name);
    auto &attrs = info.attributes;
    for (unsigned i = 0; i < format->nb_streams; ++i) {
        const AVStream *st = format->streams[i];
        const QString prefix = QStringLiteral("Stream%1.").arg(i);
        const char *kind = isAttachedPicture(st) ? "picture" : av_get_media_type_string(st->codecpar->codec_type);
        setFact(attrs, prefix + QLatin1String("Kind"), QString::fromLatin1(kind ? kind : "unknown"));
        setFact(attrs, prefix + QLatin1String("Codec"), QString::fromLatin1(avcodec_get_name(st->codecpar->codec_id)));
        const QString language = streamTag(st, "language", container);
        // "und" is the containers' way of saying no language is known.
        if (!language.isEmpty() && language != u"und")
            setFact(attrs, prefix + QLatin1String("Language"), language);
        const QString title = streamTag(st, "title", container);
        if (!title.isEmpty())
            setFact(attrs, prefix + QLatin1String("Title"), title);
        QStringList flags;
        if (st->disposition & AV_DISPOSITION_DEFAULT)
            flags << QStringLiteral("default");
        if (st->disposition & AV_DISPOSITION_FORCED)
            flags << QStringLiteral("forced");
        if (!flags.isEmpty())
            setFact(attrs, prefix + QLatin1String("Flags"), flags.join(u' '));
    }
}

// The stages after opening, the same for a file and for bytes in memory.
MediaInfo describe(BoundedInput &input)
{
    const QString &absolutePath = input.path();
    const Streams streams = pickStreams(input);

    MediaInfo info;
    info.path = absolutePath;
    info.hasAudio = streams.audio != nullptr;
    info.hasVideo = streams.video != nullptr;
    // Tags and the header's duration first: decoding moves the read position.
    info.attributes = readTags(input.format());
    info.duration = headerDuration(input.format());
    const StreamFacts facts = readStreamFacts(input, streams);
    info.width = facts.width;
    info.height = facts.height;
    if (info.duration <= 0)
        info.duration = fallbackDuration(input, streams, facts);
    info.name = displayName(info.attributes, absolutePath);
    addFacts(info, input, streams, facts);
    addStreams(info, input.format());
    return info;
}

} // namespace

void watchRefusedPictures()
{
    av_log_set_callback(noteRefusedPicture);
}

bool pictureTooLarge(int width, int height)
{
    // FFmpeg's own bound on any picture (av_image_check_size2): a line of 8 bytes a pixel
    // plus 1 KiB, times the height plus 128, must stay below INT_MAX bytes.
    if (width <= 0 || height <= 0)
        return false;
    const std::int64_t line = 8 * std::int64_t(width) + 128 * 8;
    return line >= INT_MAX || line * (std::int64_t(height) + 128) >= INT_MAX;
}

MediaInfo probeInProcess(const QString &absolutePath, const Limits &limits)
{
    BoundedInput input(absolutePath, limits);
    return describe(input);
}

MediaInfo probeBufferInProcess(const QByteArray &bytes, const QString &name, const Limits &limits)
{
    BoundedInput input(bytes, name, limits);
    return describe(input);
}

} // namespace MediaProbe
