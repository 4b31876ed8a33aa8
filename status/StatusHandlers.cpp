// Status bar panels and the window caption.
#include "app/Main.h"

void TForm1::playerPlayStateChange(QObject *, int) {}
void TForm1::playerOpenStateChange(QObject *, int) {}
void TForm1::playerStatusChange(QObject *) {}
void TForm1::playerMediaChange(QObject *, const PlayerObjectPtr &) {}
void TForm1::ApplicationEvents1Idle(QObject *, bool &) {}
