#include "OrvelUI/Views/Table/TableDesignerSheet.h"

#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QStyle>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

#include "OrvelCore/EditingText.h"
#include "OrvelUI/Views/Common/Localized.h"

namespace orvel {

namespace {

enum ColumnField { columnName, columnType, columnNullable, columnKey, columnDefault };
enum IndexField { indexName, indexColumns, indexUnique };
enum ForeignKeyField { keyColumn, keyTable, keyReferencedColumn, keyOnDelete, keyOnUpdate };

// Every column at least as wide as its title, so that none reads cut ("eferenced Colum"),
// and no narrower than the default, which the cells' values and choices need; the user can
// still widen or narrow them.
// The header's own measure of a title: in bold, as a section of a selected row's columns
// is drawn, with the style's margins.
// The table is at least as wide as its titles, so that the sheet opens with every one in sight.
void fitSectionsToTitles(QTableWidget* table) {
  auto* header = table->horizontalHeader();
  for (int c = 0; c < header->count(); ++c)
    header->resizeSection(c, std::max(header->defaultSectionSize(), header->sectionSizeHint(c)));
  const int scrollBar = table->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, table);
  table->setMinimumWidth(header->length() + table->verticalHeader()->sizeHint().width() + 2 * table->frameWidth() +
                         scrollBar);
}

QString q(const std::string& s) { return QString::fromStdString(s); }

QTableWidgetItem* textItem(const std::string& text) { return new QTableWidgetItem(q(text)); }

QTableWidgetItem* checkItem(bool on) {
  auto* item = new QTableWidgetItem();
  item->setFlags(Qt::ItemIsUserCheckable | Qt::ItemIsEnabled | Qt::ItemIsSelectable);
  item->setCheckState(on ? Qt::Checked : Qt::Unchecked);
  return item;
}

std::string joinedColumns(const std::vector<std::string>& columns) {
  std::string out;
  for (const auto& c : columns) out += (out.empty() ? "" : ", ") + c;
  return out;
}

std::vector<std::string> splitColumns(const std::string& text) {
  std::vector<std::string> out;
  std::string current;
  for (char c : text + ",") {
    if (c != ',') {
      current += c;
      continue;
    }
    auto trimmed = editing::trimSpacesAndTabs(current);
    if (!trimmed.empty()) out.push_back(trimmed);
    current.clear();
  }
  return out;
}

// The columns a key's choice names: one of the offered names as it reads, or (a key over
// several columns, shown as its list) the names of the list.
std::vector<std::string> chosenColumns(const std::string& text, const std::vector<std::string>& offered) {
  if (text.empty() || std::find(offered.begin(), offered.end(), text) != offered.end()) return {text};
  return splitColumns(text);
}

// A choice among `items`, showing `current`: a blank entry leads while nothing is chosen,
// and a value the list lacks (a key's table the schema no longer lists) is kept shown.
QComboBox* choice(const std::vector<std::string>& items, const std::string& current, const char* name) {
  auto* combo = new QComboBox();
  combo->setObjectName(QString::fromLatin1(name));
  if (current.empty()) combo->addItem(QString());
  for (const auto& item : items) combo->addItem(q(item));
  if (!current.empty() && combo->findText(q(current), Qt::MatchExactly | Qt::MatchCaseSensitive) < 0)
    combo->addItem(q(current));
  combo->setCurrentIndex(combo->findText(q(current), Qt::MatchExactly | Qt::MatchCaseSensitive));
  return combo;
}

// What the engine takes; the choice keeps showing a key's action the list lacks.
std::vector<std::string> actionNames(DriverID driver) {
  std::vector<std::string> names;
  for (auto action : offeredForeignKeyActions(driver)) names.emplace_back(rawValue(action));
  return names;
}

QPushButton* button(const QString& title, const char* name, QWidget* parent) {
  auto* b = new QPushButton(title, parent);
  b->setObjectName(QString::fromLatin1(name));
  return b;
}

}  // namespace

