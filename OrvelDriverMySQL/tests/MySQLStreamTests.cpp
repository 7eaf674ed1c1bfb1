// Statements as result streams against the test server: batching, counts, the text
// path for what the server will not prepare, errors and the connection's life.
#include "MySQLTestSupport.h"
#include "OrvelDriverKit/testing/BatchSizes.h"
#include "OrvelDriverKit/testing/MadeInParts.h"
#include "OrvelDriverMySQL/MySQLDialect.h"

#include <algorithm>

using namespace orvel;
using namespace orvel::testing;

// The order of `c`'s events with each run of row batches as one 'r'.
std::string eventShape(const Collected& c) {
  std::string shape;
  for (char e : c.order)
    if (e != 'r' || shape.empty() || shape.back() != 'r') shape += e;
  return shape;
}

TEST(MySQLStream, RowsArriveInBatchesOfBoundedSize) {
  auto connection = openServer();
  auto c = collect(connection->execute("SELECT seq AS n FROM seq_1_to_1201"));
  ASSERT_EQ(c.columnEvents.size(), 1u);
  EXPECT_EQ(c.columnEvents[0], (std::vector<ColumnMeta>{{"n", "MYSQL_TYPE_LONGLONG"}}));
  EXPECT_TRUE(batchesHold(c.batchSizes, 1201));
  EXPECT_GE(c.batchSizes.size(), 2u);
  EXPECT_EQ(eventShape(c), "crk");
  EXPECT_FALSE(c.stats.rowsAffected);
  ASSERT_EQ(c.rows.size(), 1201u);
  EXPECT_EQ(c.rows.front()[0], OrvelValue::fromInt(1));
  EXPECT_EQ(c.rows.back()[0], OrvelValue::fromInt(1201));
}

// Each result set's rows come after its own columns, however the batches of the sets
// fall: rows are made into values on a thread of their own while the next are fetched.
TEST(MySQLStream, EachResultSetOfAProcedureFollowsItsColumns) {
  auto connection = openServer();
  collect(connection->execute("DROP PROCEDURE IF EXISTS two_sets"));
  collect(connection->execute(
      "CREATE PROCEDURE two_sets() BEGIN SELECT seq AS n, CONCAT('row ', seq) AS label FROM seq_1_to_1700; "
      "SELECT seq AS m FROM seq_1_to_3; END"));
  auto c = collect(connection->execute("CALL two_sets()"));
  collect(connection->execute("DROP PROCEDURE two_sets"));
  ASSERT_EQ(c.columnEvents.size(), 2u);
  EXPECT_EQ(c.columnEvents[0][1].name, "label");
  EXPECT_EQ(c.columnEvents[1][0].name, "m");
  EXPECT_EQ(eventShape(c), "crcrk");
  EXPECT_EQ(c.batchSizes.back(), 3u);
  EXPECT_TRUE(batchesHold(std::vector<std::size_t>(c.batchSizes.begin(), c.batchSizes.end() - 1), 1700));
  ASSERT_EQ(c.rows.size(), 1703u);
  for (std::size_t i = 0; i < 1700; ++i) {
    EXPECT_EQ(c.rows[i][0], OrvelValue::fromInt(static_cast<std::int64_t>(i + 1))) << i;
    EXPECT_EQ(c.rows[i][1], OrvelValue::text("row " + std::to_string(i + 1))) << i;
  }
  EXPECT_EQ(c.rows[1702][0], OrvelValue::fromInt(3));
}

// Rows of large values go out in smaller batches than 500, each value whole.
TEST(MySQLStream, RowsOfLargeValuesComeInSmallerBatchesAndWhole) {
  auto connection = openServer();
  auto c = collect(connection->execute("SELECT seq, REPEAT(CHAR(64 + seq USING utf8mb4), 100000) FROM seq_1_to_30"));
  EXPECT_GT(c.batchSizes.size(), 1u);
  ASSERT_EQ(c.rows.size(), 30u);
  for (std::size_t i = 0; i < 30; ++i) {
    EXPECT_EQ(c.rows[i][0], OrvelValue::fromInt(static_cast<std::int64_t>(i + 1)));
    EXPECT_EQ(c.rows[i][1], OrvelValue::text(std::string(100000, static_cast<char>(65 + i)))) << i;
  }
}

