/*
 * Turns the engine's track-list node into plain MediaTrack values and works out from them which
 * track is in use, which to start with, which comes next and how to list one. fromNode() reads the
 * mpv nodes; the rules after it work on the resulting list and keep its order, so "first" means
 * first in that list. An empty TrackId stands for no track, or in nextAudio() for nothing to go
 * to, and engineValue() puts a choice into the engine's words.
 */
#include "engine/tracks/MediaTracks.h"

#include "player/TagText.h"

#include <QStringList>

#include <mpv/client.h>

#include <algorithm>
#include <cstring>
#include <functional>

namespace Tracks {

namespace {

// Returns nullptr when the node is not a map or lacks the key. The pointer leads into the engine's
// node, so it must not be used after that node is freed.
const mpv_node *entry(const mpv_node &map, const char *key)
{
    if (map.format != MPV_FORMAT_NODE_MAP || !map.u.list)
        return nullptr;
    for (int i = 0; i < map.u.list->num; ++i) {
        if (std::strcmp(map.u.list->keys[i], key) == 0)
            return &map.u.list->values[i];
    }
    return nullptr;
}

QString text(const mpv_node &map, const char *key)
{
    const mpv_node *value = entry(map, key);
    // The format says which member of the union u holds the value, so it is checked before
    // u.string is read.
    if (!value || value->format != MPV_FORMAT_STRING || !value->u.string)
        return {};
    // Titles and languages come from the file: no control character reaches the menu.
    return TagText::visible(QString::fromUtf8(value->u.string)).trimmed();
}

bool flag(const mpv_node &map, const char *key)
{
    const mpv_node *value = entry(map, key);
    return value && value->format == MPV_FORMAT_FLAG && value->u.flag != 0;
}

std::optional<MediaTrack::Type> typeOf(const QString &name)
{
    if (name == u"video")
        return MediaTrack::Type::Video;
    if (name == u"audio")
        return MediaTrack::Type::Audio;
    if (name == u"sub")
        return MediaTrack::Type::Subtitle;
    return std::nullopt;
}

// The result points into the list passed in: that list must outlive it and stay unchanged while it
// is used.
QList<const MediaTrack *> ofType(const MediaTracks &tracks, MediaTrack::Type type)
{
    QList<const MediaTrack *> found;
    for (const MediaTrack &track : tracks) {
        if (track.type == type)
            found.append(&track);
    }
    return found;
}

// The names of the languages a viewer here meets most; any other shows as the file gives it.
QString languageName(const QString &code)
{
    struct Name {
        const char *codes[3];
        const char16_t *name;
    };
    static const Name names[] = {
        {{"ja", "jpn", "jp"}, u"日本語"},     {{"en", "eng", nullptr}, u"英語"},
        {{"zh", "chi", "zho"}, u"中国語"},    {{"ko", "kor", nullptr}, u"韓国語"},
        {{"fr", "fre", "fra"}, u"フランス語"}, {{"de", "ger", "deu"}, u"ドイツ語"},
        {{"es", "spa", nullptr}, u"スペイン語"}, {{"it", "ita", nullptr}, u"イタリア語"},
        {{"ru", "rus", nullptr}, u"ロシア語"},
    };
    // Only the part before the first hyphen is compared, in lower case: "JPN" becomes "jpn" and
    // "ja-JP" becomes "ja", and both give 日本語. An unmatched code is returned unchanged, which is
    // how label() tells the file's own text from a name of ours.
    const QString primary = code.section(u'-', 0, 0).toLower();
    for (const Name &n : names) {
        for (const char *c : n.codes) {
            // The null test skips the unused third place of a row. Without it an empty primary
            // part, as in "-x", would equal that null entry and be named 英語.
            if (c && primary == QLatin1String(c))
                return QString::fromUtf16(n.name);
        }
    }
    return code;
}

} // namespace

MediaTracks fromNode(const mpv_node &node)
{
    MediaTracks tracks;
    if (node.format != MPV_FORMAT_NODE_ARRAY || !node.u.list)
        return tracks;
    for (int i = 0; i < node.u.list->num; ++i) {
        const mpv_node &map = node.u.list->values[i];
        const auto type = typeOf(text(map, "type"));
        const mpv_node *id = entry(map, "id");
        // A track needs a known type and a number to be chosen by, so an entry without either is
        // skipped; the other fields may be missing and then stay empty, false or 0.
        if (!type || !id || id->format != MPV_FORMAT_INT64)
            continue;
        MediaTrack track;
        track.type = *type;
        track.id = id->u.int64;
        track.language = text(map, "lang");
        track.title = text(map, "title");
        track.codec = text(map, "codec");
        track.isDefault = flag(map, "default");
        track.forced = flag(map, "forced");
        track.external = flag(map, "external");
        track.selected = flag(map, "selected");
        // Clamped while still 64 bits wide, so that an absurd count cannot overflow the int.
        if (const mpv_node *count = entry(map, "demux-channel-count"); count && count->format == MPV_FORMAT_INT64)
            track.channels = int(std::clamp<int64_t>(count->u.int64, 0, 64));
        // The second remainder brings negative turns into 0 to 359: -90 % 360 is -90, adding 360
        // gives 270, and 270 % 360 stays 270.
        if (const mpv_node *turn = entry(map, "demux-rotation"); turn && turn->format == MPV_FORMAT_INT64)
            track.rotation = int(((turn->u.int64 % 360) + 360) % 360);
        // Cover art is a picture of an audio file, not a video track to choose.
        if (track.type == MediaTrack::Type::Video && flag(map, "albumart"))
            continue;
        tracks.append(track);
    }
    return tracks;
}

bool isJapanese(const QString &language)
{
    const QString primary = language.section(u'-', 0, 0).toLower();
    return primary == u"ja" || primary == u"jpn" || primary == u"jp";
}

bool isChinese(const QString &language)
{
    // Cut at an underscore as well as a hyphen, so "zh_TW" and "zh-Hant" both come down to "zh".
    const QString primary = language.section(u'-', 0, 0).section(u'_', 0, 0).toLower();
    return primary == u"zh" || primary == u"chi" || primary == u"zho" || primary == u"cmn" || primary == u"yue";
}

TrackId selected(const MediaTracks &tracks, MediaTrack::Type type)
{
    for (const MediaTrack *track : ofType(tracks, type)) {
        if (track->selected)
            return track->id;
    }
    return std::nullopt;
}

TrackId preferredAudio(const MediaTracks &tracks)
{
    const auto audio = ofType(tracks, MediaTrack::Type::Audio);
    if (audio.isEmpty())
        return std::nullopt;
    // Each preference gets its own pass over the list, so a Japanese track listed last still wins
    // over a default one listed first.
    for (const MediaTrack *track : audio) {
        if (isJapanese(track->language))
            return track->id;
    }
    for (const MediaTrack *track : audio) {
        if (track->isDefault)
            return track->id;
    }
    return audio.first()->id;
}

TrackId preferredSubtitle(const MediaTracks &tracks)
{
    const auto subtitles = ofType(tracks, MediaTrack::Type::Subtitle);
    // In order of preference; the first rule that some track meets picks the first such track.
    const std::function<bool(const MediaTrack &)> rules[] = {
        [](const MediaTrack &t) { return t.external && isJapanese(t.language); },
        [](const MediaTrack &t) { return isJapanese(t.language); },
        [](const MediaTrack &t) { return t.forced; },
        [](const MediaTrack &t) { return t.isDefault; },
        [](const MediaTrack &t) { return t.external && t.language.isEmpty(); },
    };
    // Rules outside, tracks inside: a rule is tried on all subtitle tracks before the next one
    // gets its turn. An external Japanese track at the end of the list therefore beats an embedded
    // one at its start.
    for (const auto &rule : rules) {
        for (const MediaTrack *track : subtitles) {
            if (rule(*track))
                return track->id;
        }
    }
    return std::nullopt;
}

QList<QPair<QByteArray, QString>> startChoice(const MediaTracks &tracks)
{
    QList<QPair<QByteArray, QString>> changes;
    const TrackId audio = preferredAudio(tracks);
    if (audio && audio != selected(tracks, MediaTrack::Type::Audio))
        changes.append({QByteArrayLiteral("aid"), engineValue(audio)});
    // Unlike for audio, an empty preference is a choice here: if the engine turned on a subtitle
    // track that no rule picks, the pair "sid", "no" turns it off.
    const TrackId subtitle = preferredSubtitle(tracks);
    if (subtitle != selected(tracks, MediaTrack::Type::Subtitle))
        changes.append({QByteArrayLiteral("sid"), engineValue(subtitle)});
    return changes;
}

QString uprightFilter(const MediaTracks &tracks)
{
    const auto video = ofType(tracks, MediaTrack::Type::Video);
    const MediaTrack *shown = nullptr;
    for (const MediaTrack *track : video)
        if (track->selected)
            shown = track;
    // With no video track selected, the first one stands in for it.
    if (!shown && !video.isEmpty())
        shown = video.first();
    // Quarter and half turns have a filter; a rotation such as 45 falls to the default and leaves
    // the picture as it is.
    switch (shown ? shown->rotation : 0) {
    case 90:
        return QStringLiteral("lavfi=[transpose=clock]");
    case 180:
        return QStringLiteral("lavfi=[hflip,vflip]");
    case 270:
        return QStringLiteral("lavfi=[transpose=cclock]");
    default:
        return {};
    }
}

TrackId nextAudio(const MediaTracks &tracks)
{
    const auto audio = ofType(tracks, MediaTrack::Type::Audio);
    const TrackId current = selected(tracks, MediaTrack::Type::Audio);
    // A lone track that is already current has no other to go to. A lone track that is off passes
    // this test and is chosen at the end.
    if (audio.isEmpty() || (audio.size() == 1 && current))
        return std::nullopt;
    for (int i = 0; i < audio.size(); ++i) {
        // The remainder wraps the last track round to the first: with three tracks, index 2 gives
        // (2 + 1) % 3 = 0.
        if (audio[i]->id == current)
            return audio[(i + 1) % audio.size()]->id;
    }
    return audio.first()->id;
}

TrackId nextSubtitle(const MediaTracks &tracks)
{
    const auto subtitles = ofType(tracks, MediaTrack::Type::Subtitle);
    const TrackId current = selected(tracks, MediaTrack::Type::Subtitle);
    if (subtitles.isEmpty())
        return std::nullopt;
    if (!current)
        return subtitles.first()->id;
    // The loop stops before the last track, which has no successor: when that one is current, the
    // empty result below means subtitles off.
    for (int i = 0; i + 1 < subtitles.size(); ++i) {
        if (subtitles[i]->id == current)
            return subtitles[i + 1]->id;
    }
    return std::nullopt;
}

QString engineValue(TrackId id)
{
    return id ? QString::number(*id) : QStringLiteral("no");
}

QString label(const MediaTrack &track)
{
    QStringList parts;
    // The title and a language without a name here are the file's own text: each is kept
    // apart from the rest of the line.
    if (!track.title.isEmpty())
        parts << TagText::isolated(track.title);
    // "und" is the standard code for an undetermined language, which would tell the viewer
    // nothing.
    if (!track.language.isEmpty() && track.language != u"und") {
        const QString name = languageName(track.language);
        parts << QStringLiteral("[%1]").arg(name == track.language ? TagText::isolated(name) : name);
    }
    if (!track.codec.isEmpty())
        parts << track.codec;
    QStringList flags;
    if (track.isDefault)
        flags << QStringLiteral("既定");
    if (track.forced)
        flags << QStringLiteral("強制");
    if (track.external)
        flags << QStringLiteral("外部ファイル");
    if (!flags.isEmpty())
        parts << QStringLiteral("(%1)").arg(flags.join(QStringLiteral("・")));
    // One arg() call fills both places in a single pass, so a "%1" inside a title stays as
    // written. The number keeps the line from being empty when the track has no other details.
    return QStringLiteral("%1: %2").arg(QString::number(track.id), parts.join(u' '));
}

} // namespace Tracks
