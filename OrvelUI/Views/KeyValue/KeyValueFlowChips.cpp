/*
 * Shows texts as chip labels in a grid that is laid out again when the width allows a different
 * number of columns. The constructor makes one label per text, so an index means the same chip in
 * the labels and in the texts for the widget's whole life. A right click opens a menu, and
 * choosing its entry hands the text to the owner's callback; the chip itself stays.
 */
#include "OrvelUI/Views/KeyValue/KeyValueFlowChips.h"

#include <QGridLayout>
#include <QLabel>
#include <QMenu>
#include <QResizeEvent>
#include <algorithm>

#include "OrvelUI/Views/KeyValue/KeyValueLook.h"
#include "OrvelUI/Views/Common/Localized.h"

namespace orvel {

KeyValueFlowChips::KeyValueFlowChips(std::vector<std::string> items, std::function<void(const std::string&)> onRemove,
                                     QWidget* parent)
    : QWidget(parent), items_(std::move(items)), onRemove_(std::move(onRemove)) {
  grid_ = new QGridLayout(this);
  grid_->setContentsMargins(0, 0, 0, 0);
  grid_->setHorizontalSpacing(spacing);
  grid_->setVerticalSpacing(spacing);
  QColor fill = secondaryFillColor(this);
  const QString style = QStringLiteral(
                            "QLabel { background: rgba(%1, %2, %3, %4); border-radius: 9px; "
                            "padding: 4px 8px; }")
                            .arg(fill.red())
                            .arg(fill.green())
                            .arg(fill.blue())
                            .arg(fill.alphaF());
  for (std::size_t i = 0; i < items_.size(); ++i) {
    auto* chip = new QLabel(storeText(items_[i]), this);
    chip->setTextFormat(Qt::PlainText);
    chip->setFont(captionFont(monospacedFont()));
    chip->setStyleSheet(style);
    chip->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(chip, &QLabel::customContextMenuRequested, this,
            [this, i, chip](const QPoint& at) { showMenu(i, chip->mapToGlobal(at)); });
    chips_.push_back(chip);
  }
  layOut(1);
}

// The last column has no gap after it, so one gap is added to the width before dividing: 252 gives
// 258 / 86 = 3 columns, 251 gives 2.
int KeyValueFlowChips::columnsFitting(int width) {
  return std::max(1, (width + spacing) / (minimumColumnWidth + spacing));
}

QStringList KeyValueFlowChips::menuCommands(std::size_t) const {
  return onRemove_ ? QStringList{L("Remove")} : QStringList{};
}

void KeyValueFlowChips::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  int columns = columnsFitting(event->size().width());
  if (columns != columns_) layOut(columns);
}

void KeyValueFlowChips::layOut(int columns) {
  for (auto* chip : chips_) grid_->removeWidget(chip);
  // The grid keeps a column's stretch after its chips are gone, so going from 5 columns to 2 would
  // leave three empty columns taking width.
  for (int c = 0; c < columns_; ++c) grid_->setColumnStretch(c, 0);
  columns_ = columns;
  for (std::size_t i = 0; i < chips_.size(); ++i)
    grid_->addWidget(chips_[i], static_cast<int>(i) / columns, static_cast<int>(i) % columns, Qt::AlignLeft);
  for (int c = 0; c < columns; ++c) grid_->setColumnStretch(c, 1);
}

void KeyValueFlowChips::showMenu(std::size_t index, const QPoint& at) {
  if (!onRemove_) return;
  QMenu menu(this);
  QAction* remove = menu.addAction(L("Remove"));
  if (menu.exec(at) == remove) removeAt(index);
}

void KeyValueFlowChips::removeAt(std::size_t index) {
  // Passes the stored bytes, not the label's text, which differs from them when the bytes are not
  // valid UTF-8.
  if (onRemove_ && index < items_.size()) onRemove_(items_[index]);
}

}  // namespace orvel
