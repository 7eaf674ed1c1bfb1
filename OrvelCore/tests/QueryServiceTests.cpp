/*
 * Tests how QueryService limits, confirms, runs and records statements, with a scripted connection
 * in place of a database. The automatic limit is tested directly as a rewrite of text. The other
 * service tests script an answer, read the stream to its end or drop it, and then compare the
 * events with the history sink, the confirmer's count and the statements the connection received.
 * Scripts are found by the exact text sent, so a statement that gains a limit must be scripted
 * with that limit; text without a script just completes. Sink, confirmer and deletion warning are
 * set through static calls on QueryService, so the fixture sets them before each test and resets
 * them after it.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>

#include "FakeDriver.h"
#include "OrvelCore/QueryService.h"
#include "OrvelCore/StatementSplitter.h"
#include "OrvelPlatform/testing/Patience.h"

using namespace orvel;
using namespace orvel::testing;
using Status = ExecutedStatement::Status;

namespace {

struct BracketDialect : FakeDialect {
  std::string limitClause(long long n) const override {
    return "OFFSET 0 ROWS FETCH NEXT " + std::to_string(n) + " ROWS ONLY";
  }
  // Makes the rewrite supply ORDER BY (SELECT NULL) when the statement has no ordering of its own,
  // because OFFSET ... FETCH is only valid after an ORDER BY.
  bool requiresOrderByForLimit() const override { return true; }
};

// Keeps the history records in the order they arrive. Access is locked because a run can be read
// on a thread other than the test's, and all() returns a copy so that the caller can look through
// it without the lock.
struct RecordingSink : QueryHistorySink {
  std::mutex mutex;
  std::vector<ExecutedStatement> records;
  void record(const ExecutedStatement& s) override {
    std::lock_guard lock(mutex);
    records.push_back(s);
  }
  std::vector<ExecutedStatement> all() {
    std::lock_guard lock(mutex);
    return records;
  }
};

// Gives one fixed answer to every question and counts the questions. Only the counter is atomic,
// so set the answer before a stream is read.
struct ScriptedConfirmer : DangerConfirmer {
  bool answer = true;
  std::atomic<int> asked{0};
  DangerLevel lastLevel;
  bool confirm(const DangerLevel& level, const std::string&) override {
    ++asked;
    lastLevel = level;
    return answer;
  }
};

class QueryServiceTest : public ::testing::Test {
 protected:
  // The session is put together by hand, without a connection manager. It keeps the default for
  // isProduction and names SQLite as its engine; tests that depend on another engine or on
  // production set that themselves.
  void SetUp() override {
    connection = std::make_shared<FakeConnection>();
    session.connection = connection;
    session.dialect = std::make_shared<FakeDialect>();
    session.profileID = Uuid::random();
    session.config.driver = DriverID::sqlite;
    sink = std::make_shared<RecordingSink>();
    confirmer = std::make_shared<ScriptedConfirmer>();
    QueryService::setHistorySink(sink);
    QueryService::setDangerConfirmer(confirmer);
    QueryService::setConfirmsDataDeletion(true);
  }
  // These settings outlive the fixture object, so without the reset the next test would start with
  // this one's sink, confirmer or switched-off warning.
  void TearDown() override {
    QueryService::setHistorySink(nullptr);
    QueryService::setDangerConfirmer(nullptr);
    QueryService::setConfirmsDataDeletion(true);
  }
  // Reads a stream to its end; returns the events and the error text, if any.
  static std::pair<std::vector<ResultEvent>, std::optional<std::string>> drain(Stream<ResultEvent> stream) {
    // Declared outside the try block so that the events read before a failure are still returned
    // with its text. Only DriverError is turned into text; another exception leaves the function
    // and fails the test.
    std::vector<ResultEvent> events;
    try {
      while (auto e = stream.next()) events.push_back(std::move(*e));
    } catch (const DriverError& e) {
      return {std::move(events), e.description()};
    }
    return {std::move(events), std::nullopt};
  }
  std::shared_ptr<FakeConnection> connection;
  Session session;
  std::shared_ptr<RecordingSink> sink;
  std::shared_ptr<ScriptedConfirmer> confirmer;
};

}  // namespace

TEST(QueryServiceAutoLimit, Table) {
  FakeDialect sqlite;
  BracketDialect sqlServer;
  struct Case {
    const SQLDialect* dialect;
    const char* given;
    std::optional<long long> limit;
    const char* expected;
  };
  // Where a limit is added, outer blanks go and a closing semicolon stays last: "  select * from
  // t;  " becomes "select * from t LIMIT 1000;". Where none is added, the text comes back
  // untouched, blanks included. Nesting counts differently for different words: a LIMIT inside a
  // subquery keeps the outer statement from getting one, while a FOR UPDATE inside a subquery does
  // not.
  const Case cases[] = {
      {&sqlite, "SELECT * FROM t", 1000, "SELECT * FROM t LIMIT 1000"},
      {&sqlite, "  select * from t;  ", 1000, "select * from t LIMIT 1000;"},
      {&sqlite, "WITH c AS (SELECT 1) SELECT * FROM c", 1000, "WITH c AS (SELECT 1) SELECT * FROM c LIMIT 1000"},
      {&sqlServer, "SELECT * FROM t", 1000, "SELECT * FROM t ORDER BY (SELECT NULL) OFFSET 0 ROWS FETCH NEXT 1000 ROWS ONLY"},
      {&sqlServer, "SELECT * FROM t ORDER BY a", 1000, "SELECT * FROM t ORDER BY a OFFSET 0 ROWS FETCH NEXT 1000 ROWS ONLY"},
      {&sqlite, "UPDATE t SET a = 1", 1000, "UPDATE t SET a = 1"},
      {&sqlite, "SELECT 1; SELECT 2", 1000, "SELECT 1; SELECT 2"},
      {&sqlite, "SELECT ';'", 1000, "SELECT ';'"},
      {&sqlite, "SELECT * FROM (SELECT * FROM t LIMIT 5) s", 1000, "SELECT * FROM (SELECT * FROM t LIMIT 5) s"},
      {&sqlite, "(SELECT 1)", 1000, "(SELECT 1)"},
      {&sqlite, "-- note\nSELECT 1", 1000, "-- note\nSELECT 1"},
      {&sqlite, "SELECT * FROM t", std::nullopt, "SELECT * FROM t"},
      {&sqlite, "   ", 1000, "   "},
      // Statements a trailing limit would break are left alone.
      {&sqlite, "WITH c AS (SELECT 1) DELETE FROM t WHERE a IN (SELECT * FROM c)", 1000,
       "WITH c AS (SELECT 1) DELETE FROM t WHERE a IN (SELECT * FROM c)"},
      {&sqlServer, "SELECT TOP 5 * FROM t", 1000, "SELECT TOP 5 * FROM t"},
      {&sqlite, "SELECT * INTO backup FROM t", 1000, "SELECT * INTO backup FROM t"},
      {&sqlite, "SELECT * FROM t FOR UPDATE", 1000, "SELECT * FROM t FOR UPDATE"},
      {&sqlite, "SELECT * FROM t FOR SHARE", 1000, "SELECT * FROM t FOR SHARE"},
      {&sqlite, "SELECT * FROM t WHERE a IN (SELECT b FROM u FOR UPDATE)", 1000,
       "SELECT * FROM t WHERE a IN (SELECT b FROM u FOR UPDATE) LIMIT 1000"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(QueryService::applyAutoLimitIfNeeded(c.given, *c.dialect, c.limit), c.expected) << c.given;
}

// The statement is read as its engine reads it: on MariaDB a backslash escapes a quote,
// so the INTO after the string is the statement's own and takes no limit.
TEST(QueryServiceAutoLimit, ReadsTheStatementAsItsEngineDoes) {
  FakeDialect dialect;
  // The SQL contains 'a\'' followed by the INTO. PostgreSQL takes the backslash as an ordinary
  // character and the two quotes after it as one escaped quote, so the string runs on over the
  // INTO, which is then no word of the statement, and the limit is added.
  const char* sql = "SELECT 'a\\'' , 1 INTO @x FROM t";
  EXPECT_EQ(QueryService::applyAutoLimitIfNeeded(sql, dialect, 10, DriverID::mysql), sql);
  EXPECT_EQ(QueryService::applyAutoLimitIfNeeded(sql, dialect, 10, DriverID::postgres), std::string(sql) + " LIMIT 10");
}

// "limit", "order by" and ";" count only as the engine's words: in a string, a comment or
// a quoted name they neither suppress the limit nor move it.
TEST(QueryServiceAutoLimit, OnlyTheStatementsOwnWordsCount) {
  FakeDialect sqlite;
  BracketDialect sqlServer;
  struct Case {
    std::optional<DriverID> engine;
    const SQLDialect* dialect;
    const char* given;
    const char* expected;
  };
  // Placement matters as much as detection. After "-- limit 5" or "# limit 5" an appended limit
  // would be part of the comment, so it has to go in front. With a closing semicolon the block
  // comment moves behind it, onto a line of its own. Each quoting form is paired with an engine
  // that knows it: backticks with MySQL, dollar quotes with PostgreSQL.
  const Case cases[] = {
      {DriverID::sqlite, &sqlite, "SELECT * FROM t WHERE note = 'no limit here'",
       "SELECT * FROM t WHERE note = 'no limit here' LIMIT 10"},
      {DriverID::sqlite, &sqlite, "SELECT * FROM t -- limit 5", "SELECT * FROM t LIMIT 10 -- limit 5"},
      {DriverID::postgres, &sqlite, "SELECT * FROM t /* limit 5 */ ;", "SELECT * FROM t LIMIT 10;\n/* limit 5 */"},
      {DriverID::postgres, &sqlite, "SELECT \"limit\" FROM t", "SELECT \"limit\" FROM t LIMIT 10"},
      {DriverID::mysql, &sqlite, "SELECT * FROM t # limit 5", "SELECT * FROM t LIMIT 10 # limit 5"},
      {DriverID::mysql, &sqlite, "SELECT `limit` FROM t", "SELECT `limit` FROM t LIMIT 10"},
      {DriverID::postgres, &sqlite, "SELECT * FROM t WHERE a = $$ limit $$", "SELECT * FROM t WHERE a = $$ limit $$ LIMIT 10"},
      {DriverID::sqlserver, &sqlServer, "SELECT * FROM t WHERE note = 'order by'",
       "SELECT * FROM t WHERE note = 'order by' ORDER BY (SELECT NULL) OFFSET 0 ROWS FETCH NEXT 10 ROWS ONLY"},
      // Still left alone: a limit of the statement's own, several statements.
      {DriverID::sqlite, &sqlite, "SELECT * FROM t /* c */ LIMIT 5", "SELECT * FROM t /* c */ LIMIT 5"},
      {DriverID::sqlite, &sqlite, "SELECT 1 -- x\n; SELECT 2", "SELECT 1 -- x\n; SELECT 2"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(QueryService::applyAutoLimitIfNeeded(c.given, *c.dialect, 10, c.engine), c.expected) << c.given;
}

