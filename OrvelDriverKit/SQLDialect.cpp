/*
 * Builds SQL text from table names, cell values and paging requests, leaving to other dialect
 * methods what differs between engines. Names go through quoteIdentifier and most non-numeric
 * values through stringLiteral or blobLiteral, so literal() only chooses a form for each kind of
 * value. Both select() overloads end in one builder, which joins the clauses in the order SQL
 * needs and leaves the limit syntax to limitClause and pageClause. Nothing here keeps state; each
 * call returns a new string.
 */
#include "OrvelDriverKit/SQLDialect.h"

#include <cmath>
#include <cstdio>

#include "OrvelPlatform/CivilTime.h"
#include "OrvelPlatform/Crypto.h"

namespace orvel {

// The two bytes 0A FF become X'0aff', and empty input becomes X''.
std::string SQLDialect::blobLiteral(std::string_view bytes) const { return "X'" + crypto::hexLower(bytes) + "'"; }

std::string SQLDialect::truncateSQL(const TableRef& table) const {
  return "TRUNCATE TABLE " + qualifiedName(table) + ";";
}

// Only the closing character is doubled, since it alone could end the quoted text early: with [
// and ], a]b becomes [a]]b] and a[b becomes [a[b].
std::string SQLDialect::quoteDoubling(std::string_view text, char open, char close) {
  std::string out(1, open);
  out.reserve(text.size() + 2);
  for (char c : text) {
    if (c == close) out.push_back(close);
    out.push_back(c);
  }
  out.push_back(close);
  return out;
}

// Turns it's into 'it''s'. A backslash passes through unchanged, so the result suits an engine
// that reads it as an ordinary character.
std::string SQLDialect::quotedStringLiteral(std::string_view text) const { return quoteDoubling(text, '\'', '\''); }

// Decides whether literal() may write a decimal without quotes. It takes -1.5e+3, .5 and 5. but
// refuses an empty text, a lone point, 1e and NaN.
bool isWellFormedDecimal(std::string_view t) {
  std::size_t i = 0;
  if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
  std::size_t digits = 0, points = 0;
  for (; i < t.size(); ++i) {
    if (t[i] >= '0' && t[i] <= '9')
      ++digits;
    else if (t[i] == '.')
      ++points;
    else
      break;
  }
  if (digits == 0 || points > 1) return false;
  if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
    ++i;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
    std::size_t exponentDigits = 0;
    for (; i < t.size() && t[i] >= '0' && t[i] <= '9'; ++i) ++exponentDigits;
    if (exponentDigits == 0) return false;
  }
  // Anything left over, even a trailing space, makes the text malformed.
  return i == t.size();
}

