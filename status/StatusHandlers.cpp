// Status bar panels and the window caption: what the control is doing, told without being
// asked. Nothing is kept between events; every value is read from the control when shown.
#include "StatusLines.h"

#include "app/ApplicationTitle.h"
#include "app/Main.h"
#include "text/TextFormat.h"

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

void TForm1::playerPlayStateChange(QObject * /*Sender*/, int NewState)
{
    SetPanelText(playStateLine(NewState), 0);
}

void TForm1::playerOpenStateChange(QObject * /*Sender*/, int NewState)
{
    SetPanelText(openStateLine(NewState), 0);
}

void TForm1::playerStatusChange(QObject * /*Sender*/)
{
    SetPanelText(toSystemText(player->status()), 0);
}

void TForm1::playerMediaChange(QObject * /*Sender*/, const PlayerObjectPtr &Item)
{
    const PlayerMediaPtr media = std::dynamic_pointer_cast<IPlayerMedia>(Item);
    if (!media)
        throw PlayerError(QStringLiteral("メディア変更の項目がメディアではありません。"));
    setWindowTitle(mediaCaption(applicationTitle(), media->name()));
}

void TForm1::ApplicationEvents1Idle(QObject * /*Sender*/, bool & /*Done*/)
{
    // Runs after every burst of messages: with nothing loaded it reads nothing more, and an
    // unchanged line costs no repaint (SetPanelText).
    if (!player->currentMedia())
        return;
    const QString durationText = currentMediaOf(*player)->durationString();
    const QString positionText = player->controls()->currentPositionString();
    const double duration = currentMediaOf(*player)->duration();
    const double position = player->controls()->currentPosition();
    PositionLineSource source{positionText, position, durationText, duration};
    if (m_positionLineSource == source)
        return;
    SetPanelText(positionLine(positionText, position, durationText, duration), 1);
    m_positionLineSource = std::move(source);
}

bool TForm1::PositionLineSource::operator==(const PositionLineSource &other) const
{
    // By the bits: an unknown (NaN) value is the same as itself.
    return std::bit_cast<quint64>(position) == std::bit_cast<quint64>(other.position)
        && std::bit_cast<quint64>(duration) == std::bit_cast<quint64>(other.duration)
        && positionText == other.positionText && durationText == other.durationText;
}