TEST_F(QueryServiceTest, CountsRowsAndRecordsBeforeTheStreamEnds) {
  // One row past the limit is asked for, and held back.
  connection->scripts["SELECT n FROM t LIMIT 1001"].events = integerRows(1001);
  // The last two arguments decide whether the run is recorded in the history and whether the user
  // has already confirmed it.
  auto stream = QueryService::execute("SELECT n FROM t", session, 1000, true, false);
  std::size_t batches = 0;
  while (auto e = stream.next()) {
    if (e->kind() == ResultEvent::Kind::rows) ++batches;
    if (e->kind() == ResultEvent::Kind::complete) {
      // The record is made before the end is signalled, so it is there as soon as next() ends.
    }
  }
  // The 1001 scripted rows arrive as batches of 500, 500 and 1. The third holds only the extra
  // row, so it must not reach the consumer, not even as an empty batch.
  EXPECT_EQ(batches, 2u);
  auto records = sink->all();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].status, Status::success);
  EXPECT_EQ(records[0].rowCount, 1000);
  // The history keeps the statement with the tab's limit, not the one row more it ran with.
  EXPECT_EQ(records[0].sql, "SELECT n FROM t LIMIT 1000");
  EXPECT_EQ(records[0].profileID, session.profileID);
  EXPECT_FALSE(records[0].errorMessage);
  EXPECT_EQ(confirmer->asked.load(), 0);

  // A CREATE TABLE gets no limit, so the script is stored under the unchanged text.
  connection->scripts["CREATE TABLE x (a)"].events = {ResultEvent::complete({})};
  drain(QueryService::execute("CREATE TABLE x (a)", session, 1000, true, false));
  EXPECT_FALSE(sink->all().back().rowCount);  // no rows event, no count
}

