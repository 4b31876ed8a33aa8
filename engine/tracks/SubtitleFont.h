#pragma once

// The font the engine draws subtitles with. Kanji take their Japanese forms only in a Japanese
// font: the control's own where it is one, else one that is installed (Noto Sans CJK JP first);
// subtitles in Chinese keep the control's font, and fontconfig's choice for it.
//
// Thread affinity: GUI thread (the font database).

#include "engine/tracks/MediaTracks.h"

#include <QString>

namespace SubtitleFont {

// ownFamily: the family the control's font really resolves to on this machine (QFontInfo), so
// that libass asks fontconfig for a font that is there. tracks: the open file's, or none.
QString familyFor(const QString &ownFamily, const MediaTracks &tracks);

} // namespace SubtitleFont
