#pragma once

// The real control in a top-level window of its own, as the suites that drive the engine use
// it: a vertical layout that gives the control all the room the widgets above it leave.

#include "player/MediaPlayerControl.h"

#include <QWidget>

class MpvPlayerControl;

class PlayerWindow : public QWidget
{
public:
    // A window of size with a new control; above (if any) goes over the control, at its own size.
    explicit PlayerWindow(QSize size, QWidget *above = nullptr);

    MpvPlayerControl *player() const { return m_player; }

    // Shows the window; true once it is exposed and, with activate, active (the control's
    // keys are the application's, and go to the active window).
    [[nodiscard]] bool showAndWait(bool activate = false);

    // Adds the file to the control's library and its playlist, and plays.
    PlayerMediaPtr play(const QString &path);

private:
    MpvPlayerControl *m_player;
};
