// Status bar panels and the window caption: what the control is doing, told without being
// asked. Each handler hands the control to status/ and shows what comes back.
#include "ApplicationTitle.h"
#include "Main.h"
#include "status/StatusLines.h"
#include "status/StatusPanels.h"
#include "text/TextFormat.h"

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
    setWindowTitle(captionForMedia(applicationTitle(), Item));
}

void TForm1::ApplicationEvents1Idle(QObject * /*Sender*/, bool & /*Done*/)
{
    // Runs after every burst of messages; an unchanged line costs no repaint.
    if (const std::optional<QString> line = m_positionPanel->lineIfChanged(*player))
        SetPanelText(*line, 1);
}
