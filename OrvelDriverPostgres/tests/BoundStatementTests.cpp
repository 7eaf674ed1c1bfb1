/*
 * Runs INSERT statements with bound parameters against a PostgreSQL server and checks what arrives
 * in the table and how a refusal is reported. Each test opens its own connection with its own
 * temporary table, prepares a statement on it, feeds it rows through run, and reads the outcome
 * back over the same connection, since another session would not see the table. A refusal is
 * expected to carry the index of the run at fault, counted from 0.
 */
#include <gtest/gtest.h>

#include "OrvelDriverKit/testing/BoundRuns.h"
#include "TestServer.h"

namespace orvel {
namespace {

const std::string kInsert = "INSERT INTO pg_temp.bound (id, t, b, i, n, d, f) VALUES ($1, $2, $3, $4, $5, $6, $7)";

std::shared_ptr<PostgresDriverConnection> connectWithTable() {
  auto connection = test::connect(test::plainConfig());
  connection->queryAll(
      "CREATE TEMP TABLE bound (id int PRIMARY KEY, t text, b bytea, i bigint, n numeric, d float8, f boolean)");
  return connection;
}

// pg_prepared_statements lists the current session's statements, so this must be asked on the
// connection that prepared them.
long long preparedCount(PostgresDriverConnection& connection) {
  return test::scalar(connection, "SELECT count(*) FROM pg_prepared_statements").intValue();
}

TEST(PostgresBound, EveryKindOfValueRoundTrips) {
  auto connection = connectWithTable();
  const auto id = [](int v) { return OrvelValue::fromInt(v); };
  const std::vector<Row> rows = orvel::testing::rowsOfEveryKind();
  {
    auto insert = connection->prepare(kInsert);
    for (const auto& row : rows) insert->run(row);
    insert->flush();
  }
  EXPECT_EQ(preparedCount(*connection), 0);  // released with the statement
  auto back = connection->queryAll("SELECT id, t, b, i, n, d, f FROM pg_temp.bound ORDER BY id");
  ASSERT_EQ(back.size(), 4u);
  EXPECT_EQ(back[0], rows[0]);
  EXPECT_EQ(back[1], rows[1]);
  EXPECT_EQ(back[2], rows[2]);
  // Spelled out by the columns' types instead of compared with rows[3]: t gives the text "7", i
  // the integer 42 and d the double 1000.
  EXPECT_EQ(back[3], (Row{id(4), OrvelValue::text("7"), OrvelValue::null(), OrvelValue::fromInt(42),
                          OrvelValue::decimal("2.5"), OrvelValue::fromDouble(1000), OrvelValue::fromBool(true)}));
}

// `bad`: which of the runs after the first flush the server refuses, and how.
TEST(PostgresBound, TheFailedRunIsNamedAndNothingAfterItTakesEffect) {
  const struct {
    std::size_t bad;
    const char* id;  // the bad run's id
    const char* message;
  } cases[] = {{0, "1000", "duplicate key"}, {150, "7", "duplicate key"}, {299, "x", "invalid input syntax"}};
  auto connection = connectWithTable();
  for (const auto& c : cases) {
    // The table was created before BEGIN, so ROLLBACK empties it without dropping it, and rows
    // flushed before the refusal cannot collide with the ids of the next case.
    connection->queryAll("BEGIN");
    auto insert = connection->prepare("INSERT INTO pg_temp.bound (id) VALUES ($1)");
    const auto [failed, message] = orvel::testing::runsWithOneRefused(*insert, c.bad, c.id);
    ASSERT_EQ(failed, c.bad) << message;
    EXPECT_NE(message.find(c.message), std::string::npos) << message;
    insert.reset();
    connection->queryAll("ROLLBACK");
    EXPECT_EQ(test::scalar(*connection, "SELECT count(*) FROM pg_temp.bound"), OrvelValue::fromInt(0));
  }
  // Statements given up inside the failed transactions are dropped once they ended.
  EXPECT_EQ(preparedCount(*connection), 0);
}

TEST(PostgresBound, ValuesTheServerCannotTakeAreRefusedByRun) {
  auto connection = connectWithTable();
  auto insert = connection->prepare("INSERT INTO pg_temp.bound (id, t) VALUES ($1, $2)");
  insert->run({OrvelValue::fromInt(1), OrvelValue::text("fine")});
  try {
    // The explicit length 3 keeps the NUL and the b; without it the string would end after the a.
    insert->run({OrvelValue::fromInt(2), OrvelValue::text(std::string("a\0b", 3))});
    FAIL() << "a NUL went into a text";
  } catch (const BoundRunError& e) {
    EXPECT_EQ(e.run(), 1u);
    EXPECT_NE(e.message().find("NUL"), std::string::npos) << e.message();
  }
  EXPECT_THROW(insert->run({OrvelValue::fromInt(3)}), BoundRunError);  // one value short
  // A missing table is already refused by prepare, before any run.
  EXPECT_THROW(connection->prepare("INSERT INTO pg_temp.nowhere VALUES ($1)"), DriverError);
  insert.reset();
  // The run before the refused one went in; the connection is free again.
  EXPECT_EQ(test::scalar(*connection, "SELECT string_agg(t, ',') FROM pg_temp.bound"), OrvelValue::text("fine"));
}

}  // namespace
}  // namespace orvel
