#include "OrvelUI/Views/Grids/DataGridView.h"

#include <algorithm>
#include <limits>

#include <QClipboard>
#include <QGuiApplication>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QPointer>

#include "OrvelUI/Views/Common/Localized.h"
#include "OrvelUI/Views/Grids/GridCopyProgress.h"
#include "OrvelUI/Views/Grids/ResultTableLook.h"

namespace orvel {

DataGridView::DataGridView(std::shared_ptr<ResultBuffer> buffer, QWidget* parent)
    : UniformRowTableView(parent), model_(new ResultGridModel(std::move(buffer), this)) {
  setModel(model_);
  // The column headers are drawn apart from the cells' selection: whether a column is
  // selected whole, which a header asks of every section it paints, walks every row, and
  // after a select-all of a million rows each paint of the header took a fifth of a second.
  horizontalHeader()->setSelectionModel(new QItemSelectionModel(model_, horizontalHeader()));
  applyResultTableLook(this, 140);
  appendedRows_ = new AppendedRowsWatch(this);
  setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed);
  setContextMenuPolicy(Qt::CustomContextMenu);
  connect(this, &QWidget::customContextMenuRequested, this, &DataGridView::showContextMenu);
  connect(horizontalHeader(), &QHeaderView::sectionClicked, this, &DataGridView::headerClicked);
  updateSortability();
}

DataGridView::~DataGridView() {
  blockSignals(true);
  stopCopy();
}

void DataGridView::setOptions(DataGridOptions options) {
  model_->setOptions(std::move(options));
  updateSortability();
}

void DataGridView::setBuffer(std::shared_ptr<ResultBuffer> buffer) { model_->setBuffer(std::move(buffer)); }

// A cell that refuses typed text says why instead of opening an editor that drops it.
bool DataGridView::edit(const QModelIndex& index, EditTrigger trigger, QEvent* event) {
  const auto& options = model_->options();
  if (index.isValid() && options.isEditable && options.editRefusal &&
      (trigger & editTriggers()) != 0 && trigger != QAbstractItemView::CurrentChanged) {
    if (auto reason = options.editRefusal(index.row(), index.column())) {
      if (options.onEditRefused) options.onEditRefused(*reason);
      return false;
    }
  }
  return UniformRowTableView::edit(index, trigger, event);
}

void DataGridView::doItemsLayout() {
  if (appendedRows_->takeOnlyAppendedOutOfSight())
    return updateGeometriesKeepingScrollBars(this, [this] { updateGeometries(); });
  UniformRowTableView::doItemsLayout();
}

void DataGridView::fitColumns(int cap) {
  resizeColumnsToContents();
  auto* header = horizontalHeader();
  for (int i = 0; i < header->count(); ++i)
    if (header->sectionSize(i) > cap) header->resizeSection(i, cap);
}

void DataGridView::updateSortability() {
  bool sorts = static_cast<bool>(model_->options().onSort);
  horizontalHeader()->setSectionsClickable(sorts);
  horizontalHeader()->setSortIndicatorShown(sorts);
  // The header's own default marks its first column: only an order the rows have is shown.
  showSortOrder(sortSection_, sortAscending_);
}

void DataGridView::showSortOrder(int section, bool ascending) {
  sortSection_ = section;
  sortAscending_ = ascending;
  horizontalHeader()->setSortIndicator(section, ascending ? Qt::AscendingOrder : Qt::DescendingOrder);
}

// The first click on a header sorts ascending, a click on the same header again reverses.
// The grid reorders nothing: the host sorts and the buffer brings the new order.
void DataGridView::headerClicked(int section) {
  const auto& onSort = model_->options().onSort;
  if (!onSort || section < 0 || section >= model_->columnCount()) return;
  // The header flips its own indicator on a real click before this runs: the direction
  // follows the grid's last sort, not the indicator.
  bool ascending = sortSection_ != section || !sortAscending_;
  showSortOrder(section, ascending);
  onSort(model_->columnNames()[section], ascending);
}

std::vector<int> DataGridView::targetRows(int clickedRow) const {
  // Every row with a selected cell: cells are selected one by one, rows from the row numbers.
  std::vector<int> selected;
  for (const auto& range : selectionModel()->selection())
    for (int row = range.top(); row <= range.bottom(); ++row) selected.push_back(row);
  std::sort(selected.begin(), selected.end());
  selected.erase(std::unique(selected.begin(), selected.end()), selected.end());
  if (clickedRow >= 0 && !std::binary_search(selected.begin(), selected.end(), clickedRow)) return {clickedRow};
  return selected;
}