// Cells of every length come whole wherever they stand in the row: short ones, whose
// length takes one byte, and long ones with longer lengths, before and after numbers,
// NULLs and short texts, in columns whose values keep growing.
TEST(MySQLStream, CellsOfEveryLengthComeWholeWhereverTheyStand) {
  auto connection = openServer();
  auto c = collect(connection->execute(
      "SELECT REPEAT('a', seq * 700), seq, NULLIF(REPEAT('b', seq * 300), REPEAT('b', 3000)), 'after' "
      "FROM seq_1_to_40"));
  ASSERT_EQ(c.rows.size(), 40u);
  for (std::size_t i = 0; i < 40; ++i) {
    const std::size_t n = i + 1;
    EXPECT_EQ(c.rows[i][0], OrvelValue::text(std::string(n * 700, 'a'))) << n;
    EXPECT_EQ(c.rows[i][1], OrvelValue::fromInt(static_cast<std::int64_t>(n))) << n;
    EXPECT_EQ(c.rows[i][2], n == 10 ? OrvelValue::null() : OrvelValue::text(std::string(n * 300, 'b'))) << n;
    EXPECT_EQ(c.rows[i][3], OrvelValue::text("after")) << n;
  }
}

// A batch kept as the server sent it may be made a few rows at a time, in any order (as a
// grid reads the rows it shows): every row reads as the whole batch made at once reads it,
// over NULLs, numbers of each width, dates and texts of one-byte and longer prefixes.
TEST(MySQLStream, RowsKeptAsSentMadeInPartsReadAsTheWholeBatchDoes) {
  auto connection = openServer();
  auto read = readInParts(connection->execute(
      "SELECT seq, IF(seq % 3 = 0, NULL, REPEAT('x', seq % 300)), CAST(seq % 100 AS SIGNED) * 1.5, "
      "CAST(seq % 120 AS UNSIGNED) + 0 AS tiny, TIMESTAMP '2024-01-01 00:00:00' + INTERVAL seq SECOND, "
      "IF(seq % 5 = 0, '', NULL), CAST(seq AS DOUBLE) / 7 FROM seq_1_to_3000"));
  EXPECT_GT(read.keptAsSent, 0u) << "no batch came as the server sent it";
  EXPECT_EQ(read.readOtherwise, 0u);
  EXPECT_EQ(read.rows, 3000u);
}

TEST(MySQLStream, UpdateReportsRowsAffectedAndNoColumns) {
  auto connection = openServer();
  collect(connection->execute("CREATE TEMPORARY TABLE counts (n INT)"));
  collect(connection->execute("INSERT INTO counts VALUES (1), (2), (3), (4), (5)"));
  auto c = collect(connection->execute("UPDATE counts SET n = n + 10 WHERE n <= 3"));
  EXPECT_EQ(c.order, std::vector<char>{'k'});
  EXPECT_EQ(c.stats.rowsAffected, 3);

  auto empty = collect(connection->execute("SELECT n FROM counts WHERE n < 0"));
  EXPECT_EQ(empty.order, std::vector<char>{'k'});
  EXPECT_FALSE(empty.stats.rowsAffected);
}

// PREPARE and EXECUTE are among the statements the server refuses to prepare (error
// 1295); they run over the text protocol with the same events.
TEST(MySQLStream, UnpreparableStatementsTakeTheTextPath) {
  auto connection = openServer();
  auto prepare = collect(connection->execute("PREPARE numbers FROM 'SELECT seq AS n, seq * 2 AS twice FROM seq_1_to_1201'"));
  EXPECT_EQ(prepare.order, std::vector<char>{'k'});
  EXPECT_EQ(prepare.stats.rowsAffected, 0);

  auto c = collect(connection->execute("EXECUTE numbers"));
  ASSERT_EQ(c.columnEvents.size(), 1u);
  EXPECT_EQ(c.columnEvents[0][0].name, "n");
  EXPECT_EQ(c.columnEvents[0][1].name, "twice");
  EXPECT_EQ(c.batchSizes, (std::vector<std::size_t>{500, 500, 201}));
  EXPECT_EQ(c.completions, 1);
  EXPECT_FALSE(c.stats.rowsAffected);
  EXPECT_EQ(c.rows[1200][1], OrvelValue::fromInt(2402));
}

