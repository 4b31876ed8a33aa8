// The window's keys and drops: two more ways to reach the player and the playlist, beside the
// menus and the click on the video. Both go through the control's object model, and neither
// ever shows a box: a key that cannot act and a drop of nothing local do nothing.
#include "LocalFiles.h"
#include "PlaylistSteps.h"

#include "app/ErrorGuard.h"
#include "app/Main.h"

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
    // Application-wide, so that the keys also work in the video's full-screen window; a modal
    // box or dialog blocks them (an add's progress dialog turns them off while it is up), and
    // an open menu keeps its own arrow keys.
    for (const int key : {int(Qt::Key_Space), int(Qt::Key_Left), int(Qt::Key_Right), int(Qt::Key_Up),
                          int(Qt::Key_Down), int(Qt::Key_M), int(Qt::Key_F), int(Qt::Key_F11),
                          int(Qt::Key_Escape)}) {
        auto *shortcut = new QShortcut(QKeySequence(key), this);
        shortcut->setContext(Qt::ApplicationShortcut);
        connect(shortcut, &QShortcut::activated, this, [this, key] { playerKey(key); });
    }
}

void TForm1::playerKey(int key)
{
    try {
        switch (key) {
        case Qt::Key_Space:
            playOrPause(*player->controls());
            break;
        case Qt::Key_Left:
            seekBy(*player->controls(), -SeekStepSeconds);
            break;
        case Qt::Key_Right:
            seekBy(*player->controls(), SeekStepSeconds);
            break;
        case Qt::Key_Up:
            changeVolume(*player->settings(), VolumeStep);
            break;
        case Qt::Key_Down:
            changeVolume(*player->settings(), -VolumeStep);
            break;
        case Qt::Key_M: {
            const auto settings = player->settings();
            settings->setMute(!settings->mute());
            break;
        }
        case Qt::Key_F:
        case Qt::Key_F11:
            player->setFullScreenVideo(!player->isFullScreenVideo());
            break;
        case Qt::Key_Escape:
            if (player->isFullScreenVideo())
                player->setFullScreenVideo(false);
            break;
        default:
            break;
        }
    } catch (const std::exception &) {
        // A key press is no command that can fail: what it cannot do now, it does not do.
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
