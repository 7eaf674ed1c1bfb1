#pragma once
// The table designer: the table's name, its columns, indexes and foreign keys, the
// statements they become (previewed before they run, exactly as they will run), warnings
// of an alteration, and Apply / Cancel. It creates a table, or alters the one it was given.
// A foreign key points at one of the schema's tables, chosen from `tableNames`, and at
// one of its columns, asked of `columnsProvider` once per table; a key over several
// columns has its lists typed, comma-separated, in the column choices.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <QWidget>

#include "OrvelCore/TableDesign.h"
#include "OrvelDriverKit/ConnectionConfig.h"
#include "OrvelGraph/Insight.h"
#include "OrvelUI/Models/Table/TableDesignerState.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTableWidget;

namespace orvel {

struct TableDesignerInputs {
  std::function<std::vector<std::string>(const TableDesign&)> preview;
  // Runs the design; `done` gets the error text, none on success.
  std::function<void(const TableDesign&, std::function<void(std::optional<std::string>)> done)> onApply;
  std::function<void()> onClose;
  std::optional<TableDesign> editingExisting;
  std::function<std::vector<std::string>(const TableDesign&)> alterWarnings = [](const TableDesign&) {
    return std::vector<std::string>{};
  };
  // The insights the schema intelligence predicts for an alteration.
  std::function<std::vector<Insight>(const TableDesign&)> migrationPreview = [](const TableDesign&) {
    return std::vector<Insight>{};
  };
  // Reads the table being altered again, as the server now holds it, and makes it what the
  // alteration starts from; `done` gets it, none when it cannot be read. After a failed
  // Apply the sheet keeps its edit over it. For a new table: the table a failed Create
  // made all the same (MariaDB commits the CREATE TABLE before what follows it), none when
  // it made none; the sheet then alters that table, and the inputs preview and apply the
  // alteration from it on.
  std::function<void(std::function<void(std::optional<TableDesign>)> done)> reloadExisting;
  // The tables a key may point at (views cannot be referenced).
  std::vector<std::string> tableNames;
  // The column names of a table of the schema; `done` gets an empty list when unknown.
  std::function<void(const std::string& table, std::function<void(std::vector<std::string>)> done)> columnsProvider;
  // The engine the statements are for.
  DriverID driver = DriverID::sqlite;
};

class TableDesignerSheet : public QWidget {
  Q_OBJECT

 public:
  explicit TableDesignerSheet(TableDesignerInputs inputs, QWidget* parent = nullptr);

  const TableDesignerState& state() const { return state_; }
  QStringList previewLines() const;

  void addColumn();
  void removeSelectedColumn();
  void addIndex();
  void removeSelectedIndex();
  void addForeignKey();
  void removeSelectedForeignKey();
  void apply();

 protected:
  // A key's row becomes the current one when one of its choices takes the focus.
  bool eventFilter(QObject* watched, QEvent* event) override;
  // A new table's name is what the user types first: its field takes the focus.
  void showEvent(QShowEvent* event) override;

 private:
  void rebuildTables();
  void columnEdited(int row, int column);
  void indexEdited(int row, int column);
  // The indexes' column lists as the design now has them (after a column's rename).
  void refreshIndexColumns();
  void rebuildForeignKeys();
  void selectKeyRow(int row, int column);
  void fillReferencedColumns(QComboBox* combo, const ForeignKeyDesign& key);
  void loadReferencedColumns(const std::string& table);
  // SQLite changes an existing table's keys only by rebuilding it from its own text.
  bool foreignKeysFixed() const;
  void refreshPreview();
  // What a Create made: from now on the sheet alters that table.
  void becomeAlteration();

  TableDesignerInputs inputs_;
  TableDesignerState state_;
  QLabel* title_;
  QLineEdit* nameField_;
  bool focusedOnce_ = false;
  QTableWidget* columns_;
  QTableWidget* indexes_;
  QTableWidget* foreignKeys_;
  QPushButton* addForeignKeyButton_;
  QPushButton* removeForeignKeyButton_;
  QPlainTextEdit* preview_;
  QLabel* warnings_;
  QLabel* error_;
  QPushButton* applyButton_;
  bool rebuilding_ = false;
};

}  // namespace orvel
