/*
 * Shows a DocumentGridModel as a read-only table and turns double clicks and context menu choices
 * into calls of two host callbacks, passing row positions only. An empty callback switches its
 * action off, and with both empty there is no menu. Nothing here changes a document: viewing and
 * deleting are left to the host.
 */
#include "OrvelUI/Views/Grids/DocumentGridView.h"

#include <algorithm>

#include <QHeaderView>
#include <QMenu>

#include "OrvelUI/Views/Common/Localized.h"
#include "OrvelUI/Views/Grids/ResultTableLook.h"

namespace orvel {

DocumentGridView::DocumentGridView(std::shared_ptr<DocumentGridBuffer> buffer, QWidget* parent)
    : UniformRowTableView(parent), model_(new DocumentGridModel(std::move(buffer), this)) {
  setModel(model_);
  applyResultTableLook(this, 160);
  appendedRows_ = new AppendedRowsWatch(this);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  horizontalHeader()->setSectionsClickable(false);
  setContextMenuPolicy(Qt::CustomContextMenu);
  connect(this, &QWidget::customContextMenuRequested, this, &DocumentGridView::showContextMenu);
  connect(this, &QAbstractItemView::doubleClicked, this, [this](const QModelIndex& index) {
    if (index.isValid() && onViewDocument_) onViewDocument_(index.row());
  });
}

// When the watch reports only appended rows out of sight, the scroll geometry is updated and the
// full layout of the base class is skipped.
void DocumentGridView::doItemsLayout() {
  if (appendedRows_->takeOnlyAppendedOutOfSight())
    return updateGeometriesKeepingScrollBars(this, [this] { updateGeometries(); });
  UniformRowTableView::doItemsLayout();
}

void DocumentGridView::setCallbacks(std::function<void(int row)> onViewDocument,
                                    std::function<void(const std::vector<int>& rows)> onDeleteRows) {
  onViewDocument_ = std::move(onViewDocument);
  onDeleteRows_ = std::move(onDeleteRows);
}

// With rows 2, 3 and 5 selected, a click on 3 gives all three and a click on 7 gives 7 alone. A
// negative row gives the selection, which may be empty.
std::vector<int> DocumentGridView::targetRows(int clickedRow) const {
  // Every row with a selected cell: cells are selected one by one, rows from the row numbers.
  std::vector<int> selected;
  for (const auto& range : selectionModel()->selection())
    for (int row = range.top(); row <= range.bottom(); ++row) selected.push_back(row);
  // A row is listed once for each range crossing it. Sorting puts the repeats side by side for
  // unique, and binary_search below depends on the order as well.
  std::sort(selected.begin(), selected.end());
  selected.erase(std::unique(selected.begin(), selected.end()), selected.end());
  if (clickedRow >= 0 && !std::binary_search(selected.begin(), selected.end(), clickedRow)) return {clickedRow};
  return selected;
}

std::unique_ptr<QMenu> DocumentGridView::makeContextMenu(int clickedRow) {
  if (clickedRow < 0 || clickedRow >= model_->rowCount() || (!onViewDocument_ && !onDeleteRows_)) return nullptr;
  auto menu = std::make_unique<QMenu>(this);
  if (onViewDocument_) {
    // The callback is tested again when triggered, since setCallbacks() may have replaced it after
    // the menu was built.
    connect(menu->addAction(L("View Document…")), &QAction::triggered, this, [this, clickedRow] {
      if (onViewDocument_) onViewDocument_(clickedRow);
    });
    if (onDeleteRows_) menu->addSeparator();
  }
  if (onDeleteRows_) {
    // The rows are fixed here and captured by value, so the count in the label matches what is
    // passed on even if the selection changes meanwhile.
    auto rows = targetRows(clickedRow);
    connect(menu->addAction(L("Delete 1 row", "Delete %lld row(s)", static_cast<long long>(rows.size()))), &QAction::triggered, this,
            [this, rows] {
              if (onDeleteRows_) onDeleteRows_(rows);
            });
  }
  return menu;
}

void DocumentGridView::showContextMenu(const QPoint& position) {
  auto index = indexAt(position);
  auto menu = makeContextMenu(index.isValid() ? index.row() : -1);
  // exec() returns only once the menu has closed, so the local pointer keeps it alive for long
  // enough.
  if (menu) menu->exec(viewport()->mapToGlobal(position));
}

}  // namespace orvel
