/*
 * Puts a real player control in a window, waits for the window system to show it, and plays a file
 * through library, playlist and controls.
 */
#include "PlayerWindow.h"

#include "engine/MpvPlayerControl.h"

#include <QTest>
#include <QVBoxLayout>

PlayerWindow::PlayerWindow(QSize size, QWidget *above)
{
    resize(size);
    auto *layout = new QVBoxLayout(this);
    if (above)
        layout->addWidget(above);
    m_player = new MpvPlayerControl(this);
    layout->addWidget(m_player, 1);
}

bool PlayerWindow::showAndWait(bool activate)
{
    show();
    if (!QTest::qWaitForWindowExposed(this))
        return false;
    if (!activate)
        return true;
    // Asked for only once the window is exposed; either wait gives false when it times out.
    activateWindow();
    return QTest::qWaitForWindowActive(this);
}

PlayerMediaPtr PlayerWindow::play(const QString &path)
{
    const PlayerMediaPtr media = m_player->mediaCollection()->add(path);
    m_player->currentPlaylist()->appendItem(media);
    m_player->controls()->play();
    return media;
}