// A dialect without a limit clause (PartiQL): the statement goes as it is, and the rows
// after the limit are not read.
TEST_F(QueryServiceTest, WithoutALimitClauseTheRowsStopAtTheLimit) {
  struct NoLimitDialect : FakeDialect {
    std::string limitClause(long long) const override { return ""; }
  };
  // An empty limit clause is how a dialect says it has none. The service then has to count rows
  // itself as they pass.
  session.dialect = std::make_shared<NoLimitDialect>();
  struct Case {
    int rows;
    long long limit;
    long long shown;
  };
  // The limit can fall inside a batch: 1200 rows come as 500, 500 and 200, and a limit of 700 lets
  // through the first batch and 200 rows of the second. Exactly 1000 rows under a limit of 1000 is
  // the border case, where the result is full but nothing was left out.
  const Case cases[] = {{1007, 1000, 1000}, {300, 1000, 300}, {1000, 1000, 1000}, {1200, 700, 700}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rows);
    connection->scripts["SELECT * FROM t"].events = integerRows(c.rows);
    auto [events, error] = drain(QueryService::execute("SELECT * FROM t", session, c.limit, true, false));
    EXPECT_FALSE(error);
    long long rows = 0;
    for (const auto& e : events)
      if (e.kind() == ResultEvent::Kind::rows) rows += static_cast<long long>(e.rowBatch().size());
    EXPECT_EQ(rows, c.shown);
    ASSERT_FALSE(events.empty());
    // A result that is cut short still ends with a completion, so consumers see a normal end and
    // learn of the missing rows from its stats.
    ASSERT_EQ(events.back().kind(), ResultEvent::Kind::complete);
    EXPECT_EQ(events.back().stats().rowsLeftOut, c.rows > c.limit);
    EXPECT_EQ(sink->all().back().status, Status::success);
    EXPECT_EQ(sink->all().back().rowCount, c.shown);
    EXPECT_EQ(sink->all().back().sql, "SELECT * FROM t");
    EXPECT_EQ(connection->receivedStatements().back(), "SELECT * FROM t");
  }
}

