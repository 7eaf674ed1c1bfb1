#pragma once
// The grid in which every SQL-family result is shown. It owns no result data and no edit
// state: it shows the buffer through ResultGridModel and hands every user action (an
// edited cell, a menu choice, a header click) to the host's callbacks.
#include <memory>
#include <vector>


#include "OrvelCore/ResultBuffer.h"
#include "OrvelUI/Views/Grids/DataGridOptions.h"
#include "OrvelUI/Views/Grids/GridCopyJob.h"
#include "OrvelUI/Views/Grids/ResultGridModel.h"
#include "OrvelUI/Views/Grids/UniformRowTableView.h"

class QMenu;

namespace orvel {

class AppendedRowsWatch;
class GridCopyProgress;

class DataGridView : public UniformRowTableView {
  Q_OBJECT

 public:
  explicit DataGridView(std::shared_ptr<ResultBuffer> buffer, QWidget* parent = nullptr);
  ~DataGridView() override;

  // The host's latest fields; also redraws the visible cells.
  void setOptions(DataGridOptions options);
  void setBuffer(std::shared_ptr<ResultBuffer> buffer);
  ResultGridModel* gridModel() const { return model_; }

  // The rows copy and delete act on: the clicked row alone when it lies outside the
  // selection, else the selected rows, ascending.
  std::vector<int> targetRows(int clickedRow) const;
  // The context menu for a click on a cell; none below the last row. Column -1: no column.
  std::unique_ptr<QMenu> makeContextMenu(int clickedRow, int clickedColumn);
  // Marks the column the rows are ordered by (-1: none, no indicator); a later click on
  // that header reverses it.
  void showSortOrder(int section, bool ascending);
  // Sizes every column to its content, no wider than `cap` pixels.
  void fitColumns(int cap);
  using UniformRowTableView::edit;

  // The selected cells as shown, tab-separated, one line per row, top to bottom; the
  // current cell when nothing is selected.
  QString selectionText() const;
  // Puts selectionText() on the clipboard (Ctrl+C and Edit › Copy). A selection of more
  // rows than a slice is copied off the main thread, with its progress shown.
  void copySelection();
  // Builds the text of a copy of `total` rows off the main thread while the grid shows its
  // progress, then puts it on the clipboard; a copy still running is stopped first.
  void runCopy(std::size_t total, GridCopyJob::TakeSlice take, GridCopyText text);
  bool isCopying() const { return copy_ != nullptr; }
  // Ends the running copy; the clipboard stays as it was (Escape, the progress's Stop).
  void stopCopy();
  GridCopyProgress* copyProgress() const { return copyProgress_; }

 Q_SIGNALS:
  // A copy began or ended (isCopying() changed).
  void copyRunningChanged();

 public:


 protected:
  bool edit(const QModelIndex& index, EditTrigger trigger, QEvent* event) override;
  // Without a repaint of the cells when only rows below the last one shown were appended.
  void doItemsLayout() override;
  void keyPressEvent(QKeyEvent* event) override;
  bool event(QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  using CellCallback = std::function<void(int, int)> DataGridOptions::*;
  void addCellAction(QMenu& menu, const QString& text, CellCallback callback, int row, int column);
  void showContextMenu(const QPoint& position);
  void headerClicked(int section);
  void updateSortability();
  void placeCopyProgress();

  ResultGridModel* model_;
  AppendedRowsWatch* appendedRows_;
  int sortSection_ = -1;
  bool sortAscending_ = true;
  std::shared_ptr<GridCopyJob> copy_;
  GridCopyProgress* copyProgress_ = nullptr;
};

}  // namespace orvel
