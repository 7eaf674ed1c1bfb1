/*
 * Lets the user pick a CSV file, a target table and a column mapping, then hands the import to a
 * callback. The parsed file, the choices and the running flag live in state_; the widgets write
 * into it, and rebuildMapping(), rebuildPreview() and refresh() redraw from it. Table lists,
 * columns and the import's result come through callbacks that may arrive late, so each holds a
 * QPointer and does nothing once the sheet is gone. A run goes from runImport() through the
 * optional cancelImport() to the result callback, which alone ends it.
 */
#include "OrvelUI/Views/Table/ImportCSVSheet.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPointer>
#include <QShortcut>
#include <QSignalBlocker>
#include <QProgressBar>
#include <QKeySequence>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QVBoxLayout>

#include "OrvelUI/Views/Common/FileDialogs.h"
#include "OrvelUI/Views/Common/Localized.h"

namespace orvel {

namespace {
QString q(const std::string& s) { return QString::fromStdString(s); }
}  // namespace

ImportCSVSheet::ImportCSVSheet(ImportCSVInputs inputs, QWidget* parent) : QWidget(parent), inputs_(std::move(inputs)) {
  setObjectName("importCSV");
  auto* layout = new QVBoxLayout(this);
  auto* form = new QFormLayout();
  auto* fileRow = new QHBoxLayout();
  fileLabel_ = new QLabel(L("No file chosen"), this);
  fileLabel_->setObjectName("importFile");
  auto* choose = new QPushButton(L("Choose File…"), this);
  choose->setObjectName("importChooseFile");
  fileRow->addWidget(fileLabel_, 1);
  fileRow->addWidget(choose);
  form->addRow(L("File"), fileRow);
  delimiter_ = new QComboBox(this);
  delimiter_->setObjectName("importDelimiter");
  // The position in this list is cast straight to ImportCSVState::DelimiterOption, so the order
  // here has to match the enum's.
  delimiter_->addItems({L("Comma"), L("Semicolon"), L("Tab")});
  form->addRow(L("Delimiter"), delimiter_);
  header_ = new QCheckBox(L("First row is a header"), this);
  header_->setObjectName("importHeader");
  header_->setChecked(true);
  form->addRow(QString(), header_);
  table_ = new QComboBox(this);
  table_->setObjectName("importTable");
  // This placeholder takes position 0, so the table at index i of inputs_.tables stands at
  // position i + 1. chooseTable() and setTables() both count on that shift.
  table_->addItem(L("Choose a table"));
  for (const auto& t : inputs_.tables) table_->addItem(q(t.qualifiedName()));
  if (inputs_.watchTables) {
    QPointer<ImportCSVSheet> self(this);
    tablesWatch_ = inputs_.watchTables([self](std::vector<SchemaObject> tables) {
      if (self) self->setTables(std::move(tables));
    });
  }
  form->addRow(L("Table"), table_);
  batchSize_ = new QSpinBox(this);
  batchSize_->setObjectName("importBatchSize");
  batchSize_->setRange(1, 10000);
  // Set before the signal is connected, so filling the box doesn't write back to state_. The range
  // keeps any size chosen here at 1 or more.
  batchSize_->setValue(static_cast<int>(state_.batchSize));
  form->addRow(L("Rows per INSERT"), batchSize_);
  layout->addLayout(form);

  mapping_ = new QTableWidget(0, 2, this);
  mapping_->setObjectName("importMapping");
  mapping_->setHorizontalHeaderLabels({L("CSV Column"), L("Table Column")});
  mapping_->horizontalHeader()->setStretchLastSection(true);
  layout->addWidget(mapping_, 1);

  previewCount_ = new QLabel(this);
  previewCount_->setObjectName("importPreviewCount");
  previewCount_->setWordWrap(true);
  layout->addWidget(previewCount_);
  preview_ = new QTableWidget(0, 0, this);
  preview_->setObjectName("importPreview");
  preview_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  layout->addWidget(preview_, 1);

  progress_ = new QProgressBar(this);
  progress_->setObjectName("importProgress");
  progress_->setRange(0, 0);  // busy: the import runs as one transaction
  progress_->setVisible(false);
  layout->addWidget(progress_);
  result_ = new QLabel(this);
  result_->setObjectName("importResult");
  result_->setWordWrap(true);
  result_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  layout->addWidget(result_);

  auto* actions = new QHBoxLayout();
  actions->addStretch(1);
  auto* close = new QPushButton(L("Close"), this);
  close->setObjectName("importClose");
  importButton_ = new QPushButton(L("Import"), this);
  importButton_->setObjectName("importRun");
  cancelButton_ = new QPushButton(L("Cancel"), this);
  cancelButton_->setObjectName("importCancel");
  cancelButton_->setToolTip(
      L("Stop the import; nothing of it is kept (%@)", QKeySequence(Qt::Key_Escape).toString(QKeySequence::NativeText)));
  actions->addWidget(close);
  actions->addWidget(cancelButton_);
  actions->addWidget(importButton_);
  layout->addLayout(actions);

  connect(choose, &QPushButton::clicked, this, &ImportCSVSheet::chooseFile);
  connect(delimiter_, &QComboBox::currentIndexChanged, this, [this](int index) {
    // An empty combo box reports -1, which is raised to 0 before the cast. A new delimiter changes
    // how the file splits into columns, so both the mapping and the preview are rebuilt.
    state_.setDelimiter(static_cast<ImportCSVState::DelimiterOption>(std::max(0, index)));
    rebuildMapping();
    rebuildPreview();
  });
  connect(header_, &QCheckBox::toggled, this, [this](bool on) {
    state_.setHasHeader(on);
    rebuildMapping();
    rebuildPreview();
  });
  connect(table_, &QComboBox::currentIndexChanged, this, &ImportCSVSheet::chooseTable);
  connect(batchSize_, &QSpinBox::valueChanged, this, [this](int value) { state_.batchSize = value; });
  connect(importButton_, &QPushButton::clicked, this, &ImportCSVSheet::runImport);
  connect(cancelButton_, &QPushButton::clicked, this, &ImportCSVSheet::cancelImport);
  // Escape stops the running import; it is free for other uses otherwise.
  stopKey_ = new QShortcut(QKeySequence(Qt::Key_Escape), this);
  // The key works only while the focus is in this sheet or one of its children, and refresh()
  // enables it just for the length of a run.
  stopKey_->setContext(Qt::WidgetWithChildrenShortcut);
  connect(stopKey_, &QShortcut::activated, this, &ImportCSVSheet::cancelImport);
  connect(close, &QPushButton::clicked, this, [this] {
    if (inputs_.onClose) inputs_.onClose();
  });
  refresh();
}

void ImportCSVSheet::chooseFile() {
  QFileDialog panel(this, L("Choose a CSV File"));
  prepareFileDialog(panel);
  panel.setFileMode(QFileDialog::ExistingFile);
  panel.setNameFilters({L("CSV files (*.csv *.tsv *.txt)"), L("All files (*)")});
  // Backing out of the dialog leaves the file opened earlier, its mapping and its preview
  // untouched.
  if (panel.exec() != QDialog::Accepted || panel.selectedFiles().isEmpty()) return;
  rememberFileDialogChoice(panel.selectedFiles().first());
  openFile(panel.selectedFiles().first());
}

// An unreadable file only shows a message; label, mapping and preview stay as they were. Any other
// error is shown too, but the sheet goes on with the new path and redraws, so the user sees what
// could be parsed. Success clears the last message.
void ImportCSVSheet::openFile(const QString& path) {
  auto error = state_.openFile(path.toStdString());
  if (error && error->unreadable) {
    result_->setText(L("Couldn't read %@", path));
    return;
  }
  result_->setText(error ? q(error->message) : QString());
  fileLabel_->setText(path);
  rebuildMapping();
  rebuildPreview();
}

// Takes a new table list while the sheet is open and keeps the user's choice if an equal table is
// still in it. If B was chosen from A, B, C and the new list is B, C, the choice moves from
// position 2 to 1. The mapping is then left alone and no columns are loaded again.
void ImportCSVSheet::setTables(std::vector<SchemaObject> tables) {
  if (tables == inputs_.tables) return;
  // Replaced before the combo box is refilled, because chooseTable() looks positions up in this
  // vector and the two have to agree.
  inputs_.tables = std::move(tables);
  int chosen = 0;
  for (std::size_t i = 0; i < inputs_.tables.size(); ++i)
    if (state_.table && inputs_.tables[i] == *state_.table) chosen = static_cast<int>(i) + 1;
  {
    // Removing and adding items moves the current index; unblocked, each move would run
    // chooseTable() and could reset the table and its mapping halfway through.
    const QSignalBlocker quiet(table_);  // the choice is made below, once
    while (table_->count() > 1) table_->removeItem(1);
    for (const auto& t : inputs_.tables) table_->addItem(q(t.qualifiedName()));
    table_->setCurrentIndex(chosen);
  }
  if (chosen == 0 && state_.table) chooseTable(0);  // it was dropped
}

// Position 0, the placeholder, and anything out of range clear the table and its columns, which
// leaves "(skip)" as the sole target. Position 3 picks inputs_.tables[2].
void ImportCSVSheet::chooseTable(int index) {
  if (index <= 0 || index > static_cast<int>(inputs_.tables.size())) {
    state_.table.reset();
    state_.setTableColumns({});
    rebuildMapping();
    return;
  }
  auto table = inputs_.tables[static_cast<std::size_t>(index - 1)];
  state_.table = table;
  if (!inputs_.loadColumns) return;
  QPointer<ImportCSVSheet> self(this);
  inputs_.loadColumns(table, [self, table](std::vector<std::string> columns) {
    // An answer counts only if its table is still the chosen one. If the user picks A and then B,
    // and A's columns arrive last, they are dropped instead of replacing B's.
    if (!self || !self->state_.table || !(*self->state_.table == table)) return;
    self->state_.setTableColumns(std::move(columns));
    self->rebuildMapping();
  });
}

// Makes one row per CSV column, with a combo box of target columns preset from state_.targets().
// It runs whenever the file, the delimiter, the header setting or the table's columns change. The
// rows index targets() directly, so that list must be at least as long as csvColumns().
void ImportCSVSheet::rebuildMapping() {
  auto names = state_.csvColumns();
  mapping_->setRowCount(static_cast<int>(names.size()));
  for (int r = 0; r < static_cast<int>(names.size()); ++r) {
    mapping_->setItem(r, 0, new QTableWidgetItem(q(names[static_cast<std::size_t>(r)])));
    auto* choice = new QComboBox(mapping_);
    // The empty string as data means no target; it is what map() receives when the column is
    // skipped.
    choice->addItem(L("(skip)"), QString());
    for (const auto& c : state_.tableColumns()) choice->addItem(q(c), q(c));
    // findData() gives -1 for a target the table doesn't have, and that falls back to "(skip)".
    // With columns id and email, a target of email is found at position 2. This comes before the
    // connect, so the preset isn't reported as a user's choice.
    choice->setCurrentIndex(std::max(0, choice->findData(q(state_.targets()[static_cast<std::size_t>(r)]))));
    connect(choice, &QComboBox::currentIndexChanged, this, [this, r, choice] {
      // The row number is captured by value and stays right because a change of columns rebuilds
      // all rows and replaces their combo boxes.
      state_.map(static_cast<std::size_t>(r), choice->currentData().toString().toStdString());
      refresh();
    });
    // The table takes ownership of the combo box and deletes the one that was in this cell before.
    mapping_->setCellWidget(r, 1, choice);
  }
  refresh();
}

void ImportCSVSheet::rebuildPreview() {
  const auto records = state_.previewRecords();
  const auto names = state_.csvColumns();
  // clear() drops cells and headers but keeps the dimensions, so both counts are set anew right
  // after.
  preview_->clear();
  preview_->setColumnCount(static_cast<int>(names.size()));
  preview_->setRowCount(static_cast<int>(records.size()));
  QStringList headers;
  for (const auto& name : names) headers << q(name);
  preview_->setHorizontalHeaderLabels(headers);
  for (int r = 0; r < static_cast<int>(records.size()); ++r) {
    const auto& record = records[static_cast<std::size_t>(r)];
    // The row is labelled with the record's own line value, not with its position in the preview.
    preview_->setVerticalHeaderItem(r, new QTableWidgetItem(QString::number(record.line)));
    for (int c = 0; c < static_cast<int>(record.fields.size()); ++c)
      preview_->setItem(r, c, new QTableWidgetItem(q(record.fields[static_cast<std::size_t>(c)])));
  }
  const auto count = static_cast<long long>(records.size());
  // The order matters: a problem is reported ahead of everything else, even with no file open, and
  // the record count is shown only once a file is there.
  if (state_.previewProblem())
    previewCount_->setText(q(*state_.previewProblem()));
  else if (!state_.file())
    previewCount_->clear();
  else if (state_.previewIsWhole())
    previewCount_->setText(L("Preview: all %lld records of the file", count));
  else
    previewCount_->setText(L("Preview: the first %lld records of the file", count));
}

QString ImportCSVSheet::previewText() const { return previewCount_->text(); }

// Derives every enabled and visible state from state_ and stop_, so it has to run after each
// change to either. Import needs a complete choice, a handler and no run in progress.
void ImportCSVSheet::refresh() {
  importButton_->setEnabled(!state_.isRunning && state_.canImport() && inputs_.onImport);
  progress_->setVisible(state_.isRunning);
  cancelButton_->setVisible(state_.isRunning);
  // Once a stop is asked for, the button stays visible but disabled until the run reports back.
  cancelButton_->setEnabled(state_.isRunning && !stop_.stop_requested());
  stopKey_->setEnabled(state_.isRunning);
}

// Only asks for the stop. The sheet still counts as running, with the progress bar shown and
// Import disabled, until the import's callback arrives.
void ImportCSVSheet::cancelImport() {
  if (!state_.isRunning) return;
  stop_.request_stop();
  refresh();
}

void ImportCSVSheet::runImport() {
  // Checked again although the button is disabled in these cases, since the file and the table are
  // dereferenced below; canImport() must therefore be true only when both are set.
  if (!state_.canImport() || !inputs_.onImport || state_.isRunning) return;
  state_.isRunning = true;
  state_.result.reset();
  // A stop source can't be reset once stopped. Without a new one, a run after a cancelled one
  // would start with its token already stopped and its Cancel button disabled.
  stop_ = std::stop_source();
  result_->clear();
  // Runs before the handler is called, so if the callback comes at once, its own refresh() has the
  // last word and the sheet doesn't stay busy.
  refresh();
  QPointer<ImportCSVSheet> self(this);
  inputs_.onImport(*state_.file(), ImportCSVState::character(state_.delimiter()), state_.hasHeader(),
                   state_.fileCheck(), *state_.table, state_.mapping(), state_.batchSize, stop_.get_token(),
                   [self](std::string text) {
    if (!self) return;
    // Cleared before refresh() so that Import comes back and the progress bar, Cancel and Escape
    // go off. The handler must call back after a cancelled run too, or the sheet stays busy.
    self->state_.isRunning = false;
    self->state_.result = text;
    self->result_->setText(q(text));
    self->refresh();
  });
}

QString ImportCSVSheet::resultText() const { return result_->text(); }

}  // namespace orvel