TEST_F(QueryServiceTest, RefusedConfirmationCancelsBeforeAnyEvent) {
  confirmer->answer = false;
  auto [events, error] = drain(QueryService::execute("DELETE FROM t", session, 1000, true, false));
  EXPECT_TRUE(events.empty());
  EXPECT_EQ(error, "Query cancelled");
  // The question comes before the driver is called, so the connection received nothing. The
  // refused attempt is still recorded, without a row count rather than with a count of 0.
  EXPECT_TRUE(connection->receivedStatements().empty());
  auto records = sink->all();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].status, Status::cancelled);
  EXPECT_FALSE(records[0].rowCount);
  EXPECT_FALSE(records[0].errorMessage);
}

TEST_F(QueryServiceTest, SoftDeletionWaivers) {
  struct Case {
    const char* sql;
    bool preconfirmed;
    bool warningOn;
    bool production;
    bool asks;
  };
  // A DELETE with a WHERE is let through by either waiver, the earlier confirmation or the
  // switched-off warning. Neither waiver helps a DELETE without WHERE, nor a DROP TABLE on
  // production. Off production, an earlier confirmation is enough for the DROP TABLE.
  const Case cases[] = {
      {"DELETE FROM t WHERE id = 1", true, true, false, false},
      {"DELETE FROM t WHERE id = 1", false, false, false, false},
      {"DELETE FROM t WHERE id = 1", false, true, false, true},
      {"DELETE FROM t", true, false, false, true},       // without WHERE: never waived
      {"DROP TABLE t", true, true, true, true},          // typed confirmation: never waived
      {"DROP TABLE t", false, false, true, true},
      {"DROP TABLE t", true, true, false, false},
  };
  for (const auto& c : cases) {
    // The confirmer is shared by all cases, so its count starts again for each one.
    confirmer->asked = 0;
    QueryService::setConfirmsDataDeletion(c.warningOn);
    session.isProduction = c.production;
    drain(QueryService::execute(c.sql, session, std::nullopt, true, c.preconfirmed));
    // Comparing with 1 means that a case which should ask must ask exactly once; a second question
    // would fail it.
    EXPECT_EQ(confirmer->asked.load() == 1, c.asks) << c.sql << " pre=" << c.preconfirmed << " warn=" << c.warningOn;
  }
}

