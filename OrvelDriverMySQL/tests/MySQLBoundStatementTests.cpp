/*
 * Runs prepared INSERT statements with bound values against a live server and reads the table back
 * to see what arrived. One test sends values of every kind along with large blobs, the other makes
 * the server refuse a single run and checks which run is blamed and which rows remain. Each test
 * opens its own connection, and with it its own temporary table.
 */
#include <gtest/gtest.h>

#include "OrvelDriverKit/testing/BoundRuns.h"
#include "MySQLTestSupport.h"

namespace orvel {
namespace {

// A temporary table belongs to its connection, so the tests can reuse the same name and ids
// without meeting each other's rows.
std::shared_ptr<MySQLDriverConnection> openWithTable() {
  auto connection = testing::openServer();
  connection->queryAll(
      "CREATE TEMPORARY TABLE bound (id INT PRIMARY KEY, t TEXT, b LONGBLOB, i BIGINT, n DECIMAL(30,4), d DOUBLE, "
      "f TINYINT) CHARACTER SET utf8mb4");
  return connection;
}

TEST(MySQLBound, EveryKindOfValueRoundTrips) {
  auto connection = openWithTable();
  const auto id = [](int v) { return OrvelValue::fromInt(v); };
  const auto null = OrvelValue::null();
  // Two such blobs make 800,000 bytes, still below a megabyte; the third takes the total to
  // 1,200,000.
  const std::string big(400'000, 'z');
  // The fourth row's other kinds start a new array.
  std::vector<Row> rows = orvel::testing::rowsOfEveryKind();
  rows.insert(rows.end(), {
      // Held rows past a megabyte go out on their own.
      {id(5), null, OrvelValue::bytes(big), null, null, null, null},
      {id(6), null, OrvelValue::bytes(big), null, null, null, null},
      {id(7), null, OrvelValue::bytes(big), null, null, null, null},
  });
  {
    auto insert = connection->prepare("INSERT INTO bound (id, t, b, i, n, d, f) VALUES (?, ?, ?, ?, ?, ?, ?)");
    for (const auto& row : rows) insert->run(row);
    // Runs may still be held back at this point, so they are flushed before the table is read.
    insert->flush();
  }
  auto back = connection->queryAll("SELECT id, t, b, i, n, d, f FROM bound ORDER BY id");
  ASSERT_EQ(back.size(), rows.size());
  // Values return in the column's kind, not the one they were bound as: DECIMAL(30,4) fills up to
  // four decimals, and TINYINT gives an integer.
  const std::vector<Row> expected{
      {id(1), rows[0][1], rows[0][2], rows[0][3], OrvelValue::decimal("12345678901234567890.0100"), rows[0][5],
       OrvelValue::fromInt(1)},
      {id(2), rows[1][1], rows[1][2], rows[1][3], OrvelValue::decimal("-0.5000"), rows[1][5], OrvelValue::fromInt(0)},
      rows[2],
      {id(4), OrvelValue::text("7"), null, OrvelValue::fromInt(42), OrvelValue::decimal("2.5000"),
       OrvelValue::fromDouble(1000), OrvelValue::fromInt(1)},
  };
  for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(back[i], expected[i]) << "row " << i;
  // The blob rows are compared by their blob column alone.
  for (std::size_t i = 4; i < rows.size(); ++i) EXPECT_EQ(back[i][2], OrvelValue::bytes(big));
}

// `bad`: which of the runs after the first flush the server refuses, and how.
TEST(MySQLBound, TheFailedRunIsNamedAndNothingAfterItTakesEffect) {
  const struct {
    std::size_t bad;
    const char* id;  // the bad run's id
    const char* message;
  } cases[] = {{0, "1000", "Duplicate entry"}, {150, "7", "Duplicate entry"}, {299, "x", "Incorrect integer value"}};
  auto connection = openWithTable();
  for (const auto& c : cases) {
    // Each case works inside a transaction that is rolled back, so the next one starts from an
    // empty table and can use the same ids.
    connection->queryAll("BEGIN");
    auto insert = connection->prepare("INSERT INTO bound (id) VALUES (?)");
    // The index counts from the runs after the first flush, which leaves 50 rows in the table: a
    // refusal at 150 means 200 rows remain, and one at 0 means 50.
    const auto [failed, message] = orvel::testing::runsWithOneRefused(*insert, c.bad, c.id);
    ASSERT_EQ(failed, c.bad) << message;
    EXPECT_NE(message.find(c.message), std::string::npos) << message;
    // The runs before the failed one went in, none after it.
    EXPECT_EQ(connection->queryAll("SELECT COUNT(*) FROM bound")[0][0], OrvelValue::fromInt(50 + c.bad));
    // The statement is destroyed before the ROLLBACK, so none of its work can come after it.
    insert.reset();
    connection->queryAll("ROLLBACK");
    EXPECT_EQ(connection->queryAll("SELECT COUNT(*) FROM bound")[0][0], OrvelValue::fromInt(0));
  }
  // A missing table is reported when the statement is prepared, before any values are given.
  EXPECT_THROW(connection->prepare("INSERT INTO nowhere VALUES (?)"), DriverError);
  auto insert = connection->prepare("INSERT INTO bound (id) VALUES (?)");
  EXPECT_THROW(insert->run({}), BoundRunError);  // one value short
}

}  // namespace
}  // namespace orvel
