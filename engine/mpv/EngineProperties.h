#pragma once

// Every name of the engine's that the control uses, named once: the properties it follows,
// the ones it sets, and the commands it gives.

namespace EngineProperty {

// Followed: the engine reports each change, and its last value is kept (PlaybackEngine).
enum Id {
    TimePos,
    Duration,
    Pause,
    IdleActive,
    PausedForCache,
    Seekable,
    VoConfigured,
    TrackList, // its value is tracks(), not number()
    FileSize,  // bytes; unavailable for a stream that tells no length (a radio)
    Count
};

// The engine's names of the followed properties, by Id.
inline constexpr const char *followedNames[Count] = {
    "time-pos", "duration", "pause", "idle-active", "paused-for-cache", "seekable", "vo-configured", "track-list", "file-size",
};

// Followed outside the number cache.
inline constexpr char chapterList[] = "chapter-list";
inline constexpr char percentPos[] = "percent-pos";
// What the open file says of itself as it plays: its tags (a radio's changing title among
// them, "icy-title") and the title the engine shows for it.
inline constexpr char metadata[] = "metadata";
inline constexpr char mediaTitle[] = "media-title";
// What the engine opens for the current file: its address, or what a page resolved to.
inline constexpr char streamOpenFilename[] = "stream-open-filename";
// Followed for the log only.
inline constexpr char decoderDrops[] = "decoder-frame-drop-count";
inline constexpr char outputDrops[] = "frame-drop-count";

// Set by the control.
inline constexpr char pause[] = "pause";
inline constexpr char volume[] = "volume";
inline constexpr char mute[] = "mute";
inline constexpr char speed[] = "speed";
inline constexpr char audioFilter[] = "af";
inline constexpr char videoFilter[] = "vf";
inline constexpr char audioTrack[] = "aid";
inline constexpr char subtitleTrack[] = "sid";
inline constexpr char videoTrack[] = "vid";
inline constexpr char subtitleFont[] = "sub-font";
inline constexpr char loopFile[] = "loop-file";
inline constexpr char replayGain[] = "replaygain";
inline constexpr char abLoopA[] = "ab-loop-a";
inline constexpr char abLoopB[] = "ab-loop-b";
inline constexpr char subtitleDelay[] = "sub-delay";
inline constexpr char audioDelay[] = "audio-delay";

// Read once, for the version text.
inline constexpr char engineVersion[] = "mpv-version";
inline constexpr char ffmpegVersion[] = "ffmpeg-version";

} // namespace EngineProperty

namespace EngineCommand {
inline constexpr char loadFile[] = "loadfile";
inline constexpr char stop[] = "stop";
inline constexpr char seek[] = "seek";
inline constexpr char playlistClear[] = "playlist-clear";
inline constexpr char frameStep[] = "frame-step";
inline constexpr char frameBackStep[] = "frame-back-step";
inline constexpr char screenshotToFile[] = "screenshot-to-file";
// loadfile's modes
inline constexpr char replace[] = "replace";
inline constexpr char append[] = "append";
} // namespace EngineCommand
