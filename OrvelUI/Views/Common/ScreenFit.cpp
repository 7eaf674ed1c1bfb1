#include "OrvelUI/Views/Common/ScreenFit.h"

#include <QGuiApplication>
#include <QScreen>
#include <QStyle>
#include <QWidget>

namespace orvel {

QSize roomOnScreen(const QWidget& widget) {
  const QWidget* shown = widget.parentWidget() ? widget.parentWidget()->window() : &widget;
  QScreen* screen = shown->screen();
  if (!screen) screen = QGuiApplication::primaryScreen();
  if (!screen) return {QWIDGETSIZE_MAX, QWIDGETSIZE_MAX};
  // The frame is not known before the window is first shown: the title bar's height, and
  // as much for the borders, stand in for it.
  const int frame = widget.style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, &widget);
  return screen->availableGeometry().size() - QSize(frame, 2 * frame);
}

void fitWithinScreen(QWidget& window, QSize wanted, QSize least) {
  const QSize room = roomOnScreen(window);
  if (least.isValid()) window.setMinimumSize(least.boundedTo(room));
  window.resize(wanted.boundedTo(room));
}

}  // namespace orvel
