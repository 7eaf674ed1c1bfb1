#include "OrvelDriverSQLite/SQLiteDialect.h"

#include <algorithm>

#include <sqlite3.h>

namespace orvel {

std::string SQLiteDialect::quoteIdentifier(std::string_view identifier) const {
  return quoteDoubling(identifier, '"', '"');
}

std::string SQLiteDialect::limitClause(long long rowCount) const { return "LIMIT " + std::to_string(rowCount); }

std::string SQLiteDialect::truncateSQL(const TableRef& table) const {
  return "DELETE FROM " + quoteIdentifier(table.name) + ";";
}

std::optional<std::vector<std::size_t>> SQLiteDialect::statementEnds(std::string_view sql) const {
  // A ";" ends a statement when the text from the previous end up to it is complete for
  // SQLite. The engine stops reading at a NUL byte, and so does this. A statement holding
  // very many ";" of its own would make this quadratic: past the budget it cannot tell.
  sql = sql.substr(0, sql.find('\0'));
  constexpr std::size_t kBudget = std::size_t{32} << 20;
  std::size_t examined = 0;
  std::vector<std::size_t> ends;
  std::size_t start = 0;
  std::string piece;
  for (std::size_t at = sql.find(';'); at != std::string_view::npos; at = sql.find(';', at + 1)) {
    examined += at + 1 - start;
    if (examined > kBudget) return std::nullopt;
    piece.assign(sql.substr(start, at + 1 - start));
    // The engine's parser reads a vertical tab as a blank, but the completeness test does
    // not (it would not see "CREATE\vTRIGGER" as a trigger): it gets a space in its place,
    // which moves nothing.
    std::replace(piece.begin(), piece.end(), '\v', ' ');
    if (!sqlite3_complete(piece.c_str())) continue;
    ends.push_back(at + 1);
    start = at + 1;
  }
  return ends;
}

}  // namespace orvel
