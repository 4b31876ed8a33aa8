#include "player/KeyTable.h"

#include <Qt>

namespace {

// The keys are the ones users of mpv-based players know.
constexpr KeyBinding bindings[] = {
    {Qt::Key_Space, KeyAction::PlayPause, KeyBinding::Window},
    {Qt::Key_Left, KeyAction::SeekBack, KeyBinding::Window},
    {Qt::Key_Right, KeyAction::SeekForward, KeyBinding::Window},
    {Qt::Key_Up, KeyAction::VolumeUp, KeyBinding::Window},
    {Qt::Key_Down, KeyAction::VolumeDown, KeyBinding::Window},
    {Qt::Key_M, KeyAction::Mute, KeyBinding::Window},
    {Qt::Key_F, KeyAction::FullScreen, KeyBinding::Window},
    {(Qt::SHIFT | Qt::Key_F).toCombined(), KeyAction::FullScreen, KeyBinding::Window},
    {Qt::Key_F11, KeyAction::FullScreen, KeyBinding::Window},
    {Qt::Key_Q, KeyAction::Quit, KeyBinding::Window},
    {(Qt::CTRL | Qt::Key_Q).toCombined(), KeyAction::Quit, KeyBinding::Window},
    {Qt::Key_Escape, KeyAction::LeaveFullScreen, KeyBinding::Control},
    {Qt::Key_NumberSign, KeyAction::NextAudioTrack, KeyBinding::Control},
    {Qt::Key_J, KeyAction::NextSubtitleTrack, KeyBinding::Control},
    {Qt::Key_V, KeyAction::ToggleSubtitles, KeyBinding::Control},
    {Qt::Key_PageUp, KeyAction::PreviousChapter, KeyBinding::Control, true},
    {Qt::Key_PageDown, KeyAction::NextChapter, KeyBinding::Control, true},
    {Qt::Key_BracketLeft, KeyAction::Slower, KeyBinding::Control},
    {Qt::Key_BracketRight, KeyAction::Faster, KeyBinding::Control},
    {Qt::Key_Backspace, KeyAction::NormalSpeed, KeyBinding::Control},
    {Qt::Key_Home, KeyAction::FromStart, KeyBinding::Control, true},
};

} // namespace

std::span<const KeyBinding> keyBindings()
{
    return bindings;
}
