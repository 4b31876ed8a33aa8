#pragma once

// The two sides of a two-channel sound heard apart. A Japanese broadcast's dual mono (主音声 and
// 副音声, a programme in two languages) carries the main language on the left and the second on
// the right; FFmpeg decodes it as plain stereo, and the engine's track list shows it as such
// (two channels, "stereo"), with nothing that tells it from music in stereo. So every
// two-channel track offers the choice: the left side to both ears, the right side to both
// ears, or the two as they are.
//
// Plain values and pure functions, callable from any thread. Nothing here throws.

#include "engine/tracks/MediaTracks.h"

#include <QString>

namespace DualMono {

enum class Side { Main, Second, Both };

// Whether the audio track in use has two channels to choose between.
bool offered(const MediaTracks &tracks);
// The engine's audio filter that plays the side to both ears; empty for both sides.
QString filter(Side side);
// "主音声 (左)", "副音声 (右)", "主+副 (ステレオ)".
QString label(Side side);

} // namespace DualMono