std::string SQLDialect::literal(const OrvelValue& value) const {
  using Kind = OrvelValue::Kind;
  switch (value.kind()) {
    case Kind::null:
      return "NULL";
    case Kind::bool_:
      return boolLiteral(value.boolValue());
    case Kind::int_:
      return std::to_string(value.intValue());
    case Kind::double_: {
      double d = value.doubleValue();
      // No engine parses bare inf or nan; their quoted names are what engines accept.
      if (std::isnan(d)) return stringLiteral("NaN");
      if (std::isinf(d)) return stringLiteral(d < 0 ? "-Infinity" : "Infinity");
      // A bare -0 is the integer zero negated, which is 0: quoted, engines read it with
      // their floating-point input and keep the sign.
      if (d == 0 && std::signbit(d)) return stringLiteral("-0");
      // Integral values keep their point (1.0, not 1), so the literal does not turn into an
      // integer.
      return shortestDoubleText(d);
    }
    // Text that is not a plain number, such as NaN, is quoted, as bare it would read as an
    // identifier or break the statement.
    case Kind::decimal:
      return isWellFormedDecimal(value.textValue()) ? std::string(value.textValue()) : stringLiteral(value.textValue());
    case Kind::text:
      // A text's own bytes where the driver kept them (they are no UTF-8): the engine then
      // reads back the value it holds, not the text shown for it.
      return stringLiteral(value.storedTextBytes().value_or(value.textValue()));
    case Kind::json:
      return stringLiteral(value.textValue());
    case Kind::bytes:
      return blobLiteral(value.bytesValue());
    case Kind::unknown:
      // The engine's own text reads back as the value; raw bytes only where there is none.
      if (auto text = value.engineText()) return stringLiteral(*text);
      return blobLiteral(value.bytesValue());
    case Kind::date:
      // displayString() is empty only for null, so a date can be dereferenced unchecked.
      return stringLiteral(*value.displayString());
    case Kind::timestamp: {
      auto t = civil::fromMicroseconds(value.instant().time_since_epoch().count());
      char buffer[80];
      // Milliseconds as usual; all six digits when the instant has microseconds.
      if (t.microsecond % 1000 == 0)
        std::snprintf(buffer, sizeof buffer, "%04lld-%02d-%02d %02d:%02d:%02d.%03d", static_cast<long long>(t.year),
                      t.month, t.day, t.hour, t.minute, t.second, t.microsecond / 1000);
      else
        std::snprintf(buffer, sizeof buffer, "%04lld-%02d-%02d %02d:%02d:%02d.%06d", static_cast<long long>(t.year),
                      t.month, t.day, t.hour, t.minute, t.second, t.microsecond);
      std::string text = buffer;
      // The fields were computed from an instant counted in UTC, so the offset is zero.
      if (value.hasTimezone() && timestampLiteralsTakeOffset()) text += "+00:00";
      return stringLiteral(text);
    }
    case Kind::uuid:
      return stringLiteral(value.uuidValue().string());
  }
  return "NULL";
}

// Each part is quoted on its own, which keeps the separating dot outside the quotes.
std::string SQLDialect::qualifiedName(const TableRef& table) const {
  if (!table.database) return quoteIdentifier(table.name);
  return quoteIdentifier(*table.database) + "." + quoteIdentifier(table.name);
}

std::string SQLDialect::select(const TableRef& table, const std::optional<std::string>& whereClause,
                               const std::optional<OrderBy>& orderBy, std::optional<long long> limit,
                               long long offset) const {
  std::vector<OrderBy> order;
  if (orderBy) order.push_back(*orderBy);
  return select(table, whereClause, order, limit, offset);
}

std::string SQLDialect::select(const TableRef& table, const std::optional<std::string>& whereClause,
                               const std::vector<OrderBy>& orderBy, std::optional<long long> limit,
                               long long offset) const {
  std::string sql = "SELECT * FROM " + qualifiedName(table);
  // A condition of only spaces and tabs counts as none, as a bare WHERE would not parse.
  if (whereClause && whereClause->find_first_not_of(" \t") != std::string::npos) sql += " WHERE " + *whereClause;
  for (std::size_t i = 0; i < orderBy.size(); ++i)
    sql += (i == 0 ? " ORDER BY " : ", ") + quoteIdentifier(orderBy[i].column) +
           (orderBy[i].ascending ? " ASC" : " DESC");
  // The offset matters only together with a limit; without one, every row is selected.
  if (limit) {
    // Ordering by a constant satisfies the syntax without asking for any particular order.
    if (orderBy.empty() && requiresOrderByForLimit()) sql += " ORDER BY (SELECT NULL)";
    sql += " " + (offset > 0 ? pageClause(*limit, offset) : limitClause(*limit));
  }
  return sql;
}

std::string SQLDialect::pageClause(long long rowCount, long long offset) const {
  return limitClause(rowCount) + " OFFSET " + std::to_string(offset);
}

bool SQLDialect::isValidSessionID(std::string_view id) {
  if (id.empty()) return false;
  for (char c : id)
    if (c < '0' || c > '9') return false;
  return true;
}

}  // namespace orvel
