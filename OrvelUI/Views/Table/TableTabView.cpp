/*
 * Shows one table's rows between a toolbar and a status bar, and turns clicks into calls on the
 * shared table state. Control runs in a circle: an action calls the state with the session, the
 * state or its buffer signals a change, and refresh() sets labels, buttons, grid options and
 * status bar from what the state then holds. Reading, exporting and applying return at once
 * without a session. Callbacks that reach the view hold it by QPointer, those that reach the edit
 * state by weak_ptr, so a late one finds nothing and returns.
 */
#include "OrvelUI/Views/Table/TableTabView.h"

#include <algorithm>

#include <QApplication>
#include <QClipboard>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QToolTip>
#include <QVBoxLayout>

#include "OrvelUI/Views/Grids/BufferStatusBar.h"
#include "OrvelUI/Views/Grids/CellTarget.h"
#include "OrvelUI/Views/Grids/CellViewerSheet.h"
#include "OrvelUI/Views/Grids/DataGridView.h"
#include "OrvelUI/Views/Grids/ExportPanel.h"
#include "OrvelUI/Views/Grids/FilterBuilderPopover.h"
#include "OrvelUI/Views/Grids/GridCopy.h"
#include "OrvelUI/Views/Grids/SQLExportOptionsSheet.h"
#include "OrvelUI/Views/Grids/StagingGridOptions.h"
#include "OrvelUI/Views/Common/FlowLayout.h"
#include "OrvelUI/Views/Common/Localized.h"

namespace orvel {

namespace {

constexpr int columnWidthCap = 320;

// The parent owns the button, so callers may keep the bare pointer. The object name is what
// findChild() and style sheets can find it by.
QPushButton* toolButton(const QString& title, const char* name, QWidget* parent) {
  auto* button = new QPushButton(title, parent);
  button->setObjectName(QString::fromLatin1(name));
  return button;
}

}  // namespace

// The state must not be null, as it is used here without a check. The header declares inputs_
// before state_, so inputs_ is filled first and state_ copies its pointer from there; `inputs`
// itself has been moved from by then. refresh() comes last because it touches nearly every widget
// made here.
TableTabView::TableTabView(TableTabInputs inputs, QWidget* parent)
    : QWidget(parent), inputs_(std::move(inputs)), state_(inputs_.state) {
  setObjectName("tableTab");
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);

  auto* bar = new QWidget(this);
  auto* row = new QHBoxLayout(bar);
  row->setContentsMargins(8, 4, 8, 4);
  // Where the tab is too narrow for the buttons on one line (beside the assistant), they
  // take a second one rather than being cut.
  auto* buttons = new QWidget(bar);
  auto* flow = new FlowLayout(buttons, 6);
  flow->setContentsMargins(0, 0, 0, 0);
  filterButton_ = toolButton(L("Filter"), "tableFilter", buttons);
  auto* reloadButton = toolButton(L("Reload"), "tableReload", buttons);
  addRowButton_ = toolButton(L("Add Row"), "tableAddRow", buttons);
  deleteRowsButton_ = toolButton(L("Delete Rows"), "tableDeleteRows", buttons);
  loadMoreButton_ = toolButton(L("Load More"), "tableLoadMore", buttons);
  auto* exportButton = toolButton(L("Export…"), "tableExport", buttons);
  auto* exportSQLButton = toolButton(L("Export SQL…"), "tableExportSQL", buttons);
  // Decided once, here; exportSQL() tests the same condition again. With no session the button
  // stays visible and a click does nothing.
  exportSQLButton->setVisible(!(inputs_.session && inputs_.session->holdsTablesOnly()));
  countLabel_ = new QLabel(bar);
  countLabel_->setObjectName("tableRowCount");
  for (auto* b : {filterButton_, reloadButton, addRowButton_, deleteRowsButton_, loadMoreButton_, exportButton,
                  exportSQLButton})
    flow->addWidget(b);
  row->addWidget(buttons, 1);
  row->addWidget(countLabel_);
  layout->addWidget(bar);

  noticeLabel_ = new QLabel(this);
  noticeLabel_->setObjectName("tableNotice");
  noticeLabel_->setWordWrap(true);
  noticeLabel_->setContentsMargins(8, 4, 8, 4);
  layout->addWidget(noticeLabel_);

  grid_ = new DataGridView(state_->buffer, this);
  grid_->setObjectName("tableGrid");
  layout->addWidget(grid_, 1);
  statusBar_ = new BufferStatusBar(state_->buffer, this);
  layout->addWidget(statusBar_);

