#pragma once
// The rows of the grid benchmarks: ten columns of a SQLite file made once in the temporary
// folder, and the same columns made by the PostgreSQL and MariaDB servers.
#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace bench {

inline constexpr long long kResultGridFileRows = 5'000'000;

// Five million rows of ten columns, made once: an integer key, a short and a longer text,
// a real, a nullable integer, a flag, a timestamp and a date as text, a padding text of
// 0 to 29 characters and a small integer (the PostgreSQL query's columns below).
inline std::string resultGridFile() {
  auto path = std::filesystem::temp_directory_path() / "orvel-bench-result-grid-v2.sqlite";
  if (std::filesystem::exists(path)) return path.string();
  auto building = path;
  building += ".part";
  std::filesystem::remove(building);
  sqlite3* db = nullptr;
  if (sqlite3_open(building.c_str(), &db) != SQLITE_OK) {
    std::fprintf(stderr, "cannot create %s\n", building.c_str());
    std::exit(1);
  }
  std::string sql =
      "PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF; "
      "CREATE TABLE t (id INTEGER PRIMARY KEY, name TEXT, note TEXT, amount REAL, parent INTEGER, flag INTEGER, "
      "created TEXT, day TEXT, pad TEXT, small INTEGER); "
      "WITH RECURSIVE g(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM g WHERE i < " +
      std::to_string(kResultGridFileRows) +
      ") INSERT INTO t SELECT i, 'row ' || i, 'a longer note for row number ' || i || ' of the bench', i * 1.5, "
      "CASE WHEN i % 7 = 0 THEN NULL ELSE i / 3 END, i % 2, datetime(1704067200 + i, 'unixepoch'), "
      "date(1704067200 + (i % 365) * 86400, 'unixepoch'), substr('xxxxxxxxxxxxxxxxxxxxxxxxxxxxxx', 1, i % 30), "
      "i % 7 FROM g;";
  char* error = nullptr;
  if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
    std::fprintf(stderr, "cannot fill the bench file: %s\n", error ? error : "?");
    std::exit(1);
  }
  sqlite3_close(db);
  std::filesystem::rename(building, path);
  return path.string();
}

// The same ten columns made by the PostgreSQL server.
inline std::string resultGridPostgresQuery(long long count) {
  return "SELECT g AS id, 'row ' || g AS name, 'a longer note for row number ' || g || ' of the bench' AS note, "
         "g * 1.5::float8 AS amount, CASE WHEN g % 7 = 0 THEN NULL ELSE g / 3 END AS parent, g % 2 = 0 AS flag, "
         "timestamptz '2024-01-01' + g * interval '1 second' AS created, date '2024-01-01' + (g % 365) AS day, "
         "repeat('x', (g % 30)::int) AS pad, (g % 7)::int2 AS small FROM generate_series(1, " +
         std::to_string(count) + ") g";
}

// The same ten columns made by the MariaDB server, from its sequence engine.
inline std::string resultGridMariaDBQuery(long long count) {
  return "SELECT seq AS id, CONCAT('row ', seq) AS name, CONCAT('a longer note for row number ', seq, ' of the bench') "
         "AS note, seq * 1.5e0 AS amount, IF(seq % 7 = 0, NULL, seq DIV 3) AS parent, seq % 2 = 0 AS flag, "
         "TIMESTAMP'2024-01-01 00:00:00' + INTERVAL seq SECOND AS created, DATE'2024-01-01' + INTERVAL (seq % 365) DAY "
         "AS day, REPEAT('x', seq % 30) AS pad, seq % 7 AS small FROM seq_1_to_" +
         std::to_string(count);
}

}  // namespace bench