TableDesignerSheet::TableDesignerSheet(TableDesignerInputs inputs, QWidget* parent)
    : QWidget(parent), inputs_(std::move(inputs)), state_(inputs_.editingExisting) {
  setObjectName("tableDesigner");
  auto* layout = new QVBoxLayout(this);
  title_ = new QLabel(state_.editingExisting ? L("Alter Table") : L("New Table"), this);
  title_->setObjectName("designerTitle");
  QFont bold = title_->font();
  bold.setBold(true);
  title_->setFont(bold);
  layout->addWidget(title_);

  auto* nameRow = new QHBoxLayout();
  nameRow->addWidget(new QLabel(L("Name"), this));
  nameField_ = new QLineEdit(q(state_.design.name), this);
  nameField_->setObjectName("designerName");
  // Altering addresses the table by its name; renaming the table is not one of its edits.
  nameField_->setReadOnly(state_.editingExisting.has_value());
  nameRow->addWidget(nameField_, 1);
  layout->addLayout(nameRow);

  columns_ = new QTableWidget(0, 5, this);
  columns_->setObjectName("designerColumns");
  columns_->setHorizontalHeaderLabels({L("Column"), L("Type"), L("Nullable"), L("Primary Key"), L("Default")});
  columns_->horizontalHeader()->setStretchLastSection(true);
  fitSectionsToTitles(columns_);
  layout->addWidget(columns_, 2);
  auto* columnButtons = new QHBoxLayout();
  auto* addColumnButton = button(L("Add Column"), "designerAddColumn", this);
  auto* removeColumnButton = button(L("Remove Column"), "designerRemoveColumn", this);
  columnButtons->addWidget(addColumnButton);
  columnButtons->addWidget(removeColumnButton);
  columnButtons->addStretch(1);
  layout->addLayout(columnButtons);

  indexes_ = new QTableWidget(0, 3, this);
  indexes_->setObjectName("designerIndexes");
  indexes_->setHorizontalHeaderLabels({L("Index"), L("Columns"), L("Unique")});
  indexes_->horizontalHeader()->setStretchLastSection(true);
  fitSectionsToTitles(indexes_);
  layout->addWidget(indexes_, 1);
  auto* indexButtons = new QHBoxLayout();
  auto* addIndexButton = button(L("Add Index"), "designerAddIndex", this);
  auto* removeIndexButton = button(L("Remove Index"), "designerRemoveIndex", this);
  indexButtons->addWidget(addIndexButton);
  indexButtons->addWidget(removeIndexButton);
  indexButtons->addStretch(1);
  layout->addLayout(indexButtons);

  foreignKeys_ = new QTableWidget(0, 5, this);
  foreignKeys_->setObjectName("designerForeignKeys");
  foreignKeys_->setHorizontalHeaderLabels(
      {L("Column"), L("References"), L("Referenced Column"), L("On Delete"), L("On Update")});
  foreignKeys_->horizontalHeader()->setStretchLastSection(true);
  fitSectionsToTitles(foreignKeys_);
  foreignKeys_->setSelectionBehavior(QAbstractItemView::SelectRows);
  layout->addWidget(foreignKeys_, 1);
  auto* keyButtons = new QHBoxLayout();
  addForeignKeyButton_ = button(L("Add Foreign Key"), "designerAddForeignKey", this);
  removeForeignKeyButton_ = button(L("Remove Foreign Key"), "designerRemoveForeignKey", this);
  keyButtons->addWidget(addForeignKeyButton_);
  keyButtons->addWidget(removeForeignKeyButton_);
  keyButtons->addStretch(1);
  layout->addLayout(keyButtons);
  if (foreignKeysFixed()) {
    auto* fixed = new QLabel(L("SQLite sets a table's foreign keys when it creates the table."), this);
    fixed->setObjectName("designerForeignKeysFixed");
    fixed->setWordWrap(true);
    layout->addWidget(fixed);
    foreignKeys_->setEnabled(false);
    addForeignKeyButton_->setEnabled(false);
    removeForeignKeyButton_->setEnabled(false);
  }

  layout->addWidget(new QLabel(L("Statements"), this));
  preview_ = new QPlainTextEdit(this);
  preview_->setObjectName("designerPreview");
  preview_->setReadOnly(true);
  layout->addWidget(preview_, 1);
  warnings_ = new QLabel(this);
  warnings_->setObjectName("designerWarnings");
  warnings_->setWordWrap(true);
  layout->addWidget(warnings_);
  error_ = new QLabel(this);
  error_->setObjectName("designerError");
  error_->setWordWrap(true);
  error_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  layout->addWidget(error_);

  auto* actions = new QHBoxLayout();
  actions->addStretch(1);
  auto* cancel = button(L("Cancel"), "designerCancel", this);
  applyButton_ = button(state_.editingExisting ? L("Apply") : L("Create"), "designerApply", this);
  applyButton_->setDefault(true);
  actions->addWidget(cancel);
  actions->addWidget(applyButton_);
  layout->addLayout(actions);

  connect(nameField_, &QLineEdit::textEdited, this, [this](const QString& text) {
    state_.design.name = text.toStdString();
    refreshPreview();
  });
  connect(columns_, &QTableWidget::cellChanged, this, &TableDesignerSheet::columnEdited);
  connect(indexes_, &QTableWidget::cellChanged, this, &TableDesignerSheet::indexEdited);
  connect(addColumnButton, &QPushButton::clicked, this, &TableDesignerSheet::addColumn);
  connect(removeColumnButton, &QPushButton::clicked, this, &TableDesignerSheet::removeSelectedColumn);
  connect(addIndexButton, &QPushButton::clicked, this, &TableDesignerSheet::addIndex);
  connect(removeIndexButton, &QPushButton::clicked, this, &TableDesignerSheet::removeSelectedIndex);
  connect(addForeignKeyButton_, &QPushButton::clicked, this, &TableDesignerSheet::addForeignKey);
  connect(removeForeignKeyButton_, &QPushButton::clicked, this, &TableDesignerSheet::removeSelectedForeignKey);
  connect(applyButton_, &QPushButton::clicked, this, &TableDesignerSheet::apply);
  connect(cancel, &QPushButton::clicked, this, [this] {
    if (inputs_.onClose) inputs_.onClose();
  });
  rebuildTables();
}

