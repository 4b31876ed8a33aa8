#include "StatusPanels.h"

#include "StatusLines.h"

#include <bit>

namespace {

// The current media item, read afresh for each value of the position line. It was there a
// moment ago; if the control has dropped it since, that is its failure, not an empty line.
PlayerMediaPtr currentMediaOf(TMediaPlayerControl &player)
{
    PlayerMediaPtr media = player.currentMedia();
    if (!media)
        throw PlayerError(QStringLiteral("現在のメディアがありません。"));
    return media;
}

} // namespace

QString captionForMedia(const QString &title, const PlayerObjectPtr &item)
{
    const PlayerMediaPtr media = std::dynamic_pointer_cast<IPlayerMedia>(item);
    if (!media)
        throw PlayerError(QStringLiteral("メディア変更の項目がメディアではありません。"));
    return mediaCaption(title, media->name());
}

std::optional<QString> PositionPanel::lineIfChanged(TMediaPlayerControl &player)
{
    // With nothing loaded nothing more is read.
    if (!player.currentMedia())
        return std::nullopt;
    const QString durationText = currentMediaOf(player)->durationString();
    const QString positionText = player.controls()->currentPositionString();
    const double duration = currentMediaOf(player)->duration();
    const double position = player.controls()->currentPosition();
    Source source{positionText, position, durationText, duration};
    if (m_shown == source)
        return std::nullopt;
    QString line = positionLine(positionText, position, durationText, duration);
    m_shown = std::move(source);
    return line;
}

bool PositionPanel::Source::operator==(const Source &other) const
{
    // By the bits: an unknown (NaN) value is the same as itself.
    return std::bit_cast<quint64>(position) == std::bit_cast<quint64>(other.position)
        && std::bit_cast<quint64>(duration) == std::bit_cast<quint64>(other.duration)
        && positionText == other.positionText && durationText == other.durationText;
}