  connect(filterButton_, &QPushButton::clicked, this, &TableTabView::openFilter);
  connect(reloadButton, &QPushButton::clicked, this, &TableTabView::reload);
  connect(addRowButton_, &QPushButton::clicked, this, &TableTabView::addRow);
  connect(deleteRowsButton_, &QPushButton::clicked, this, &TableTabView::deleteSelectedRows);
  connect(loadMoreButton_, &QPushButton::clicked, this, &TableTabView::loadMore);
  connect(exportButton, &QPushButton::clicked, this, &TableTabView::exportRows);
  connect(exportSQLButton, &QPushButton::clicked, this, &TableTabView::exportSQL);
  // Reacts to every move of the scroll bar, whether by wheel, key or drag, and also to the scroll
  // that addRow() makes itself.
  connect(grid_->verticalScrollBar(), &QScrollBar::valueChanged, this, &TableTabView::loadMoreWhenScrolledToEnd);

  // The state is shared and can outlive this view. Its signals are not Qt's own, so their
  // connections are kept in connections_, and the lambdas check a QPointer before they touch the
  // view.
  QPointer<TableTabView> self(this);
  auto redraw = [self] {
    if (self) self->refresh();
  };
  connections_.emplace_back(state_->changed.connect(redraw));
  connections_.emplace_back(state_->buffer->stateChanged.connect(redraw));
  // Columns fit their content once a page's first rows are in the grid (they reach it
  // after the buffer says they came): once per load, sort and filter.
  auto fitOnce = [self] {
    // An empty grid returns without setting fitted_, so the fit waits for the first call that
    // finds both rows and columns. reload(), a sort and a filter clear the flag; loadMore()
    // doesn't, so a further page leaves the column widths as they are.
    if (!self || self->fitted_ || self->grid_->model()->rowCount() == 0 || self->grid_->model()->columnCount() == 0) return;
    self->fitted_ = true;
    self->grid_->fitColumns(columnWidthCap);
  };
  // Rows may arrive by insertion or by a model reset, and the buffer has a signal of its own.
  // Whichever first finds the grid filled does the fit; the others then stop at fitted_.
  connect(grid_->model(), &QAbstractItemModel::rowsInserted, this, fitOnce);
  connect(grid_->model(), &QAbstractItemModel::modelReset, this, fitOnce);
  connections_.emplace_back(state_->buffer->rowsChanged.connect(fitOnce));
  refresh();
}

void TableTabView::refresh() {
  // Changes of the edit state (renewed on each reload) reach us through the state's signal.
  refreshGridOptions();

  // The total may be unknown while rows are already loaded. With a total of 950 and 200 rows in
  // the buffer the label reads "950 rows · 200 shown", during the count "Counting rows…", and with
  // neither "200 shown".
  const auto& total = state_->totalRowCount();
  auto loaded = static_cast<long long>(state_->buffer->rowCount());
  if (total)
    countLabel_->setText(L("1 row", "%lld rows", *total) + QStringLiteral(" · ") + L("%lld shown", loaded));
  else if (state_->isCounting())
    countLabel_->setText(L("Counting rows…"));
  else
    countLabel_->setText(L("%lld shown", loaded));
  loadMoreButton_->setEnabled(inputs_.session && state_->hasMoreRows());
  filterButton_->setText(state_->filterClause.empty() ? L("Filter") : L("Filter (on)"));
  filterButton_->setEnabled(inputs_.session.has_value());
  // The header shows the leading column of the order the rows were read in, also after
  // the columns were announced again; none when the server chose the order.
  const auto& names = grid_->gridModel()->columnNames();
  const auto& order = state_->pageOrder();
  // No order and an order led by a column the header doesn't have both end as names.end(), which
  // becomes -1. With columns id, name and price and an order led by price, the index is 2.
  auto sorted = order.empty() ? names.end() : std::find(names.begin(), names.end(), order.front().column);
  grid_->showSortOrder(sorted == names.end() ? -1 : static_cast<int>(sorted - names.begin()),
                       order.empty() || order.front().ascending);

  // Later assignments win: the state's missing notice beats "Not connected", which beats the last
  // message. message_ itself is left alone, so it shows again once the stronger notice is gone.
  QString notice = message_;
  if (!inputs_.session) notice = L("Not connected");
  if (const auto& missing = state_->missingNotice()) notice = QString::fromStdString(*missing);
  noticeLabel_->setText(notice);
  noticeLabel_->setVisible(!notice.isEmpty());
}

