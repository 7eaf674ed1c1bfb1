#pragma once
// The sheet shown before rows are exported as SQL INSERT statements: the rows per statement
// and whether the file starts by creating the table. It runs modally; the save dialog
// follows only when the user goes on.
#include <optional>
#include <string>

#include <QDialog>

#include "OrvelUI/Models/Grids/SQLExportOptions.h"

class QCheckBox;
class QSpinBox;

namespace orvel {

class SQLExportOptionsSheet : public QDialog {
  Q_OBJECT

 public:
  // `canCreate` false: the table's columns are not known, so no CREATE can be written.
  SQLExportOptionsSheet(const std::string& tableName, bool canCreate, QWidget* parent = nullptr);

  SQLExportOptions options() const;

  // Shows the sheet; none when the user cancelled.
  static std::optional<SQLExportOptions> ask(const std::string& tableName, bool canCreate, QWidget* parent);

 private:
  QSpinBox* batchSize_;
  QCheckBox* includeCreate_;
};

}  // namespace orvel
