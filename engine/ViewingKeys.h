#pragma once

// The control's keys for watching a film: chapters, speed, back to the start. One table, so
// that it can be read at a glance and merged with the control's other keys.
//
// The keys are application-wide, so they also work while the video is in its full-screen
// window. A list that has the focus keeps its own navigation keys (Home, Page Up/Down): they
// go to the list, not to the player.
//
// Thread affinity: GUI thread. A key that cannot act now (nothing open, no chapter) does
// nothing and shows nothing.

class MpvPlayerControl;

void installViewingKeys(MpvPlayerControl *control);