TEST_F(QueryServiceTest, WithoutAConfirmerDangerousStatementsRun) {
  QueryService::setDangerConfirmer(nullptr);
  session.isProduction = true;
  auto [events, error] = drain(QueryService::execute("DROP TABLE t", session, std::nullopt, true, false));
  // Having no confirmer counts as consent, not as refusal, even for a DROP TABLE on production.
  EXPECT_FALSE(error);
  EXPECT_EQ(connection->receivedStatements(), std::vector<std::string>{"DROP TABLE t"});
}

TEST_F(QueryServiceTest, FailuresAndSwitchedOffHistory) {
  Script failing;
  failing.events = integerRows(3);
  // integerRows(3) gives columns, one batch and a completion. With the completion removed, two
  // events come before the error.
  failing.events.pop_back();  // no completion
  failing.error = DriverError::queryFailed("no such table: t", 1);
  connection->scripts["SELECT n FROM t"] = failing;
  auto [events, error] = drain(QueryService::execute("SELECT n FROM t", session, std::nullopt, true, false));
  EXPECT_EQ(events.size(), 2u);  // the events before the failure stand
  EXPECT_EQ(error, "Query failed (1): no such table: t");
  auto records = sink->all();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].status, Status::failed);
  EXPECT_EQ(records[0].errorMessage, "Query failed (1): no such table: t");
  // Rows delivered before the failure still count in the record.
  EXPECT_EQ(records[0].rowCount, 3);

  // Three runs that must leave no record: one with the recording argument off, then two with the
  // session's own switch off, the last through selectAll. The single record counted below is that
  // of the failed run.
  drain(QueryService::execute("SELECT 1", session, std::nullopt, false, false));
  session.recordHistory = false;
  drain(QueryService::execute("SELECT 1", session, std::nullopt, true, false));
  drain(QueryService::selectAll({std::nullopt, "t"}, session, std::nullopt, {}, 10));
  EXPECT_EQ(sink->all().size(), 1u);
  EXPECT_EQ(connection->receivedStatements().back(), "SELECT * FROM \"t\" LIMIT 10");
}

TEST_F(QueryServiceTest, AnAbandonedRunIsRecordedAsCancelled) {
  Script endless;
  endless.events = integerRows(500);
  // The script must not complete by itself: after the columns and one batch of 500 its producer
  // waits until it is told to stop.
  endless.events.pop_back();
  endless.blockUntilCancelled = true;
  connection->scripts["SELECT n FROM big"] = endless;
  {
    auto stream = QueryService::execute("SELECT n FROM big", session, std::nullopt, true, false);
    ASSERT_TRUE(stream.next());  // columns
    ASSERT_TRUE(stream.next());  // one batch
  }  // the consumer drops the stream
  // Dropping the stream has to reach the producer as a stop request, or its waiting loop would
  // never end and this wait would run out of time. The records are read only after that.
  ASSERT_TRUE(waitForDetachedWork(orvel::testing::kPatience));
  auto records = sink->all();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].status, Status::cancelled);
  EXPECT_EQ(records[0].rowCount, 500);
}