std::unique_ptr<QMenu> DataGridView::makeContextMenu(int clickedRow, int clickedColumn) {
  if (clickedRow < 0 || clickedRow >= model_->rowCount()) return nullptr;
  auto menu = std::make_unique<QMenu>(this);
  const auto& options = model_->options();
  if (options.onViewCell) {
    addCellAction(*menu, L("View Cell…"), &DataGridOptions::onViewCell, clickedRow, clickedColumn);
    menu->addSeparator();
  }
  if (clickedColumn >= 0 && options.foreignKeyTarget) {
    if (auto target = options.foreignKeyTarget(clickedColumn)) {
      addCellAction(*menu, L("Jump to %@", QString::fromStdString(*target)), &DataGridOptions::onJumpToReference,
                    clickedRow, clickedColumn);
      menu->addSeparator();
    }
  }
  auto rows = targetRows(clickedRow);
  for (std::size_t i = 0; i < options.copyFormats.size(); ++i) {
    auto* action = menu->addAction(title(options.copyFormats[i]));
    action->setData(static_cast<int>(i));
    connect(action, &QAction::triggered, this, [this, rows, i] {
      const auto& o = model_->options();
      if (i < o.copyFormats.size() && o.onCopy) o.onCopy(rows, o.copyFormats[i]);
    });
  }
  if (options.isEditable) {
    if (!options.copyFormats.empty()) menu->addSeparator();
    addCellAction(*menu, L("Set NULL"), &DataGridOptions::onSetNull, clickedRow, clickedColumn);
    connect(menu->addAction(L("Delete 1 row", "Delete %lld row(s)", static_cast<long long>(rows.size()))), &QAction::triggered, this,
            [this, rows] {
              if (model_->options().onDeleteRows) model_->options().onDeleteRows(rows);
            });
    auto* clipboard = QGuiApplication::clipboard()->mimeData();
    if (options.onPasteRows && clipboard && clipboard->hasText()) {
      menu->addSeparator();
      connect(menu->addAction(L("Paste Rows")), &QAction::triggered, this, [this] {
        if (model_->options().onPasteRows) model_->options().onPasteRows();
      });
    }
  }
  return menu;
}

// Choosing the item calls the host's callback as it is then; an absent one does nothing.
void DataGridView::addCellAction(QMenu& menu, const QString& text, CellCallback callback, int row, int column) {
  connect(menu.addAction(text), &QAction::triggered, this, [this, callback, row, column] {
    const auto& call = model_->options().*callback;
    if (call && column >= 0) call(row, column);
  });
}

void DataGridView::showContextMenu(const QPoint& position) {
  auto index = indexAt(position);
  auto menu = makeContextMenu(index.isValid() ? index.row() : -1, index.isValid() ? index.column() : -1);
  if (menu && !menu->isEmpty()) menu->exec(viewport()->mapToGlobal(position));
}

QString DataGridView::selectionText() const {
  auto indexes = selectionModel() ? selectionModel()->selectedIndexes() : QModelIndexList{};
  if (indexes.isEmpty() && currentIndex().isValid()) indexes << currentIndex();
  if (indexes.isEmpty()) return {};
  std::vector<int> rows, columns;
  for (const auto& index : indexes) {
    rows.push_back(index.row());
    columns.push_back(index.column());
  }
  for (auto* list : {&rows, &columns}) {
    std::sort(list->begin(), list->end());
    list->erase(std::unique(list->begin(), list->end()), list->end());
  }
  // The bounding rows and columns of the selection; unselected cells inside stay empty.
  const auto texts = model_->shownTexts(rows, columns);
  QStringList lines;
  for (std::size_t r = 0; r < rows.size(); ++r) {
    QStringList cells;
    for (std::size_t c = 0; c < columns.size(); ++c) {
      auto index = model_->index(rows[r], columns[c]);
      cells << (selectionModel()->isSelected(index) || (index == currentIndex() && indexes.size() == 1) ? texts[r][c]
                                                                                                         : QString());
    }
    lines << cells.join(QLatin1Char('\t'));
  }
  return lines.join(QLatin1Char('\n'));
}

