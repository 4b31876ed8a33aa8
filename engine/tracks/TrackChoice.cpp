/*
 * Sends track choices to the engine and remembers those for audio and subtitles until it reports
 * back. tracks() lays the remembered choices over the engine's list; the next and toggle methods
 * start from that merged list and pass their pick to selectTrack(), which does the sending.
 * engineReported() drops the pending choices, and reset() also drops the subtitle track kept for
 * turning back on.
 */
#include "engine/tracks/TrackChoice.h"

#include "engine/mpv/PlaybackEngine.h"
#include "player/PlayerObjectModel.h"

#include <algorithm>

TrackChoice::TrackChoice(PlaybackEngine &engine, std::function<bool()> isLoaded)
    : m_engine(engine), m_isLoaded(std::move(isLoaded))
{
}

MediaTracks TrackChoice::tracks() const
{
    if (!m_isLoaded())
        return {};
    MediaTracks tracks = m_engine.tracks();
    for (MediaTrack &track : tracks) {
        // Two layers: an empty outer value means nothing was asked, an empty inner one that no
        // track was asked for. In the second case no id matches, so the type's tracks all show as
        // unselected.
        std::optional<TrackId> asked;
        if (track.type == MediaTrack::Type::Audio)
            asked = m_askedAudio;
        else if (track.type == MediaTrack::Type::Subtitle)
            asked = m_askedSubtitle;
        if (asked)
            track.selected = *asked == track.id;
    }
    return tracks;
}

void TrackChoice::selectTrack(MediaTrack::Type type, TrackId id)
{
    if (!m_isLoaded())
        throw PlayerError(QStringLiteral("開いているメディアがないため、トラックを選べません。"));
    const MediaTracks known = tracks();
    if (id && std::none_of(known.cbegin(), known.cend(), [&](const MediaTrack &t) { return t.type == type && t.id == *id; }))
        throw PlayerError(QStringLiteral("このメディアにトラック %1 はありません。").arg(*id));
    switch (type) {
    case MediaTrack::Type::Audio:
        // The choice is recorded after the engine takes it, so a throw here leaves the earlier
        // record in place.
        m_engine.setProperty(EngineProperty::audioTrack, Tracks::engineValue(id));
        m_askedAudio = id;
        break;
    case MediaTrack::Type::Subtitle:
        m_engine.setProperty(EngineProperty::subtitleTrack, Tracks::engineValue(id));
        m_askedSubtitle = id;
        break;
    case MediaTrack::Type::Video:
        m_engine.setProperty(EngineProperty::videoTrack, Tracks::engineValue(id));
        break;
    }
}

std::optional<TrackId> TrackChoice::nextAudioTrack()
{
    const TrackId next = Tracks::nextAudio(tracks());
    if (!next)
        return std::nullopt;
    selectTrack(MediaTrack::Type::Audio, next);
    return next;
}

std::optional<TrackId> TrackChoice::nextSubtitleTrack()
{
    const MediaTracks known = tracks();
    const TrackId current = Tracks::selected(known, MediaTrack::Type::Subtitle);
    const TrackId next = Tracks::nextSubtitle(known);
    // Both are empty when the file has no subtitle tracks. An empty next after a current track is
    // a real change, subtitles off, and goes on to selectTrack().
    if (next == current)
        return std::nullopt;
    selectTrack(MediaTrack::Type::Subtitle, next);
    return next;
}

std::optional<TrackId> TrackChoice::toggleSubtitles()
{
    const MediaTracks known = tracks();
    if (const TrackId current = Tracks::selected(known, MediaTrack::Type::Subtitle)) {
        m_subtitleBeforeOff = current;
        selectTrack(MediaTrack::Type::Subtitle, std::nullopt);
        // A present but empty TrackId says that subtitles went off; std::nullopt would say that
        // nothing changed.
        return TrackId();
    }
    // Back on with the track turned off, else the one the file would start with, else the first.
    const auto exists = [&](TrackId id) {
        return id && std::any_of(known.cbegin(), known.cend(), [&](const MediaTrack &t) {
                   return t.type == MediaTrack::Type::Subtitle && t.id == *id;
               });
    };
    TrackId choice = exists(m_subtitleBeforeOff) ? m_subtitleBeforeOff : Tracks::preferredSubtitle(known);
    // No subtitle is current at this point, so nextSubtitle() gives the first track, or empty when
    // there is none.
    if (!choice)
        choice = Tracks::nextSubtitle(known);
    if (!choice)
        return std::nullopt;
    selectTrack(MediaTrack::Type::Subtitle, choice);
    return choice;
}

void TrackChoice::reset()
{
    m_subtitleBeforeOff.reset();
    m_askedAudio.reset();
    m_askedSubtitle.reset();
}

void TrackChoice::engineReported()
{
    m_askedAudio.reset();
    m_askedSubtitle.reset();
}