// Builds the options anew on each refresh, since their callbacks are tied to one edit state and a
// reload brings another. They hold it weakly, so a callback kept too long doesn't keep an old edit
// state alive.
void TableTabView::refreshGridOptions() {
  auto edits = state_->edits();
  std::weak_ptr<ResultEditState> weak = edits;
  QPointer<TableTabView> self(this);
  // Changing existing rows takes key columns; adding rows takes only a change set and a session. A
  // connected table that has a change set but no key therefore accepts new rows while its existing
  // ones stay read-only.
  bool editsRows = edits->changeSet().has_value() && !edits->pkColumns().empty();
  bool takesRows = edits->changeSet().has_value() && inputs_.session.has_value();

  DataGridOptions options;
  options.isEditable = takesRows;
  addStagingCallbacks(options, weak);
  options.editRefusal = [weak, buffer = state_->buffer](int row, int column) -> std::optional<std::string> {
    auto e = weak.lock();
    if (!e) return std::nullopt;
    // Staged new rows are numbered after the loaded ones. With 200 rows in the buffer, row 199 is
    // an existing row and row 200 the first new one, which skips both row checks and is asked only
    // about the cell.
    bool existing = row < static_cast<int>(buffer->rowCount());
    if (existing && e->pkColumns().empty())
      return e->readOnlyReason().value_or("Read-only: existing rows can't be edited");
    if (existing && e->deletedRowIndexes().count(row)) return "This row is staged for deletion";
    return e->textEditRefusal(row, column);
  };
  options.onEditRefused = [self](const std::string& reason) {
    if (self) self->refuse(reason);
  };
  // Has to come after addStagingCallbacks(), so that a grid taking neither edits nor new rows ends
  // up without these two, whatever that call put there.
  if (!editsRows && !takesRows) {
    options.onSetNull = nullptr;
    options.onDeleteRows = nullptr;
  }
  options.onPasteRows = [self, weak] {
    auto text = QApplication::clipboard()->text();
    auto e = weak.lock();
    if (!self || !e || text.isEmpty()) return;
    // pasteRows() returns text only when it has something to refuse; no text means there is
    // nothing to tell the user.
    if (auto reason = e->pasteRows(text.toStdString())) self->refuse(*reason);
  };
  options.copyFormats = {GridCopyFormat::csv, GridCopyFormat::json, GridCopyFormat::markdown,
                         GridCopyFormat::sqlInsert};
  options.onCopy = [self](const std::vector<int>& rows, GridCopyFormat format) {
    if (!self) return;
    const auto& o = self->state_->object;
    // The copied rows come from the buffer, so copying is offered without a session too; the
    // dialect passed on is null then.
    auto dialect = self->inputs_.session ? self->inputs_.session->dialect : nullptr;
    GridCopy::copyRows(rows, format, *self->state_->buffer, TableRef{o.database, o.name}, dialect, self->grid_);
  };
  options.appendedRowCount = static_cast<int>(edits->insertedRows().size());
  // A sort reads the rows again in the new order instead of rearranging the loaded ones, so
  // without a session the grid gets no sort callback.
  if (inputs_.session) {
    options.onSort = [self](const std::string& column, bool ascending) {
      if (!self || !self->inputs_.session) return;
      self->fitted_ = false;  // a new first page: its columns fit its rows
      self->message_.clear();
      self->state_->sortBy(*self->inputs_.session, column, ascending);
    };
  }
  options.onViewCell = [self](int row, int column) {
    if (self) self->viewCell(row, column);
  };
  if (inputs_.onOpenReference) {
    // Names where a column's key points, as "customers.id" for a key on column id of table
    // customers; none for a column without a key.
    options.foreignKeyTarget = [self](int column) -> std::optional<std::string> {
      if (!self) return std::nullopt;
      auto key = self->state_->foreignKey(column);
      if (!key) return std::nullopt;
      return key->referencedTable + "." + key->referencedColumn;
    };
    options.onJumpToReference = [self](int row, int column) {
      if (!self) return;
      auto key = self->state_->foreignKey(column);
      const auto& buffer = *self->state_->buffer;
      // A staged new row lies past the buffer's row count and has no loaded value to follow, so it
      // stops here. A NULL cell opens nothing either. The value passed on is the loaded one, not a
      // staged edit of it.
      if (!key || row < 0 || static_cast<std::size_t>(row) >= buffer.rowCount()) return;
      const auto& cells = buffer.rows()[static_cast<std::size_t>(row)];
      if (static_cast<std::size_t>(column) < cells.size() && !cells[static_cast<std::size_t>(column)].isNull())
        self->inputs_.onOpenReference(*key, cells[static_cast<std::size_t>(column)]);
    };
  }
  grid_->setOptions(std::move(options));

  addRowButton_->setEnabled(takesRows);
  deleteRowsButton_->setEnabled(takesRows);

  BufferStatusBarOptions bar;
  bar.showsProductionBadge = inputs_.isProduction;
  bar.pendingCount = edits->pendingCount();
  bar.isApplying = edits->isApplying();
  bar.applyError = edits->applyError();
  bar.readOnlyReason = edits->readOnlyReason();
  bar.canEdit = editsRows;
  // Discard needs only the edit state and goes to it directly. Apply goes through the view, which
  // supplies the session and knows whether the user has a transaction open.
  bar.onDiscard = [weak] {
    if (auto e = weak.lock()) e->discard();
  };
  bar.onApply = [self] {
    if (self) self->apply();
  };
  statusBar_->setOptions(std::move(bar));
}

