#include "OrvelCore/FilterBuilder.h"

#include "OrvelCore/EditingText.h"

namespace orvel {

namespace {

// The escape character of the LIKE forms: one that no engine's string literal treats
// specially (a backslash is an escape inside MySQL literals, and LIKE's default escape on
// PostgreSQL and MySQL), so that the value is matched as typed on every engine.
constexpr char kLikeEscape = '!';

// The value with every character LIKE reads specially taken literally: the wildcards
// % and _, SQL Server's [ and the escape character itself.
std::string likeLiteral(std::string_view value) {
  std::string out;
  out.reserve(value.size());
  for (char c : value) {
    if (c == '%' || c == '_' || c == '[' || c == kLikeEscape) out.push_back(kLikeEscape);
    out.push_back(c);
  }
  return out;
}

}  // namespace

std::optional<std::string> FilterBuilder::render(const Condition& condition, const SQLDialect& dialect) {
  // The column is named exactly as the catalogue names it: a name with leading or
  // trailing spaces is another column (and on SQLite a quoted name that matches no column
  // reads as a text constant). A column of blanks only is no column picked.
  const std::string& column = condition.column;
  if (editing::isBlank(column)) return std::nullopt;
  const std::string quoted = dialect.quoteIdentifier(column);
  if (condition.op == Operator::isNull) return quoted + " IS NULL";
  if (condition.op == Operator::isNotNull) return quoted + " IS NOT NULL";
  if (condition.value.empty()) return std::nullopt;

  // The operand goes through the dialect's literal rules, so a quote or (on MySQL) a
  // backslash in it cannot end the literal; the LIKE forms match the value literally,
  // with the escape character named.
  const std::string& v = condition.value;
  const std::string escape = " ESCAPE " + dialect.stringLiteral(std::string(1, kLikeEscape));
  switch (condition.op) {
    case Operator::equals: return quoted + " = " + dialect.stringLiteral(v);
    case Operator::notEquals: return quoted + " <> " + dialect.stringLiteral(v);
    case Operator::greater: return quoted + " > " + dialect.stringLiteral(v);
    case Operator::greaterOrEqual: return quoted + " >= " + dialect.stringLiteral(v);
    case Operator::less: return quoted + " < " + dialect.stringLiteral(v);
    case Operator::lessOrEqual: return quoted + " <= " + dialect.stringLiteral(v);
    case Operator::contains: return quoted + " LIKE " + dialect.stringLiteral("%" + likeLiteral(v) + "%") + escape;
    case Operator::startsWith: return quoted + " LIKE " + dialect.stringLiteral(likeLiteral(v) + "%") + escape;
    case Operator::isNull:
    case Operator::isNotNull: break;
  }
  return std::nullopt;
}

std::string FilterBuilder::whereClause(const std::vector<Condition>& conditions, const SQLDialect& dialect) {
  std::string out;
  for (const auto& condition : conditions) {
    auto text = render(condition, dialect);
    if (!text) continue;
    if (!out.empty()) out += " AND ";
    out += *text;
  }
  return out;
}

}  // namespace orvel