void TableDesignerSheet::rebuildTables() {
  rebuilding_ = true;
  const auto& design = state_.design;
  columns_->setRowCount(static_cast<int>(design.columns.size()));
  for (int r = 0; r < static_cast<int>(design.columns.size()); ++r) {
    const auto& c = design.columns[static_cast<std::size_t>(r)];
    columns_->setItem(r, columnName, textItem(c.name));
    columns_->setItem(r, columnType, textItem(c.type));
    columns_->setItem(r, columnNullable, checkItem(c.isNullable));
    columns_->setItem(r, columnKey, checkItem(c.isPrimaryKey));
    columns_->setItem(r, columnDefault, textItem(c.defaultValue.value_or("")));
  }
  indexes_->setRowCount(static_cast<int>(design.indexes.size()));
  for (int r = 0; r < static_cast<int>(design.indexes.size()); ++r) {
    const auto& i = design.indexes[static_cast<std::size_t>(r)];
    indexes_->setItem(r, indexName, textItem(i.name));
    indexes_->setItem(r, indexColumns, textItem(joinedColumns(i.columns)));
    indexes_->setItem(r, indexUnique, checkItem(i.isUnique));
  }
  rebuilding_ = false;
  rebuildForeignKeys();
  refreshPreview();
}

bool TableDesignerSheet::foreignKeysFixed() const {
  // Without the table's own text there is nothing to rebuild it from.
  return state_.editingExisting && inputs_.driver == DriverID::sqlite && !state_.editingExisting->definition;
}