// Stores the text instead of writing it to the label, because the next refresh() sets the label
// again from message_.
void TableTabView::showMessage(const QString& message) {
  message_ = message;
  refresh();
}

// refusal_ keeps the reason after the tooltip has gone. QToolTip takes screen coordinates, hence
// the mapping from a point just inside the grid's corner.
void TableTabView::refuse(const std::string& reason) {
  refusal_ = QString::fromStdString(reason);
  QToolTip::showText(grid_->viewport()->mapToGlobal(QPoint(8, 8)), refusal_, grid_);
}

void TableTabView::openFilter() {
  if (!inputs_.session) return;
  std::vector<std::string> columns;
  for (const auto& c : state_->buffer->columns()) columns.push_back(c.name);
  QPointer<TableTabView> self(this);
  // The popover hands back the clause it built; the state builds it again from the same
  // conditions, which it keeps.
  auto shown = std::make_shared<QPointer<FilterBuilderPopover>>();
  // The callback is a constructor argument, so it exists before the popover it has to ask. It gets
  // a shared holder that is filled right after construction; the QPointer inside turns null once
  // the popover is deleted.
  auto* popover = new FilterBuilderPopover(
      columns, inputs_.session->dialect,
      [self, shown](const std::string& clause) {
        if (!self || !self->inputs_.session) return;
        self->fitted_ = false;
        self->message_.clear();
        std::vector<FilterBuilder::Condition> conditions;
        // An empty clause means no filter: the list stays empty and setFilter() is called with no
        // conditions.
        if (!clause.empty() && *shown) conditions = (*shown)->conditions();
        self->state_->setFilter(*self->inputs_.session, std::move(conditions));
      },
      this);
  *shown = popover;
  // Opened again, it shows the filter in force to be edited.
  popover->setConditions(state_->filterConditions);
  popover->setObjectName("tableFilterPopover");
  popover->setAttribute(Qt::WA_DeleteOnClose);
  popover->popUp(filterButton_);
}

void TableTabView::reload() {
  if (!inputs_.session) return;
  // The question comes before anything is reset, so any answer but Yes leaves the rows, the staged
  // edits and the message as they are.
  if (state_->hasUnsavedEdits()) {
    auto answer = QMessageBox::question(this, L("Discard Changes?"),
                                        L("Reloading discards the 1 staged change.", "Reloading discards the %lld staged change(s).",
                                          static_cast<long long>(state_->edits()->pendingCount())));
    if (answer != QMessageBox::Yes) return;
  }
  fitted_ = false;
  message_.clear();
  state_->reload(*inputs_.session);
}

void TableTabView::addRow() {
  // Only stages the row; apply() is what sends it. The row goes in below the loaded ones, so the
  // scroll has to follow the insertion to bring it into view.
  state_->edits()->addInsertRow();
  grid_->scrollToBottom();
}

void TableTabView::deleteSelectedRows() {
  auto rows = grid_->targetRows(-1);
  // With no target rows, the row of the current cell is taken. With no current cell either,
  // stageDeleteRows() gets an empty list.
  if (rows.empty() && grid_->currentIndex().isValid()) rows = {grid_->currentIndex().row()};
  state_->edits()->stageDeleteRows(rows);
}

void TableTabView::loadMore() {
  if (!inputs_.session) return;
  message_.clear();
  state_->loadNextPage(*inputs_.session);
}

