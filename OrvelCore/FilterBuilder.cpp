#include "OrvelCore/FilterBuilder.h"

#include "OrvelCore/EditingText.h"

namespace orvel {

std::optional<std::string> FilterBuilder::render(const Condition& condition, const SQLDialect& dialect) {
  const std::string column = editing::trimSpacesAndTabs(condition.column);
  if (column.empty()) return std::nullopt;
  const std::string quoted = dialect.quoteIdentifier(column);
  if (condition.op == Operator::isNull) return quoted + " IS NULL";
  if (condition.op == Operator::isNotNull) return quoted + " IS NOT NULL";
  if (condition.value.empty()) return std::nullopt;

  // The operand goes through the dialect's literal rules, so a quote or (on MySQL) a
  // backslash in it cannot end the literal; % and _ keep their LIKE meaning.
  const std::string& v = condition.value;
  switch (condition.op) {
    case Operator::equals: return quoted + " = " + dialect.stringLiteral(v);
    case Operator::notEquals: return quoted + " <> " + dialect.stringLiteral(v);
    case Operator::greater: return quoted + " > " + dialect.stringLiteral(v);
    case Operator::greaterOrEqual: return quoted + " >= " + dialect.stringLiteral(v);
    case Operator::less: return quoted + " < " + dialect.stringLiteral(v);
    case Operator::lessOrEqual: return quoted + " <= " + dialect.stringLiteral(v);
    case Operator::contains: return quoted + " LIKE " + dialect.stringLiteral("%" + v + "%");
    case Operator::startsWith: return quoted + " LIKE " + dialect.stringLiteral(v + "%");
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
