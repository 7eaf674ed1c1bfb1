#pragma once
// The conditions of a table tab's filter popover (column, operator, value) as the text of
// a WHERE clause, without the word WHERE. Every operand is written as a text literal
// through the dialect; the engine's conversion rules decide how it compares. The LIKE
// forms (contains, starts with) match the value literally: its %, _ and [ are escaped
// with "!", named in an ESCAPE clause. Columns are quoted exactly as given.
#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "OrvelDriverKit/SQLDialect.h"
#include "OrvelPlatform/RawEnum.h"
#include "OrvelPlatform/Uuid.h"

namespace orvel {

class FilterBuilder {
 public:
  FilterBuilder() = delete;

  enum class Operator { equals, notEquals, greater, greaterOrEqual, less, lessOrEqual, contains, startsWith, isNull, isNotNull };

  struct Condition {
    Uuid id;
    std::string column;
    Operator op = Operator::equals;
    std::string value;  // ignored by isNull and isNotNull
    bool operator==(const Condition&) const = default;
  };

  static bool needsValue(Operator op) { return op != Operator::isNull && op != Operator::isNotNull; }
  // None when the column is blank (empty or spaces and tabs only), or the operator needs a
  // value and the value is empty.
  static std::optional<std::string> render(const Condition& condition, const SQLDialect& dialect);
  // The rendered conditions joined by " AND "; empty text when none renders.
  static std::string whereClause(const std::vector<Condition>& conditions, const SQLDialect& dialect);
};

template <>
struct RawEnumCases<FilterBuilder::Operator> {
  using Op = FilterBuilder::Operator;
  static constexpr std::array<std::pair<Op, std::string_view>, 10> table{{
      {Op::equals, "equals"},
      {Op::notEquals, "notEquals"},
      {Op::greater, "greater"},
      {Op::greaterOrEqual, "greaterOrEqual"},
      {Op::less, "less"},
      {Op::lessOrEqual, "lessOrEqual"},
      {Op::contains, "contains"},
      {Op::startsWith, "startsWith"},
      {Op::isNull, "isNull"},
      {Op::isNotNull, "isNotNull"},
  }};
};

}  // namespace orvel
