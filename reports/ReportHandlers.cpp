// The three information reports of the menu.
#include "app/Main.h"

void TForm1::N2Click(QObject *) {}
void TForm1::N3Click(QObject *) {}
void TForm1::N4Click(QObject *) {}
