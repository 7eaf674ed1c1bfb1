#include <gtest/gtest.h>

#include "OrvelCore/EditableSelect.h"

using namespace orvel;

namespace {

struct Case {
  const char* sql;
  std::optional<std::string> base;
  std::optional<std::string> editable;
};

}  // namespace

TEST(EditableSelect, TableOfCases) {
  const std::optional<std::string> none;
  const std::vector<Case> cases = {
      {"SELECT * FROM users", "users", "users"},
      {"select id, name from users where id > 3 order by name limit 10;", "users", "users"},
      {"  SELECT * FROM users ;  ; \n", "users", "users"},
      {"SELECT * FROM users u WHERE u.id = 1", "users", "users"},
      {"SELECT * FROM sales.orders", "sales.orders", "sales.orders"},
      {"SELECT * FROM [orders]", "orders", "orders"},
      {R"(SELECT * FROM "public"."users")", R"(public"."users)", R"(public"."users)"},
      {"SELECT t.price, t.* FROM t", "t", "t"},
      {"SELECT \"first name\", `last name` FROM people", "people", "people"},
      {"SELECT\n\tid,\n\tname\nFROM\tpeople\nWHERE id = 2", "people", "people"},
      {"SELECT * FROM café WHERE x = 1", "café", "café"},
      {"SELECT 1; SELECT * FROM t", none, none},
      {"WITH x AS (SELECT 1) SELECT * FROM x", none, none},
      {"UPDATE t SET a = 1", none, none},
      {"EXPLAIN SELECT * FROM t", none, none},
      {"SELECT * FROM a JOIN b ON a.id = b.id", none, none},
      {"SELECT * FROM a left join b using (id)", none, none},
      {"SELECT * FROM a, b", none, none},
      {"SELECT * FROM a UNION SELECT * FROM b", none, none},
      {"SELECT * FROM a except SELECT * FROM b", none, none},
      {"SELECT DiStInCt name FROM a", none, none},
      {"SELECT count(*) FROM a", none, none},
      {"SELECT * FROM (SELECT 1) x", none, none},
      {"SELECT * FROM WHERE x", none, none},
      {"SELECT id, price + 1 FROM a", "a", none},
      {"SELECT name AS n FROM a", "a", none},
      {"SELECT name n FROM a", "a", none},
      {"SELECT id, \"\" FROM a", "a", none},
      {"SELECT id FROMAGE", none, none},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(EditableSelect::baseTable(c.sql), c.base) << c.sql;
    EXPECT_EQ(EditableSelect::editableTable(c.sql), c.editable) << c.sql;
  }
}

// Read through the engine's lexer: comments, strings and quoted names hold no words of the
// query's shape, and names read as the engine reads them. The old scan of the bare text
// refused the plain ones below, or named a table the query does not read.
TEST(EditableSelect, ReadsTheTextAsItsEngineDoes) {
  const std::optional<std::vector<std::string>> none;
  struct EngineCase {
    std::optional<DriverID> engine;
    const char* sql;
    std::optional<std::vector<std::string>> name;
  };
  using Name = std::vector<std::string>;
  const std::vector<EngineCase> cases = {
      {DriverID::sqlite, "SELECT * FROM t -- , u", Name{"t"}},
      {DriverID::sqlite, "SELECT * FROM t /* join u */", Name{"t"}},
      {DriverID::sqlite, "SELECT * FROM t WHERE x = ' join '", Name{"t"}},
      {DriverID::sqlite, "SELECT * FROM t WHERE x = 'a; b'", Name{"t"}},
      {DriverID::sqlite, "SELECT * FROM t WHERE x = ' union select * from u'", Name{"t"}},
      {DriverID::sqlite, "SELECT * FROM \"a,b\"", Name{"a,b"}},
      {DriverID::sqlite, "SELECT * FROM [My Table]", Name{"My Table"}},
      {DriverID::sqlite, "SELECT * FROM \"My Table\" m", Name{"My Table"}},
      {DriverID::sqlite, "SELECT a FROM /* x */ t", Name{"t"}},
      {DriverID::sqlite, "SELECT * FROM \"s\".\"t\"", Name{"s", "t"}},
      {DriverID::postgres, "SELECT * FROM U&\"\\0064\"", Name{"d"}},
      {DriverID::postgres, "SELECT * FROM t WHERE x = $$ , u $$", Name{"t"}},
      {DriverID::postgres, "SELECT * FROM \"a\"\"b\"", Name{"a\"b"}},
      {DriverID::mysql, "SELECT * FROM t # , u", Name{"t"}},
      {DriverID::mysql, "SELECT * FROM `order details`", Name{"order details"}},
      {DriverID::mysql, "SELECT * FROM t -- , u", Name{"t"}},
      {DriverID::sqlserver, "SELECT * FROM [dbo].[My Table]", Name{"dbo", "My Table"}},
      // A comment that hides the real shape no longer lets a joined result through, nor
      // does a quoted name's comma or a string's "from" make another table the edited one.
      {DriverID::sqlite, "SELECT * FROM a /* x */ JOIN b ON a.id = b.id", none},
      {DriverID::sqlite, "SELECT 'from u' FROM t", Name{"t"}},
      {DriverID::postgres, "SELECT 'x' /* from u */, * FROM t", Name{"t"}},
      {DriverID::mysql, "SELECT * FROM t # x\n, u", none},
      {DriverID::sqlite, "SELECT * FROM t # , u", none},  // no comment on SQLite: "#" is no name
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sql);
    const auto rules = SQLLexerRules::forSession(c.engine, {});
    EXPECT_EQ(EditableSelect::editableTableName(c.sql, rules), c.name);
  }
  // Where no ";" ends a statement, a text that holds two is still refused.
  SQLSessionMode oracle;
  oracle.mariaDB = true;
  oracle.oracleMode = true;
  EXPECT_EQ(EditableSelect::editableTableName("SELECT * FROM t; DELETE FROM u",
                                              SQLLexerRules::forSession(DriverID::mysql, oracle)),
            none);
}
