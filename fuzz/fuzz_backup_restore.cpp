// A SQL backup of a SQLite table with any name, column name and values restores into a
// fresh file with the same rows, and restoring runs nothing else.
#include <sqlite3.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "FuzzSupport.h"
#include "OrvelCore/BackupService.h"
#include "OrvelCore/ConnectionManager.h"
#include "OrvelDriverKit/DriverRegistry.h"
#include "OrvelDriverSQLite/SQLiteDriver.h"
#include "OrvelPlatform/Unicode.h"

using namespace orvel;

namespace {

// Quotes a name as an SQL identifier by doubling each quote in it: a"b becomes "a""b". Otherwise a
// fuzzed name could end the identifier early and change the statement.
std::string sqlName(const std::string& name) {
  std::string out = "\"";
  for (char c : name) out += c == '"' ? std::string("\"\"") : std::string(1, c);
  return out + "\"";
}

// Every value of the table, in rowid order, as text (null as a marker no text holds here).
std::vector<std::string> contents(const std::filesystem::path& file, const std::string& table) {
  sqlite3* db = nullptr;
  sqlite3_open(file.c_str(), &db);
  std::vector<std::string> out;
  sqlite3_stmt* statement = nullptr;
  const std::string sql = "SELECT * FROM " + sqlName(table) + " ORDER BY rowid";
  if (sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr) == SQLITE_OK) {
    while (sqlite3_step(statement) == SQLITE_ROW)
      for (int i = 0; i < sqlite3_column_count(statement); ++i) {
        const auto* text = sqlite3_column_text(statement, i);
        // The byte count is asked for after the text, so it is the length of that text. The byte
        // 0xFF occurs in no valid UTF-8, so the marker cannot equal an input value.
        out.push_back(text ? std::string(reinterpret_cast<const char*>(text),
                                         static_cast<std::size_t>(sqlite3_column_bytes(statement, i)))
                           : std::string("\xFF<null>"));
      }
  } else {
    // Keeps a missing table apart from an empty one, which gives an empty list.
    out.push_back("\xFF<no table>");
  }
  sqlite3_finalize(statement);
  sqlite3_close(db);
  return out;
}

}  // namespace

// Turns the input into a source table, backs it up, restores it into a second file and compares
// the two through plain SQLite handles. Inputs that cannot make a table return early and test
// nothing.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Set up once per process; the process id in the folder's name keeps fuzzers running side by
  // side from sharing files.
  static const std::filesystem::path dir = [] {
    auto path = std::filesystem::temp_directory_path() / ("orvel-fuzz-backup-" + std::to_string(getpid()));
    std::filesystem::create_directories(path);
    DriverRegistry::registerDriver<SQLiteDriver>();
    return path;
  }();
  // Pieces separated by NUL bytes: table name, column name, then values.
  std::vector<std::string> pieces(1);
  // The bytes t, NUL, c, NUL, a, NUL give the pieces t, c, a and an empty one, so a trailing NUL
  // adds an empty value.
  for (std::size_t i = 0; i < size; ++i) {
    if (data[i] == 0) pieces.emplace_back();
    else pieces.back().push_back(static_cast<char>(data[i]));
  }
  // Both names are required, values are not: two pieces make an empty table, and 40 pieces make 38
  // rows.
  if (pieces.size() < 2 || pieces[0].empty() || pieces[1].empty() || pieces.size() > 40) return 0;
  for (const auto& piece : pieces)
    if (!unicode::isValidUTF8(piece)) return 0;  // a backup is UTF-8 text
  const std::string& table = pieces[0];
  // A mixed-case spelling of the prefix passes here, but SQLite refuses the CREATE TABLE and the
  // input is dropped further down.
  if (table.rfind("sqlite_", 0) == 0 || table.rfind("SQLITE_", 0) == 0) return 0;  // reserved

  const auto source = dir / "source.sqlite", target = dir / "target.sqlite", backup = dir / "backup.sql";
  // Files left by the previous input would make CREATE TABLE fail or add objects to the final
  // count.
  std::filesystem::remove(source);
  std::filesystem::remove(target);
  sqlite3* db = nullptr;
  sqlite3_open(source.c_str(), &db);
  const std::string create = "CREATE TABLE " + sqlName(table) + " (" + sqlName(pieces[1]) + " TEXT)";
  const bool created = sqlite3_exec(db, create.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
  const std::string insert = "INSERT INTO " + sqlName(table) + " VALUES (?)";
  sqlite3_stmt* statement = nullptr;
  if (created && sqlite3_prepare_v2(db, insert.c_str(), -1, &statement, nullptr) == SQLITE_OK) {
    for (std::size_t i = 2; i < pieces.size(); ++i) {
      // Values are bound, not written into the SQL, so the source holds the exact bytes whatever
      // the backup's own quoting does.
      sqlite3_bind_text(statement, 1, pieces[i].data(), static_cast<int>(pieces[i].size()), SQLITE_TRANSIENT);
      sqlite3_step(statement);
      sqlite3_reset(statement);
    }
  }
  sqlite3_finalize(statement);
  sqlite3_close(db);
  if (!created) return 0;
  sqlite3_open(target.c_str(), &db);
  sqlite3_close(db);

  ConnectionManager manager;
  {
    const Session from = manager.open(ConnectionConfig::sqlite(source.string(), table), Uuid::random(), false, true);
    const Session to = manager.open(ConnectionConfig::sqlite(target.string(), table), Uuid::random(), false, true);
    BackupService::backupSQL(from, std::nullopt, {true, true, 3}, backup);
    const auto result = BackupService::restoreSQL(to, backup, false);
    if (!result.failures.empty())
      std::fprintf(stderr, "failed: %s: %s\n", result.failures[0].statement.c_str(), result.failures[0].message.c_str());
    FUZZ_CHECK(result.failures.empty(), "the backup restores without failures");
  }
  // Sessions are closed before the files are read directly, so the checks see what was written to
  // disk.
  manager.closeAll();
  FUZZ_CHECK(contents(target, table) == contents(source, table), "the restored table holds the same rows");
  sqlite3_open(target.c_str(), &db);
  sqlite3_stmt* count = nullptr;
  // One TEXT column without a key gets no automatic index, so the schema holds exactly one entry;
  // a further table, view, index or trigger raises the count.
  sqlite3_prepare_v2(db, "SELECT count(*) FROM sqlite_master", -1, &count, nullptr);
  sqlite3_step(count);
  const int objects = sqlite3_column_int(count, 0);
  sqlite3_finalize(count);
  sqlite3_close(db);
  FUZZ_CHECK(objects == 1, "restoring creates the table and nothing else");
  return 0;
}
