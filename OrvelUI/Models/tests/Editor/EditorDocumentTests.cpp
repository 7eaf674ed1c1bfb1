// The editor document over a real SQLite file: choosing statements, running them one by
// one with the tab's row limit, stopping at a failure, the batch confirmation before data
// deletion, explain, snapshots; and the tab's result rules and completion source.
#include <atomic>

#include "OrvelCore/ConnectionManager.h"
#include "OrvelDriverKit/DriverRegistry.h"
#include "OrvelDriverKit/testing/TestServerConfig.h"
#include "OrvelDriverMySQL/MySQLDriver.h"
#include "OrvelDriverPostgres/PostgresDriver.h"
#include "OrvelUI/Models/Editor/EditorColumnWarmer.h"
#include "OrvelUI/Models/Editor/EditorCompletionSource.h"
#include "OrvelUI/Models/Editor/EditorDocument.h"
#include "OrvelUI/Models/Editor/EditorTabRules.h"
#include "OrvelUI/Models/tests/Workspace/WorkspaceFixture.h"
#include "OrvelPlatform/Unicode.h"

namespace orvel::testing {
namespace {

using Kind = ResultBuffer::State::Kind;

// Gives each test a fresh document over a small SQLite table t with the rows 1 to 3, and a session
// of the workspace model's connection. Documents do not own the session: it is passed to every
// run, so several documents of one test can share it.
class EditorDocumentTest : public WorkspaceTest {
 protected:
  void SetUp() override {
    WorkspaceTest::SetUp();
    file = makeDatabase("doc.sqlite",
                        "CREATE TABLE t (n INTEGER PRIMARY KEY, label TEXT);"
                        "INSERT INTO t VALUES (1, 'a'), (2, 'b'), (3, 'c');");
    profile = sqliteProfile(file);
    model->store()->save(profile);
    connect(profile);
    // Stops the setup before the next line dereferences a session that is not there.
    ASSERT_TRUE(model->connection().session());
    session = *model->connection().session();
  }
  // Text is converted to UTF-16 here, so the caret positions and ranges in the tests count UTF-16
  // units.
  std::shared_ptr<EditorDocument> document(const std::string& text) {
    return EditorDocument::make(Uuid::random(), "T", unicode::toUTF16(text));
  }
  // Starts a run and pumps until the document is idle again. The callback keeps the pointer to the
  // counter, so the counter must outlive the run. The ASSERT returns from this helper alone: after
  // a timeout the calling test carries on with its next line.
  void runAndWait(const std::shared_ptr<EditorDocument>& doc, const EditorDocument::RunMode& mode,
                  int* completions = nullptr) {
    doc->run(mode, session, [completions] {
      if (completions) ++*completions;
    });
    ASSERT_TRUE(pump([&] { return !doc->isRunning(); }));
  }
  std::string file;
  ConnectionProfile profile;
  Session session;
};

TEST_F(EditorDocumentTest, ChoosesTheStatementsOfEachMode) {
  auto doc = document("SELECT 1; SELECT 2");
  // Offset 12 lies in the second statement, which starts at 10.
  doc->setCursorLocation(12);
  struct Case {
    EditorDocument::RunMode mode;
    std::vector<std::string> expected;
  };
  // A range of length 0 counts as a caret and picks the whole statement around it. A real
  // selection is taken literally: {4, 4} covers characters 4 to 7 and runs "CT 1". A selection
  // over several statements is split, and one that reaches past the end, such as {10, 500}, is cut
  // to the text.
  std::vector<Case> cases{
      {EditorDocument::RunMode::all(), {"SELECT 1", "SELECT 2"}},
      {EditorDocument::RunMode::current(std::nullopt), {"SELECT 2"}},
      {EditorDocument::RunMode::current(TextRange{12, 0}), {"SELECT 2"}},
      {EditorDocument::RunMode::current(TextRange{0, 18}), {"SELECT 1", "SELECT 2"}},
      {EditorDocument::RunMode::current(TextRange{4, 4}), {"CT 1"}},
      {EditorDocument::RunMode::current(TextRange{10, 500}), {"SELECT 2"}},
  };
  for (const auto& c : cases) EXPECT_EQ(doc->statements(c.mode), c.expected);
  auto empty = document("");
  EXPECT_TRUE(empty->statements(EditorDocument::RunMode::all()).empty());
  int completions = 0;
  // With nothing to run the document never enters the running state, and the completion callback
  // is not called. Code that waits for the callback must allow for that.
  empty->run(EditorDocument::RunMode::all(), session, [&] { ++completions; });
  EXPECT_FALSE(empty->isRunning());
  settle();
  EXPECT_EQ(completions, 0);
}

// On MariaDB a DELIMITER line is the client's and is not run; a routine or compound
// statement is run whole, from anywhere inside it.
TEST_F(EditorDocumentTest, ChoosesMariaDBStatementsAsTheServerAndItsClientCutThem) {
  const std::string procedure = "CREATE PROCEDURE p(x INT) IF x > 0 THEN SELECT 1; ELSE SELECT 2; END IF";
  // The procedure contains semicolons of its own, which do not end it while the delimiter is "//".
  // After the delimiter is set back, the IF block still stays whole because it is a compound
  // statement.
  auto doc = document("DELIMITER //\n" + procedure + "//\nDELIMITER ;\nIF 1 THEN SELECT 3; END IF;\nCALL p(1);");
  EXPECT_EQ(doc->statements(EditorDocument::RunMode::all(), DriverID::mysql),
            (std::vector<std::string>{procedure, "IF 1 THEN SELECT 3; END IF", "CALL p(1)"}));
  // 13 is the length of the first DELIMITER line with its line break, so the sum is a position
  // within the procedure's ELSE branch.
  doc->setCursorLocation(13 + procedure.find("SELECT 2"));
  EXPECT_EQ(doc->statements(EditorDocument::RunMode::current(std::nullopt), DriverID::mysql),
            std::vector<std::string>{procedure});
  // 15 covers "//" with its line break (3) and the second DELIMITER line (12). The last 12 steps
  // over "IF 1 THEN " (10) into the word SELECT.
  doc->setCursorLocation(13 + procedure.size() + 15 + 12);  // inside "SELECT 3"
  EXPECT_EQ(doc->statements(EditorDocument::RunMode::current(std::nullopt), DriverID::mysql),
            std::vector<std::string>{"IF 1 THEN SELECT 3; END IF"});
}

TEST_F(EditorDocumentTest, RunsEachStatementIntoItsOwnResultWithTheTabsLimit) {
  auto doc = document("SELECT n FROM t ORDER BY n; SELECT label FROM t LIMIT 3");
  // The table has three rows, so a limit of 2 visibly cuts the first statement and must leave the
  // second alone.
  doc->setAutoLimit(2);
  runAndWait(doc, EditorDocument::RunMode::all());
  ASSERT_EQ(doc->results.size(), 2u);
  EXPECT_EQ(doc->results[0].sql, "SELECT n FROM t ORDER BY n");  // the limit is not part of it
  EXPECT_EQ(doc->results[0].buffer->rowCount(), 2u);
  EXPECT_EQ(doc->results[1].buffer->rowCount(), 3u);  // its own LIMIT wins
  // After a successful run the last result is the selected one.
  EXPECT_EQ(doc->selectedResultID, doc->results[1].id);
  ASSERT_TRUE(doc->results[0].editing);

  // Without a limit the same statement gives all three rows. The second run replaces the results
  // of the first, so index 0 is the new one.
  doc->setAutoLimit(std::nullopt);
  runAndWait(doc, EditorDocument::RunMode::all());
  EXPECT_EQ(doc->results[0].buffer->rowCount(), 3u);
}

TEST_F(EditorDocumentTest, AFailureStopsTheRunAndIsSelected) {
  auto doc = document("SELECT 1; SELECT nope FROM missing; SELECT 3");
  int completions = 0;
  runAndWait(doc, EditorDocument::RunMode::all(), &completions);
  // The third statement leaves no result at all, not even an empty one. The failed statement does
  // have one, and its buffer carries the error message.
  ASSERT_EQ(doc->results.size(), 2u);
  EXPECT_EQ(doc->results[1].buffer->state().kind, Kind::failed);
  EXPECT_NE(doc->results[1].buffer->state().message.find("missing"), std::string::npos);
  EXPECT_EQ(doc->selectedResultID, doc->results[1].id);
  // The callback reports that the run ended, not that it succeeded: it comes once after a failure
  // too.
  EXPECT_EQ(completions, 1);
  auto summary = EditorTabRules::summary(doc->results);
  // The summary counts the two statements that were started, not the three in the text.
  EXPECT_EQ(summary.statements, 2);
  EXPECT_EQ(summary.failed, 1);
}

TEST_F(EditorDocumentTest, ARunWhileRunningIsIgnored) {
  auto doc = document("SELECT 1");
  int first = 0, second = 0;
  doc->run(EditorDocument::RunMode::all(), session, [&] { ++first; });
  // The second call comes before the event loop has been pumped, so the first run is still active.
  // The call is dropped and not queued, and its callback is never called.
  doc->run(EditorDocument::RunMode::all(), session, [&] { ++second; });
  ASSERT_TRUE(pump([&] { return !doc->isRunning(); }));
  settle();
  EXPECT_EQ(first, 1);
  EXPECT_EQ(second, 0);
  EXPECT_EQ(doc->results.size(), 1u);
}

TEST_F(EditorDocumentTest, AsksOnceBeforeABatchThatDeletesData) {
  std::string script = "SELECT 1";
  // The deletes aim at n = 10 to 60, which the table does not contain, so running them leaves the
  // three rows in place.
  for (int i = 1; i <= 6; ++i) script += "; DELETE FROM t WHERE n = " + std::to_string(i * 10);
  auto doc = document(script);
  confirmer->answer = false;
  runAndWait(doc, EditorDocument::RunMode::all());
  auto questions = confirmer->questions();
  ASSERT_EQ(questions.size(), 1u);
  // The reason counts the 6 deletes and leaves out the SELECT. The text shown lists the first five
  // of them and stands an ellipsis for the rest.
  EXPECT_EQ(questions[0].first, DangerLevel::confirm(DangerReason::deleteBatch(6)));
  EXPECT_EQ(questions[0].second,
            "DELETE FROM t WHERE n = 10\nDELETE FROM t WHERE n = 20\nDELETE FROM t WHERE n = 30\n"
            "DELETE FROM t WHERE n = 40\nDELETE FROM t WHERE n = 50\n…");
  // Refusing the question stops the whole batch before it starts: even the harmless SELECT 1 has
  // no result.
  EXPECT_TRUE(doc->results.empty());

  confirmer->answer = true;
  runAndWait(doc, EditorDocument::RunMode::all());
  // One SELECT and six deletes make seven results.
  EXPECT_EQ(doc->results.size(), 7u);
  EXPECT_EQ(confirmer->questions().size(), 2u);  // the statements were confirmed in advance
  EXPECT_EQ(doc->results.back().buffer->state().kind, Kind::complete);
}

TEST_F(EditorDocumentTest, ABatchClassifiesEachStatementOnce) {
  // Atomic, so the count also holds if the classifier is called away from the test's thread.
  std::atomic<int> classified{0};
  // The classifier is set for QueryService as a whole and not for this document. It still passes
  // the call on to the real one, so the batch is judged as usual.
  QueryService::setDangerClassifier([&](std::string_view sql, bool isProduction, DriverID engine) {
    ++classified;
    return DangerGuard::classify(sql, isProduction, engine);
  });
  auto doc = document("SELECT 1; DELETE FROM t WHERE n = 10; DELETE FROM t WHERE n = 20");
  runAndWait(doc, EditorDocument::RunMode::all());
  // Must come before the test ends, since the classifier refers to a local counter. A timeout in
  // runAndWait does not skip it, as its ASSERT leaves just the helper.
  QueryService::setDangerClassifier(nullptr);
  EXPECT_EQ(doc->results.size(), 3u);
  EXPECT_EQ(confirmer->questions().size(), 1u);  // the batch question only
  // Three statements, three calls: the verdicts found for the batch question are used again when
  // the statements run.
  EXPECT_EQ(classified.load(), 3);
}

TEST_F(EditorDocumentTest, ExplainRunsThePrefixAndTheCaretStatementIntoAPlan) {
  auto doc = document("SELECT * FROM t WHERE n = 1; SELECT 2");
  // The selection covers the text to its end at 37, yet explain goes by the caret at 3 and takes
  // the first statement alone.
  doc->setCursorLocation(3);
  doc->setSelectedRange(TextRange{0, 37});
  doc->setAutoLimit(1);
  doc->explain(session, false);
  ASSERT_TRUE(pump([&] { return !doc->isRunning(); }));
  ASSERT_EQ(doc->results.size(), 1u);
  EXPECT_EQ(doc->results[0].sql, "EXPLAIN QUERY PLAN SELECT * FROM t WHERE n = 1");
  // The result is recognised as a plan and turned into a tree, which is nullopt for a result that
  // is none.
  auto plan = EditorTabRules::planTree(doc->results[0]);
  ASSERT_TRUE(plan);
  EXPECT_FALSE(plan->empty());
}

TEST_F(EditorDocumentTest, RestoresSnapshotsAsFinishedResults) {
  auto doc = document("");
  doc->loadSnapshotResults({});
  EXPECT_TRUE(doc->results.empty());
  // A snapshot holds the statement, the column names and rows of optional strings. The second one
  // has columns but no rows and still becomes a result.
  doc->loadSnapshotResults({{"SELECT a", {"a"}, {{"1"}, {std::nullopt}}}, {"SELECT b", {"b"}, {}}});
  ASSERT_EQ(doc->results.size(), 2u);
  EXPECT_EQ(doc->selectedResultID, doc->results[1].id);
  // The restored rows reach the buffer asynchronously, so they may be read once its state is
  // complete.
  ASSERT_TRUE(pump([&] { return doc->results[0].buffer->state().kind == Kind::complete; }));
  // Values come back as text, whatever type they had when they were saved, and nullopt comes back
  // as null. The declared type is empty because the snapshot does not carry one.
  EXPECT_EQ(doc->results[0].buffer->rows()[0][0], OrvelValue::text("1"));
  EXPECT_TRUE(doc->results[0].buffer->rows()[1][0].isNull());
  EXPECT_EQ(doc->results[0].buffer->columns()[0].declaredType, "");
}

TEST_F(EditorDocumentTest, EqualWritesDoNotNotifyAndCancelWithoutRunDoesNothing) {
  auto doc = document("x");
  std::vector<EditorDocumentProperty> seen;
  // The connection is declared after the vector it writes to, so it is cut first when the test
  // ends.
  ScopedConnection c = doc->propertyChanged.connect([&](EditorDocumentProperty p) { seen.push_back(p); });
  // A new document already has a limit of 1000 and the text "x", so the first two writes change
  // nothing and are not announced. The next two are, in the order of the calls.
  doc->setAutoLimit(1000);
  doc->setText(u"x");
  doc->setText(u"y");
  doc->setAutoLimit(100);
  EXPECT_EQ(seen, (std::vector{EditorDocumentProperty::text, EditorDocumentProperty::autoLimit}));
  EXPECT_TRUE(doc->isDirty());
  // With no run there is nothing to stop, and a null session is accepted.
  doc->cancel(nullptr);
  EXPECT_FALSE(doc->isRunning());
}

TEST(EditorResultLabel, CutsAfterThirtyTwoCharactersOnOneLine) {
  EditorResult result;
  // The line break becomes a space and counts as one character: 15 for the first line, 1 for the
  // break and 16 for "FROM customers W" make 32. The ellipsis is added on top.
  result.sql = "SELECT id, name\nFROM customers WHERE x";  // 38 characters
  EXPECT_EQ(result.label(), "SELECT id, name FROM customers W…");
  result.sql = "SELECT 1";
  EXPECT_EQ(result.label(), "SELECT 1");
}

TEST_F(EditorDocumentTest, NumbersResultSetsAndPicksTheShownTab) {
  // Two of the four statements return rows. The last one starts with spaces and a lower-case
  // "with", and must still be seen as a result set.
  auto doc = document("UPDATE t SET label = 'x' WHERE n = 1; SELECT n FROM t; DELETE FROM t WHERE n = 9; "
                      "  with q as (select 1) select * from q");
  confirmer->answer = true;
  runAndWait(doc, EditorDocument::RunMode::all());
  ASSERT_EQ(doc->results.size(), 4u);
  auto sets = EditorTabRules::resultSets(doc->results);
  // Sets are numbered from 1 among themselves, skipping UPDATE and DELETE, so the fourth result is
  // set number 2.
  ASSERT_EQ(sets.size(), 2u);
  EXPECT_EQ(sets[0].result->id, doc->results[1].id);
  EXPECT_EQ(sets[1].number, 2);
  // With no choice made, the first result set is shown, although the document's own selection is
  // on the last result. A chosen result that no longer exists falls back the same way, and without
  // any results the message tab is left.
  EXPECT_EQ(EditorTabRules::effectiveTab(std::nullopt, doc->results), ResultTabKey::result(doc->results[1].id));
  EXPECT_EQ(EditorTabRules::effectiveTab(ResultTabKey::summary(), doc->results), ResultTabKey::summary());
  EXPECT_EQ(EditorTabRules::effectiveTab(ResultTabKey::result(Uuid::random()), doc->results),
            ResultTabKey::result(doc->results[1].id));
  EXPECT_EQ(EditorTabRules::effectiveTab(std::nullopt, {}), ResultTabKey::message());
  EXPECT_EQ(doc->results[0].buffer->stats()->rowsAffected, 1);
}

// The test for schema changes looks for a keyword followed by a space and does not parse the SQL.
// A match inside a string or a comment therefore counts: "drop " in 'drop me' is enough.
TEST(EditorTabRulesTest, SchemaChangesAreFoundInTheUpperCasedText) {
  struct Case {
    std::string sql;
    bool changes;
  };
  std::vector<Case> cases{{"create table x (a)", true},
                          {"SELECT 'drop me'", true},
                          {"SELECT 1 -- rename it", true},
                          {"DROP\tTABLE x", false},
                          {"SELECT 1 CREATE", false},
                          {"SELECT 1", false}};
  for (const auto& c : cases) EXPECT_EQ(EditorTabRules::changesSchema({c.sql}), c.changes) << c.sql;
}

TEST_F(EditorDocumentTest, CompletionOffersSchemaNamesAndQuotesWhereNeeded) {
  std::vector<SchemaObject> objects{{SchemaObjectKind::table, "Orders", std::nullopt},
                                    {SchemaObjectKind::table, "orders_archive", std::nullopt}};
  auto script = u"SELECT * FROM ord";
  // 17 is the end of the text, right after "ord". The match ignores case, so "Orders" is found as
  // well.
  auto items = EditorCompletionSource::items(script, 17, &session, objects, {});
  ASSERT_GE(items.size(), 2u);
  // "Orders" is quoted on insertion because of its capital, while the lower-case name goes in
  // bare. The detail is taken from the item itself, so this line checks the other three fields.
  EXPECT_EQ(items[0], (CompletionItem{"Orders", "\"Orders\"", "tablecells", items[0].detail}));
  EXPECT_EQ(items[1].insert, "orders_archive");
  // Without a session there is no engine whose quoting rules could apply, so the name is inserted
  // as it stands.
  auto unquoted = EditorCompletionSource::items(script, 17, nullptr, objects, {});
  EXPECT_EQ(unquoted[0].insert, "Orders");

  auto builtins = EditorCompletionSource::items(u"SELECT coal", 11, &session, {}, {});
  auto coalesce = std::find_if(builtins.begin(), builtins.end(),
                               [](const CompletionItem& i) { return i.icon == "function"; });
  ASSERT_NE(coalesce, builtins.end());
  // Functions are inserted with their parentheses.
  EXPECT_EQ(coalesce->insert, coalesce->display + "()");
  EXPECT_LE(EditorCompletionSource::items(u"", 0, &session, objects, {}).size(), EditorCompletionSource::maxItems);
}

TEST_F(EditorDocumentTest, WarmsTheColumnsOfReferencedTablesOnce) {
  ASSERT_TRUE(model->connection().catalog());
  // The objects are loaded in the background. The warmer matches the tables of the text against
  // them, so it must not be called with an empty list.
  ASSERT_TRUE(pump([&] { return !model->connection().objects().empty(); }));
  auto doc = document("SELECT  FROM t");
  EditorColumnWarmer warmer;
  warmer.schedule(doc, model->connection().objects(), model->connection().catalog());
  // The columns arrive later and are stored in the document under the table's name, in the order
  // in which the table declares them.
  ASSERT_TRUE(pump([&] { return doc->columnsByTable.count("t") > 0; }));
  EXPECT_EQ(doc->columnsByTable["t"], (std::vector<std::string>{"n", "label"}));
  // 11 is the position right after "t.la". The names offered there come from the columns just
  // warmed.
  auto items = EditorCompletionSource::items(u"SELECT t.la FROM t", 11, &session, model->connection().objects(),
                                             doc->columnsByTable);
  ASSERT_FALSE(items.empty());
  EXPECT_EQ(items[0].display, "label");
  EXPECT_EQ(items[0].icon, "cylinder.split.1x2");
}

}  // namespace
}  // namespace orvel::testing

