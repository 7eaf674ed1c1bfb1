// CSV import of 1,000,000 rows of ten columns into SQLite through CSVImporter (the CSV
// tool's road: parse, then multi-row INSERTs in one transaction), beside the sqlite3
// shell's .import of the same file into the same empty table; rows per second of each.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <sqlite3.h>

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

}  // namespace

int main() {
  DriverRegistry::registerDriver<SQLiteDriver>();
  auto dir = fs::temp_directory_path() / "orvel-csv-bench";
  fs::create_directories(dir);
  auto csv = dir / "rows.csv";
  {
    std::ofstream out(csv);
    out << "c0,c1,c2,c3,c4,c5,c6,c7,c8,c9\n";
    for (long r = 0; r < kRows; ++r) {
      for (int c = 0; c < 10; ++c) out << (c ? "," : "") << (c % 3 == 0 ? "\"v, " : "v") << r * 10 + c << (c % 3 == 0 ? "\"" : "");
      out << '\n';
    }
  }

  ConnectionManager manager;
  auto session = manager.open(ConnectionConfig::sqlite(emptyDatabase(dir / "ours.sqlite"), "bench"), std::nullopt,
                              false, false);
  std::vector<CSVImporter::ColumnMapping> mapping;
  for (int c = 0; c < 10; ++c) mapping.push_back({c, "c" + std::to_string(c)});
  auto start = std::chrono::steady_clock::now();
  std::ifstream in(csv, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  auto records = CSVParser::parse(CSVParser::decodeFileText(bytes), U',');
  records.erase(records.begin());  // the header
  auto result = CSVImporter::importRecords(records, TableRef{std::nullopt, "t"}, mapping, true, 500, session);
  double ours = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  manager.closeAll();

  auto theirsDB = emptyDatabase(dir / "theirs.sqlite");
  std::string command = "sqlite3 " + theirsDB + " \".mode csv\" \".import --skip 1 " + csv.string() + " t\"";
  start = std::chrono::steady_clock::now();
  int status = std::system(command.c_str());
  double theirs = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

  std::printf("CSVImporter: %lld rows in %.2f s = %.0f rows/s%s\n", static_cast<long long>(result.insertedRows), ours,
              result.insertedRows / ours, result.failure ? (" (failed: " + result.failure->message + ")").c_str() : "");
  std::printf("sqlite3 .import: %ld rows in %.2f s = %.0f rows/s (exit %d)\n", kRows, theirs, kRows / theirs, status);
  std::printf("ratio: %.2f of the shell's rate\n", theirs / ours);
  fs::remove_all(dir);
  return 0;
}
