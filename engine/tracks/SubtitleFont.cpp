/*
 * Picks the subtitle font family: the control's own when a Chinese subtitle track is selected,
 * when that font covers Japanese itself or when no listed Japanese family is installed; otherwise
 * the first listed family that is installed.
 */
#include "engine/tracks/SubtitleFont.h"

#include <QFontDatabase>
#include <QStringList>

namespace {

QString installedJapaneseFamily()
{
    const QStringList installed = QFontDatabase::families(QFontDatabase::Japanese);
    for (const char *family : {"Noto Sans CJK JP", "Source Han Sans JP", "IPAexGothic", "IPAGothic", "TakaoGothic",
                               "VL Gothic"})
        if (installed.contains(QLatin1String(family)))
            return QString::fromLatin1(family);
    return QString();
}

} // namespace

QString SubtitleFont::familyFor(const QString &ownFamily, const MediaTracks &tracks)
{
    // Looked up on the first call and kept, so a font installed later goes unnoticed until a
    // restart.
    static const QString japanese = installedJapaneseFamily();
    bool chinese = false;
    for (const MediaTrack &track : tracks)
        if (track.type == MediaTrack::Type::Subtitle && track.selected && Tracks::isChinese(track.language))
            chinese = true;
    const bool ownIsJapanese = QFontDatabase::writingSystems(ownFamily).contains(QFontDatabase::Japanese);
    return japanese.isEmpty() || chinese || ownIsJapanese ? ownFamily : japanese;
}
