#include "OrvelDriverSQLite/SQLiteDialect.h"

#include <algorithm>

#include <sqlite3.h>

#include "OrvelPlatform/Unicode.h"

namespace orvel {

std::string SQLiteDialect::quoteIdentifier(std::string_view identifier) const {
  return quoteDoubling(identifier, '"', '"');
}

std::string SQLiteDialect::limitClause(long long rowCount) const { return "LIMIT " + std::to_string(rowCount); }

std::string SQLiteDialect::quotedStringLiteral(std::string_view text) const {
  // A NUL would end the statement's text, and bytes that are no UTF-8 would make the file
  // none: both go as the bytes themselves, as the sqlite3 client's .dump writes them.
  if (text.find('\0') != std::string_view::npos || !(unicode::isASCII(text) || unicode::isValidUTF8(text))) {
    static const char* digits = "0123456789ABCDEF";
    std::string out = "CAST(X'";
    out.reserve(text.size() * 2 + 16);
    for (unsigned char c : text) {
      out.push_back(digits[c >> 4]);
      out.push_back(digits[c & 0xF]);
    }
    return out + "' AS TEXT)";
  }
  if (text.find('\r') == std::string_view::npos) return quoteDoubling(text, '\'', '\'');
  std::string out = "(";
  std::size_t from = 0;
  for (std::size_t cr = text.find('\r'); from <= text.size(); cr = text.find('\r', from)) {
    if (cr == std::string_view::npos) cr = text.size();
    if (cr > from || (from == 0 && cr == text.size())) {
      if (out.size() > 1) out += " || ";
      out += quoteDoubling(text.substr(from, cr - from), '\'', '\'');
    }
    if (cr == text.size()) break;
    if (out.size() > 1) out += " || ";
    out += "char(13)";
    from = cr + 1;
  }
  return out + ")";
}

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
