/*
 * Runs SQL through a live SQLServerConnection against a scripted server and checks the events that
 * come back: their order, row batches, decoded values, errors, cancellation and the order in which
 * statements reach the server. A test first gives start a JSON map from exact SQL text to replies,
 * since run uses the connection that start opens. run drains a stream to its end into a Drained,
 * while tests about cancelling or closing hold the stream and pull events one by one. What the
 * server received is read back from the fixture with batches and events.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <future>

#include "OrvelDriverSQLServer/SQLServerConnection.h"
#include "OrvelPlatform/CivilTime.h"
#include "OrvelPlatform/Task.h"
#include "OrvelPlatform/testing/FrozenProcess.h"
#include "OrvelPlatform/testing/StreamEnding.h"
#include "TdsFixture.h"

using namespace orvel;
using orvel::testing::resultSet;
using orvel::testing::TdsFixture;
using json = nlohmann::json;

namespace {

json column(const std::string& name, const std::string& type) { return {{"name", name}, {"type", type}}; }

// Every event of a stream, with the error text when it failed.
struct Drained {
  // Events that arrived before a failure stay here, so a test can check how far the stream got.
  std::vector<ResultEvent> events;
  // Set from a DriverError only. An exception of another type leaves drain and fails the test.
  std::optional<std::string> error;

  std::vector<ResultEvent::Kind> kinds() const {
    std::vector<ResultEvent::Kind> result;
    for (const auto& e : events) result.push_back(e.kind());
    return result;
  }
  // Counts the rows events alone, so an index here is the number of the row batch and not a
  // position in events.
  std::vector<std::size_t> batchSizes() const {
    std::vector<std::size_t> result;
    for (const auto& e : events)
      if (e.kind() == ResultEvent::Kind::rows) result.push_back(e.rowBatch().size());
    return result;
  }
  // Reads the last event, so it needs a stream that ran to its complete event. After a failure the
  // last event is of another kind, or there is none.
  const QueryStats& stats() const { return events.back().stats(); }
};

// Takes the stream by value, so the caller gives it up. The loop ends when next returns nothing or
// throws, and both ways return what was collected.
Drained drain(Stream<ResultEvent> stream) {
  Drained result;
  try {
    while (auto event = stream.next()) result.events.push_back(std::move(*event));
  } catch (const DriverError& e) {
    result.error = e.description();
  }
  return result;
}

// Holds one scripted server and one connection to it. Each test must call start itself, because
// the script differs from test to test.
class SQLServerExecute : public ::testing::Test {
 protected:
  // The server has to exist before the connection opens, as its config says where to connect.
  // Calling start again replaces both, which the plan mode test does for each of its cases.
  void start(json batches) {
    fixture_ = std::make_unique<TdsFixture>(json{{"batches", std::move(batches)}});
    connection_ = SQLServerConnection::open(fixture_->config());
  }
  Drained run(const std::string& sql) { return drain(connection_->execute(sql)); }

  // Declared before connection_ and so destroyed after it: the connection is let go while the
  // server is still there.
  std::unique_ptr<TdsFixture> fixture_;
  std::shared_ptr<SQLServerConnection> connection_;
};

using K = ResultEvent::Kind;

Instant at(int y, int mo, int d, int h = 0, int mi = 0, int s = 0) {
  return Instant(std::chrono::microseconds(civil::toMicroseconds({y, mo, d, h, mi, s, 0})));
}

}  // namespace

TEST_F(SQLServerExecute, TwoResultSetsGiveTwoColumnEvents) {
  // One batch with two replies: the script lists them in the order in which the server sends them.
  start({{"SELECT 1 AS a; SELECT 2 AS b",
          {resultSet({column("a", "int")}, {{1}}), resultSet({column("b", "int")}, {{2}, {3}})}}});
  auto result = run("SELECT 1 AS a; SELECT 2 AS b");
  ASSERT_FALSE(result.error) << *result.error;
  // Each result set opens with its own columns event, but complete comes once, at the end of the
  // whole batch.
  EXPECT_EQ(result.kinds(), (std::vector<K>{K::columns, K::rows, K::columns, K::rows, K::complete}));
  EXPECT_EQ(result.events[0].columnList(), (std::vector<ColumnMeta>{{"a", "int"}}));
  EXPECT_EQ(result.events[2].columnList(), (std::vector<ColumnMeta>{{"b", "int"}}));
  EXPECT_EQ(result.batchSizes(), (std::vector<std::size_t>{1, 2}));
  // Rows returned by a SELECT are not counted as affected rows, so the count stays unset and is
  // not 3.
  EXPECT_FALSE(result.stats().rowsAffected);
}

TEST_F(SQLServerExecute, CountsOfStatementsWithoutColumnsAreSummed) {
  start({{"UPDATE t SET a = 1; UPDATE u SET b = 2", {{{"rowsAffected", 3}}, {{"rowsAffected", 2}}}},
         {"UPDATE t SET a = 1 WHERE 1 = 0", {{{"rowsAffected", 0}}}},
         {"CREATE TABLE t (a int)", {{{"done", true}}}}});
  auto updates = run("UPDATE t SET a = 1; UPDATE u SET b = 2");
  EXPECT_EQ(updates.kinds(), (std::vector<K>{K::complete}));
  // One complete event carries the sum for the batch: 3 + 2 = 5.
  EXPECT_EQ(updates.stats().rowsAffected, 5);
  // A total of zero and a statement without a count look the same to the caller: in both cases
  // rowsAffected is unset, not 0.
  for (const char* sql : {"UPDATE t SET a = 1 WHERE 1 = 0", "CREATE TABLE t (a int)"}) {
    auto result = run(sql);
    EXPECT_EQ(result.kinds(), (std::vector<K>{K::complete})) << sql;
    EXPECT_FALSE(result.stats().rowsAffected) << sql;
  }
}

TEST_F(SQLServerExecute, RowsArriveInBatchesOf500) {
  start({{"SELECT 1200", {{{"columns", {column("n", "int")}}, {"generate", 1200}}}},
         {"SELECT 500", {{{"columns", {column("n", "int")}}, {"generate", 500}}}}});
  auto large = run("SELECT 1200");
  // 1200 rows give two full batches and a rest: 500 + 500 + 200.
  EXPECT_EQ(large.batchSizes(), (std::vector<std::size_t>{500, 500, 200}));
  // Event 0 holds the columns and events 1 to 3 the rows, so event 3 is the batch of 200. Its last
  // row is number 1200, which shows that no row was lost or repeated at the end.
  EXPECT_EQ(large.events[3].rowBatch().back()[0], OrvelValue::fromInt(1200));
  // A row count that fills the batch exactly must not be followed by an empty batch.
  EXPECT_EQ(run("SELECT 500").batchSizes(), (std::vector<std::size_t>{500}));
}

// Each case becomes one column of a single result set with two rows: the first holds the values,
// the second NULL in every column. One query therefore covers each type both ways.
TEST_F(SQLServerExecute, TypeTable) {
  struct Case {
    json column;
    // The value in the form the script takes it: a datetime is a pair of numbers, a binary value
    // is hex text.
    json wire;
    // The type name the driver is expected to report. It can be wider than the column's own type:
    // smalldatetime is reported as datetime, nvarchar and varchar as char, varbinary as binary.
    std::string declaredType;
    OrvelValue value;
  };
  // A uniqueidentifier travels with its first three groups in little-endian order and the last
  // eight bytes as written: 12345678 becomes 78 56 34 12, 9abc becomes bc 9a and def0 becomes f0
  // de.
  const std::string guidBytes("\x78\x56\x34\x12\xbc\x9a\xf0\xde\x12\x34\x56\x78\x9a\xbc\xde\xf0", 16);
  // A datetime is days from 1900-01-01 and 1/300 seconds, so {-1, 0} is 1899-12-31 and {0, 300} is
  // one second past midnight. A smalldatetime counts minutes instead: {45000, 61} is 2023-03-17
  // 01:01. Money has four decimals, so 12.34 comes back as 12.3400.
  const Case cases[] = {
      {column("tinyint", "tinyint"), 255, "tinyint", OrvelValue::fromInt(255)},
      {column("bit", "bit"), true, "bit", OrvelValue::fromBool(true)},
      {column("int", "int"), -5, "int", OrvelValue::fromInt(-5)},
      {column("bigint", "bigint"), 9000000000LL, "bigint", OrvelValue::fromInt(9000000000LL)},
      {column("datetime", "datetime"), {-1, 0}, "datetime", OrvelValue::timestamp(at(1899, 12, 31), false)},
      {column("datetime300", "datetime"), {0, 300}, "datetime", OrvelValue::timestamp(at(1900, 1, 1, 0, 0, 1), false)},
      {column("smalldatetime", "smalldatetime"), {0, 0}, "datetime", OrvelValue::timestamp(at(1900, 1, 1), false)},
      {column("smalldatetime2", "smalldatetime"), {45000, 61}, "datetime",
       OrvelValue::timestamp(at(2023, 3, 17, 1, 1), false)},
      {column("money", "money"), "12.34", "money", OrvelValue::decimal("12.3400")},
      {{{"name", "decimal"}, {"type", "decimal"}, {"precision", 10}, {"scale", 2}}, "-123.45", "decimal",
       OrvelValue::decimal("-123.45")},
      {column("float", "float"), 2.5, "float", OrvelValue::fromDouble(2.5)},
      {column("nvarchar", "nvarchar"), "Grüße, 日本", "char", OrvelValue::text("Grüße, 日本")},
      {column("emptyText", "nvarchar"), "", "char", OrvelValue::text("")},
      {column("varchar", "varchar"), "plain", "char", OrvelValue::text("plain")},
      {column("varbinary", "varbinary"), "00ab10", "binary", OrvelValue::bytes(std::string("\x00\xab\x10", 3))},
      {column("emptyBinary", "varbinary"), "", "binary", OrvelValue::bytes("")},
      {column("uniqueidentifier", "uniqueidentifier"), "12345678-9abc-def0-1234-56789abcdef0", "unknown(36)",
       OrvelValue::unknown(guidBytes, "unknown(36)")},
  };
  json columns = json::array(), values = json::array(), nulls = json::array();
  for (const auto& c : cases) {
    columns.push_back(c.column);
    values.push_back(c.wire);
    // The NULL row also keeps NULL apart from empty: emptyText and emptyBinary must be non-null in
    // the first row and null in the second.
    nulls.push_back(nullptr);
  }
  start({{"SELECT types", {resultSet(columns, {values, nulls})}}});

  auto result = run("SELECT types");
  ASSERT_FALSE(result.error) << *result.error;
  // An assertion that stops the test, because the lines below index into events 0 and 1.
  ASSERT_EQ(result.kinds(), (std::vector<K>{K::columns, K::rows, K::complete}));
  const auto& meta = result.events[0].columnList();
  const auto& rows = result.events[1].rowBatch();
  ASSERT_EQ(rows.size(), 2u);
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].column["name"].get<std::string>());
    EXPECT_EQ(meta[i].name, cases[i].column["name"]);
    EXPECT_EQ(meta[i].declaredType, cases[i].declaredType);
    EXPECT_EQ(rows[0][i], cases[i].value) << rows[0][i].displayString().value_or("NULL");
    EXPECT_TRUE(rows[1][i].isNull());
  }
}

TEST_F(SQLServerExecute, UnnamedColumnsAreNamedByPosition) {
  // The number in a made-up name is the position among all columns, starting at 1 and counting
  // named ones, so the third column is col3 and not col2.
  start({{"SELECT 1, 2 AS b, 3", {resultSet({column("", "int"), column("b", "int"), column("", "int")}, {{1, 2, 3}})}}});
  auto result = run("SELECT 1, 2 AS b, 3");
  ASSERT_FALSE(result.error) << *result.error;
  EXPECT_EQ(result.events[0].columnList(), (std::vector<ColumnMeta>{{"col1", "int"}, {"b", "int"}, {"col3", "int"}}));
}

TEST_F(SQLServerExecute, NonLatinTextTravelsBothWays) {
  const std::string sql = "SELECT N'Ελληνικά 日本'";
  start({{sql, {resultSet({column("", "nvarchar")}, {{"Ελληνικά 日本"}})}}});
  auto result = run(sql);
  ASSERT_FALSE(result.error) << *result.error;
  // Checks the way out: the server must decode the request to the same text. The next check covers
  // the way back.
  EXPECT_EQ(fixture_->batches().back(), sql);
  EXPECT_EQ(result.events[1].rowBatch()[0][0], OrvelValue::text("Ελληνικά 日本"));
}

TEST_F(SQLServerExecute, ServerErrorEndsTheStreamWithItsTextAndTheConnectionGoesOn) {
  start({{"SELEC 1", {{{"error", {{"number", 102}, {"message", "Incorrect syntax near 'SELEC'."}, {"class", 15}}}}}}});
  auto failed = run("SELEC 1");
  EXPECT_EQ(failed.error, "Query failed: Incorrect syntax near 'SELEC'.");
  // The error comes before any columns, so the stream fails without having given an event.
  EXPECT_TRUE(failed.events.empty());
  // The script has no entry for this statement. The test relies on the fixture answering it by
  // itself with one row holding 1.
  auto next = run("SELECT 1");
  ASSERT_FALSE(next.error) << *next.error;
  EXPECT_EQ(next.events[1].rowBatch()[0][0], OrvelValue::fromInt(1));
}

TEST_F(SQLServerExecute, FailureInTheMiddleKeepsEarlierEventsAndDiscardsTheRest) {
  // The result set after the error is there to be thrown away: neither the failed stream nor the
  // next query may show it.
  start({{"SELECT 1; THROW; SELECT 2",
          {resultSet({column("a", "int")}, {{1}}),
           {{"error", {{"number", 50000}, {"message", "Stopped here."}, {"class", 16}}}},
           resultSet({column("b", "int")}, {{2}})}}});
  auto failed = run("SELECT 1; THROW; SELECT 2");
  EXPECT_EQ(failed.error, "Query failed: Stopped here.");
  EXPECT_EQ(failed.kinds(), (std::vector<K>{K::columns, K::rows}));
  // If the rest of the failed batch were left unread, its column b and row would turn up here as
  // additional events.
  auto next = run("SELECT 1");
  ASSERT_FALSE(next.error) << *next.error;
  EXPECT_EQ(next.kinds(), (std::vector<K>{K::columns, K::rows, K::complete}));
}

TEST_F(SQLServerExecute, EndingTheStreamEarlyCancelsTheBatch) {
  // The slow flag and the large row count keep the server sending, so that the cancel arrives
  // while rows are still to come.
  start({{"SELECT big", {{{"columns", {column("n", "int")}}, {"generate", 100000}, {"slow", true}}}}});
  {
    auto stream = connection_->execute("SELECT big");
    ASSERT_EQ(stream.next()->kind(), K::columns);
    ASSERT_EQ(stream.next()->kind(), K::rows);
    stream.cancel();
  }
  // The next operation waits for the cancelled batch to be wound up.
  EXPECT_TRUE(connection_->ping());
  auto attentions = fixture_->events("attention");
  // Exactly one attention, the TDS cancel signal: destroying the stream after cancel must not send
  // a second.
  ASSERT_EQ(attentions.size(), 1u);
  // Fewer rows than scripted shows that the server stopped early and the client did not just read
  // to the end.
  EXPECT_LT(attentions[0]["rowsSent"].get<int>(), 100000);
}

TEST_F(SQLServerExecute, CloseOfASessionWhoseServerFrozeMidStreamReturnsAtOnce) {
  using namespace std::chrono_literals;
  start({{"SELECT big", {{{"columns", {column("n", "int")}}, {"generate", 100000}, {"slow", true}}}}});
  auto stream = connection_->execute("SELECT big");
  ASSERT_EQ(stream.next()->kind(), K::columns);
  ASSERT_EQ(stream.next()->kind(), K::rows);
  // From here the server process cannot answer, so anything that waits for its reply would hang.
  orvel::testing::FrozenProcess frozen(fixture_->pid());

  const auto started = std::chrono::steady_clock::now();
  // Must not wait for the batch or for a logout to finish. The one second below is the limit for
  // that.
  connection_->close();
  EXPECT_LT(std::chrono::steady_clock::now() - started, 1s);
  EXPECT_FALSE(connection_->ping());
  // The open stream has to end as well, and with an error, so that its reader does not take the
  // partial result for a whole one.
  EXPECT_EQ(orvel::testing::endingWithin(stream, 5s), "Not connected");
  // The server must run again before the wait below, since the logout needs it to respond.
  frozen.thaw();
  stream.cancel();
  EXPECT_TRUE(waitForDetachedWork(10s));  // the logout thread ends before the fixture does
}

TEST_F(SQLServerExecute, SetDatabaseQuotesTheName) {
  start(json::object());
  connection_->setDatabase("a]b");
  // A closing bracket inside a quoted name is doubled, so a]b becomes [a]]b]. Left single, it
  // would end the name early.
  EXPECT_EQ(fixture_->batches().back(), "USE [a]]b]");
}

TEST_F(SQLServerExecute, ClosedConnection) {
  start(json::object());
  connection_->close();
  // A second close must do no harm.
  connection_->close();
  // ping reports a closed connection as false, while the calls below report it as an error.
  EXPECT_FALSE(connection_->ping());
  EXPECT_EQ(run("SELECT 1").error, "Not connected");
  EXPECT_THROW(connection_->setDatabase("x"), DriverError);
  EXPECT_THROW(connection_->queryAll("SELECT 1"), DriverError);
}

TEST_F(SQLServerExecute, StatementsRunInTheOrderTheyWereMade) {
  start(json::object());
  auto first = connection_->execute("USE [one]");
  auto second = connection_->execute("USE [two]");
  auto third = connection_->execute("USE [three]");
  // Read in a different order from the one in which they were made, to show that the order is
  // fixed by the calls to execute and not by who reads first.
  drain(std::move(third));
  drain(std::move(first));
  drain(std::move(second));
  auto batches = fixture_->batches();
  ASSERT_GE(batches.size(), 3u);
  // Looks at the last three batches only, as logging in sends batches of its own before them.
  EXPECT_EQ(std::vector<std::string>(batches.end() - 3, batches.end()),
            (std::vector<std::string>{"USE [one]", "USE [two]", "USE [three]"}));
}

// A statement inside the session's plan mode: the mode on, the statement and the mode off,
// each a batch of its own and nothing else between them, however the statement ends (its
// result read, its failure, its stream left early); a mode that does not turn on is the
// failure, and neither the statement nor the mode off is sent. A request made meanwhile
// comes after the mode is off.
TEST_F(SQLServerExecute, AStatementInsideAModeHoldsTheConnectionUntilTheModeIsOff) {
  const json done = json::array({{{"done", true}}});
  const json refused = json::array({{{"error", {{"number", 102}, {"message", "Incorrect syntax near 'XML'."}}}}});
  struct Case {
    const char* name;
    const char* on;
    const char* statement;
    // When true, the stream is cancelled after its columns event. Otherwise it is drained to its
    // end.
    bool leftEarly;
    std::optional<std::string> error;  // the run's
    std::vector<std::string> sent;     // after login
  };
  const Case cases[] = {
      {"read to its end", "SET ON", "SELECT a", false, std::nullopt, {"SET ON", "SELECT a", "SET OFF", "SELECT 1"}},
      {"failed", "SET ON", "SELECT bad", false, "Query failed: Invalid column name 'x'.",
       {"SET ON", "SELECT bad", "SET OFF", "SELECT 1"}},
      {"left early", "SET ON", "SELECT big", true, std::nullopt, {"SET ON", "SELECT big", "SET OFF", "SELECT 1"}},
      {"mode refused", "SET REFUSED", "SELECT a", false, "Query failed: Incorrect syntax near 'XML'.",
       {"SET REFUSED", "SELECT 1"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    start({{"SET ON", done},
           {"SET OFF", done},
           {"SET REFUSED", refused},
           {"SELECT a", {resultSet({column("a", "int")}, {{1}})}},
           {"SELECT bad", json::array({{{"error", {{"number", 207}, {"message", "Invalid column name 'x'."}}}}})},
           {"SELECT big", {{{"columns", {column("n", "int")}}, {"generate", 100000}, {"slow", true}}}}});
    // Batches sent while logging in are skipped by this count, so that sent lists just what
    // follows.
    const std::size_t before = fixture_->batches().size();
    std::optional<std::string> error;
    {
      auto stream = connection_->executeBetween(c.on, c.statement, "SET OFF");
      // Asks from a second thread while the mode may still be on. Its SELECT 1 must reach the
      // server after SET OFF, or straight after the refused SET when the mode never came on.
      auto meanwhile = std::async(std::launch::async, [&] { return connection_->queryAll("SELECT 1"); });
      if (c.leftEarly) {
        ASSERT_EQ(stream.next()->kind(), K::columns);
        stream.cancel();
      } else {
        error = drain(std::move(stream)).error;
      }
      // Waits for the other query to finish, so the list of batches read below is complete.
      EXPECT_EQ(meanwhile.get().size(), 1u);
    }
    // A stream left early is not a failure: error stays unset in that case.
    EXPECT_EQ(error, c.error);
    const auto batches = fixture_->batches();
    EXPECT_EQ(std::vector<std::string>(batches.begin() + static_cast<long>(before), batches.end()), c.sent);
  }
}