// Errors are told apart by their number, not their text: a duplicate key of 1317 or
// 1295 is a plain failure, and the statement is not sent a second time (a second run
// would stop at the key 5 that the first run already stored).
TEST(MySQLStream, ErrorsAreClassifiedByNumberOnly) {
  auto connection = openServer();
  collect(connection->execute("CREATE TEMPORARY TABLE keyed (id INT PRIMARY KEY) ENGINE=MyISAM"));
  collect(connection->execute("INSERT INTO keyed VALUES (1317), (1295)"));
  for (const char* key : {"1317", "1295"}) {
    auto error = collectError(connection->execute(std::string("INSERT INTO keyed VALUES (5), (") + key + ")"));
    EXPECT_EQ(error.kind(), DriverError::Kind::queryFailed) << key;
    EXPECT_EQ(error.message(), std::string("Duplicate entry '") + key + "' for key 'PRIMARY'");
    collect(connection->execute("DELETE FROM keyed WHERE id = 5"));
  }
  auto missing = collectError(connection->execute("SELECT * FROM no_such_table"));
  EXPECT_EQ(missing.kind(), DriverError::Kind::queryFailed);
  EXPECT_EQ(missing.description().rfind("Query failed: Table", 0), 0u) << missing.description();
}

TEST(MySQLStream, RowsReadBeforeAFailureAreDelivered) {
  auto connection = openServer();
  Collected c;
  auto error = collectError(
      connection->execute("SELECT seq, IF(seq = 701, (SELECT 1 UNION SELECT 2), 0) AS v FROM seq_1_to_1000"), &c);
  EXPECT_EQ(error.kind(), DriverError::Kind::queryFailed);
  EXPECT_TRUE(batchesHold(c.batchSizes, 700));
  EXPECT_EQ(c.completions, 0);
}

TEST(MySQLStream, SessionIsUTCAndKnowsItsID) {
  auto connection = openServer();
  auto rows = connection->queryAll("SELECT @@session.time_zone, CONNECTION_ID()");
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0][0], OrvelValue::text("+00:00"));
  ASSERT_TRUE(connection->connectionID());
  EXPECT_EQ(rows[0][1], OrvelValue::fromInt(static_cast<std::int64_t>(*connection->connectionID())));
}

TEST(MySQLStream, SetDatabaseQuotesTheName) {
  auto connection = openServer();
  collect(connection->execute("CREATE DATABASE IF NOT EXISTS `odd``name`"));
  connection->setDatabase("odd`name");
  EXPECT_EQ(connection->queryAll("SELECT DATABASE()")[0][0], OrvelValue::text("odd`name"));
  collect(connection->execute("DROP DATABASE `odd``name`"));
  try {
    connection->setDatabase("no_such_database");
    ADD_FAILURE() << "USE of a missing database succeeded";
  } catch (const DriverError& error) {
    EXPECT_EQ(error.kind(), DriverError::Kind::queryFailed);
  }
}

TEST(MySQLStream, PingAndClose) {
  auto connection = openServer();
  EXPECT_TRUE(connection->ping());
  connection->close();
  connection->close();
  EXPECT_FALSE(connection->ping());
  EXPECT_EQ(collectError(connection->execute("SELECT 1")).kind(), DriverError::Kind::notConnected);
  EXPECT_THROW(connection->queryAll("SELECT 1"), DriverError);
}

TEST(MySQLStream, ConnectFailures) {
  auto config = serverConfig();
  config.host.reset();
  try {
    MySQLDriverConnection::open(config);
    ADD_FAILURE() << "connected without a host";
  } catch (const DriverError& error) {
    EXPECT_EQ(error.description(), "Connection failed: Missing host");
  }
  config = serverConfig();
  config.password = "wrong password";
  try {
    MySQLDriverConnection::open(config);
    ADD_FAILURE() << "connected with a wrong password";
  } catch (const DriverError& error) {
    EXPECT_EQ(error.kind(), DriverError::Kind::connectionFailed);
    EXPECT_EQ(error.message().rfind("Access denied", 0), 0u) << error.message();
  }
}

// The process list leaves out the session that reads it, and lists the others.
TEST(MySQLStream, ProcessListLeavesOutTheAskingSession) {
  auto connection = openServer();
  auto other = openServer();
  ASSERT_TRUE(connection->connectionID() && other->connectionID());
  auto rows = connection->queryAll(*MySQLDialect().processListSQL());
  std::vector<std::int64_t> pids;
  for (const auto& row : rows) pids.push_back(std::stoll(row[0].displayString().value_or("-1")));
  auto listed = [&](std::uint64_t id) {
    return std::find(pids.begin(), pids.end(), static_cast<std::int64_t>(id)) != pids.end();
  };
  EXPECT_FALSE(listed(*connection->connectionID()));
  EXPECT_TRUE(listed(*other->connectionID()));
}
