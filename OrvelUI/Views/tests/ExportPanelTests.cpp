/*
 * Exports query results and whole tables to real files in a temporary folder and compares what was
 * written with what is expected. Some tests hand a buffer or a table straight to the write
 * functions. Others go through the file dialog: they register a handler with whenDialogOpens
 * first, then start the export, and the handler fills in and closes the dialog. Both ways end in a
 * completion message that run waits for: a text on success or failure, and nullopt when the user
 * backs out. The fixture supplies the folder and a finished buffer of two rows.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QTest>
#include <QMessageBox>
#include <QTimer>

#include <sqlite3.h>

#include "OrvelCore/ConnectionManager.h"
#include "OrvelCore/GeneratedStatements.h"
#include "OrvelCore/QueryService.h"
#include "OrvelDriverKit/DriverRegistry.h"
#include "OrvelDriverSQLite/SQLiteDialect.h"
#include "OrvelDriverSQLite/SQLiteDriver.h"
#include "OrvelUI/Views/Grids/ExportPanel.h"
#include "ViewTestSupport.h"

using namespace orvel;
using namespace orvel::testing;
namespace fs = std::filesystem;

namespace {

// Binary mode keeps line ends and UTF-16 bytes exactly as they are on disk. A file that cannot be
// opened gives an empty string, not an error.
std::string contents(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

class ExportPanelTest : public ViewTest {
 protected:
  void SetUp() override {
    ViewTest::SetUp();
    // The random part gives each test its own folder, so tests running at the same time do not
    // meet.
    folder = fs::temp_directory_path() / ("dizuvad-export-" + Uuid::random().string());
    fs::create_directories(folder);
    // The second name holds a comma and double quotes, so CSV has to quote the field and double
    // the inner quotes, and JSON has to escape them.
    buffer = finishedBuffer({{"id", "integer"}, {"name", "text"}},
                            {{{OrvelValue::fromInt(1), OrvelValue::text("Ada")},
                              {OrvelValue::fromInt(2), OrvelValue::text("Grace, \"Amazing\"")}}});
  }
  void TearDown() override {
    fs::remove_all(folder);
    ViewTest::TearDown();
  }
  // Waits for the completion of an export started with `start`.
  std::optional<std::string> run(const std::function<void(ExportPanel::Completion)>& start) {
    // The completion writes to these locals by reference, so it has to arrive before run returns.
    bool finished = false;
    std::optional<std::string> message;
    start([&](std::optional<std::string> m) {
      message = std::move(m);
      finished = true;
    });
    // Events are pumped here because the dialog and timers need a running event loop. If the wait
    // ends without a completion, the result is nullopt, the same as for a cancelled export; only
    // this failed expectation tells the two apart.
    EXPECT_TRUE(pumpUntil([&] { return finished; }));
    return message;
  }

  fs::path folder;
  std::shared_ptr<ResultBuffer> buffer;
};

}  // namespace

TEST_F(ExportPanelTest, FinalPathFollowsTheFormat) {
  // The number is the format index: 0 CSV, 1 TSV, 2 JSON, 3 NDJSON. A name without an extension
  // gains one, and a different extension is replaced, not appended to: data.txt with 2 becomes
  // data.json. A matching extension stays as typed, whatever its case (out.CSV), and only the last
  // one counts (a.b.json).
  const std::tuple<const char*, int, const char*> cases[] = {
      {"/d/report", 1, "/d/report.tsv"},       {"/d/out.csv", 3, "/d/out.ndjson"},
      {"/d/out.CSV", 0, "/d/out.CSV"},         {"/d/a.b.json", 2, "/d/a.b.json"},
      {"/d/data.txt", 2, "/d/data.json"},
  };
  for (const auto& [chosen, format, expected] : cases) EXPECT_EQ(ExportPanel::finalPath(chosen, format), fs::path(expected));
  // The positions in these lists are the indexes that finalPath and format take, so a new order
  // here changes the meaning of the numbers in the other tests.
  EXPECT_EQ(ExportPanel::formatTitles(), QStringList({"CSV (comma)", "TSV (tab)", "JSON array", "NDJSON"}));
  EXPECT_EQ(ExportPanel::encodingTitles(), QStringList({"UTF-8", "UTF-16"}));
}

TEST_F(ExportPanelTest, WritesAFileInEachFormat) {
  auto write = [&](const char* name, ExportFormat format) {
    auto path = folder / name;
    auto message = run([&](ExportPanel::Completion done) {
      ExportPanel::write(buffer, path, format, std::move(done));
    });
    // The header row is not counted, so the message is the same with and without it.
    EXPECT_EQ(message, "Exported 2 rows");
    return contents(path);
  };
  // The three values are the format index, the encoding index and whether to write the header.
  EXPECT_EQ(write("a.csv", ExportPanel::format({0, 0, true})), "id,name\n1,Ada\n2,\"Grace, \"\"Amazing\"\"\"\n");
  // TSV without the header row.
  EXPECT_EQ(write("a.tsv", ExportPanel::format({1, 0, false})), "1\tAda\n2\t\"Grace, \"\"Amazing\"\"\"\n");
  auto utf16 = write("b.csv", ExportPanel::format({0, 1, true}));
  // FF FE is the byte order mark of little-endian UTF-16, followed by the "i" of "id" as two
  // bytes. The explicit length 4 is needed because the last byte is zero, where a plain C string
  // would end.
  EXPECT_EQ(utf16.substr(0, 4), std::string("\xFF\xFE" "i\0", 4));
  // JSON ignores the header box and the encoding.
  auto array = nlohmann::json::parse(write("a.json", ExportPanel::format({2, 1, false})));
  ASSERT_TRUE(array.is_array());
  ASSERT_EQ(array.size(), 2u);
  EXPECT_EQ(array[1]["name"], "Grace, \"Amazing\"");
  auto lines = write("a.ndjson", ExportPanel::format({3, 0, true}));
  std::istringstream in(lines);
  std::string line;
  int count = 0;
  // Each line has to parse on its own. getline gives no extra empty line after a final line break,
  // so the count is the number of rows.
  while (std::getline(in, line)) {
    EXPECT_TRUE(nlohmann::json::parse(line).is_object()) << line;
    ++count;
  }
  EXPECT_EQ(count, 2);
  auto sql = write("orders.sql", ExportFormat::sqlInsert({std::nullopt, "orders"}, std::make_shared<SQLiteDialect>(), 1,
                                                          "CREATE TABLE orders (id INTEGER, name TEXT);"));
  // Position 0 means that the given CREATE TABLE comes before the inserts, as it must for the file
  // to run from top to bottom.
  EXPECT_EQ(sql.find("CREATE TABLE orders"), 0u);
  EXPECT_NE(sql.find("INSERT INTO \"orders\""), std::string::npos) << sql;
  EXPECT_NE(sql.find("'Grace, \"Amazing\"'"), std::string::npos) << sql;
}

TEST_F(ExportPanelTest, DialogChoosesFormatAndExtension) {
  // Chosen without an extension: the file written is report.tsv, and report itself must not
  // appear.
  auto path = folder / "report";
  whenDialogOpens([&](QFileDialog* dialog) {
    EXPECT_EQ(dialog->acceptMode(), QFileDialog::AcceptSave);
    EXPECT_EQ(QFileInfo(dialog->selectedFiles().value(0)).fileName(), "export.csv");
    // The name shown follows the format at once, and the dialog's file type with it; a
    // file type chosen in the dialog chooses the format.
    auto* name = dialog->findChild<QLineEdit*>("fileNameEdit");
    auto* format = dialog->findChild<QComboBox*>("exportFormat");
    auto* types = dialog->findChild<QComboBox*>("fileTypeCombo");
    // fileNameEdit and fileTypeCombo are parts of Qt's own file dialog, so they are found only
    // when the platform's native dialog is not used.
    ASSERT_TRUE(name && format && types);
    QTest::keyClick(format, Qt::Key_Down);
    EXPECT_EQ(name->text(), "export.tsv");
    EXPECT_EQ(dialog->selectedNameFilter(), "Tab-separated text (*.tsv)");
    // The type list already followed the format to index 1, so two steps down reach 3, NDJSON.
    QTest::keyClick(types, Qt::Key_Down);
    QTest::keyClick(types, Qt::Key_Down);
    EXPECT_EQ(format->currentIndex(), 3);
    EXPECT_EQ(name->text(), "export.ndjson");
    name->setText("report");  // no extension: one is added
    // Two steps up lead from 3 back to 1.
    QTest::keyClick(format, Qt::Key_Up);
    QTest::keyClick(format, Qt::Key_Up);
    EXPECT_EQ(name->text(), "report.tsv");
    EXPECT_EQ(format->currentIndex(), 1);
    dialog->findChild<QCheckBox*>("exportHeader")->setChecked(false);
    // Sets the bare name again, so the extension has to be added once more when the dialog is
    // accepted.
    chooseFile(dialog, QString::fromStdString(path.string()));
    static_cast<QDialog*>(dialog)->accept();
  });
  auto message = run([&](ExportPanel::Completion done) { ExportPanel::present(*buffer, nullptr, std::move(done)); });
  EXPECT_EQ(message, "Exported 2 rows");
  EXPECT_FALSE(fs::exists(path));
  // With the header box cleared, the file starts with the first data row.
  EXPECT_EQ(contents(folder / "report.tsv").substr(0, 6), "1\tAda\n");
}

// The dialog confirmed report.csv; the NDJSON format writes report.ndjson, which exists.
TEST_F(ExportPanelTest, AnotherExistingFileIsReplacedOnlyAfterItsOwnQuestion) {
  auto kept = folder / "report.ndjson";
  // Refuses first, then agrees. The existing file is written anew in each round, and the inner
  // braces close the stream so that its text is on disk before the export starts.
  for (bool replace : {false, true}) {
    { std::ofstream(kept) << "keep me"; }
    whenDialogOpens([&](QFileDialog* dialog) {
      dialog->findChild<QComboBox*>("exportFormat")->setCurrentIndex(3);
      chooseFile(dialog, QString::fromStdString((folder / "report.csv").string()));
      static_cast<QDialog*>(dialog)->accept();
      // The question comes up only after the dialog is accepted, so the handler cannot wait for it
      // and leaves a timer behind that looks again every 10 ms. The function holds a shared
      // pointer to itself to stay alive between shots; setting it to nullptr breaks that cycle.
      // The timer runs a copy, so clearing the original does not destroy the code being run.
      auto poll = std::make_shared<std::function<void()>>();
      *poll = [poll, replace] {
        if (auto* alert = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
          EXPECT_EQ(alert->objectName(), "exportReplaceAlert");
          for (auto* button : alert->buttons())
            if (button->text() == (replace ? "Replace" : "Cancel")) button->click();
          *poll = nullptr;
          return;
        }
        QTimer::singleShot(10, *poll);
      };
      QTimer::singleShot(0, *poll);
    });
    auto message = run([&](ExportPanel::Completion done) { ExportPanel::present(*buffer, nullptr, std::move(done)); });
    if (replace) {
      EXPECT_EQ(message, "Exported 2 rows");
      EXPECT_NE(contents(kept), "keep me");
    } else {
      // Declining the question ends like a cancelled dialog, with no message.
      EXPECT_EQ(message, std::nullopt);
      EXPECT_EQ(contents(kept), "keep me");
    }
  }
}

TEST_F(ExportPanelTest, NullCanBeToldFromAnEmptyText) {
  buffer = finishedBuffer({{"a", ""}, {"b", ""}}, {{{OrvelValue::null(), OrvelValue::text("")}}});
  EXPECT_EQ(ExportPanel::nullTitles(), QStringList({"Empty", "NULL", "\\N"}));
  auto path = folder / "nulls.csv";
  whenDialogOpens([&](QFileDialog* dialog) {
    // Index 1 is "NULL" in the list of null titles.
    dialog->findChild<QComboBox*>("exportNull")->setCurrentIndex(1);
    chooseFile(dialog, QString::fromStdString(path.string()));
    static_cast<QDialog*>(dialog)->accept();
  });
  auto message = run([&](ExportPanel::Completion done) { ExportPanel::present(*buffer, nullptr, std::move(done)); });
  EXPECT_EQ(message, "Exported 1 row");
  // The null is written as a bare word and the empty text as a quoted empty field, so a reader can
  // tell them apart.
  EXPECT_EQ(contents(path), "a,b\nNULL,\"\"\n");
  EXPECT_EQ(std::get<ExportFormat::CSV>(ExportPanel::format({0, 0, false}).value).nullText, "");  // empty by default
}

// A table written as SQL and run in an empty database gives the same rows.
TEST_F(ExportPanelTest, ATableExportedAsSQLReimportsWithTheSameRows) {
  DriverRegistry::registerDriver<SQLiteDriver>();
  // Creates a database file with an empty table t and returns its path. The handle is closed again
  // before the manager opens the file.
  auto open = [&](const std::string& name) {
    auto file = (folder / name).string();
    sqlite3* db = nullptr;
    sqlite3_open(file.c_str(), &db);
    sqlite3_exec(db, "CREATE TABLE t (id INTEGER PRIMARY KEY, name TEXT, data BLOB, score REAL)", nullptr, nullptr, nullptr);
    sqlite3_close(db);
    return file;
  };
  ConnectionManager manager;
  auto source = manager.open(ConnectionConfig::sqlite(open("source.sqlite"), "s"), std::nullopt, false, false);
  // The values are the ones that are easily damaged in SQL text: a quote, a blob with a zero byte,
  // nulls, a line break, a backslash, an empty blob that must not turn into null, and a negative
  // number.
  GeneratedStatements::run("INSERT INTO t VALUES (1, 'it''s', X'00ff', 1.5), (2, NULL, NULL, NULL), "
                           "(3, 'two\nlines \\ back', X'', -0.25)", source, false, true);
  // More rows than one batch and than one page of a table tab.
  GeneratedStatements::run("WITH RECURSIVE n(i) AS (SELECT 4 UNION ALL SELECT i + 1 FROM n WHERE i < 1203) "
                           "INSERT INTO t (id, name) SELECT i, 'n' || i FROM n",
                           source, false, true);
  std::vector<long long> progress;
  auto path = folder / "t.sql";
  auto message = run([&](ExportPanel::Completion done) {
    ExportPanel::writeTableSQL(TableRef{std::nullopt, "t"}, source, 100, std::nullopt, path,
                               [&](long long rows) { progress.push_back(rows); }, std::move(done));
  });
  EXPECT_EQ(message, "Exported 1203 rows");
  ASSERT_FALSE(progress.empty());
  // The callback gets a running total, not the size of a batch, so the last value equals the
  // number of rows.
  EXPECT_EQ(progress.back(), 1203);

  // The target already has table t, so the exported file may hold only the inserts; a CREATE TABLE
  // for t would fail here.
  auto target = open("target.sqlite");
  sqlite3* db = nullptr;
  sqlite3_open(target.c_str(), &db);
  char* error = nullptr;
  // sqlite3_exec reads up to the first zero byte, so the blob 00ff can only arrive whole if the
  // file spells it as text.
  EXPECT_EQ(sqlite3_exec(db, contents(path).c_str(), nullptr, nullptr, &error), SQLITE_OK) << (error ? error : "");
  sqlite3_free(error);
  sqlite3_close(db);
  // Collects the row batches until the stream ends and skips other events. The order by id makes
  // two databases comparable row by row.
  auto read = [&](const Session& s) {
    std::vector<Row> rows;
    auto stream = QueryService::execute("SELECT * FROM t ORDER BY id", s, std::nullopt, false, true);
    while (auto event = stream.next())
      if (event->kind() == ResultEvent::Kind::rows) rows.insert(rows.end(), event->rowBatch().begin(), event->rowBatch().end());
    return rows;
  };
  auto copy = manager.open(ConnectionConfig::sqlite(target, "t"), std::nullopt, false, false);
  EXPECT_EQ(read(copy), read(source));
  // Two empty results would also be equal, so the count is checked as well.
  EXPECT_EQ(read(copy).size(), 1203u);
  // The database files lie in the folder that TearDown deletes, and Windows refuses to delete a
  // file that is still open.
  manager.closeAll();
}

TEST_F(ExportPanelTest, CancellingWritesNothing) {
  whenDialogOpens([&](QFileDialog* dialog) {
    // A path is chosen before the dialog is rejected, so the choice alone must not create a file.
    chooseFile(dialog, QString::fromStdString((folder / "never.csv").string()));
    dialog->reject();
  });
  auto message = run([&](ExportPanel::Completion done) { ExportPanel::present(*buffer, nullptr, std::move(done)); });
  EXPECT_EQ(message, std::nullopt);
  // Looks at the whole folder, so a file under any other name would be noticed too.
  EXPECT_TRUE(fs::is_empty(folder));
}

TEST_F(ExportPanelTest, SQLDialogProposesTheTableName) {
  whenDialogOpens([&](QFileDialog* dialog) {
    EXPECT_EQ(QFileInfo(dialog->selectedFiles().value(0)).fileName(), "orders.sql");
    // SQL is the only file type offered, so there is no format to choose.
    EXPECT_EQ(dialog->nameFilters().size(), 1);
    EXPECT_EQ(dialog->findChild<QComboBox*>("exportFormat"), nullptr);  // no accessory
    chooseFile(dialog, QString::fromStdString((folder / "orders.sql").string()));
    static_cast<QDialog*>(dialog)->accept();
  });
  auto message = run([&](ExportPanel::Completion done) {
    ExportPanel::presentSQL(*buffer, {std::nullopt, "orders"}, std::make_shared<SQLiteDialect>(), 100, std::nullopt,
                            nullptr, std::move(done));
  });
  EXPECT_EQ(message, "Exported 2 rows");
  EXPECT_NE(contents(folder / "orders.sql").find("INSERT INTO \"orders\""), std::string::npos);
}

TEST_F(ExportPanelTest, EmptyResultsAndFailures) {
  auto empty = finishedBuffer({{"id", ""}}, {});
  auto message = run([&](ExportPanel::Completion done) {
    ExportPanel::write(empty, folder / "empty.json", ExportFormat::jsonArray(), std::move(done));
  });
  // A result without rows is a success with its own message, not a failure.
  EXPECT_EQ(message, "Exported 0 rows");
  auto failure = run([&](ExportPanel::Completion done) {
    // The folder "missing" does not exist, so the file cannot be created; the failure arrives
    // through the completion and names the file.
    ExportPanel::write(buffer, folder / "missing" / "x.csv", ExportPanel::format({}), std::move(done));
  });
  ASSERT_TRUE(failure);
  EXPECT_NE(failure->find("x.csv"), std::string::npos) << *failure;
}

TEST_F(ExportPanelTest, AResultReplacedWhileItIsWrittenFailsRatherThanMixingRows) {
  auto replaced = run([&](ExportPanel::Completion done) {
    // write returns before the rows are read, which lets the lines below put a second result into
    // the same buffer while the export is still pending.
    ExportPanel::write(buffer, folder / "replaced.csv", ExportPanel::format({}), std::move(done));
    // The statement runs again before the rows were read: the old rows go at once.
    auto [stream, out] = Stream<ResultEvent>::makeWithContinuation();
    buffer->consume(std::move(stream));
    out.yield(ResultEvent::columns({{"id", "integer"}, {"name", "text"}}));
    out.yield(ResultEvent::rows({{OrvelValue::fromInt(9), OrvelValue::text("new")}}));
    out.finish();
  });
  // The export ends with an error as soon as its rows are gone, and the row with "new" must not
  // reach the file.
  EXPECT_EQ(replaced, "The result changed before all of its rows were written.");
  EXPECT_EQ(contents(folder / "replaced.csv").find("new"), std::string::npos);
}
