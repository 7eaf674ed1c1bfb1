// CSV import of 1,000,000 rows of ten columns (about 100 MB) into SQLite, beside the
// sqlite3 shell's .import of the same file into the same empty table, the runs
// interleaved. Two roads of ours: the import sheet's, as the window runs it (the state's
// preview of the file's head, then the workspace model's runImport off the main thread,
// which streams the file through importFile), and importFile called alone. Prints wall
// and CPU time, peak memory against the file's size, and the ratios.
#include <sqlite3.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "BenchSupport.h"
#include "CSVBenchFile.h"
#include "OrvelCore/CSVImporter.h"
#include "OrvelCore/ConnectionManager.h"
#include "OrvelDriverKit/DriverRegistry.h"
#include "OrvelDriverSQLite/SQLiteDriver.h"
#include "OrvelPlatform/MainActor.h"
#include "OrvelPlatform/Memory.h"
#include "OrvelUI/Models/Table/ImportCSVState.h"
#include "OrvelUI/Models/Workspace/WorkspaceViewModel.h"

using namespace orvel;
namespace fs = std::filesystem;

namespace {

// Both the number of records written to the CSV file and the count every run must reach, in the
// database file itself, before its sample is used.
constexpr long kRows = 1'000'000;
const char* kTable =
    "CREATE TABLE t (c0 TEXT, c1 TEXT, c2 TEXT, c3 TEXT, c4 TEXT, c5 TEXT, c6 TEXT, c7 TEXT, c8 TEXT, c9 TEXT)";

// Removing the file first matters on every round: with the old table still there, CREATE TABLE
// would fail and the rows of the run before would be counted along with the new ones.
std::string emptyDatabase(const fs::path& path) {
  fs::remove(path);
  sqlite3* db = nullptr;
  sqlite3_open(path.c_str(), &db);
  sqlite3_exec(db, kTable, nullptr, nullptr, nullptr);
  sqlite3_close(db);
  return path.string();
}

// Counts through a connection of its own, so it sees only what the import has committed. A query
// that gives no row yields -1, which can never equal kRows, so the callers treat it as a failed
// import.
long long countRows(const std::string& path) {
  sqlite3* db = nullptr;
  sqlite3_open(path.c_str(), &db);
  sqlite3_stmt* stmt = nullptr;
  sqlite3_prepare_v2(db, "SELECT COUNT(*) FROM t", -1, &stmt, nullptr);
  long long n = sqlite3_step(stmt) == SQLITE_ROW ? sqlite3_column_int64(stmt, 0) : -1;
  sqlite3_finalize(stmt);
  sqlite3_close(db);
  return n;
}

// The importer's own count is not enough: the rows must also be found in the file. A mismatch ends
// the whole program with status 1, so no ratio is ever printed from an incomplete import.
void check(const CSVImporter::Result& result, const std::string& database) {
  if (result.failure || result.insertedRows != kRows || countRows(database) != kRows) {
    std::fprintf(stderr, "CSVImportBench: %lld rows imported%s\n", static_cast<long long>(result.insertedRows),
                 result.failure ? (": " + result.failure->message).c_str() : "");
    std::exit(1);
  }
}

}  // namespace

