#pragma once

// The control's rows of the program's key table (player/KeyTable.h): shortcuts of the whole
// application, so that they also work in the full-screen video, owned by the control.
// GUI thread.

class MpvPlayerControl;

// Makes the control's shortcuts; they live as long as the control.
void installControlKeys(MpvPlayerControl *control);
