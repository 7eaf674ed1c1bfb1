#pragma once
// The table designer: the table's name, its columns and indexes, the statements they
// become (previewed before they run, exactly as they will run), warnings of an
// alteration, and Apply / Cancel. It creates a table, or alters the one it was given.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <QWidget>

#include "OrvelCore/TableDesign.h"
#include "OrvelGraph/Insight.h"
#include "OrvelUI/Models/Table/TableDesignerState.h"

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
  std::vector<std::string> tableNames;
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
  void apply();

 private:
  void rebuildTables();
  void columnEdited(int row, int column);
  void indexEdited(int row, int column);
  void refreshPreview();

  TableDesignerInputs inputs_;
  TableDesignerState state_;
  QLineEdit* nameField_;
  QTableWidget* columns_;
  QTableWidget* indexes_;
  QPlainTextEdit* preview_;
  QLabel* warnings_;
  QLabel* error_;
  QPushButton* applyButton_;
  bool rebuilding_ = false;
};

}  // namespace orvel