namespace {

// The ascending, distinct numbers that the spans [first, last] cover.
std::vector<int> coveredBy(std::vector<std::pair<int, int>> spans) {
  std::sort(spans.begin(), spans.end());
  std::vector<int> covered;
  int next = std::numeric_limits<int>::min();  // the first number not yet covered
  for (auto [first, last] : spans) {
    for (int n = std::max(first, next); n <= last; ++n) covered.push_back(n);
    next = std::max(next, last + 1);
  }
  return covered;
}

}  // namespace

void DataGridView::copySelection() {
  // The selection's rows and columns from its ranges: listing every selected index of a
  // million rows would itself hold the window for seconds.
  std::vector<GridCellRange> ranges;
  std::vector<std::pair<int, int>> rowSpans, columnSpans;
  if (selectionModel())
    for (const auto& range : selectionModel()->selection()) {
      ranges.push_back({range.top(), range.bottom(), range.left(), range.right()});
      rowSpans.emplace_back(range.top(), range.bottom());
      columnSpans.emplace_back(range.left(), range.right());
    }
  std::vector<int> rows = coveredBy(std::move(rowSpans));
  if (rows.size() <= GridCopyJob::kSliceRows) {
    QString text = selectionText();
    if (!text.isEmpty()) QGuiApplication::clipboard()->setText(text);
    return;
  }
  const std::size_t total = rows.size();
  QPointer<ResultGridModel> model(model_);
  auto take = [model, buffer = model_->buffer(), changed = GridCopyJob::watchForChange(model_->buffer()),
               rows = std::move(rows)](std::size_t first, std::size_t count) -> std::optional<GridCopyJob::Slice> {
    if (!model || model->buffer() != buffer || changed()) return std::nullopt;
    GridCopyJob::Slice slice;
    slice.gridRows.assign(rows.begin() + static_cast<std::ptrdiff_t>(first),
                          rows.begin() + static_cast<std::ptrdiff_t>(std::min(first + count, rows.size())));
    slice.rows = model->shownRows(slice.gridRows);
    return slice;
  };
  runCopy(total, std::move(take), GridCopyText::selection(coveredBy(std::move(columnSpans)), std::move(ranges)));
}

void DataGridView::runCopy(std::size_t total, GridCopyJob::TakeSlice take, GridCopyText text) {
  stopCopy();
  if (!copyProgress_) {
    copyProgress_ = new GridCopyProgress(this);
    copyProgress_->onStop = [this] { stopCopy(); };
  }
  copyProgress_->showRows(0, total);
  placeCopyProgress();
  copyProgress_->show();
  copyProgress_->raise();
  QPointer<DataGridView> self(this);
  copy_ = GridCopyJob::start(
      total, std::move(take), std::move(text),
      [self](std::size_t rows, std::size_t all) {
        if (self && self->copyProgress_) self->copyProgress_->showRows(rows, all);
      },
      [self](const GridCopyJob& job, GridCopyJob::Outcome) {
        // A stopped copy may end after the next one began: only the one shown hides the progress.
        if (!self || self->copy_.get() != &job) return;
        self->copy_.reset();
        if (self->copyProgress_) self->copyProgress_->hide();
        Q_EMIT self->copyRunningChanged();
      });
  Q_EMIT copyRunningChanged();
}

void DataGridView::stopCopy() {
  auto running = std::exchange(copy_, nullptr);
  if (copyProgress_) copyProgress_->hide();
  if (!running) return;
  running->stop();
  Q_EMIT copyRunningChanged();
}

void DataGridView::placeCopyProgress() {
  if (!copyProgress_) return;
  const int height = copyProgress_->sizeHint().height();
  const QRect area = viewport()->geometry();
  copyProgress_->setGeometry(area.left(), area.bottom() + 1 - height, area.width(), height);
}

void DataGridView::resizeEvent(QResizeEvent* event) {
  UniformRowTableView::resizeEvent(event);
  placeCopyProgress();
}

// Escape stops a copy while one runs, before any shortcut of the window takes it.
bool DataGridView::event(QEvent* event) {
  if (event->type() == QEvent::ShortcutOverride && copy_ &&
      static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
    event->accept();
    return true;
  }
  return UniformRowTableView::event(event);
}

void DataGridView::keyPressEvent(QKeyEvent* event) {
  // The whole selection, not only the current cell as the table view copies by itself.
  if (event->matches(QKeySequence::Copy)) {
    copySelection();
    return event->accept();
  }
  if (event->key() == Qt::Key_Escape && copy_) {
    stopCopy();
    return event->accept();
  }
  UniformRowTableView::keyPressEvent(event);
}

}  // namespace orvel