void TableTabView::loadMoreWhenScrolledToEnd() {
  auto* bar = grid_->verticalScrollBar();
  // When all rows fit, the maximum is 0 and the value equals it from the start, so without the
  // first test such a grid would count as scrolled to its end. The loading test keeps further
  // scroll signals from asking for a page while one is under way.
  if (bar->maximum() > 0 && bar->value() == bar->maximum() && !state_->isLoadingRows()) loadMore();
}

// The whole table, not only the pages loaded, streamed from the server into the file
// with the rows written so far shown.
void TableTabView::exportRows() {
  if (!inputs_.session) return;
  const auto& o = state_->object;
  QPointer<TableTabView> self(this);
  ExportPanel::presentTable(
      TableRef{o.database, o.name}, *inputs_.session, this,
      [self](std::optional<std::string> message) {
        // No message leaves the notice as it was, so the last progress text may remain.
        if (self && message) self->showMessage(QString::fromStdString(*message));
      },
      [self](long long rows) {
        if (self) self->showMessage(L("Exporting\xE2\x80\xA6 %lld rows written", rows));
      });
}

// The whole table, not only the pages loaded, with the rows written so far shown. The
// options come first; the CREATE statements are the backup's where the engine's backup
// writes them (SQLExportOptions::writesAsBackup), else those of a design of the detail.
void TableTabView::exportSQL() {
  if (!inputs_.session || inputs_.session->holdsTablesOnly()) return;
  const auto& o = state_->object;
  auto options = SQLExportOptionsSheet::ask(o.name, state_->detail.has_value(), this);
  if (!options || !inputs_.session) return;  // cancelled, or disconnected meanwhile
  QPointer<TableTabView> self(this);
  const auto& session = *inputs_.session;
  auto file = options->tableFile(state_->detail, *session.dialect, session.config.driver,
                                 session.capabilities.transactions);
  ExportPanel::TableFileMaker asBackup;
  if (options->includeCreate && SQLExportOptions::writesAsBackup(session.config.driver)) {
    const bool transactions = session.capabilities.transactions;
    // Captures copies and takes the session to run on as a parameter, so it needs nothing of this
    // view by the time it is called. For other engines, or without the CREATE statement, asBackup
    // stays empty.
    asBackup = [object = o, transactions](const Session& on) {
      return SQLExportOptions::backupTableFile(BackupService::tableScript(on, object), *on.dialect, on.config.driver,
                                               transactions);
    };
  }
  ExportPanel::presentTableSQL(
      TableRef{o.database, o.name}, session, options->batchSize, std::move(file.beforeRows), this,
      [self](long long rows) {
        if (self) self->showMessage(L("Exporting\xE2\x80\xA6 %lld rows written", rows));
      },
      [self](std::optional<std::string> message) {
        if (self && message) self->showMessage(QString::fromStdString(*message));
      },
      std::move(file.afterRows), std::move(asBackup));
}

void TableTabView::apply() {
  if (!inputs_.session) return;
  // An unset callback counts as no open transaction. The state is told, so that it can take a
  // transaction the user began into account.
  bool inside = inputs_.userTransactionOpen && inputs_.userTransactionOpen();
  message_.clear();
  state_->apply(*inputs_.session, inside);
}

void TableTabView::viewCell(int row, int column) {
  auto edits = state_->edits();
  auto target = CellTarget::make(*state_->buffer, row, column, edits->displayValue(row, column));
  if (!target) return;
  bool existing = row < static_cast<int>(state_->buffer->rowCount());
  // Any cell with a target can be opened for reading. Saving needs a change set, key columns if
  // the row already exists, and a cell that accepts text.
  bool editable = edits->changeSet().has_value() && (!existing || !edits->pkColumns().empty()) &&
                  !edits->textEditRefusal(row, column);
  std::weak_ptr<ResultEditState> weak = edits;
  // Saving the text unchanged stages nothing: the edit state compares with what is shown.
  auto* sheet = new CellViewerSheet(
      target->value, target->columnName, editable,
      [weak, row, column](const std::string& text) {
        // The row number belongs to the edit state the sheet was opened on. Once a reload has
        // replaced that state and it is gone, the text is dropped instead of landing in whichever
        // row now has that number.
        if (auto e = weak.lock()) e->stageEdit(row, column, text);
      },
      this);
  sheet->setObjectName(QStringLiteral("cellViewer"));
  // open() returns at once and the sheet lives on, so closing it has to delete it.
  sheet->setAttribute(Qt::WA_DeleteOnClose);
  sheet->open();
}

}  // namespace orvel