TEST_F(QueryServiceTest, CancelledByTheEngineIsRecordedAsCancelled) {
  Script interrupted;
  // The script throws without any event. The kind of error decides the status, so a cancellation
  // reported by the driver is not filed as a failure.
  interrupted.error = DriverError::cancelled();
  connection->scripts["SELECT 1"] = interrupted;
  auto [events, error] = drain(QueryService::execute("SELECT 1", session, std::nullopt, true, false));
  EXPECT_EQ(error, "Query cancelled");
  EXPECT_EQ(sink->all().at(0).status, Status::cancelled);
}

TEST_F(QueryServiceTest, EachStatementIsClassifiedOnceAndNothingRunsBeforeItIsRead) {
  std::atomic<int> classified{0};
  // Counts the calls and passes them on to the real classifier, so the danger levels stay as they
  // would be without the count.
  QueryService::setDangerClassifier([&](std::string_view sql, bool isProduction, DriverID engine) {
    ++classified;
    return DangerGuard::classify(sql, isProduction, engine);
  });
  connection->scripts["DELETE FROM t WHERE id = 1"].events = {ResultEvent::complete({})};
  auto planned = QueryService::plan("DELETE FROM t WHERE id = 1", session, 1000);
  EXPECT_TRUE(planned.isSoftDataDeletion());
  auto stream = QueryService::execute(planned, session, true, true);
  EXPECT_TRUE(connection->receivedStatements().empty());  // the consumer's first read starts it
  drain(std::move(stream));
  // Planning has classified the statement, and running the plan reuses that result. Executing from
  // text, as below, plans anew and so brings the count to 2.
  EXPECT_EQ(classified.load(), 1);
  EXPECT_EQ(confirmer->asked.load(), 0);  // pre-confirmed soft deletion
  EXPECT_EQ(connection->receivedStatements(), std::vector<std::string>{"DELETE FROM t WHERE id = 1"});

  drain(QueryService::execute("DELETE FROM t WHERE id = 1", session, 1000, true, false));
  EXPECT_EQ(classified.load(), 2);
  EXPECT_EQ(confirmer->asked.load(), 1);
  // TearDown does not clear the classifier, and the lambda refers to a local counter of this test,
  // so it has to be removed before the test returns.
  QueryService::setDangerClassifier(nullptr);
}

// A run reads each statement's text once for every reading the server may take of it:
// the splitter lexes what it cut, and the danger check, the automatic limit and the
// run's own read check all judge those tokens. Only a text the limit changed is lexed
// again, as it is another text.
TEST_F(QueryServiceTest, ARunLexesEachStatementOncePerReading) {
  struct Case {
    DriverID engine;
    std::u16string script;
    bool production = false;
  };
  // The first script shows why one text can need several readings. If a backslash escapes the
  // quote, everything up to the last quote is one string; if it does not, the string ends right
  // after the backslash and the DELETE is a statement of its own.
  const Case cases[] = {
      {DriverID::mysql, u"SELECT 'a\\'; DELETE FROM t; -- '"},
      {DriverID::mysql, u"SELECT \"x\" INTO @v FROM t; UPDATE t SET a = \"y\" WHERE b = 1;\nSELECT \"z\" FROM t"},
      {DriverID::mysql, u"/*!50700 SELECT 1 */; DROP TABLE t"},
      {DriverID::mysql, u"UPDATE t SET a = '\\'' WHERE b = \"c\"; DROP TABLE t", true},
      {DriverID::postgres, u"SELECT E'a\\'b' FOR UPDATE; SELECT 'c\\' FROM t; TRUNCATE t"},
      {DriverID::sqlite, u"CREATE TRIGGER tr AFTER INSERT ON t BEGIN DELETE FROM u; END; SELECT [a] FROM t"},
  };
  std::size_t severalReadings = 0, sent = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.engine));
    session.config.driver = c.engine;
    session.isProduction = c.production;
    // The pass counter keeps running across cases, so only the difference counts.
    const std::size_t before = sqlLexerPasses();
    std::vector<LexedStatement> statements;
    for (const auto& piece : StatementSplitter::split(c.script, c.engine, session.sqlMode()))
      statements.push_back(StatementSplitter::lexed(piece, c.engine, session.sqlMode()));
    std::vector<std::string> planned;
    for (const auto& statement : statements) {
      auto plan = QueryService::plan(statement, session, 1000);
      // Copied here because the plan is moved into execute on the next line.
      planned.push_back(plan.sql);
      drain(QueryService::execute(std::move(plan), session, false, false));
    }
    // Taken before the loop below, which asks for readings itself to work out the expected number.
    const std::size_t passes = sqlLexerPasses() - before;
    // For example, two statements with two readings each, one of them given a limit and the new
    // text again having two readings, make 1 + 2 + 2 + 2 = 7 passes.
    std::size_t expected = 1;  // the splitter's cut of the script
    for (std::size_t i = 0; i < statements.size(); ++i) {
      const auto readings = SQLLexerRules::readings(statements[i].sql, c.engine, session.sqlMode()).size();
      ASSERT_EQ(statements[i].readings.size(), readings);
      if (readings > 1) ++severalReadings;
      expected += readings;
      if (planned[i] != statements[i].sql)
        expected += SQLLexerRules::readings(planned[i], c.engine, session.sqlMode()).size();
    }
    EXPECT_EQ(passes, expected);
    sent += statements.size();
    // The connection is shared by all cases and its list keeps growing, so it is compared with the
    // running total.
    EXPECT_EQ(connection->receivedStatements().size(), sent);  // each ran, its own check done
  }
  // Keeps the test meaningful: if every statement had a single reading, the sums above would not
  // show that each reading is lexed just once.
  EXPECT_GE(severalReadings, 4u);
}

