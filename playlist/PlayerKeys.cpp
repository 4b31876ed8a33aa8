#include "PlayerKeys.h"

#include "PlaylistLog.h"
#include "PlaylistSteps.h"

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

void runPlayerKey(TMediaPlayerControl &player, KeyAction action)
{
    try {
        switch (action) {
        case KeyAction::PlayPause:
            playOrPause(*player.controls());
            break;
        case KeyAction::SeekBack:
            seekBy(*player.controls(), -SeekStepSeconds);
            break;
        case KeyAction::SeekForward:
            seekBy(*player.controls(), SeekStepSeconds);
            break;
        case KeyAction::VolumeUp:
            changeVolume(*player.settings(), VolumeStep);
            break;
        case KeyAction::VolumeDown:
            changeVolume(*player.settings(), -VolumeStep);
            break;
        case KeyAction::Mute: {
            const auto settings = player.settings();
            settings->setMute(!settings->mute());
            break;
        }
        case KeyAction::FullScreen:
            player.setFullScreenVideo(!player.isFullScreenVideo());
            break;
        default:
            break; // the control's
        }
    } catch (const std::exception &error) {
        qCInfo(lcPlaylist) << "key" << int(action) << "did nothing:" << error.what();
    }
}
