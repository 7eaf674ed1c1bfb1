/*
 * Asks for a file in a modal dialog, then writes rows to it in a detached task and posts the
 * outcome to the main actor. The dialog step settles path and format before any writing starts,
 * and a cancelled dialog ends the export with an empty outcome. From there the rows come from a
 * held buffer, from a statement run for the file, or from a whole table written as INSERTs. Each
 * writing task catches what the export throws and sends back one text, either the row count or the
 * failure.
 */
#include "OrvelUI/Views/Grids/ExportPanel.h"

#include "OrvelCore/QueryService.h"

#include <exception>
#include <filesystem>

#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QSignalBlocker>

#include "OrvelCore/ExportEngine.h"
#include "OrvelCore/HeldRowsStream.h"
#include "OrvelCore/ReadEffects.h"
#include "OrvelPlatform/Error.h"
#include "OrvelPlatform/MainActor.h"
#include "OrvelPlatform/Task.h"
#include "OrvelUI/Views/Common/FileDialogs.h"
#include "OrvelUI/Views/Common/Localized.h"

namespace orvel {

namespace {

// Indexed by the format's position. formatTitles, the switch in format and the first four name
// filters of chooseTextFile keep this same order, so a new format has to be added at the same
// place in all of them.
const char* const kExtensions[] = {"csv", "tsv", "json", "ndjson"};

// Changes ASCII letters only, whatever the locale, which is enough for comparing with the
// lower-case entries of kExtensions.
std::string lowercased(std::string text) {
  for (auto& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

// The format, encoding and header controls under the file list.
struct Accessory {
  QWidget* widget;
  QComboBox* format;
  QComboBox* encoding;
  QCheckBox* header;
  QComboBox* nulls;
};

// The widget is made without a parent and passes to the dialog when chooseTextFile adds it to the
// dialog's layout. The returned pointers are then good for as long as that dialog lives, so the
// controls have to be read before it goes out of scope.
Accessory makeAccessory() {
  auto* widget = new QWidget;
  widget->setObjectName("exportAccessory");
  auto* layout = new QHBoxLayout(widget);
  layout->setSpacing(8);
  layout->setContentsMargins(16, 8, 16, 8);
  auto* format = new QComboBox;
  format->setObjectName("exportFormat");
  format->addItems(ExportPanel::formatTitles());
  auto* encoding = new QComboBox;
  encoding->setObjectName("exportEncoding");
  encoding->addItems(ExportPanel::encodingTitles());
  auto* header = new QCheckBox(L("Include header row"));
  header->setObjectName("exportHeader");
  header->setChecked(true);
  layout->addWidget(new QLabel(L("Format:")), 0, Qt::AlignVCenter);
  layout->addWidget(format, 0, Qt::AlignVCenter);
  layout->addWidget(new QLabel(L("Encoding:")), 0, Qt::AlignVCenter);
  layout->addWidget(encoding, 0, Qt::AlignVCenter);
  layout->addWidget(header, 0, Qt::AlignVCenter);
  // NULL and an empty text differ in CSV: an empty text is written "".
  auto* nulls = new QComboBox;
  nulls->setObjectName("exportNull");
  nulls->addItems(ExportPanel::nullTitles());
  layout->addWidget(new QLabel(L("NULL as:")), 0, Qt::AlignVCenter);
  layout->addWidget(nulls, 0, Qt::AlignVCenter);
  layout->addStretch();
  widget->setMinimumSize(560, 40);
  return {widget, format, encoding, header, nulls};
}

// Our own dialog rather than the desktop's, so that the accessory controls can sit in it.
void prepare(QFileDialog& dialog, const QString& proposedName, const QStringList& filters) {
  prepareFileDialog(dialog);
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setFileMode(QFileDialog::AnyFile);
  dialog.setNameFilters(filters);
  dialog.selectFile(proposedName);
}

// The name shown takes the chosen format's extension at once, so that what the dialog
// confirms (and asks about when it exists) is the file that will be written. Choosing a
// file type in the dialog chooses the same format.
void followTheFormat(QFileDialog& dialog, QComboBox* format) {
  // This is the object name of the name field inside Qt's own dialog. It is looked up, not
  // guaranteed: without it the handler below still keeps the file type in step and leaves the name
  // alone.
  auto* name = dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
  QObject::connect(format, &QComboBox::currentIndexChanged, &dialog, [&dialog, name, format](int index) {
    auto filters = dialog.nameFilters();
    if (index >= 0 && index < filters.size() && dialog.selectedNameFilter() != filters[index]) {
      QSignalBlocker quiet(dialog);  // the filter's own signal would choose this format again
      dialog.selectNameFilter(filters[index]);
    }
    if (!name) return;
    auto typed = name->text().trimmed();
    // An empty name stays empty; replacing the extension of an empty path would produce a file
    // called just ".csv".
    if (typed.isEmpty()) return;
    // With "export.csv" in the field, choosing index 3 shows "export.ndjson".
    auto renamed = ExportPanel::finalPath(std::filesystem::path(typed.toStdString()), index);
    name->setText(QString::fromStdString(renamed.string()));
  });
  // The opposite direction. Setting the index runs the handler above, which renames the file and
  // finds the filter already selected, so the two do not chase each other. "All files" is filter 4
  // while the box has entries 0 to 3, so it fails the range check and leaves the format as it was.
  QObject::connect(&dialog, &QFileDialog::filterSelected, format, [&dialog, format](const QString& filter) {
    auto index = static_cast<int>(dialog.nameFilters().indexOf(filter));
    if (index >= 0 && index < format->count()) format->setCurrentIndex(index);
  });
}

std::optional<std::filesystem::path> chosenPath(QFileDialog& dialog) {
  // Cancelling and accepting without a file both give none, and neither is remembered as the last
  // choice.
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  auto files = dialog.selectedFiles();
  if (files.isEmpty() || files.first().isEmpty()) return std::nullopt;
  rememberFileDialogChoice(files.first());
  return std::filesystem::path(files.first().toStdString());
}

// The dialog confirmed the name it showed; when the format's extension changes that name
// to another file that exists, that file is only replaced after a question of its own.
bool mayWrite(const std::filesystem::path& chosen, const std::filesystem::path& target, QWidget* parent) {
  std::error_code ignored;
  // Equal paths need no question, since the dialog has already asked about that name. If "out.txt"
  // was confirmed and the format makes it "out.csv", the question below is about "out.csv". The
  // error_code overload keeps a failed lookup from throwing; it then counts as a file that does
  // not exist.
  if (target == chosen || !std::filesystem::exists(target, ignored)) return true;
  QMessageBox alert(QMessageBox::Warning, QStringLiteral("DizuvAD"),
                    L("\u201C%@\u201D already exists. Do you want to replace it?",
                      QString::fromStdString(target.filename().string())),
                    QMessageBox::NoButton, parent);
  alert.setObjectName("exportReplaceAlert");
  auto* replace = alert.addButton(L("Replace"), QMessageBox::DestructiveRole);
  auto* cancel = alert.addButton(L("Cancel"), QMessageBox::RejectRole);
  // Return therefore picks Cancel, and anything other than a click on Replace makes the result
  // false.
  alert.setDefaultButton(cancel);
  alert.exec();
  return alert.clickedButton() == replace;
}

// The rows written so far, heard on the main actor, for the progress shown while a large
// export is written.
ExportEngine::Progress countedOnTheMainActor(const ExportPanel::RowsWritten& progress) {
  // An empty callback stays empty, so an export nobody follows posts nothing. Otherwise each
  // report posts its own copy of the callback and the count, which keeps both valid after the
  // writing task has ended.
  if (!progress) return nullptr;
  return [progress](std::int64_t rows) {
    MainActor::post([progress, rows] { progress(static_cast<long long>(rows)); });
  };
}

// The failure of an export as the user reads it: a file that cannot be written is named
// with the system's reason ("Couldn't write /home/me/out.csv: Permission denied").
std::string exportFailure(const std::exception_ptr& error) {
  // Throwing the stored exception again is the way to sort it by type. The filesystem case has to
  // stand before the catch-all, which would otherwise take it and lose the path.
  try {
    std::rethrow_exception(error);
  } catch (const std::filesystem::filesystem_error& e) {
    return L("Couldn't write %@: ", QString::fromStdString(e.path1().string())).toStdString() + e.code().message();
  } catch (...) {
    return errorDescription(error);
  }
}

}  // namespace

QStringList ExportPanel::formatTitles() { return {L("CSV (comma)"), L("TSV (tab)"), L("JSON array"), L("NDJSON")}; }

QStringList ExportPanel::encodingTitles() { return {QStringLiteral("UTF-8"), QStringLiteral("UTF-16")}; }

// An index outside 0 to 3 gives "csv", the same fallback as the default case of format, so name
// and content still agree.
std::string ExportPanel::extension(int formatIndex) {
  return formatIndex >= 0 && formatIndex < 4 ? kExtensions[formatIndex] : kExtensions[0];
}

std::filesystem::path ExportPanel::finalPath(const std::filesystem::path& chosen, int formatIndex) {
  auto wanted = extension(formatIndex);
  auto current = chosen.extension().string();
  // The extension is compared without its dot and in lower case: for index 0 "data.CSV" is
  // returned untouched, while "data" and "data.tsv" both become "data.csv".
  if (!current.empty() && lowercased(current.substr(1)) == wanted) return chosen;
  auto result = chosen;
  result.replace_extension(wanted);
  return result;
}

QStringList ExportPanel::nullTitles() { return {L("Empty"), QStringLiteral("NULL"), QStringLiteral("\\N")}; }

// An unknown index falls back to the empty text, as index 0 does.
std::string ExportPanel::nullText(int nullIndex) {
  switch (nullIndex) {
    case 1: return "NULL";
    case 2: return "\\N";
    default: return "";
  }
}

// Header, encoding and NULL text matter to the two delimited formats alone; the JSON formats are
// made without them, whatever the controls say. An encoding index other than 1 means UTF-8.
ExportFormat ExportPanel::format(const Choice& choice) {
  auto encoding = choice.encodingIndex == 1 ? TextEncoding::utf16 : TextEncoding::utf8;
  switch (choice.formatIndex) {
    case 1: return ExportFormat::csv("\t", choice.header, encoding, nullText(choice.nullIndex));
    case 2: return ExportFormat::jsonArray();
    case 3: return ExportFormat::ndjson();
    default: return ExportFormat::csv(",", choice.header, encoding, nullText(choice.nullIndex));
  }
}

namespace {

// The save dialog for delimited text and JSON, proposing `proposedName`: the file the user
// chose (its extension following the format) and the format, or none when cancelled.
std::optional<std::pair<std::filesystem::path, ExportFormat>> chooseTextFile(const QString& proposedName,
                                                                             QWidget* parent) {
  // The dialog lives on the stack and owns the accessory controls once they are in its layout,
  // which is why the choice is read from them here and handed out by value.
  QFileDialog dialog(parent);
  prepare(dialog, proposedName,
          {L("Comma-separated text (*.csv)"), L("Tab-separated text (*.tsv)"), L("JSON (*.json)"),
           L("NDJSON (*.ndjson)"), L("All files (*)")});
  auto accessory = makeAccessory();
  // Qt's own dialog lays itself out in a grid. The row count is the index of the first free row,
  // and the column count makes the controls span the full width below everything else.
  if (auto* grid = qobject_cast<QGridLayout*>(dialog.layout()))
    grid->addWidget(accessory.widget, grid->rowCount(), 0, 1, grid->columnCount());
  followTheFormat(dialog, accessory.format);
  auto path = chosenPath(dialog);
  if (!path) return std::nullopt;
  ExportPanel::Choice choice{accessory.format->currentIndex(), accessory.encoding->currentIndex(),
                             accessory.header->isChecked(), accessory.nulls->currentIndex()};
  // Needed although the dialog follows the format: the name is rewritten only when the format
  // changes, so a name typed afterwards, such as "out.txt", can still differ. mayWrite then gets
  // both paths to see whether the user has already confirmed the final one.
  auto target = ExportPanel::finalPath(*path, choice.formatIndex);
  if (!mayWrite(*path, target, parent)) return std::nullopt;
  return std::pair{target, ExportPanel::format(choice)};
}

}  // namespace

// The buffer must already be owned by a shared_ptr, because shared_from_this gives the write its
// own hold on it after this call returns. The completion must hold a function, since it is called
// without a test; progress may be empty.
void ExportPanel::present(ResultBuffer& buffer, QWidget* parent, Completion done, RowsWritten progress) {
  auto chosen = chooseTextFile(QStringLiteral("export.csv"), parent);
  if (!chosen) return done(std::nullopt);
  write(buffer.shared_from_this(), chosen->first, std::move(chosen->second), std::move(done), std::move(progress));
}

void ExportPanel::presentTable(const TableRef& table, const Session& session, QWidget* parent, Completion done,
                               RowsWritten progress) {
  // Without a dialect the table's name cannot be quoted for the statement, so no dialog opens and
  // the caller hears the same empty outcome as for a cancel.
  if (!session.dialect) return done(std::nullopt);
  presentQuery("SELECT * FROM " + session.dialect->qualifiedName(table), session,
               QString::fromStdString(table.name + ".csv"), parent, std::move(done), std::move(progress));
}

void ExportPanel::presentQuery(const std::string& sql, const Session& session, const QString& proposedName,
                               QWidget* parent, Completion done, RowsWritten progress, bool onlyEffectFree) {
  auto chosen = chooseTextFile(proposedName, parent);
  if (!chosen) return done(std::nullopt);
  writeQuery(sql, session, chosen->first, std::move(chosen->second), std::move(done), std::move(progress),
             onlyEffectFree);
}

// The task takes the statement, session, path and callbacks by value, because it may still run
// after the caller's own objects are gone. It is mutable so that the completion can be moved on to
// the main actor at the end.
void ExportPanel::writeQuery(const std::string& sql, const Session& session, std::filesystem::path path,
                             ExportFormat format, Completion done, RowsWritten progress, bool onlyEffectFree) {
  runDetached([sql, session, path = std::move(path), format = std::move(format), done = std::move(done),
               progress = std::move(progress), onlyEffectFree]() mutable {
    // Having a value means success and having none means the error text is to be shown. The test
    // is for presence, not for the number, so an export of 0 rows still counts as a success.
    std::optional<std::int64_t> written;
    std::string error;
    // Asked here, off the main thread: the first question reads the catalogue.
    const bool refused = onlyEffectFree && !ReadEffects::isProvenRead(sql, session);
    if (!refused) {
      try {
        // Read for the file alone: kept out of the user's history.
        Session quiet = session;
        // Set on a copy, so the session the caller goes on using keeps its history setting.
        quiet.recordHistory = false;
        written = ExportEngine::exportQuery(sql, quiet, path, format, countedOnTheMainActor(progress));
      } catch (...) {
        error = exportFailure(std::current_exception());
      }
    }
    MainActor::post([written, refused, error = std::move(error), done = std::move(done)] {
      if (refused)
        return done(L("Not exported: the statement reaches a function or view that may change data, so it is not "
                      "run again. Export the rows shown instead.")
                        .toStdString());
      done(written ? L("Exported 1 row", "Exported %lld rows", static_cast<long long>(*written)).toStdString() : error);
    });
  });
}

void ExportPanel::presentSQL(ResultBuffer& buffer, const TableRef& table,
                             std::shared_ptr<const SQLDialect> dialect, long long batchSize,
                             std::optional<std::string> ddlHeader, QWidget* parent, Completion done,
                             RowsWritten progress, std::optional<std::string> ddlFooter) {
  // There is a single format here, so the path is used just as the dialog returned it, without
  // finalPath or mayWrite.
  QFileDialog dialog(parent);
  prepare(dialog, QString::fromStdString(table.name + ".sql"), {L("SQL (*.sql)")});
  auto path = chosenPath(dialog);
  if (!path) return done(std::nullopt);
  write(buffer.shared_from_this(), *path,
        ExportFormat::sqlInsert(table, std::move(dialect), batchSize, std::move(ddlHeader), std::move(ddlFooter)),
        std::move(done),
        std::move(progress));
}

void ExportPanel::presentTableSQL(const TableRef& table, const Session& session, long long batchSize,
                                  std::optional<std::string> ddlHeader, QWidget* parent,
                                  std::function<void(long long)> progress, Completion done,
                                  std::optional<std::string> ddlFooter, TableFileMaker asBackup) {
  QFileDialog dialog(parent);
  prepare(dialog, QString::fromStdString(table.name + ".sql"), {L("SQL (*.sql)")});
  auto path = chosenPath(dialog);
  if (!path) return done(std::nullopt);
  writeTableSQL(table, session, batchSize, std::move(ddlHeader), *path, std::move(progress), std::move(done),
                std::move(ddlFooter), std::move(asBackup));
}

// The session's dialect must be set, as both the SELECT and the INSERTs are built with it. When a
// maker is given, its header and footer replace the ones passed in, even if those are not empty.
void ExportPanel::writeTableSQL(const TableRef& table, const Session& session, long long batchSize,
                                std::optional<std::string> ddlHeader, std::filesystem::path path,
                                std::function<void(long long)> progress, Completion done,
                                std::optional<std::string> ddlFooter, TableFileMaker asBackup) {
  runDetached([table, session, batchSize, ddlHeader = std::move(ddlHeader), ddlFooter = std::move(ddlFooter),
               path = std::move(path), asBackup = std::move(asBackup),
               progress = std::move(progress), done = std::move(done)]() mutable {
    std::optional<std::int64_t> written;
    std::string error;
    try {
      std::string query = "SELECT * FROM " + session.dialect->qualifiedName(table);
      // A MariaDB table's qualifier is its database: the rows go into the database the
      // file is replayed in, as its CREATE does (SQLExportOptions::tableFile).
      TableRef target = table;
      // Only the INSERT target loses its database. The query above was built from the full
      // reference, so rows are still read from the right place: reading shop.orders writes INSERTs
      // into orders.
      if (session.config.driver == DriverID::mysql) target.database = std::nullopt;
      // The reading the backup's text was read in, held until the rows are read too.
      std::shared_ptr<const PinnedBackupReading> reading;
      // Asked inside the try, so a failure while preparing the backup reaches the user as a
      // message like any write error. It also has to come before the query runs, because it may
      // replace both the query and the target; where it names neither, the defaults above stand.
      if (asBackup) {
        auto file = asBackup(session);
        reading = std::move(file.reading);
        ddlHeader = std::move(file.beforeRows);
        ddlFooter = std::move(file.afterRows);
        if (file.rowsQuery) query = *file.rowsQuery;
        if (file.rowsInto) target = *file.rowsInto;
      }
      // Declared after the reading and so destroyed before it: the stream of rows is gone by the
      // time the reading is let go, also when the export throws.
      auto source = QueryService::execute(query, session, std::nullopt, false, true);
      written = ExportEngine::exportStream(source, path,
                                           ExportFormat::sqlInsert(target, session.dialect, batchSize, ddlHeader, ddlFooter),
                                           countedOnTheMainActor(progress));
    } catch (...) {
      error = exportFailure(std::current_exception());
    }
    MainActor::post([written, error = std::move(error), done = std::move(done)] {
      done(written ? L("Exported 1 row", "Exported %lld rows", static_cast<long long>(*written)).toStdString() : error);
    });
  });
}

// Called with the path already settled, so it asks nothing about a file that exists. The stream is
// made here, before the task starts, and the task shares it.
void ExportPanel::write(const std::shared_ptr<ResultBuffer>& buffer, std::filesystem::path path, ExportFormat format,
                        Completion done, RowsWritten progress) {
  // The rows are read slice by slice from the buffer on the main actor, never copied whole.
  auto rows = std::make_shared<Stream<ResultEvent>>(HeldRowsStream::make(buffer));
  runDetached([rows, path = std::move(path), format = std::move(format), done = std::move(done),
               progress = std::move(progress)]() mutable {
    std::optional<std::int64_t> written;
    std::string error;
    try {
      written = ExportEngine::exportStream(*rows, path, format, countedOnTheMainActor(progress));
    } catch (...) {
      error = exportFailure(std::current_exception());
    }
    // The task lets go of its stream before the outcome is posted, so it no longer holds the rows
    // when the completion runs.
    rows.reset();
    MainActor::post([written, error = std::move(error), done = std::move(done)] {
      done(written ? L("Exported 1 row", "Exported %lld rows", static_cast<long long>(*written)).toStdString() : error);
    });
  });
}

}  // namespace orvel
