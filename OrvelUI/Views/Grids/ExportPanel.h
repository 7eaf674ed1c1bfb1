#pragma once
// The save dialogs through which a whole result is written to a file. The dialog runs
// modally; the file is written off the main thread and `done` is called on the main
// actor with none when the user cancelled, otherwise the message to show.
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QStringList>

#include "OrvelCore/ExportFormat.h"
#include "OrvelCore/ResultBuffer.h"
#include "OrvelCore/Session.h"
#include "OrvelUI/Models/Grids/SQLExportOptions.h"

class QWidget;

namespace orvel {

class ExportPanel {
 public:
  ExportPanel() = delete;

  using Completion = std::function<void(std::optional<std::string>)>;
  // The rows written so far, on the main actor, while the file is written.
  using RowsWritten = std::function<void(long long)>;

  // What the accessory controls of the dialog say.
  struct Choice {
    int formatIndex = 0;    // "CSV (comma)", "TSV (tab)", "JSON array", "NDJSON"
    int encodingIndex = 0;  // "UTF-8", "UTF-16"
    bool header = true;
    int nullIndex = 0;  // NULL as "empty", "NULL", "\N"
  };

  static QStringList formatTitles();
  static QStringList encodingTitles();
  // "Empty", "NULL", "\N": how a CSV or TSV export writes NULL.
  static QStringList nullTitles();
  static std::string nullText(int nullIndex);
  // "csv", "tsv", "json", "ndjson".
  static std::string extension(int formatIndex);
  // The chosen path with its extension made to follow the format; an extension that
  // already matches in any letter case stays as typed.
  static std::filesystem::path finalPath(const std::filesystem::path& chosen, int formatIndex);
  static ExportFormat format(const Choice& choice);

  // Delimited text or JSON; proposes "export.csv". The name in the dialog takes the
  // extension of the format chosen while it is open.
  static void present(ResultBuffer& buffer, QWidget* parent, Completion done, RowsWritten progress = nullptr);
  // The whole table as delimited text or JSON, streamed from the server into the file off
  // the main thread (the engine writes the CSV itself where it can), never held in a
  // grid; `progress` hears the rows written so far. Proposes the table's name followed by
  // the format's extension.
  static void presentTable(const TableRef& table, const Session& session, QWidget* parent, Completion done,
                           RowsWritten progress = nullptr);
  // The rows of a reading statement, run again for the file and streamed into it the same
  // way; proposes `proposedName`. With `onlyEffectFree`, the statement runs again only when
  // the catalogue vouches for every function and view it reaches (a view may call a
  // function that writes); otherwise nothing is written and the message says why.
  static void presentQuery(const std::string& sql, const Session& session, const QString& proposedName,
                           QWidget* parent, Completion done, RowsWritten progress = nullptr,
                           bool onlyEffectFree = false);
  static void writeQuery(const std::string& sql, const Session& session, std::filesystem::path path,
                         ExportFormat format, Completion done, RowsWritten progress = nullptr,
                         bool onlyEffectFree = false);
  // SQL INSERT statements; proposes the table's name followed by ".sql".
  static void presentSQL(ResultBuffer& buffer, const TableRef& table, std::shared_ptr<const SQLDialect> dialect,
                         long long batchSize, std::optional<std::string> ddlHeader, QWidget* parent,
                         Completion done, RowsWritten progress = nullptr,
                         std::optional<std::string> ddlFooter = std::nullopt);

  // The whole table (every row, not only those a grid holds) as INSERT statements, read
  // and written batch by batch off the main thread; `progress` hears the rows written so
  // far on the main actor. Proposes the table's name followed by ".sql". A MariaDB
  // table's INSERTs name it without its database, so the file fills the one it runs in.
  // `ddlHeader` (as a rule the table's CREATE statements and the transaction's start,
  // SQLExportOptions::tableFile) is written once before the rows, `ddlFooter` once after them.
  // `asBackup`, when given, is asked off the main thread for the file's parts instead
  // (SQLExportOptions::backupTableFile): header, footer, the rows' query and target.
  using TableFileMaker = std::function<SQLExportOptions::TableFile(const Session&)>;
  static void presentTableSQL(const TableRef& table, const Session& session, long long batchSize,
                              std::optional<std::string> ddlHeader, QWidget* parent,
                              std::function<void(long long)> progress, Completion done,
                              std::optional<std::string> ddlFooter = std::nullopt, TableFileMaker asBackup = {});
  static void writeTableSQL(const TableRef& table, const Session& session, long long batchSize,
                            std::optional<std::string> ddlHeader, std::filesystem::path path,
                            std::function<void(long long)> progress, Completion done,
                            std::optional<std::string> ddlFooter = std::nullopt, TableFileMaker asBackup = {});

  // Writes the rows the buffer holds now, read from it slice by slice while the file is
  // written; "Exported %lld rows" or the error's text.
  static void write(const std::shared_ptr<ResultBuffer>& buffer, std::filesystem::path path, ExportFormat format,
                    Completion done, RowsWritten progress = nullptr);
};

}  // namespace orvel
