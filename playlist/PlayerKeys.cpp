#include "PlayerKeys.h"

#include "PlaylistLog.h"
#include "PlaylistSteps.h"

#include <algorithm>

namespace {

constexpr double SeekStepSeconds = 5;
constexpr int VolumeStep = 5;

// Each returns whether it changed anything.
bool seekBy(IPlayerControls &controls, double seconds)
{
    if (!controls.isAvailable(QStringLiteral("CurrentPosition")))
        return false;
    double target = std::max(0.0, controls.currentPosition() + seconds);
    // A step past the end goes to the end, where the length is known: the item ends there as if
    // it had played out, instead of the control refusing the key in an item's last seconds.
    if (const PlayerMediaPtr item = controls.currentItem()) {
        if (const double length = item->duration(); length > 0)
            target = std::min(target, length);
    }
    controls.setCurrentPosition(target);
    return true;
}

bool changeVolume(IPlayerSettings &settings, int step)
{
    const int volume = std::clamp(settings.volume() + step, 0, 100);
    if (volume == settings.volume())
        return false;
    settings.setVolume(volume);
    return true;
}

} // namespace

void runPlayerKey(TMediaPlayerControl &player, KeyAction action)
{
    try {
        // A seek, the volume and mute are told to the control, which answers on the picture;
        // play and pause and full screen show themselves.
        bool changed = false;
        switch (action) {
        case KeyAction::PlayPause:
            playOrPause(*player.controls());
            break;
        case KeyAction::SeekBack:
            changed = seekBy(*player.controls(), -SeekStepSeconds);
            break;
        case KeyAction::SeekForward:
            changed = seekBy(*player.controls(), SeekStepSeconds);
            break;
        case KeyAction::VolumeUp:
            changed = changeVolume(*player.settings(), VolumeStep);
            break;
        case KeyAction::VolumeDown:
            changed = changeVolume(*player.settings(), -VolumeStep);
            break;
        case KeyAction::Mute: {
            const auto settings = player.settings();
            settings->setMute(!settings->mute());
            changed = true;
            break;
        }
        case KeyAction::FullScreen:
            player.setFullScreenVideo(!player.isFullScreenVideo());
            break;
        default:
            break; // the control's, or the window's own
        }
        if (changed)
            player.keyActed(action);
    } catch (const std::exception &error) {
        qCInfo(lcPlaylist) << "key" << int(action) << "did nothing:" << error.what();
    }
}
