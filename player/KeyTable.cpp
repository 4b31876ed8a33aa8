/*
 * Holds the key bindings as one constant table and hands it out as a read-only view. Each row
 * folds a key and its modifiers into a single int, so Ctrl+F and plain F are different numbers
 * with different actions. Several keys may share an action, as F, Shift+F and F11 do for full
 * screen, but no key value appears twice: the order of the rows decides nothing, and a new row has
 * to keep it so.
 */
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
    {Qt::Key_S, KeyAction::Screenshot, KeyBinding::Control},
    {(Qt::SHIFT | Qt::Key_S).toCombined(), KeyAction::ScreenshotWithoutSubtitles, KeyBinding::Control},
    {Qt::Key_L, KeyAction::AbLoop, KeyBinding::Control},
    {Qt::Key_Z, KeyAction::SubtitleDelayLess, KeyBinding::Control},
    {Qt::Key_X, KeyAction::SubtitleDelayMore, KeyBinding::Control},
    // Ctrl with + is typed with Shift on most layouts, and = is the same key unshifted.
    {(Qt::CTRL | Qt::Key_Plus).toCombined(), KeyAction::AudioDelayMore, KeyBinding::Control},
    {(Qt::CTRL | Qt::SHIFT | Qt::Key_Plus).toCombined(), KeyAction::AudioDelayMore, KeyBinding::Control},
    {(Qt::CTRL | Qt::Key_Equal).toCombined(), KeyAction::AudioDelayMore, KeyBinding::Control},
    {(Qt::CTRL | Qt::Key_Minus).toCombined(), KeyAction::AudioDelayLess, KeyBinding::Control},
    {Qt::Key_Period, KeyAction::FrameForward, KeyBinding::Control},
    {Qt::Key_Comma, KeyAction::FrameBack, KeyBinding::Control},
    {(Qt::CTRL | Qt::Key_L).toCombined(), KeyAction::OpenAddress, KeyBinding::Control},
    {(Qt::CTRL | Qt::Key_F).toCombined(), KeyAction::LibrarySearch, KeyBinding::Control},
};

} // namespace

// Rows of both owners come in the same span, so a caller has to look at the owner before it acts
// on a match: Ctrl+L is the control's, Ctrl+Q the window's.
std::span<const KeyBinding> keyBindings()
{
    // The span points into the static array: nothing is copied, the caller frees nothing, and its
    // length follows the table when a row is added.
    return bindings;
}
