/*
 * Keeps one image and paints it scaled into the middle of the widget, inside margins of 12 pixels.
 */
#include "OrvelUI/Views/Grids/ScaledImageView.h"

#include <QPainter>

namespace orvel {

ScaledImageView::ScaledImageView(QWidget* parent) : QWidget(parent) { setContentsMargins(12, 12, 12, 12); }

void ScaledImageView::setImage(QImage image) {
  image_ = std::move(image);
  update();
}

void ScaledImageView::paintEvent(QPaintEvent*) {
  if (image_.isNull()) return;
  auto area = contentsRect();
  // Small images are enlarged too: 40x20 in an area of 100x100 becomes 100x50.
  auto size = image_.size().scaled(area.size(), Qt::KeepAspectRatio);
  QRect target(QPoint(0, 0), size);
  target.moveCenter(area.center());
  QPainter painter(this);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  painter.drawImage(target, image_);
}

}  // namespace orvel
