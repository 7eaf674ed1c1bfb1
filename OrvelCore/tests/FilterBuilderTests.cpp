/*
 * Checks the SQL text that FilterBuilder makes of filter conditions, first as strings and then by
 * running it. The table test renders each condition through the SQLite and the MySQL dialect,
 * since quoting and escaping differ between them. The clause tests check how conditions are joined
 * and which are dropped, and the fixture at the end runs clauses on a SQLite session to see which
 * rows they match.
 */
#include <gtest/gtest.h>

#include "OrvelCore/FilterBuilder.h"
#include "OrvelDriverMySQL/MySQLDialect.h"
#include "OrvelDriverSQLite/SQLiteDialect.h"
#include "SQLiteSessionFixture.h"

using namespace orvel;
using Op = FilterBuilder::Operator;

namespace {

// The id is random because the rendered text does not depend on it; the empty default value suits
// the operators that take none.
FilterBuilder::Condition cond(std::string column, Op op, std::string value = "") {
  return {Uuid::random(), std::move(column), op, std::move(value)};
}

}  // namespace

TEST(FilterBuilder, OperatorsRenderThroughTheDialect) {
  struct Case {
    FilterBuilder::Condition condition;
    std::optional<std::string> sqlite, mysql;
  };
  const std::optional<std::string> none;
  const std::vector<Case> cases = {
      {cond("name", Op::equals, "O'Brien"), R"("name" = 'O''Brien')", "`name` = 'O''Brien'"},
      // Names are quoted exactly: leading and trailing blanks belong to the name.
      {cond(" lead\t", Op::isNull), "\" lead\t\" IS NULL", "` lead\t` IS NULL"},
      {cond("n", Op::notEquals, "x "), R"("n" <> 'x ')", "`n` <> 'x '"},
      {cond("price", Op::greater, "5"), R"("price" > '5')", "`price` > '5'"},
      {cond("p", Op::greaterOrEqual, "5"), R"("p" >= '5')", "`p` >= '5'"},
      {cond("p", Op::less, "5"), R"("p" < '5')", "`p` < '5'"},
      {cond("p", Op::lessOrEqual, "5"), R"("p" <= '5')", "`p` <= '5'"},
      // The LIKE forms match the value literally, with the escape character named.
      {cond("p", Op::contains, "a%b"), R"("p" LIKE '%a!%b%' ESCAPE '!')", "`p` LIKE '%a!%b%' ESCAPE '!'"},
      {cond("p", Op::startsWith, "a_c"), R"("p" LIKE 'a!_c%' ESCAPE '!')", "`p` LIKE 'a!_c%' ESCAPE '!'"},
      {cond("p", Op::contains, "!x[y]\\"), R"("p" LIKE '%!!x![y]\%' ESCAPE '!')",
       "`p` LIKE _utf8mb4 X'25212178215b795d5c25' ESCAPE '!'"},
      {cond("p", Op::isNull), R"("p" IS NULL)", "`p` IS NULL"},
      {cond("p", Op::isNotNull, "ignored"), R"("p" IS NOT NULL)", "`p` IS NOT NULL"},
      {cond("we\"ird`", Op::equals, "1"), R"("we""ird`" = '1')", "`we\"ird``` = '1'"},
      // A backslash cannot end a MySQL literal early.
      {cond("p", Op::equals, "\\' OR 1=1 --"), R"("p" = '\'' OR 1=1 --')", "`p` = _utf8mb4 X'5c27204f5220313d31202d2d'"},
      {cond("  ", Op::isNull), none, none},
      {cond("p", Op::equals, ""), none, none},
      {cond("p", Op::equals, "  "), R"("p" = '  ')", "`p` = '  '"},
  };
  const SQLiteDialect sqlite;
  const MySQLDialect mysql;
  for (const auto& c : cases) {
    EXPECT_EQ(FilterBuilder::render(c.condition, sqlite), c.sqlite);
    EXPECT_EQ(FilterBuilder::render(c.condition, mysql), c.mysql);
  }
}

TEST(FilterBuilder, ClauseJoinsRenderedConditions) {
  const SQLiteDialect d;
  EXPECT_EQ(FilterBuilder::whereClause({}, d), "");
  // The condition on b has an empty value and drops out together with its AND, leaving two
  // conditions and one joiner.
  EXPECT_EQ(FilterBuilder::whereClause({cond("a", Op::equals, "1"), cond("b", Op::equals, ""), cond("c", Op::isNull)}, d),
            R"("a" = '1' AND "c" IS NULL)");
  EXPECT_EQ(FilterBuilder::whereClause({cond("", Op::isNull)}, d), "");
}

TEST(FilterBuilder, OperatorRawValues) {
  const auto cases = allCases<Op>();
  ASSERT_EQ(cases.size(), 10u);
  EXPECT_EQ(cases.front(), Op::equals);
  EXPECT_EQ(cases.back(), Op::isNotNull);
  for (auto op : cases) EXPECT_EQ(fromRawValue<Op>(rawValue(op)), op);
  // Raw values are matched with case, so a capital letter is enough to miss.
  EXPECT_EQ(fromRawValue<Op>("Equals"), std::nullopt);
  EXPECT_FALSE(FilterBuilder::needsValue(Op::isNull));
  EXPECT_TRUE(FilterBuilder::needsValue(Op::contains));
}

class FilterBuilderOnSQLite : public orvel::testing::SQLiteSessionTest {};

TEST_F(FilterBuilderOnSQLite, LikeFormsMatchWildcardsLiterally) {
  exec("CREATE TABLE w (v TEXT)");
  exec("INSERT INTO w VALUES ('abc'), ('a_c'), ('O''Brien'), ('xyz')");
  // Unescaped, the underscore would match any character and 'abc' would be returned too.
  auto where = FilterBuilder::whereClause({cond("v", Op::startsWith, "a_c")}, *session.dialect);
  EXPECT_EQ(rows("SELECT v FROM w WHERE " + where), (std::vector<Row>{{OrvelValue::text("a_c")}}));
  where = FilterBuilder::whereClause({cond("v", Op::equals, "O'Brien")}, *session.dialect);
  EXPECT_EQ(rows("SELECT COUNT(*) FROM w WHERE " + where)[0][0], OrvelValue::fromInt(1));
}
