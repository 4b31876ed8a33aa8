#pragma once

// What the window's status bar and caption read from the control, told without being asked:
// the window's handlers (app/WindowStatus.cpp) pass the control in and show what comes back.

#include "player/MediaPlayerControl.h"

#include <QString>

#include <optional>

// The caption for the item the control reports as its new media: "<title> : <name>". An item
// that is no media is the control's fault and throws PlayerError.
QString captionForMedia(const QString &title, const PlayerObjectPtr &item);

// Panel 1, the position line. Every value is read from the control when asked; most bursts of
// a playing video are its frames, which change none of them, so the same values give no new
// line and nothing is formatted again.
class PositionPanel
{
public:
    // The new line, or nullopt with nothing loaded or nothing changed. A read that fails
    // throws, and the panel keeps what it showed.
    std::optional<QString> lineIfChanged(TMediaPlayerControl &player);

private:
    struct Source {
        QString positionText;
        double position = 0;
        QString durationText;
        double duration = 0;
        bool operator==(const Source &other) const;
    };
    std::optional<Source> m_shown;
};
