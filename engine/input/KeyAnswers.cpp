#include "engine/input/KeyAnswers.h"

#include "player/PlayerObjectModel.h"
#include "player/TagText.h"

namespace KeyAnswers {

QString track(const MediaTracks &tracks, MediaTrack::Type type, TrackId chosen)
{
    const QString kind = type == MediaTrack::Type::Audio ? QStringLiteral("音声") : QStringLiteral("字幕");
    if (!chosen)
        return QStringLiteral("%1: オフ").arg(kind);
    int count = 0;
    int number = 0;
    const MediaTrack *found = nullptr;
    for (const MediaTrack &t : tracks) {
        if (t.type != type)
            continue;
        ++count;
        if (t.id == *chosen) {
            number = count;
            found = &t;
        }
    }
    if (!found)
        return {};
    return QStringLiteral("%1 %2/%3: %4").arg(kind).arg(number).arg(count).arg(TagText::isolated(Tracks::label(*found)));
}

QString speed(double rate)
{
    return QStringLiteral("速度 ×%1").arg(QString::number(rate, 'g', 3));
}

QString position(double seconds, double duration)
{
    return QStringLiteral("%1 / %2").arg(formatClock(seconds), formatClock(duration));
}

QString volume(int volume, bool muted)
{
    return muted ? QStringLiteral("音量 %1 (ミュート)").arg(volume) : QStringLiteral("音量 %1").arg(volume);
}

QString chapter(const QList<Chapter> &chapters, double start)
{
    const int index = chapterAt(chapters, start + 0.001);
    if (index < 0)
        return {};
    return QStringLiteral("チャプター %1/%2: %3")
        .arg(index + 1)
        .arg(chapters.size())
        .arg(TagText::isolated(chapterName(chapters, index)));
}

} // namespace KeyAnswers
