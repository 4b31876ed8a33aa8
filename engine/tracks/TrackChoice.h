#pragma once

// The user's choice of audio and subtitle tracks in the file that is open: the menu's
// choices and the keys that step through them.
//
// Choices asked of the engine that its track list does not show yet are kept, so that quick
// key presses go on from the last one; they are forgotten when the engine next reports its
// tracks, and with the file they were made for (reset()).
//
// Thread affinity: GUI thread only. Failure: selectTrack throws PlayerError while no file is
// open, for a track the file does not have, or when the engine refuses the order at once.

#include "engine/tracks/MediaTracks.h"

#include <functional>
#include <optional>

class PlaybackEngine;

class TrackChoice
{
public:
    // isLoaded tells whether a file of ours is loading or open in the engine.
    TrackChoice(PlaybackEngine &engine, std::function<bool()> isLoaded);

    // The tracks of the file that is open, with the choices asked for and not yet reported
    // back by the engine already in place; empty while nothing is open.
    MediaTracks tracks() const;
    // Makes a track of the type current (empty: none of that type).
    void selectTrack(MediaTrack::Type type, TrackId id);
    // Next audio track; next subtitle track, none after the last; subtitles off, and back on
    // with the track they had. Each does nothing where it cannot.
    // Each returns the track it chose (an empty TrackId: subtitles off), or nothing when it
    // changed nothing.
    std::optional<TrackId> nextAudioTrack();
    std::optional<TrackId> nextSubtitleTrack();
    std::optional<TrackId> toggleSubtitles();

    // Another file starts loading: the choices made for the last one go.
    void reset();
    // The engine reported its track list: it shows the choices asked for.
    void engineReported();

private:
    PlaybackEngine &m_engine;
    std::function<bool()> m_isLoaded;
    std::optional<TrackId> m_askedAudio;
    std::optional<TrackId> m_askedSubtitle;
    // The subtitle track that 'v' turned off, to turn back on.
    TrackId m_subtitleBeforeOff;
};