TEST_F(QueryServiceTest, TheConsumersThreadAsksAndReadsTheDriversStream) {
  struct ThreadConfirmer : DangerConfirmer {
    std::thread::id askedOn;
    bool confirm(const DangerLevel&, const std::string&) override {
      askedOn = std::this_thread::get_id();
      return true;
    }
  };
  auto asking = std::make_shared<ThreadConfirmer>();
  QueryService::setDangerConfirmer(asking);
  connection->scripts["DELETE FROM t"].events = {ResultEvent::complete({})};
  std::thread::id consumer;
  std::thread reader([&] {
    consumer = std::this_thread::get_id();
    drain(QueryService::execute("DELETE FROM t", session, std::nullopt, true, false));
  });
  // The join also makes it valid to read both thread ids here, as they are written on the reader
  // thread without a lock.
  reader.join();
  EXPECT_EQ(asking->askedOn, consumer);  // no relay thread of the service's own
  ASSERT_EQ(sink->all().size(), 1u);
  EXPECT_EQ(sink->all()[0].status, Status::success);
}

TEST_F(QueryServiceTest, CancellingBetweenReadsRecordsOnceAndEndsTheDriversStream) {
  Script endless;
  endless.events = integerRows(500);
  endless.blockUntilCancelled = true;
  connection->scripts["SELECT n FROM big"] = endless;
  auto stream = QueryService::execute("SELECT n FROM big", session, std::nullopt, true, false);
  ASSERT_TRUE(stream.next());  // columns
  stream.cancel();
  // Cancelling ends the stream quietly: the next read returns nothing and throws nothing. The
  // second cancel must not add a second record.
  EXPECT_FALSE(stream.next());
  stream.cancel();
  ASSERT_TRUE(waitForDetachedWork(orvel::testing::kPatience));  // the driver's producer ended
  auto records = sink->all();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].status, Status::cancelled);
  // Only the columns were read, so there is no count at all, whereas the abandoned run above had
  // taken a batch and recorded 500.
  EXPECT_FALSE(records[0].rowCount);
}

TEST(ExecutedStatement, StatusRawValuesAndMilliseconds) {
  for (auto s : allCases<Status>()) EXPECT_EQ(fromRawValue<Status>(rawValue(s)), s);
  EXPECT_FALSE(fromRawValue<Status>("SUCCESS"));
  // Fractions are cut off, not rounded: 1234.5 ms gives 1234, and 999 microseconds give 0.
  EXPECT_EQ(durationMilliseconds(std::chrono::nanoseconds(1'234'500'000)), 1234);
  EXPECT_EQ(durationMilliseconds(std::chrono::microseconds(999)), 0);
}
