// The window's keys and drops: two more ways to reach the player and the playlist, beside the
// menus and the click on the video. Both go through the control's object model, and neither
// ever shows a box: a key that cannot act and a drop of nothing local do nothing.
#include "LocalFiles.h"
#include "PlaylistSteps.h"

#include "app/ErrorGuard.h"
#include "app/Main.h"
#include "player/KeyTable.h"
#include "playlist/PlaylistLog.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QShortcut>

#include <algorithm>

namespace {

constexpr double SeekStepSeconds = 5;
constexpr int VolumeStep = 5;

void seekBy(IPlayerControls &controls, double seconds)
{
    if (!controls.isAvailable(QStringLiteral("CurrentPosition")))
        return;
    controls.setCurrentPosition(std::max(0.0, controls.currentPosition() + seconds));
}

void changeVolume(IPlayerSettings &settings, int step)
{
    const int volume = std::clamp(settings.volume() + step, 0, 100);
    if (volume != settings.volume())
        settings.setVolume(volume);
}

} // namespace

void TForm1::wireKeys()
{
    // The window's rows of the program's key table. Application-wide, so that the keys also
    // work in the video's full-screen window; a modal box or dialog blocks them (an add's
    // progress dialog turns them off while it is up), and an open menu keeps its own arrow keys.
    for (const KeyBinding &row : keyBindings()) {
        if (row.owner != KeyBinding::Window)
            continue;
        auto *shortcut = new QShortcut(QKeySequence(row.key), this);
        shortcut->setContext(Qt::ApplicationShortcut);
        const KeyAction action = row.action;
        connect(shortcut, &QShortcut::activated, this, [this, action] { playerKey(int(action)); });
    }
}

void TForm1::playerKey(int action)
{
    try {
        switch (KeyAction(action)) {
        case KeyAction::PlayPause:
            playOrPause(*player->controls());
            break;
        case KeyAction::SeekBack:
            seekBy(*player->controls(), -SeekStepSeconds);
            break;
        case KeyAction::SeekForward:
            seekBy(*player->controls(), SeekStepSeconds);
            break;
        case KeyAction::VolumeUp:
            changeVolume(*player->settings(), VolumeStep);
            break;
        case KeyAction::VolumeDown:
            changeVolume(*player->settings(), -VolumeStep);
            break;
        case KeyAction::Mute: {
            const auto settings = player->settings();
            settings->setMute(!settings->mute());
            break;
        }
        case KeyAction::FullScreen:
            player->setFullScreenVideo(!player->isFullScreenVideo());
            break;
        default:
            break; // the control's
        }
    } catch (const std::exception &error) {
        // A key press is no command that can fail: what it cannot do now, it does not do.
        qCInfo(lcPlaylist) << "key" << action << "did nothing:" << error.what();
    }
}

void TForm1::dragEnterEvent(QDragEnterEvent *event)
{
    if (event->mimeData()->hasUrls() && !localDropPaths(event->mimeData()->urls()).isEmpty())
        event->acceptProposedAction();
}

void TForm1::dragMoveEvent(QDragMoveEvent *event)
{
    event->acceptProposedAction();
}

void TForm1::dropEvent(QDropEvent *event)
{
    const QStringList paths = localDropPaths(event->mimeData()->urls());
    if (paths.isEmpty())
        return;
    event->acceptProposedAction();
    // The drag source waits for the drop to finish; the files are read after it has.
    QMetaObject::invokeMethod(
        this, [this, paths] { runGuarded([&] { addFromOutside(paths); }); }, Qt::QueuedConnection);
}
