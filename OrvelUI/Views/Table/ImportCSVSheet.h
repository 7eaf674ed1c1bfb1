#pragma once
// The CSV import tool: a file, its delimiter and header, the target table, which CSV
// column goes where, the rows per INSERT, a preview of the file's first records, and
// Import, which reads the whole file again. While the import runs a busy bar shows, with
// Cancel (or Escape), which stops it and rolls it back; afterwards the sheet shows the
// text the import returned and stays open.
#include <functional>
#include <memory>
#include <stop_token>
#include <string>
#include <vector>

#include <QWidget>

#include "OrvelPlatform/Signal.h"
#include "OrvelUI/Models/Table/ImportCSVState.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QShortcut;
class QSpinBox;
class QTableWidget;

namespace orvel {

struct ImportCSVInputs {
  std::vector<SchemaObject> tables;
  // Calls `changed` with the tables anew whenever the schema was read again (Refresh
  // Schema, or a table made or dropped), for as long as the connection it gives is kept.
  std::function<ScopedConnection(std::function<void(std::vector<SchemaObject>)> changed)> watchTables;
  std::function<void(const SchemaObject&, std::function<void(std::vector<std::string>)>)> loadColumns;
  // The file, its delimiter and header choice, the file as previewed, the table, the
  // mapping, the rows per INSERT and the stop that Cancel asks; gives the text to show.
  std::function<void(const std::filesystem::path&, char32_t delimiter, bool hasHeader,
                     const std::optional<CSVImporter::FileCheck>&, const SchemaObject&,
                     const std::vector<CSVImporter::ColumnMapping>&, long long batchSize, std::stop_token,
                     std::function<void(std::string)>)>
      onImport;
  std::function<void()> onClose;
};

class ImportCSVSheet : public QWidget {
  Q_OBJECT

 public:
  explicit ImportCSVSheet(ImportCSVInputs inputs, QWidget* parent = nullptr);

  const ImportCSVState& state() const { return state_; }
  // Reads the head of the file for the preview (the Choose File button asks for it with
  // a file dialog).
  void openFile(const QString& path);
  void chooseTable(int index);
  void runImport();
  // Asks the running import to stop; it rolls back and says so.
  void cancelImport();
  QString resultText() const;
  // How many records the preview shows, or what is wrong with the file's text.
  QString previewText() const;

 private:
  void chooseFile();
  // The table list anew; the table chosen stays chosen while it is still there.
  void setTables(std::vector<SchemaObject> tables);
  void rebuildMapping();
  void rebuildPreview();
  void refresh();

  ImportCSVInputs inputs_;
  ImportCSVState state_;
  QLabel* fileLabel_;
  QComboBox* delimiter_;
  QCheckBox* header_;
  QComboBox* table_;
  QTableWidget* mapping_;
  QLabel* previewCount_;
  QTableWidget* preview_;
  QSpinBox* batchSize_;
  QPushButton* importButton_;
  QPushButton* cancelButton_;
  QShortcut* stopKey_;
  std::stop_source stop_;  // of the import running
  QProgressBar* progress_;
  QLabel* result_;
  ScopedConnection tablesWatch_;
};

}  // namespace orvel
