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
