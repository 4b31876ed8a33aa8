#pragma once

// Every key of the program, the window's and the control's, in one table: a key has one
// meaning wherever the focus is, full screen included. The window acts on its rows through the
// control's object model; the control acts on its own rows. The menus have no keys.
//
// Escape is decided here too: it leaves full screen, and does nothing else. A modal dialog or
// box that is open takes it first (Qt blocks the program's keys while one is up), and so does
// an open menu.

#include <span>

enum class KeyAction {
    // The window's
    PlayPause,
    SeekBack,
    SeekForward,
    VolumeUp,
    VolumeDown,
    Mute,
    FullScreen,
    Quit,
    // The control's
    LeaveFullScreen,
    NextAudioTrack,
    NextSubtitleTrack,
    ToggleSubtitles,
    PreviousChapter,
    NextChapter,
    Slower,
    Faster,
    NormalSpeed,
    FromStart,
    Screenshot,
    ScreenshotWithoutSubtitles,
    AbLoop,
    SubtitleDelayLess,
    SubtitleDelayMore,
    AudioDelayMore,
    AudioDelayLess,
    FrameForward,
    FrameBack,
    OpenAddress,
    LibrarySearch,
};

struct KeyBinding {
    enum Owner { Window, Control };
    int key; // a Qt::Key, with its modifiers where it has any
    KeyAction action;
    Owner owner;
    // A list with the focus moves with this key itself, and keeps it (Home, PgUp, PgDn).
    bool listNavigation = false;
};

std::span<const KeyBinding> keyBindings();