void TableDesignerSheet::rebuildForeignKeys() {
  const auto& keys = state_.design.foreignKeys;
  const int current = foreignKeys_->currentRow();
  foreignKeys_->setRowCount(static_cast<int>(keys.size()));
  const auto columnNames = state_.columnNames();
  for (int r = 0; r < static_cast<int>(keys.size()); ++r) {
    const auto& key = keys[static_cast<std::size_t>(r)];
    const Uuid id = key.id;
    // Each choice edits its key by id: rows move when keys are removed.
    auto edit = [this, id](QComboBox* combo, auto apply) {
      connect(combo, &QComboBox::currentIndexChanged, this, [this, id, combo, apply](int) {
        auto* k = state_.foreignKey(id);
        if (!k) return;
        apply(*k, combo->currentText().toStdString());
        refreshPreview();
      });
    };
    // A key over several columns shows them as one list, which stays among the choices.
    // The column choices also take a typed list ("a, b"): a key over several columns.
    auto typed = [this, id](QComboBox* combo, auto apply) {
      combo->setEditable(true);
      combo->setInsertPolicy(QComboBox::NoInsert);
      // The choices are single columns; nothing else would tell that a list can be typed.
      combo->lineEdit()->setPlaceholderText(L("a, b"));
      combo->setToolTip(L("A column, or several separated by commas for a key over several columns"));
      connect(combo, &QComboBox::currentTextChanged, this, [this, id, apply](const QString& text) {
        auto* k = state_.foreignKey(id);
        if (!k) return;
        apply(*k, text.toStdString());
        refreshPreview();
      });
    };
    auto* column = choice(columnNames, joinedColumns(key.columns()), "foreignKeyColumn");
    typed(column, [columnNames](ForeignKeyDesign& k, const std::string& text) {
      k.setColumns(chosenColumns(text, columnNames));
    });
    auto* table = choice(inputs_.tableNames, key.referencedTable, "foreignKeyTable");
    auto* referenced = new QComboBox();
    referenced->setObjectName("foreignKeyReferencedColumn");
    fillReferencedColumns(referenced, key);
    typed(referenced, [this](ForeignKeyDesign& k, const std::string& text) {
      const auto cached = state_.refColumnCache.find(k.referencedTable);
      k.setReferencedColumns(chosenColumns(
          text, cached == state_.refColumnCache.end() ? std::vector<std::string>{} : cached->second));
    });
    connect(table, &QComboBox::currentIndexChanged, this, [this, id, table, referenced](int) {
      auto* k = state_.foreignKey(id);
      if (!k) return;
      k->referencedTable = table->currentText().toStdString();
      k->setReferencedColumns({});  // columns of the table chosen before
      fillReferencedColumns(referenced, *k);
      refreshPreview();
    });
    auto* onDelete = choice(actionNames(inputs_.driver), std::string(rawValue(key.onDelete)), "foreignKeyOnDelete");
    edit(onDelete, [](ForeignKeyDesign& k, const std::string& text) {
      k.onDelete = fromRawValue<ForeignKeyAction>(text).value_or(ForeignKeyAction::noAction);
    });
    auto* onUpdate = choice(actionNames(inputs_.driver), std::string(rawValue(key.onUpdate)), "foreignKeyOnUpdate");
    edit(onUpdate, [](ForeignKeyDesign& k, const std::string& text) {
      k.onUpdate = fromRawValue<ForeignKeyAction>(text).value_or(ForeignKeyAction::noAction);
    });
    for (auto* combo : {column, table, referenced, onDelete, onUpdate}) combo->installEventFilter(this);
    foreignKeys_->setCellWidget(r, keyColumn, column);
    foreignKeys_->setCellWidget(r, keyTable, table);
    foreignKeys_->setCellWidget(r, keyReferencedColumn, referenced);
    foreignKeys_->setCellWidget(r, keyOnDelete, onDelete);
    foreignKeys_->setCellWidget(r, keyOnUpdate, onUpdate);
  }
  if (current >= 0 && current < foreignKeys_->rowCount()) foreignKeys_->selectRow(current);
  // Each column at least as wide as its widest choice, so that a key's list of columns
  // ("country, region") reads whole.
  auto* header = foreignKeys_->horizontalHeader();
  for (int c = 0; c < foreignKeys_->columnCount(); ++c) {
    int widest = 0;
    for (int r = 0; r < foreignKeys_->rowCount(); ++r)
      if (auto* widget = foreignKeys_->cellWidget(r, c)) widest = std::max(widest, widget->sizeHint().width());
    if (header->sectionSize(c) < widest) header->resizeSection(c, widest);
  }
}

void TableDesignerSheet::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (state_.editingExisting || focusedOnce_) return;
  focusedOnce_ = true;
  // After the show: the pane hands the focus to what it shows as it shows it.
  QTimer::singleShot(0, nameField_, [field = nameField_] { field->setFocus(Qt::OtherFocusReason); });
}

bool TableDesignerSheet::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::FocusIn || event->type() == QEvent::MouseButtonPress)
    if (auto* widget = qobject_cast<QWidget*>(watched))
      for (int r = 0; r < foreignKeys_->rowCount(); ++r)
        for (int c = 0; c < foreignKeys_->columnCount(); ++c)
          if (foreignKeys_->cellWidget(r, c) == widget) selectKeyRow(r, c);
  return QWidget::eventFilter(watched, event);
}

