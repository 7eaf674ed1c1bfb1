#include <gtest/gtest.h>

#include "OrvelCore/ReadOnlyStatement.h"

namespace orvel {
namespace {

TEST(ReadOnlyStatement, OnlyOneStatementThatWritesNothingCounts) {
  struct Case {
    const char* sql;
    bool reads;
  };
  const Case cases[] = {
      {"SELECT * FROM t WHERE name = 'update me'", true},
      {"select 1;", true},
      {"WITH x AS (SELECT 1) SELECT * FROM x", true},
      {"SELECT \"delete\" FROM t", true},
      {"UPDATE t SET a = 1", false},
      {"WITH d AS (DELETE FROM t RETURNING *) SELECT * FROM d", false},
      {"SELECT * INTO copy FROM t", false},
      {"select 1; drop table t", false},
      {"EXPLAIN ANALYZE DELETE FROM t", false},
      {"-- only a comment", false},
  };
  for (const auto& c : cases) EXPECT_EQ(isSingleReadStatement(c.sql, DriverID::postgres), c.reads) << c.sql;
}

}  // namespace
}  // namespace orvel
