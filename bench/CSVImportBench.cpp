// CSV import of 1,000,000 rows of ten columns into SQLite, beside the sqlite3 shell's
// .import of the same file into the same empty table, the runs interleaved. Two roads of
// ours: the file read and parsed as a stream while the rows go in (importFile), and the
// import sheet's road (the whole file parsed into records, then importRecords). Prints
// wall and CPU time, peak memory against the file's size, and the ratios.
#include <sqlite3.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "BenchSupport.h"
#include "CSVBenchFile.h"
#include "OrvelCore/CSVImporter.h"
#include "OrvelCore/CSVParser.h"
#include "OrvelCore/ConnectionManager.h"
#include "OrvelDriverKit/DriverRegistry.h"
#include "OrvelDriverSQLite/SQLiteDriver.h"

using namespace orvel;
namespace fs = std::filesystem;

namespace {

constexpr long kRows = 1'000'000;
const char* kTable =
    "CREATE TABLE t (c0 TEXT, c1 TEXT, c2 TEXT, c3 TEXT, c4 TEXT, c5 TEXT, c6 TEXT, c7 TEXT, c8 TEXT, c9 TEXT)";

std::string emptyDatabase(const fs::path& path) {
  fs::remove(path);
  sqlite3* db = nullptr;
  sqlite3_open(path.c_str(), &db);
  sqlite3_exec(db, kTable, nullptr, nullptr, nullptr);
  sqlite3_close(db);
  return path.string();
}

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

void check(const CSVImporter::Result& result, const std::string& database) {
  if (result.failure || result.insertedRows != kRows || countRows(database) != kRows) {
    std::fprintf(stderr, "CSVImportBench: %lld rows imported%s\n", static_cast<long long>(result.insertedRows),
                 result.failure ? (": " + result.failure->message).c_str() : "");
    std::exit(1);
  }
}

}  // namespace

int main() {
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
  bench::Series sheet{"parse all, then importRecords", [&] {
                        return ourRun("sheet.sqlite", [&](const Session& session) {
                          std::ifstream in(csv, std::ios::binary);
                          std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
                          auto records = CSVParser::parse(CSVParser::decodeFileText(bytes), U',');
                          records.erase(records.begin());  // the header
                          return CSVImporter::importRecords(records, table, mapping, true, 500, session);
                        });
                      }};
  bench::Series shell{"sqlite3 .import", [&] {
                        const auto database = emptyDatabase(dir / "theirs.sqlite");
                        auto sample = bench::runCommand("sqlite3 " + database + " \".mode csv\" \".import --skip 1 " +
                                                        csv.string() + " t\"");
                        if (countRows(database) != kRows) {
                          std::fprintf(stderr, "CSVImportBench: the shell imported %lld rows\n", countRows(database));
                          std::exit(1);
                        }
                        return sample;
                      }};
  std::printf("CSV import, %ld rows x 10 columns, file %.1f MB, interleaved runs:\n", kRows, fileMB);
  bench::interleave({&shell, &streamed, &sheet}, bench::rounds(3));
  for (auto* s : {&shell, &streamed, &sheet}) bench::summary(*s);
  bench::ratio(streamed, shell);
  bench::ratio(sheet, shell);
  std::printf("peak memory / file size: importFile %.2f, parse all then importRecords %.2f, sqlite3 %.2f\n",
              streamed.maxPeak() / fileMB, sheet.maxPeak() / fileMB, shell.maxPeak() / fileMB);
  fs::remove_all(dir);
  return 0;
}