// The row of the cell the user went to, with that cell current: a current cell elsewhere
// would hand the focus to its own choice (the view gives it to a row's widget as it becomes
// current), away from where the user types.
void TableDesignerSheet::selectKeyRow(int row, int column) {
  const auto index = foreignKeys_->model()->index(row, column);
  if (foreignKeys_->currentIndex() == index && foreignKeys_->selectionModel()->isRowSelected(row)) return;
  foreignKeys_->selectionModel()->setCurrentIndex(
      index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

void TableDesignerSheet::fillReferencedColumns(QComboBox* combo, const ForeignKeyDesign& key) {
  const QSignalBlocker quiet(combo);
  combo->clear();
  std::vector<std::string> columns;
  if (auto cached = state_.refColumnCache.find(key.referencedTable); cached != state_.refColumnCache.end())
    columns = cached->second;
  else if (!editing::isBlank(key.referencedTable))
    loadReferencedColumns(key.referencedTable);
  const std::string current = joinedColumns(key.referencedColumns());
  if (current.empty()) combo->addItem(QString());
  for (const auto& c : columns) combo->addItem(q(c));
  if (!current.empty() && combo->findText(q(current), Qt::MatchExactly | Qt::MatchCaseSensitive) < 0)
    combo->addItem(q(current));
  combo->setCurrentIndex(combo->findText(q(current), Qt::MatchExactly | Qt::MatchCaseSensitive));
}

void TableDesignerSheet::loadReferencedColumns(const std::string& table) {
  if (!inputs_.columnsProvider) return;
  QPointer<TableDesignerSheet> self(this);
  inputs_.columnsProvider(table, [self, table](std::vector<std::string> columns) {
    if (!self) return;
    self->state_.refColumnCache[table] = std::move(columns);
    // Every key pointing at that table now offers its columns.
    for (int r = 0; r < static_cast<int>(self->state_.design.foreignKeys.size()); ++r) {
      const auto& key = self->state_.design.foreignKeys[static_cast<std::size_t>(r)];
      if (key.referencedTable != table) continue;
      if (auto* combo = qobject_cast<QComboBox*>(self->foreignKeys_->cellWidget(r, keyReferencedColumn)))
        self->fillReferencedColumns(combo, key);
    }
  });
}

void TableDesignerSheet::columnEdited(int row, int field) {
  if (rebuilding_ || row < 0 || row >= static_cast<int>(state_.design.columns.size())) return;
  auto& c = state_.design.columns[static_cast<std::size_t>(row)];
  auto* item = columns_->item(row, field);
  if (!item) return;
  auto text = item->text().toStdString();
  switch (field) {
    case columnName:
      state_.renameColumn(c, text);
      refreshIndexColumns();
      rebuildForeignKeys();  // the keys choose among the columns' names
      break;
    case columnType: c.type = text; break;
    case columnNullable: c.isNullable = item->checkState() == Qt::Checked; break;
    case columnKey: c.isPrimaryKey = item->checkState() == Qt::Checked; break;
    case columnDefault: c.defaultValue = text.empty() ? std::nullopt : std::optional<std::string>(text); break;
    default: break;
  }
  refreshPreview();
}

void TableDesignerSheet::refreshIndexColumns() {
  rebuilding_ = true;
  for (int r = 0; r < indexes_->rowCount() && r < static_cast<int>(state_.design.indexes.size()); ++r)
    if (auto* item = indexes_->item(r, indexColumns))
      item->setText(q(joinedColumns(state_.design.indexes[static_cast<std::size_t>(r)].columns)));
  rebuilding_ = false;
}

void TableDesignerSheet::indexEdited(int row, int field) {
  if (rebuilding_ || row < 0 || row >= static_cast<int>(state_.design.indexes.size())) return;
  auto& i = state_.design.indexes[static_cast<std::size_t>(row)];
  auto* item = indexes_->item(row, field);
  if (!item) return;
  switch (field) {
    case indexName: i.name = item->text().toStdString(); break;
    case indexColumns: i.columns = splitColumns(item->text().toStdString()); break;
    case indexUnique: i.isUnique = item->checkState() == Qt::Checked; break;
    default: break;
  }
  refreshPreview();
}

void TableDesignerSheet::addColumn() {
  state_.addColumn();
  rebuildTables();
  columns_->setCurrentCell(columns_->rowCount() - 1, columnName);
  columns_->editItem(columns_->currentItem());  // the new column's name is typed at once
}

void TableDesignerSheet::removeSelectedColumn() {
  int row = columns_->currentRow();
  if (row < 0 || row >= static_cast<int>(state_.design.columns.size())) return;
  state_.removeColumn(state_.design.columns[static_cast<std::size_t>(row)].id);
  rebuildTables();
}

void TableDesignerSheet::addIndex() {
  state_.addIndex();
  rebuildTables();
  indexes_->setCurrentCell(indexes_->rowCount() - 1, indexName);
  indexes_->editItem(indexes_->currentItem());
}

void TableDesignerSheet::removeSelectedIndex() {
  int row = indexes_->currentRow();
  if (row < 0 || row >= static_cast<int>(state_.design.indexes.size())) return;
  state_.removeIndex(state_.design.indexes[static_cast<std::size_t>(row)].id);
  rebuildTables();
}

void TableDesignerSheet::addForeignKey() {
  if (foreignKeysFixed()) return;
  state_.addForeignKey();
  rebuildForeignKeys();
  foreignKeys_->selectRow(foreignKeys_->rowCount() - 1);
  refreshPreview();
}

void TableDesignerSheet::removeSelectedForeignKey() {
  int row = foreignKeys_->currentRow();
  if (foreignKeysFixed() || row < 0 || row >= static_cast<int>(state_.design.foreignKeys.size())) return;
  state_.removeForeignKey(state_.design.foreignKeys[static_cast<std::size_t>(row)].id);
  rebuildForeignKeys();
  refreshPreview();
}

void TableDesignerSheet::becomeAlteration() {
  title_->setText(L("Alter Table"));
  nameField_->setText(q(state_.design.name));
  nameField_->setReadOnly(true);
  applyButton_->setText(L("Apply"));
}

QStringList TableDesignerSheet::previewLines() const {
  QStringList lines;
  if (inputs_.preview)
    for (const auto& statement : inputs_.preview(state_.design)) lines << q(statement);
  return lines;
}

void TableDesignerSheet::refreshPreview() {
  auto lines = previewLines();
  preview_->setPlainText(lines.join(QStringLiteral(";\n\n")) + (lines.isEmpty() ? QString() : QStringLiteral(";")));
  QStringList notes;
  if (state_.editingExisting) {
    for (const auto& warning : inputs_.alterWarnings(state_.design)) notes << q(warning);
    // What the schema intelligence predicts for the change.
    for (const auto& insight : inputs_.migrationPreview(state_.design)) notes << q(insight.title);
  }
  if (!state_.editingExisting)
    for (const auto& problem : state_.design.validationErrors(inputs_.driver)) notes << q(problem);
  // Two indexes of one name would be made one: refused before Apply, by name.
  const auto duplicate = state_.duplicateIndexName(inputs_.driver);
  if (duplicate) notes << L("Two indexes are named \xE2\x80\x9C%@\xE2\x80\x9D: give each its own name.", q(*duplicate));
  warnings_->setText(notes.join('\n'));
  warnings_->setVisible(!notes.isEmpty());
  error_->setText(state_.applyError ? q(*state_.applyError) : QString());
  error_->setVisible(state_.applyError.has_value());
  bool ready = !lines.isEmpty() && !state_.isApplying && !duplicate &&
               (state_.editingExisting || state_.design.isValid(inputs_.driver));
  applyButton_->setEnabled(ready);
}

void TableDesignerSheet::apply() {
  if (!inputs_.onApply || state_.isApplying || state_.duplicateIndexName(inputs_.driver)) return;
  state_.isApplying = true;
  state_.applyError.reset();
  refreshPreview();
  QPointer<TableDesignerSheet> self(this);
  inputs_.onApply(state_.design, [self](std::optional<std::string> error) {
    if (!self) return;
    auto finish = [self, error] {
      self->state_.isApplying = false;
      self->state_.applyError = error;
      self->refreshPreview();
    };
    if (!error) {
      finish();
      if (self->inputs_.onClose) self->inputs_.onClose();
      return;
    }
    // Engines that commit each DDL statement may have run some of them: the alteration
    // starts again from what the server now holds, so that a second Apply does not run
    // them again, and the edit stays, so that what did not run is still to run. A Create
    // that made its table before failing goes on as the alteration of that table.
    if (!self->inputs_.reloadExisting) return finish();
    self->inputs_.reloadExisting([self, finish](std::optional<TableDesign> now) {
      if (!self) return;
      if (now) {
        const bool created = !self->state_.editingExisting;
        self->state_.keepEditOver(std::move(*now));
        if (created) self->becomeAlteration();
        self->rebuildTables();
      }
      finish();
    });
  });
}

}  // namespace orvel
