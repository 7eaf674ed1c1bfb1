#pragma once
// Windows and sheets no larger than the screen they open on. At a large scale factor
// (QT_SCALE_FACTOR=2 on a 1600×1000 screen leaves 800×500) the sizes the program asks
// for exceed the screen's available area, and a window's lower edge, its status bar or a
// sheet's buttons, would be out of reach.
#include <QSize>

class QWidget;

namespace orvel {

// The screen's available area that `widget` opens on, less the room a window manager's
// frame takes around a window.
QSize roomOnScreen(const QWidget& widget);
// Sizes the window (or sheet) to `wanted` and gives it `least` as its minimum, each no
// larger than the room on its screen.
void fitWithinScreen(QWidget& window, QSize wanted, QSize least = QSize());

}  // namespace orvel