int main() {
  orvel::memory::configureAllocator();  // as the application does
  DriverRegistry::registerDriver<SQLiteDriver>();
  auto dir = fs::temp_directory_path() / "orvel-csv-bench";
  fs::create_directories(dir);
  auto csv = dir / "rows.csv";
  bench::writeCSV(csv, kRows);
  const double fileMB = static_cast<double>(fs::file_size(csv)) / (1024.0 * 1024.0);
  const auto mapping = bench::csvMapping();
  const TableRef table{std::nullopt, "t"};

  // Each run imports into a new empty file through a session opened before the clock starts.
  auto ourRun = [&](const char* name, const std::function<CSVImporter::Result(const Session&)>& import) {
    // Only the call to `import` is inside the clock; creating the file, opening the session,
    // closing it and counting the rows are not.
    const std::string database = emptyDatabase(dir / name);
    ConnectionManager manager;
    auto session = manager.open(ConnectionConfig::sqlite(database, "bench"), std::nullopt, false, false);
    CSVImporter::Result result;
    auto sample = bench::measure([&] { result = import(session); });
    manager.closeAll();
    check(result, database);
    return sample;
  };
  bench::Series streamed{"importFile (streamed)", [&] {
                           return ourRun("streamed.sqlite", [&](const Session& session) {
                             return CSVImporter::importFile(csv, U',', true, table, mapping, true, 500, session);
                           });
                         }};
  // The sheet's road: a window model connected to a new empty file before the clock starts.
  auto loop = TestMainLoop::install();
  bench::Series sheet{"import sheet (preview, runImport)", [&] {
                        const std::string database = emptyDatabase(dir / "sheet.sqlite");
                        auto model = WorkspaceViewModel::make((dir / "store.sqlite").string());
                        bool connected = false;
                        model->connection().openSQLiteFile(database, false, [&] { connected = true; });
                        loop->runUntil([&] { return connected; }, std::chrono::minutes(1));
                        // Looks at the session and not at `connected`, so a wait that ran out and
                        // a callback that came without a session both stop here.
                        if (!model->connection().session()) {
                          std::fprintf(stderr, "CSVImportBench: the window could not open %s\n", database.c_str());
                          std::exit(1);
                        }
                        std::string outcome;
                        auto sample = bench::measure([&] {
                          ImportCSVState state;
                          if (auto error = state.openFile(csv)) outcome = error->message;
                          state.table = SchemaObject{SchemaObjectKind::table, "t", std::nullopt};
                          // These names match the file's header c0 to c9, as csvMapping does for
                          // the importFile runs.
                          state.setTableColumns({"c0", "c1", "c2", "c3", "c4", "c5", "c6", "c7", "c8", "c9"});
                          // The same 500 that the importFile runs pass; changing one alone would
                          // make the two roads differ in more than their path.
                          state.batchSize = 500;
                          // Leaving early keeps `outcome` empty or holding openFile's message;
                          // neither equals the expected text below, so the run ends the program
                          // and its short time is never counted.
                          if (!state.canImport()) return;
                          bool finished = false;
                          model->schema().runImport(*state.file(), ImportCSVState::character(state.delimiter()),
                                                    state.hasHeader(), *state.table, state.mapping(), state.batchSize,
                                                    state.fileCheck(), [&](std::string text) {
                                                      outcome = std::move(text);
                                                      finished = true;
                                                    });
                          // The wait belongs inside the clock: runImport works off the main
                          // thread, and without it the sample would end before the import did. It
                          // also keeps the locals that the callback writes to in scope.
                          loop->runUntil([&] { return finished; }, std::chrono::minutes(10));
                        });
                        model->connection().disconnect();
                        // The condition never holds, so the loop turns for the full 200 ms, giving
                        // what disconnect left queued its turn before the model goes.
                        loop->runUntil([] { return false; }, std::chrono::milliseconds(200));
                        model.reset();
                        ConnectionManager::shared().closeAll();
                        // The text is compared exactly, here "Imported 1000000 rows" without
                        // separators, so rewording that message in the application makes this
                        // benchmark fail.
                        if (outcome != "Imported " + std::to_string(kRows) + " rows" || countRows(database) != kRows) {
                          std::fprintf(stderr, "CSVImportBench: the sheet gave \"%s\"\n", outcome.c_str());
                          std::exit(1);
                        }
                        return sample;
                      }};
  bench::Series shell{"sqlite3 .import", [&] {
                        const auto database = emptyDatabase(dir / "theirs.sqlite");
                        // The table already exists, so .import would take the header as data;
                        // without --skip 1 the count would be 1,000,001 and the check below would
                        // fail.
                        auto sample = bench::runCommand("sqlite3 " + database + " \".mode csv\" \".import --skip 1 " +
                                                        csv.string() + " t\"");
                        if (countRows(database) != kRows) {
                          std::fprintf(stderr, "CSVImportBench: the shell imported %lld rows\n", countRows(database));
                          std::exit(1);
                        }
                        return sample;
                      }};
  std::printf("CSV import, %ld rows x 10 columns, file %.1f MB, interleaved runs:\n", kRows, fileMB);
  // An int picks the overload without warm-ups or rotation: every round runs shell, sheet,
  // streamed in that order, and the first round counts.
  bench::interleave({&shell, &sheet, &streamed}, bench::rounds(3));
  for (auto* s : {&shell, &sheet, &streamed}) bench::summary(*s);
  bench::ratio(sheet, shell);
  bench::ratio(streamed, shell);
  const double sheetTime = sheet.medianWall() / shell.medianWall();
  // Takes the worst run's peak, not the median. Both figures are in units of 1024 * 1024 bytes, so
  // they divide directly.
  const double sheetMemory = sheet.maxPeak() / fileMB;
  std::printf("peak memory / file size: import sheet %.2f, importFile %.2f, sqlite3 %.2f\n", sheetMemory,
              streamed.maxPeak() / fileMB, shell.maxPeak() / fileMB);
  // Only the sheet is judged; importFile's figures are just printed. A time ratio of exactly 1.5
  // still meets the goal, a memory ratio of exactly 2.0 misses it.
  const bool met = sheetTime <= 1.5 && sheetMemory < 2.0;
  std::printf("goal: the import sheet at most 1.5x sqlite3's median time (%.2fx), its peak memory under 2x the file "
              "(%.2fx): %s\n",
              sheetTime, sheetMemory, met ? "met" : "MISSED");
  fs::remove_all(dir);
  return met ? 0 : 2;
}
