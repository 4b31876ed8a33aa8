#pragma once

// The tracks of the file the engine holds (its "track-list"), and the rules this player
// follows to choose among them: Japanese first, then what the file itself marks.
//
// Plain values and pure functions, callable from any thread. Nothing here throws.

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

#include <optional>

struct mpv_node;

struct MediaTrack {
    enum class Type { Video, Audio, Subtitle };

    Type type = Type::Video;
    qint64 id = 0;        // the engine's number for it, counted per type from 1
    QString language;     // as the file or the subtitle file's name states it; may be empty
    QString title;        // for a subtitle file, the engine gives its file name
    QString codec;
    bool isDefault = false;
    bool forced = false;
    bool external = false; // a subtitle file beside the media, not a stream of it
    bool selected = false;
    int rotation = 0; // a video track's turn for showing it, clockwise: 0, 90, 180 or 270
    int channels = 0; // an audio track's channels as the file states them; 0 when unknown
};

using MediaTracks = QList<MediaTrack>;
// The track of a type in use; empty for none.
using TrackId = std::optional<qint64>;

namespace Tracks {

// The engine's track-list property (an array of maps); anything unexpected in it is skipped.
MediaTracks fromNode(const mpv_node &node);

// Japanese, whether the file says "ja", "jpn", "ja-JP" or "JPN".
bool isJapanese(const QString &language);
// The engine's video filter that turns the shown video track upright, for an output that
// cannot turn pictures itself; empty when it needs no turn.
QString uprightFilter(const MediaTracks &tracks);
// "zh", "chi", "zho", "zh-Hant", "cmn"...: Chinese in any of its tags.
bool isChinese(const QString &language);

TrackId selected(const MediaTracks &tracks, MediaTrack::Type type);

// The audio track a file starts with: the first Japanese one, else the one the file marks as
// default, else the first. Empty when the file has no audio.
TrackId preferredAudio(const MediaTracks &tracks);

// The subtitle track a file starts with, empty for none. Subtitles show only when the viewer
// is meant to see them: a Japanese track (a subtitle file beside the media before an embedded
// one), else a forced or default one, else a subtitle file beside the media that names no
// language (it was put there to be seen). A track in another language, not marked, stays off.
TrackId preferredSubtitle(const MediaTracks &tracks);

// The engine settings (property, value) that make the preferred tracks current, given what the
// engine chose by itself; empty when it already chose them.
QList<QPair<QByteArray, QString>> startChoice(const MediaTracks &tracks);

// The next audio track in the file's order, the first after the last; empty when there is no
// other to go to.
TrackId nextAudio(const MediaTracks &tracks);
// The next subtitle track in the file's order: the first after none, none after the last.
TrackId nextSubtitle(const MediaTracks &tracks);

// The engine's value for a track choice: its number, or "no".
QString engineValue(TrackId id);

// How a track is listed in the control's menu: its title, its language (by name where it is a
// common one), its codec, and its flags; never empty.
QString label(const MediaTrack &track);

} // namespace Tracks
