/*
 * Tells whether the audio track in use can be heard one side at a time, and gives the engine
 * filter and the menu text for a side; the functions share no state.
 */
#include "engine/tracks/DualMono.h"

#include <algorithm>

namespace DualMono {

bool offered(const MediaTracks &tracks)
{
    return std::any_of(tracks.cbegin(), tracks.cend(), [](const MediaTrack &track) {
        return track.type == MediaTrack::Type::Audio && track.selected && track.channels == 2;
    });
}

QString filter(Side side)
{
    // Labelled, so that the control's other audio filters (the balance) stand beside it.
    switch (side) {
    // Both outputs take input channel c0, so the left side reaches both ears; Side::Second does
    // the same with c1.
    case Side::Main:
        return QStringLiteral("@dualmono:lavfi=[pan=stereo|c0=c0|c1=c0]");
    case Side::Second:
        return QStringLiteral("@dualmono:lavfi=[pan=stereo|c0=c1|c1=c1]");
    case Side::Both:
        break;
    }
    return {};
}

QString label(Side side)
{
    switch (side) {
    case Side::Main:
        return QStringLiteral("主音声 (左)");
    case Side::Second:
        return QStringLiteral("副音声 (右)");
    case Side::Both:
        break;
    }
    return QStringLiteral("主+副 (ステレオ)");
}

} // namespace DualMono
