// Playlist commands of the menu and the click on the control.
#include "app/Main.h"

void TForm1::N6Click(QObject *) {}
void TForm1::N7Click(QObject *) {}
void TForm1::N8Click(QObject *) {}
void TForm1::N9Click(QObject *) {}
void TForm1::N10Click(QObject *) {}
void TForm1::playerClick(QObject *, short, short, int, int) {}
