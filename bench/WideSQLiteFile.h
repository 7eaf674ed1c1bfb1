#pragma once
// A SQLite file made anew in the temporary folder, holding one table `wide` of a million
// rows and ten columns (integers, reals, texts and a NULL). `city` is the SQL expression of
// its eighth column, over the row's number `x`: a short text, or one too long to sit inline.
#include <sqlite3.h>

#include <filesystem>
#include <string>

namespace bench {

inline std::string wideSQLiteFile(const std::string& fileName, const std::string& city) {
  const auto path = std::filesystem::temp_directory_path() / fileName;
  std::filesystem::remove(path);
  sqlite3* db = nullptr;
  sqlite3_open(path.c_str(), &db);
  const std::string script =
      "CREATE TABLE wide (a INTEGER, b REAL, c TEXT, d INTEGER, e TEXT, f REAL, g INTEGER, h TEXT, "
      "i INTEGER, j TEXT);"
      "WITH RECURSIVE s(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM s WHERE x < 1000000) "
      "INSERT INTO wide SELECT x, x * 0.5, 'name-' || (x % 99999), x * 3, NULL, 1.25, x % 7, " +
      city + ", x, 'abc' FROM s;";
  sqlite3_exec(db, script.c_str(), nullptr, nullptr, nullptr);
  sqlite3_close(db);
  return path.string();
}

}  // namespace bench
