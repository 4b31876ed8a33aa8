#pragma once

// The bar's icons that the style has none of, drawn in the text colour of the widget's
// palette at its pixel ratio: the track menu's, the repeat modes', shuffle's.

#include <QIcon>

class QWidget;

namespace BarIcons {

// A screen with two lines of subtitle, as players mark their track menu.
QIcon tracks(const QWidget *widget);
// Two arrows round a loop; with a small "1" for the repeat of one file.
QIcon repeat(const QWidget *widget, bool one);
// Two crossing arrows.
QIcon shuffle(const QWidget *widget);

} // namespace BarIcons
