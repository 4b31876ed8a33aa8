/*
 * Builds short Japanese status lines from playback values. The functions work on their arguments
 * alone and share no state, so they can be called in any order. Text taken from the media or a
 * file name passes through TagText::isolated before it joins the line. The track and chapter lines
 * come back empty when nothing matches.
 */
#include "engine/input/KeyAnswers.h"

#include "player/PlayerObjectModel.h"
#include "player/TagText.h"

#include <QFileInfo>

#include <cmath>

namespace KeyAnswers {

QString track(const MediaTracks &tracks, MediaTrack::Type type, TrackId chosen)
{
    const QString kind = type == MediaTrack::Type::Audio ? QStringLiteral("音声") : QStringLiteral("字幕");
    if (!chosen)
        return QStringLiteral("%1: オフ").arg(kind);
    // Tracks are numbered within their own type: in a list of video, audio, audio, the last gives
    // 2/2. The loop runs on past the match because count must be the total.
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
    // The label goes in last, so a "%1" inside a title is not taken for a placeholder by a later
    // arg().
    return QStringLiteral("%1 %2/%3: %4").arg(kind).arg(number).arg(count).arg(TagText::isolated(Tracks::label(*found)));
}

QString speed(double rate)
{
    // Three significant digits, without trailing zeros: 1.25 stays 1.25 and 1.0 reads 1.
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
    // The extra millisecond keeps a start rounded just below the chapter's time from missing it.
    const int index = chapterAt(chapters, start + 0.001);
    if (index < 0)
        return {};
    return QStringLiteral("チャプター %1/%2: %3")
        .arg(index + 1)
        .arg(chapters.size())
        .arg(TagText::isolated(chapterName(chapters, index)));
}

QString abLoop(std::optional<double> a, std::optional<double> b)
{
    if (a && b)
        return QStringLiteral("A-B ループ: %1 - %2").arg(formatClock(*a), formatClock(*b));
    if (a)
        return QStringLiteral("A-B ループ: A %1").arg(formatClock(*a));
    // Also reached when only b is set.
    return QStringLiteral("A-B ループ: オフ");
}

namespace {

QString signedSeconds(double seconds)
{
    // -0.0 and rounding noise read as 0.
    const double tenths = std::round(seconds * 10) / 10;
    if (tenths == 0)
        return QStringLiteral("0 秒");
    // Only the plus is added here, as number() writes the minus itself: 0.1 gives +0.1, -0.2 gives
    // -0.2.
    return QStringLiteral("%1%2 秒").arg(tenths > 0 ? QStringLiteral("+") : QString(), QString::number(tenths, 'f', 1));
}

} // namespace

QString subtitleDelay(double seconds)
{
    return QStringLiteral("字幕の遅延 %1").arg(signedSeconds(seconds));
}

QString audioDelay(double seconds)
{
    return QStringLiteral("音声の遅延 %1").arg(signedSeconds(seconds));
}

QString screenshot(const QString &path)
{
    return QStringLiteral("スクリーンショット: %1").arg(TagText::isolated(QFileInfo(path).fileName()));
}

} // namespace KeyAnswers
