#include "OrvelDriverSQLite/SQLiteDialect.h"

namespace orvel {

std::string SQLiteDialect::quoteIdentifier(std::string_view identifier) const {
  std::string out = "\"";
  out.reserve(identifier.size() + 2);
  for (char c : identifier) {
    if (c == '"') out.push_back('"');
    out.push_back(c);
  }
  out.push_back('"');
  return out;
}

std::string SQLiteDialect::limitClause(long long rowCount) const { return "LIMIT " + std::to_string(rowCount); }

std::string SQLiteDialect::truncateSQL(const TableRef& table) const {
  return "DELETE FROM " + quoteIdentifier(table.name) + ";";
}

}  // namespace orvel