namespace orvel::testing {
namespace {

// All tabs of a window share one connection: an idle tab's Stop or close must not reach
// the statement another tab runs.
TEST_F(EditorDocumentTest, StoppingAnIdleDocumentLeavesAnotherDocumentsStatementRunning) {
  auto streaming = document(
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 200000) SELECT i FROM n");
  auto idle = document("SELECT 1");
  // The default limit would end this statement early; without it the full 200000 rows are the
  // proof that nothing stopped it.
  streaming->autoLimit = std::nullopt;
  streaming->run(EditorDocument::RunMode::all(), session);
  // The check is worth something just while the long statement is still active when the idle
  // document is cancelled.
  ASSERT_TRUE(streaming->isRunning());
  // Passes the very session the other document is using. An idle document has no statement of its
  // own, so the call must not pass a cancel on to the connection.
  idle->cancel(&session);
  ASSERT_TRUE(pump([&] { return !streaming->isRunning(); }));
  ASSERT_EQ(streaming->results.size(), 1u);
  EXPECT_EQ(streaming->results[0].buffer->state().kind, ResultBuffer::State::Kind::complete);
  EXPECT_EQ(streaming->results[0].buffer->rowCount(), 200000u);
}

// The row limit says it cut a result only when the statement had a row past it: exactly
// as many rows as the limit (also where they end with a full batch) are the whole result.
TEST_F(EditorDocumentTest, OnlyARowPastTheLimitMakesTheResultCut) {
  // The manager needs the drivers to be registered before it can open the two server connections
  // below.
  DriverRegistry::registerDriver<PostgresDriver>();
  DriverRegistry::registerDriver<MySQLDriver>();
  ConnectionManager manager;
  // Pairs a connection with a way to produce the numbers 1 to n on it. SQLite uses the session of
  // the fixture; the other two need the test servers to be running.
  struct Engine {
    std::string name;
    Session session;
    std::function<std::string(long long)> rowsUpTo;  // a statement of that many rows
  };
  const std::vector<Engine> engines = {
      {"SQLite", session,
       [](long long n) {
         return "WITH RECURSIVE c(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM c WHERE n < " + std::to_string(n) +
                ") SELECT n FROM c";
       }},
      {"PostgreSQL", manager.open(testPostgresConfig("limit"), std::nullopt, false, false),
       [](long long n) { return "SELECT n FROM generate_series(1, " + std::to_string(n) + ") n"; }},
      {"MariaDB", manager.open(testMySQLConfig("limit"), std::nullopt, false, false),
       [](long long n) { return "SELECT seq FROM seq_1_to_" + std::to_string(n); }},
  };
  struct Case {
    long long limit;
    long long rows;
  };
  // Each limit is tried just below, at or just above the number of rows. 700 and 3 are there so
  // that the edge does not always fall on the same round number, and 2500 leaves many rows unread.
  const Case cases[] = {{1000, 999}, {1000, 1000}, {1000, 1001}, {1000, 2500}, {700, 700}, {700, 701}, {3, 3}, {3, 4}};
  for (const auto& engine : engines) {
    for (const auto& c : cases) {
      SCOPED_TRACE(engine.name + ": " + std::to_string(c.rows) + " rows, limit " + std::to_string(c.limit));
      auto doc = document(engine.rowsUpTo(c.rows));
      doc->setAutoLimit(c.limit);
      doc->run(EditorDocument::RunMode::all(), engine.session);
      ASSERT_TRUE(pump([&] { return !doc->isRunning(); }));
      ASSERT_EQ(doc->results.size(), 1u);
      const auto& result = doc->results[0];
      ASSERT_EQ(result.buffer->state().kind, Kind::complete) << result.buffer->state().message;
      EXPECT_EQ(static_cast<long long>(result.buffer->rowCount()), std::min(c.rows, c.limit));
      // The rows are numbered from 1, so the last value equals the row count. With 1001 rows and a
      // limit of 1000 it is 1000; a row too many, skipped or repeated would show here.
      EXPECT_EQ(result.buffer->rows().back()[0].displayString(), std::to_string(std::min(c.rows, c.limit)));
      // 1000 rows at a limit of 1000 are not a cut, 1001 are, although both buffers hold 1000
      // rows.
      EXPECT_EQ(result.wasCutByRowLimit(), c.rows > c.limit);
    }
    // The connection is free for the next statement after a cut.
    auto next = document("SELECT 7");
    next->run(EditorDocument::RunMode::all(), engine.session);
    ASSERT_TRUE(pump([&] { return !next->isRunning(); }));
    ASSERT_EQ(next->results.size(), 1u);
    EXPECT_EQ(next->results[0].buffer->state().kind, Kind::complete) << next->results[0].buffer->state().message;
    EXPECT_FALSE(next->results[0].wasCutByRowLimit());
  }
  manager.closeAll();
}

TEST_F(EditorDocumentTest, SavingToASavedQueryMarksTheTextSaved) {
  model->tabs().newEditorTab("SELECT 42", std::nullopt);
  auto editor = model->tabs().activeTab()->editor();
  ASSERT_TRUE(editor);
  // Changing the text without saving is what makes the editor dirty.
  editor->text = u"SELECT 42 + 1";
  EXPECT_TRUE(editor->isDirty());
  // nullopt is the result of a successful save. Saving also links the editor to the new query and
  // takes the current text as the saved state.
  EXPECT_EQ(model->library().saveSavedQuery("answer", editor->script(), std::nullopt, false), std::nullopt);
  EXPECT_FALSE(editor->isDirty()) << "a saved editor still asks about unsaved changes";
  editor->text = u"SELECT 43";
  // Needs no name: it writes to the query that the save above linked to the editor, and clears the
  // dirty mark again.
  EXPECT_TRUE(model->library().updateLinkedSavedQuery());
  EXPECT_FALSE(editor->isDirty());
}

}  // namespace
}  // namespace orvel::testing
