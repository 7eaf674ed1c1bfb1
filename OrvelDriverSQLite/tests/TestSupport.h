#pragma once
// Shared pieces of the SQLite driver tests: a temporary folder, database files made
// straight through the library, and compact descriptions of result streams.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "OrvelDriverKit/DatabaseDriver.h"
#include "OrvelDriverSQLite/SQLiteConnection.h"

namespace orvel::test {

class TempFolder {
 public:
  TempFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "orvel-sqlite-XXXXXX").string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
  }
  ~TempFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  std::filesystem::path file(const std::string& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

// Creates the file at `path` and runs `sql` on it (any number of statements).
inline void createDatabase(const std::filesystem::path& path, const std::string& sql) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr), SQLITE_OK);
  char* error = nullptr;
  const int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error);
  const std::string message = error ? error : "";
  sqlite3_free(error);
  sqlite3_close(db);
  ASSERT_EQ(rc, SQLITE_OK) << message;
}

struct Outcome {
  std::vector<ResultEvent> events;
  std::optional<DriverError> error;
};

inline Outcome drain(Stream<ResultEvent>& stream) {
  Outcome outcome;
  try {
    while (auto event = stream.next()) outcome.events.push_back(std::move(*event));
  } catch (const DriverError& error) {
    outcome.error = error;
  }
  return outcome;
}

inline Outcome run(SQLiteConnection& connection, const std::string& sql) {
  auto stream = connection.execute(sql);
  return drain(stream);
}

// "columns:a,b", "rows:500", "complete" or "complete:2" (with rows affected) per event.
inline std::vector<std::string> shape(const std::vector<ResultEvent>& events) {
  std::vector<std::string> out;
  for (const auto& e : events) {
    switch (e.kind()) {
      case ResultEvent::Kind::columns: {
        std::string names;
        for (const auto& c : e.columnList()) names += (names.empty() ? "" : ",") + c.name;
        out.push_back("columns:" + names);
        break;
      }
      case ResultEvent::Kind::rows:
        out.push_back("rows:" + std::to_string(e.rowBatch().size()));
        break;
      case ResultEvent::Kind::complete:
        out.push_back(e.stats().rowsAffected ? "complete:" + std::to_string(*e.stats().rowsAffected) : "complete");
        break;
    }
  }
  return out;
}

// The single cell of a one-row, one-column result.
inline OrvelValue onlyCell(const Outcome& outcome) {
  for (const auto& e : outcome.events)
    if (e.kind() == ResultEvent::Kind::rows && !e.rowBatch().empty()) return e.rowBatch().front().front();
  ADD_FAILURE() << "no row";
  return {};
}

// A recursive query that never ends: one row per step, or (counting) no row at all.
inline const char* kEndlessRows = "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c) SELECT x FROM c";
inline const char* kEndlessCount =
    "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c) SELECT count(*) FROM c";

}  // namespace orvel::test
