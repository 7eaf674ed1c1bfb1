/*
 * Measuring and placing share one routine, arrange: heightForWidth runs it without moving anything
 * and setGeometry runs it to place the items, so both break lines alike at the same width. Items
 * that report isEmpty(), such as hidden widgets, take no room in any of the sizes.
 */
#include "OrvelUI/Views/Common/FlowLayout.h"

#include <algorithm>

#include <QWidget>

namespace orvel {

FlowLayout::FlowLayout(QWidget* parent, int spacing) : QLayout(parent), spacing_(spacing) {}

// The layout owns its items; takeAt answers null once the list is empty, which ends the loop.
FlowLayout::~FlowLayout() {
  while (auto* item = takeAt(0)) delete item;
}

void FlowLayout::addItem(QLayoutItem* item) { items_.append(item); }

QLayoutItem* FlowLayout::takeAt(int index) {
  if (index < 0 || index >= items_.size()) return nullptr;
  return items_.takeAt(index);
}

int FlowLayout::heightForWidth(int width) const { return arrange(QRect(0, 0, width, 0), false); }

// arrange gives each item its full size hint, so the minimum must hold the widest hint and not
// just the widest minimum.
QSize FlowLayout::minimumSize() const {
  QSize least;
  for (auto* item : items_)
    if (!item->isEmpty()) least = least.expandedTo(item->minimumSize().expandedTo(item->sizeHint()));
  const QMargins margins = contentsMargins();
  return least + QSize(margins.left() + margins.right(), margins.top() + margins.bottom());
}

QSize FlowLayout::sizeHint() const {
  int width = 0, height = 0, shown = 0;
  for (auto* item : items_) {
    if (item->isEmpty()) continue;
    const QSize hint = item->sizeHint();
    // The first shown item adds no gap: widths 30, 40 and 50 with spacing 5 make 130.
    width += hint.width() + (shown++ ? spacing_ : 0);
    height = std::max(height, hint.height());
  }
  const QMargins margins = contentsMargins();
  return {width + margins.left() + margins.right(), height + margins.top() + margins.bottom()};
}

void FlowLayout::setGeometry(const QRect& rect) {
  QLayout::setGeometry(rect);
  arrange(rect, true);
}

int FlowLayout::arrange(const QRect& rect, bool place) const {
  const QMargins margins = contentsMargins();
  const QRect area = rect.marginsRemoved(margins);
  int x = area.x(), y = area.y(), lineHeight = 0;
  bool lineEmpty = true;
  for (auto* item : items_) {
    if (item->isEmpty()) continue;
    const QSize hint = item->sizeHint();
    // QRect::right() is the last pixel inside, hence the + 1. In a width of 100 with spacing 5,
    // items 40 wide land at 0 and 45; the third would end at 130 and wraps. An item too wide for
    // the area still goes on the first line if that is empty.
    if (!lineEmpty && x + hint.width() > area.right() + 1) {  // the next line
      x = area.x();
      y += lineHeight + spacing_;
      lineHeight = 0;
    }
    if (place) item->setGeometry(QRect(QPoint(x, y), hint));
    x += hint.width() + spacing_;
    lineHeight = std::max(lineHeight, hint.height());
    lineEmpty = false;
  }
  // The top margin is already in y, so only the bottom one is added.
  return y + lineHeight - rect.y() + margins.bottom();
}

}  // namespace orvel
