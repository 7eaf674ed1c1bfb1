// The query tool executor against a real SQLite file and the store: approval, sampled
// runs, time-outs, leases, plans, the schema, tabs, proposals and artifacts.
#include <chrono>
#include <thread>

#include "OrvelAI/ToolRouter.h"
#include "OrvelPlatform/Task.h"
#include "ToolTestSupport.h"
#include "OrvelPlatform/testing/Patience.h"

namespace orvel::tooltest {
namespace {

using nlohmann::json;

// Exercises the query tool executor on a SQLite file and an artifact store, with the editor played
// by the fixture. setup() wires the executor's callbacks to fields: a test fills activeTab,
// openTabs and tabStatements before a call, then reads modes, proposals, debugTabs, diagrams and
// links to see what the tool did. The callbacks read those fields when called, so a test may
// change them after the executor is built. The gate says yes until setAnswer(false), and it
// records its questions, so tests can tell a refusal by the gate from one made without asking.
class QueryToolTest : public ::testing::Test {
 protected:
  void SetUp() override {
    store = std::make_shared<OrvelStore>(folder.file("store.sqlite"));
    session = sessions.sqlite(folder.file("data.sqlite"));
    // The data is shaped for the tests: big holds 150 rows to pass the hundred-row sample, one
    // note is NULL, named gives the schema a view, and the capital in Orders shows whether sorting
    // and lookup ignore case. The recursion starts at 1 and adds rows while n is below 150, so the
    // last row is 150.
    run(session, {"CREATE TABLE users (id INTEGER PRIMARY KEY, name TEXT, note TEXT)",
                  "CREATE TABLE Orders (id INTEGER PRIMARY KEY, user_id INTEGER REFERENCES users(id))",
                  "CREATE VIEW named AS SELECT name FROM users",
                  "CREATE TABLE big (n INTEGER)",
                  "WITH RECURSIVE s(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM s WHERE n < 150) "
                  "INSERT INTO big SELECT n FROM s",
                  "INSERT INTO users (id, name, note) VALUES (1, 'ada', NULL), (2, 'bob', 'x')"});
    catalog = std::make_shared<SchemaCatalog>(session, nullptr);
  }

  // Returns the setup by value, so a test can take the session away or swap the gate before moving
  // it into an executor. The lambdas capture the fixture, which therefore has to outlive the
  // executors.
  QueryToolExecutor::Setup setup(bool autoApprove = true) {
    QueryToolExecutor::Setup s;
    s.session = session;
    s.catalog = catalog;
    s.gate = gate;
    s.options = {true, autoApprove};
    s.store = store;
    s.profileID = profileID;
    s.readActiveTab = [this] { return activeTab; };
    s.readOpenTabs = [this] { return openTabs; };
    // Hands back the same list whatever the mode; the mode is only recorded, so a test can check
    // which one the tool asked for.
    s.activeTabStatements = [this](const std::string& mode) {
      modes.push_back(mode);
      return tabStatements;
    };
    s.onPropose = [this](const std::string& text, const std::optional<std::string>& title) {
      proposals.emplace_back(text, title);
      // Puts the proposed text into the active tab as an editor would, so a later read of the tab
      // sees it.
      if (activeTab) activeTab->text = text;
    };
    s.createDebugTab = [this](const std::string& text, const std::optional<std::string>& title) {
      debugTabs.emplace_back(text, title);
    };
    s.openMermaidTab = [this](const std::string& text, const std::optional<std::string>& title) {
      diagrams.emplace_back(text, title);
    };
    // Works with linkArtifact below: a tab without a link gives nullopt, and once a link is stored
    // the next record for that tab finds the same artifact and adds a version to it.
    s.resolveArtifactID = [this](const std::string& tab) -> std::optional<Uuid> {
      auto found = links.find(tab);
      return found == links.end() ? std::nullopt : std::optional<Uuid>(found->second);
    };
    s.linkArtifact = [this](const std::string& tab, const Uuid& id) { links[tab] = id; };
    return s;
  }

  // Declared first and so destroyed last, after the store, sessions and catalogue that use files
  // inside it.
  TempFolder folder;
  Sessions sessions;
  std::shared_ptr<OrvelStore> store;
  Session session;
  std::shared_ptr<SchemaCatalog> catalog;
  std::shared_ptr<RecordingGate> gate = std::make_shared<RecordingGate>();
  // Artifacts are recorded under this ID; an executor given another one must not see them.
  Uuid profileID = Uuid::random();
  std::optional<ActiveTabSnapshot> activeTab;
  std::optional<OpenTabsSnapshot> openTabs;
  std::vector<std::string> tabStatements;
  std::vector<std::string> modes;
  std::vector<std::pair<std::string, std::optional<std::string>>> proposals, debugTabs, diagrams;
  std::map<std::string, Uuid> links;
};

// The lists are compared whole, order included. Without a session, run_sql, get_sample_rows and
// explain_query go and propose_sql becomes propose_query, which takes thirteen down to ten.
TEST_F(QueryToolTest, OffersThirteenSQLToolsOrTenScriptTools) {
  QueryToolExecutor sql(setup());
  std::vector<std::string> names;
  for (const auto& spec : sql.toolSpecs()) names.push_back(spec.name);
  EXPECT_EQ(names, (std::vector<std::string>{"get_schema", "propose_sql", "run_sql", "get_sample_rows",
                                             "read_current_tab", "get_open_tabs", "run_tab_statements",
                                             "explain_query", "create_debug_tab", "open_mermaid_tab", "get_artifact",
                                             "get_artifact_overview", "read_artifact_chunk"}));
  auto s = setup();
  // Taking away the session and the catalogue is what turns the same setup into the script
  // variant.
  s.session.reset();
  s.catalog.reset();
  QueryToolExecutor script(std::move(s));
  names.clear();
  for (const auto& spec : script.toolSpecs()) {
    names.push_back(spec.name);
    EXPECT_EQ(spec.version, "1.0.0");
    EXPECT_FALSE(json::parse(spec.parametersJSON).is_discarded());
  }
  EXPECT_EQ(names, (std::vector<std::string>{"get_schema", "propose_query", "read_current_tab", "get_open_tabs",
                                             "run_tab_statements", "create_debug_tab", "open_mermaid_tab",
                                             "get_artifact", "get_artifact_overview", "read_artifact_chunk"}));
}

// The same unknown name gives a failure without a lease and a denial with a withdrawn one, so the
// lease is checked before the tool is looked up.
TEST_F(QueryToolTest, UnknownToolsFailAndAnInvalidLeaseDeniesFirst) {
  QueryToolExecutor tools(setup());
  EXPECT_EQ(tools.execute(call("nope")), ToolOutcome::failed("Unknown tool 'nope'"));
  SwitchLease lease;
  *lease.valid = false;
  EXPECT_EQ(tools.execute(call("nope"), lease.lease()), ToolOutcome::denied());
}

// The question and the status are separate expectations, since an approved statement can still
// fail when it runs. The name becomes part of the test's name, so it must be unique and hold only
// letters, digits or underscores.
struct ApprovalCase {
  const char* name;
  const char* sql;
  bool autoApprove;
  bool asked;
  const char* status;
};

class RunSQLApproval : public QueryToolTest, public ::testing::WithParamInterface<ApprovalCase> {};

// The gate approves, so an asked statement goes on to run and the status is the database's answer.
// Each case gets a new fixture and data folder, so a case that drops big does not affect the next.
TEST_P(RunSQLApproval, AsksOrNotByTheRule) {
  QueryToolExecutor tools(setup(GetParam().autoApprove));
  auto outcome = tools.execute(call("run_sql", {{"sql", GetParam().sql}}));
  EXPECT_EQ(outcome.status, GetParam().status) << outcome.resultJSON.value_or("");
  EXPECT_EQ(gate->asked().size(), GetParam().asked ? 1u : 0u);
}

// With the option off even a plain SELECT is asked. The CTE is approved and then fails because
// SQLite takes only SELECT inside WITH. EXPLAIN QUERY PLAN merely plans the DELETE but is asked
// all the same, and the drop behind "select 1;" makes the whole text a question.
INSTANTIATE_TEST_SUITE_P(
    Statements, RunSQLApproval,
    ::testing::Values(ApprovalCase{"selectRunsAtOnce", "SELECT * FROM users", true, false, "ok"},
                      ApprovalCase{"selectAskedWithOptionOff", "SELECT * FROM users", false, true, "ok"},
                      ApprovalCase{"writingCTEAsked", "WITH d AS (DELETE FROM big RETURNING *) SELECT * FROM d", true,
                                   true, "error"},
                      ApprovalCase{"twoStatementsAsked", "select 1; drop table big", true, true, "ok"},
                      ApprovalCase{"explainAnalyzeDeleteAsked", "EXPLAIN QUERY PLAN DELETE FROM big", true, true, "ok"},
                      ApprovalCase{"dropAsked", "DROP TABLE big", true, true, "ok"}),
    [](const auto& info) { return info.param.name; });

// On a production session a DROP calls for a typed confirmation, which the tools do not put to the
// gate: they deny it outright. The same holds when the statement is only to be explained.
TEST_F(QueryToolTest, TypedConfirmationIsRefusedWithoutAsking) {
  auto s = setup();
  // Opens the fixture's own data file a second time, now marked as production.
  s.session = sessions.sqlite(folder.file("data.sqlite"), true);
  QueryToolExecutor production(std::move(s));
  EXPECT_EQ(production.execute(call("run_sql", {{"sql", "DROP TABLE big"}})), ToolOutcome::denied());
  tabStatements = {"DROP TABLE big"};
  EXPECT_EQ(production.execute(call("explain_query")), ToolOutcome::denied());
  activeTab = ActiveTabSnapshot{"editor:1", "Script", "…", 0, {0, 0}, 1};
  tabStatements = {"DROP TABLE big", "SELECT 2"};
  // The drop stops the run before anything is recorded, so SELECT 2 behind it is not reached and
  // the list stays empty.
  auto typed = resultOf(production.execute(call("run_tab_statements", {{"which", "cursor"}})));
  EXPECT_EQ(typed["statements"], json::array());
  EXPECT_EQ(typed["stopped_early"], true);
  EXPECT_TRUE(gate->asked().empty());
}

TEST_F(QueryToolTest, ARefusalDeniesAndRunsNothing) {
  gate->setAnswer(false);
  QueryToolExecutor tools(setup(false));
  EXPECT_EQ(tools.execute(call("run_sql", {{"sql", "DELETE FROM big"}})), ToolOutcome::denied());
  // The gate still refuses here, but this executor has automatic approval on, so the count runs
  // without asking it. 150 means the DELETE did not happen.
  auto rows = resultOf(QueryToolExecutor(setup()).execute(call("run_sql", {{"sql", "SELECT COUNT(*) FROM big"}})));
  EXPECT_EQ(rows["rows"], json::parse(R"([["150"]])"));
}

TEST_F(QueryToolTest, SampledRunsKeepAHundredRowsAndConvertCells) {
  QueryToolExecutor tools(setup());
  // Of 150 rows the first 100 are kept: index 99 holds the value 100, as a string, and truncated
  // tells that more followed.
  auto big = resultOf(tools.execute(call("run_sql", {{"sql", "SELECT n FROM big ORDER BY n"}})));
  EXPECT_EQ(big["columns"], json::parse(R"(["n"])"));
  EXPECT_EQ(big["rows"].size(), 100u);
  EXPECT_EQ(big["rows"][99], json::parse(R"(["100"])"));
  EXPECT_EQ(big["truncated"], true);
  // Exactly 100 rows match, the edge case: a full sample counts as truncated only if there is a
  // further row.
  auto exact = resultOf(tools.execute(call("run_sql", {{"sql", "SELECT n FROM big WHERE n <= 100"}})));
  EXPECT_EQ(exact["truncated"], false);
  // A NULL cell must arrive as JSON null, distinct from the text "NULL" or an empty string.
  auto cells = resultOf(tools.execute(call("run_sql", {{"sql", "SELECT name, note FROM users ORDER BY id"}})));
  EXPECT_EQ(cells["rows"], json::parse(R"([["ada",null],["bob","x"]])"));

  gate->setAnswer(true);
  // A statement without a result set still answers with columns and rows, both empty, so a reader
  // of the JSON needs no special case; the count of changed rows comes beside them.
  auto update = resultOf(tools.execute(call("run_sql", {{"sql", "UPDATE users SET note = 'y' WHERE id = 1"}})));
  EXPECT_EQ(update["columns"], json::array());
  EXPECT_EQ(update["rows"], json::array());
  EXPECT_EQ(update["truncated"], false);
  EXPECT_EQ(update["rows_affected"], 1);
}

TEST_F(QueryToolTest, FailuresAreNeverSuccess) {
  QueryToolExecutor tools(setup());
  // A text of blanks and line breaks alone counts as missing, and is refused before it reaches the
  // database.
  EXPECT_EQ(tools.execute(call("run_sql", {{"sql", " \n"}})), ToolOutcome::failed("run_sql requires 'sql'"));
  auto failed = tools.execute(call("run_sql", {{"sql", "SELECT * FROM missing_table"}}));
  EXPECT_EQ(failed.status, "error");
  EXPECT_NE(resultOf(failed)["error"].get<std::string>().find("missing_table"), std::string::npos);

  // Without a session and without a runner: an error status, not "ok".
  auto s = setup();
  s.session.reset();
  QueryToolExecutor noSession(std::move(s));
  auto outcome = noSession.execute(call("run_sql", {{"sql", "SELECT 1"}}));
  EXPECT_EQ(outcome, ToolOutcome::failed("Direct query execution unavailable for this connection"));
}

// The connection stays silent, so the answer has to come from the executor's own clock and not
// from the driver giving way.
TEST_F(QueryToolTest, ATimeOutAnswersAtOnceWhenTheDriverIgnoresCancellation) {
  auto stuck = std::make_shared<StuckConnection>();
  // A copy of the session, so that only this one gets the stuck connection and the fixture's keeps
  // its real one.
  Session stuckSession = session;
  stuckSession.connection = stuck;
  auto s = setup();
  s.session = stuckSession;
  s.queryTimeoutSeconds = 1;
  QueryToolExecutor tools(std::move(s));
  const auto start = std::chrono::steady_clock::now();
  auto outcome = tools.execute(call("run_sql", {{"sql", "SELECT 1"}}));
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(outcome, ToolOutcome::failed("Query failed: Query timed out after 1s — the connection may be stuck; try "
                                         "reconnecting."));
  // The two bounds frame the 1 s limit: above 1.8 s the executor would have waited on the driver,
  // below 0.95 s it would have given up too early.
  EXPECT_LT(took, std::chrono::milliseconds(1800));
  EXPECT_GE(took, std::chrono::milliseconds(950));
  *stuck->release = true;
  // The statement outlives the answer, so once released it is waited for here, before the fixture
  // and its objects go.
  waitForDetachedWork(orvel::testing::kPatience);
}

// The limit stays at its default here. The lease goes after 200 ms and the denial must come within
// 2 s, so the lease has to be watched while the statement is pending and not just at its start.
TEST_F(QueryToolTest, AWithdrawnLeaseDeniesWhileTheDriverIsSilent) {
  auto stuck = std::make_shared<StuckConnection>();
  Session stuckSession = session;
  stuckSession.connection = stuck;
  auto s = setup();
  s.session = stuckSession;
  QueryToolExecutor tools(std::move(s));
  SwitchLease lease;
  // Declared after the lease it refers to, so the jthread is joined before the lease is destroyed,
  // even when the test leaves early.
  std::jthread withdraw([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    *lease.valid = false;
  });
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(tools.execute(call("run_sql", {{"sql", "SELECT 1"}}), lease.lease()), ToolOutcome::denied());
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
  *stuck->release = true;
  waitForDetachedWork(orvel::testing::kPatience);
}

TEST_F(QueryToolTest, ALeaseThatTurnsBeforeTheSideEffectStopsIt) {
  QueryToolExecutor tools(setup());
  // Valid at the entry check only.
  auto first = std::make_shared<std::atomic<int>>(0);
  // The increment yields the old value: the first check sees 0 and passes, the second sees 1 and
  // fails, as do later ones. The denial thus shows that the tool asks again right before it calls
  // onPropose.
  auto lease = std::make_shared<AIExecutionLease>([first] { return (*first)++ == 0; });
  EXPECT_EQ(tools.execute(call("propose_sql", {{"sql", "SELECT 1"}}), lease), ToolOutcome::denied());
  EXPECT_TRUE(proposals.empty());
}

TEST_F(QueryToolTest, SampleRowsQuoteTheTableAndHonourTheSwitch) {
  QueryToolExecutor tools(setup());
  auto rows = resultOf(tools.execute(call("get_sample_rows", {{"table", "users"}})));
  EXPECT_EQ(rows["rows"].size(), 2u);
  // The name is an identifier, never SQL: a name with a quote is looked up as written.
  auto odd = tools.execute(call("get_sample_rows", {{"table", "users\"; DROP TABLE big; --"}}));
  // An error and not a denial: the quoted name was looked up as a table and not found. The count
  // after it shows that big still stands.
  EXPECT_EQ(odd.status, "error");
  EXPECT_EQ(resultOf(QueryToolExecutor(setup()).execute(call("run_sql", {{"sql", "SELECT COUNT(*) FROM big"}})))["rows"],
            json::parse(R"([["150"]])"));
  EXPECT_EQ(tools.execute(call("get_sample_rows", {{"table", " "}})),
            ToolOutcome::failed("get_sample_rows requires 'table'"));
  // Changes an executor already in use. The call has no table either, yet it gives a denial
  // instead of the message about the missing table, so the switch is checked before the arguments.
  tools.setOptions({false, true});
  EXPECT_EQ(tools.execute(call("get_sample_rows")), ToolOutcome::denied());
}

// Automatic approval is on and the statement is a plain read, yet the gate is asked. It is shown
// the tab's statement itself, without any EXPLAIN around it.
TEST_F(QueryToolTest, ExplainAlwaysAsksAndReturnsAPlanTree) {
  tabStatements = {"SELECT * FROM users WHERE id = 1"};
  QueryToolExecutor tools(setup(true));
  auto outcome = tools.execute(call("explain_query", {{"analyze", "TRUE"}}));
  ASSERT_EQ(outcome.status, "ok") << outcome.resultJSON.value_or("");
  EXPECT_EQ(gate->asked(), std::vector<std::string>{"SELECT * FROM users WHERE id = 1"});
  // The tool must have asked the tab once, for the statement under the cursor.
  EXPECT_EQ(modes, std::vector<std::string>{"cursor"});
  auto plan = resultOf(outcome)["plan"];
  ASSERT_TRUE(plan.is_array());
  EXPECT_TRUE(plan[0].contains("children"));
  tabStatements.clear();
  EXPECT_EQ(tools.execute(call("explain_query")), ToolOutcome::failed("No statement under the cursor to explain"));
}

TEST_F(QueryToolTest, SchemaOverviewIsSortedCachedAndDDLIsSelective) {
  QueryToolExecutor tools(setup());
  auto overview = resultOf(tools.execute(call("get_schema", {{"mode", "OVERVIEW"}})));
  // Orders stands between named and users because case is ignored; a bytewise sort would put it
  // first.
  EXPECT_EQ(overview["objects"], json::parse(R"([{"name":"big","kind":"table"},{"name":"named","kind":"view"},
    {"name":"Orders","kind":"table"},{"name":"users","kind":"table"}])"));
  tools.execute(call("get_schema"));
  // A call without a mode is an overview too. Two calls count as two fetches but one build, so the
  // second answer reuses what the first one built.
  EXPECT_EQ(tools.overviewFetchCount(), 2);
  EXPECT_EQ(tools.overviewBuildCount(), 1);

  // Three names give two objects: spaces are trimmed, case is ignored and the repeated users
  // collapses. The answer puts Orders first although Users was asked for first. The mode is
  // trimmed and matched without regard to case as well.
  auto ddl = resultOf(tools.execute(call("get_schema", {{"mode", " DDL "}, {"tables", "Users, orders ,users"}})));
  ASSERT_EQ(ddl["objects"].size(), 2u);
  EXPECT_EQ(ddl["objects"][0]["name"], "Orders");
  EXPECT_NE(ddl["objects"][1]["ddl"].get<std::string>().find("CREATE TABLE users"), std::string::npos);
  // An array of names, as the parameter schema declares it.
  auto fromArray = resultOf(tools.execute(call("get_schema", {{"mode", "ddl"}, {"tables", R"(["named"])"}})));
  ASSERT_EQ(fromArray["objects"].size(), 1u);
  EXPECT_EQ(fromArray["objects"][0]["kind"], "view");
  EXPECT_EQ(tools.execute(call("get_schema", {{"mode", "ddl"}})),
            ToolOutcome::failed("get_schema mode 'ddl' requires a non-empty 'tables' list"));
  std::string many;
  // Makes t0 to t50, which is 51 names, one past the limit. None of them exists, and the answer
  // must speak of the limit, not of unknown tables.
  for (int i = 0; i < 51; ++i) many += "t" + std::to_string(i) + ",";
  EXPECT_EQ(tools.execute(call("get_schema", {{"mode", "ddl"}, {"tables", many}})),
            ToolOutcome::failed("get_schema mode 'ddl' supports at most 50 tables per call"));
}

// With no session, statements go to executeStatement and the approval rule has to judge document
// commands. A find runs unasked, and a text that mixes a delete with a find is one question for
// the whole.
TEST_F(QueryToolTest, DocumentStatementsRunThroughTheRunnerAndOnlyReadsSkipTheQuestion) {
  auto s = setup(true);
  s.session.reset();
  s.catalog.reset();
  // The runner holds a reference to this list, so it is declared ahead of the executor that keeps
  // the runner.
  std::vector<std::string> ran;
  s.executeStatement = [&](const std::string& statement, const QueryToolExecutor::Lease&) {
    ran.push_back(statement);
    return AIDirectStatementResult::ok({{"documents", json::array()}});
  };
  QueryToolExecutor tools(std::move(s));
  EXPECT_EQ(tools.execute(call("run_sql", {{"sql", "db.users.find({})"}})).status, "ok");
  EXPECT_TRUE(gate->asked().empty());
  gate->setAnswer(false);
  EXPECT_EQ(tools.execute(call("run_sql", {{"sql", "db.c.deleteMany({}); db.c.find({})"}})), ToolOutcome::denied());
  ASSERT_EQ(gate->asked().size(), 1u);
  EXPECT_EQ(gate->dangers()[0].kind, DangerLevel::Kind::confirm);
  EXPECT_EQ(tools.execute(call("run_sql", {{"sql", "db.c.drop()"}})), ToolOutcome::denied());
  EXPECT_EQ(gate->asked().size(), 1u);  // a drop is refused without asking
  // Only the find reached the runner; neither the refused delete nor the drop did.
  EXPECT_EQ(ran, std::vector<std::string>{"db.users.find({})"});
}

// For a SQL source, ddl mode without tables is a failure. Here the mode makes no difference: the
// collection names come back in the order the source gave them, b before a.
TEST_F(QueryToolTest, CollectionsOfADocumentSource) {
  auto s = setup();
  s.session.reset();
  s.catalog.reset();
  s.listCollections = [] { return std::vector<std::string>{"b", "a"}; };
  QueryToolExecutor tools(std::move(s));
  EXPECT_EQ(tools.execute(call("get_schema", {{"mode", "ddl"}})), ToolOutcome::ok(R"({"collections":["b","a"]})"));
}

// With nothing open the two reading tools differ: the current tab is a failure, while the open
// tabs are a valid answer with no panes.
TEST_F(QueryToolTest, TabToolsReadSnapshotsAndActThroughCallbacks) {
  QueryToolExecutor tools(setup());
  EXPECT_EQ(tools.execute(call("read_current_tab")), ToolOutcome::failed("No SQL editor tab is currently active"));
  EXPECT_EQ(tools.execute(call("get_open_tabs")), ToolOutcome::ok(R"({"focused_pane":0,"pane_count":0,"panes":[]})"));
  activeTab = ActiveTabSnapshot{"editor:1", "Query 1", "select 1", 3, {1, 2}, 1};
  openTabs = OpenTabsSnapshot{{{"editor:1", 1, false, "editor", "Query 1", "select 1"},
                               {"table:2", 2, true, "table", "users", std::nullopt},
                               {"editor:3", 3, true, "editor", "Q3", "x"}}};
  EXPECT_EQ(resultOf(tools.execute(call("read_current_tab"))),
            json::parse(R"({"tab_id":"editor:1","tab_title":"Query 1","text":"select 1","cursor_location":3,
                            "selected_range":{"location":1,"length":2},"pane":1})"));
  auto open = resultOf(tools.execute(call("get_open_tabs")));
  // Both the second and the third entry are marked as focused; the first one marked wins, which
  // gives pane 2.
  EXPECT_EQ(open["focused_pane"], 2);
  // A tab without text leaves the sql key out instead of sending null.
  EXPECT_FALSE(open["panes"][1].contains("sql"));

  EXPECT_EQ(tools.execute(call("create_debug_tab", {{"sql", " \n "}})),
            ToolOutcome::failed("create_debug_tab requires 'sql'"));
  EXPECT_EQ(tools.execute(call("create_debug_tab", {{"sql", "INSERT INTO orders(id) VALUES (1)"}, {"title", "  "}})).status,
            "ok");
  // The blank title counts as none, so the title is taken from the table the INSERT names.
  EXPECT_EQ(debugTabs.back().second, std::optional<std::string>("orders"));
  EXPECT_EQ(tools.execute(call("open_mermaid_tab", {{"diagram", "graph TD; a-->b"}, {"title", " "}})),
            ToolOutcome::ok(R"({"created":true})"));
  // A diagram offers no table to name it after, so a blank title is passed on as no title at all.
  EXPECT_EQ(diagrams.back().second, std::nullopt);
}

// A given title wins once trimmed. Otherwise the statement's table serves, with its schema kept
// and its quotes removed, and a statement without a table gives no title.
TEST_F(QueryToolTest, TabTitles) {
  EXPECT_EQ(QueryToolExecutor::tabTitle(std::nullopt, R"(SELECT * FROM public."Users")"), "public.Users");
  EXPECT_EQ(QueryToolExecutor::tabTitle(std::nullopt, "update t set a = 1"), "t");
  EXPECT_EQ(QueryToolExecutor::tabTitle(std::nullopt, "select 1"), std::nullopt);
  EXPECT_EQ(QueryToolExecutor::tabTitle(" Mine ", "select 1 from x"), "Mine");
}

// The second of three statements fails. It counts as run and is listed with its error, so
// statements_run is 2, and SELECT 3 is not started.
TEST_F(QueryToolTest, RunTabStatementsStopsAtARefusalOrErrorAndSaysWhatRan) {
  activeTab = ActiveTabSnapshot{"editor:1", "Script", "…", 0, {0, 0}, 1};
  tabStatements = {"SELECT 1", "SELECT * FROM missing_table", "SELECT 3"};
  QueryToolExecutor tools(setup());
  auto result = resultOf(tools.execute(call("run_tab_statements")));
  EXPECT_EQ(modes, std::vector<std::string>{"all"});
  ASSERT_EQ(result["statements"].size(), 2u);
  EXPECT_EQ(result["statements"][0]["sql"], "SELECT 1");
  EXPECT_TRUE(result["statements"][1].contains("error"));
  EXPECT_EQ(result["stopped_early"], true);
  EXPECT_EQ(result["statements_run"], 2);
  auto version = store->latestArtifactVersion(*Uuid::parse(result["artifact_id"].get<std::string>()));
  ASSERT_TRUE(version);
  // The artifact keeps the text of the whole run, including the statement never reached, whereas
  // its result snapshot has a chunk for each of the two that ran.
  EXPECT_EQ(version->payload, "SELECT 1\nSELECT * FROM missing_table\nSELECT 3");
  EXPECT_EQ(QueryToolExecutor::resultChunks(version->resultSnapshotJSON).size(), 2u);

  gate->setAnswer(false);
  tabStatements = {"DELETE FROM big", "SELECT 2"};
  // A refused statement differs from a failed one: it did not run, so it gets no entry, and as the
  // first in line it leaves the list empty.
  auto refused = resultOf(tools.execute(call("run_tab_statements", {{"which", "cursor"}})));
  EXPECT_EQ(refused["statements"], json::array());
  EXPECT_EQ(refused["stopped_early"], true);
  gate->setAnswer(true);
  EXPECT_EQ(tools.execute(call("run_tab_statements", {{"which", "selection"}})).status, "ok");
  tabStatements.clear();
  EXPECT_EQ(tools.execute(call("run_tab_statements", {{"which", "selection"}})),
            ToolOutcome::failed("No statements found for run mode 'selection'"));
}

TEST_F(QueryToolTest, ALeaseWithdrawnMidRunIsDeniedAndStillNamesWhatRan) {
  activeTab = ActiveTabSnapshot{"editor:1", "Script", "…", 0, {0, 0}, 1};
  tabStatements = {"SELECT 1", "SELECT 2"};
  gate->setAnswer(true);
  // Automatic approval is off in this test so that plain SELECTs come to the gate too; the second
  // question is where the lease is to turn.
  QueryToolExecutor tools(setup(false));
  SwitchLease lease;
  // The gate's second question is where the user's turn goes away.
  class WithdrawingGate : public AIApprovalGate {
   public:
    explicit WithdrawingGate(SwitchLease lease) : lease_(std::move(lease)) {}
    bool approve(const std::string&, const DangerLevel&, bool) override {
      // Withdraws the lease but still answers yes, so the denial can only come from a check of the
      // lease after the approval. The copy held here shares its flag with the lease given to the
      // call.
      if (++count_ == 2) *lease_.valid = false;
      return true;
    }
    SwitchLease lease_;
    int count_ = 0;
  };
  auto s = setup(false);
  s.gate = std::make_shared<WithdrawingGate>(lease);
  QueryToolExecutor withdrawing(std::move(s));
  auto outcome = withdrawing.execute(call("run_tab_statements"), lease.lease());
  // The status is denied, yet the body is kept: SELECT 1 had already run, and the caller has to
  // learn of it. SELECT 2 was approved but did not start.
  EXPECT_EQ(outcome.status, "denied");
  auto body = resultOf(outcome);
  EXPECT_EQ(body["statements_run"], 1);
  EXPECT_EQ(body["statements"][0]["sql"], "SELECT 1");
}

TEST_F(QueryToolTest, ProposalsRecordVersionsOfTheTabArtifact) {
  activeTab = ActiveTabSnapshot{"editor:9", "Query 9", "", 0, {0, 0}, 2};
  QueryToolExecutor tools(setup());
  EXPECT_EQ(tools.execute(call("propose_sql", {{"sql", "  "}})), ToolOutcome::failed("propose_sql requires 'sql'"));
  // When both arguments are given, query wins over sql. The missing title shows it as well: SELECT
  // 2 names no table, while the other text would have given orders.
  auto first = resultOf(tools.execute(call("propose_query", {{"sql", "SELECT * FROM orders"}, {"query", "SELECT 2"}})));
  EXPECT_EQ(proposals.back(), std::make_pair(std::string("SELECT 2"), std::optional<std::string>()));
  EXPECT_EQ(first["proposed"], true);
  EXPECT_EQ(first["tab_id"], "editor:9");
  EXPECT_EQ(first["pane"], 2);
  EXPECT_EQ(first["artifact_version"], 1);
  // The tab was linked to its artifact by the first proposal, so this one becomes version 2 of the
  // same artifact instead of a new one.
  auto second = resultOf(tools.execute(call("propose_sql", {{"sql", "SELECT * FROM orders"}})));
  EXPECT_EQ(proposals.back().second, std::optional<std::string>("orders"));
  EXPECT_EQ(second["artifact_version"], 2);
  EXPECT_EQ(second["artifact_id"], first["artifact_id"]);
  auto artifact = store->artifact(*Uuid::parse(first["artifact_id"].get<std::string>()));
  ASSERT_TRUE(artifact);
  // The artifact is named after the tab, not after the title derived for the proposal.
  EXPECT_EQ(artifact->title, "Query 9");
  EXPECT_EQ(artifact->kind, Artifact::Kind::editorTab);

  tools.streamPropose("   ");
  tools.streamPropose("SELECT 3");
  // Streamed text goes through the same callback, without a title even where a tool call might
  // derive one.
  EXPECT_EQ(proposals.back(), std::make_pair(std::string("SELECT 3"), std::optional<std::string>()));
}

// A tab of this kind does not get its own artifact for a run. The runs still have to be kept, so
// both go into one shared artifact as versions 1 and 2.
TEST_F(QueryToolTest, RunsWithoutARecordableTabGoToOneAdHocArtifact) {
  activeTab = ActiveTabSnapshot{"elasticsearchQuery:1", "ES", "{}", 0, {0, 0}, 1};
  QueryToolExecutor tools(setup());
  auto first = resultOf(tools.execute(call("run_sql", {{"sql", "SELECT 1 AS one"}})));
  auto second = resultOf(tools.execute(call("run_sql", {{"sql", "SELECT 2 AS two"}})));
  EXPECT_EQ(first["artifact_id"], second["artifact_id"]);
  EXPECT_EQ(second["artifact_version"], 2);
  auto id = *Uuid::parse(first["artifact_id"].get<std::string>());
  EXPECT_EQ(store->artifact(id)->title, "Ad-hoc run");
  auto snapshot = json::parse(*store->artifactVersion(id, 1)->resultSnapshotJSON);
  // The answer to the caller carries the artifact's ID, but the stored snapshot holds only the
  // result.
  EXPECT_FALSE(snapshot.contains("artifact_id"));
  EXPECT_EQ(snapshot["rows"], json::parse(R"([["1"]])"));
}

TEST_F(QueryToolTest, ArtifactReadsAnswerOnlyTheProfilesOwnArtifacts) {
  activeTab = ActiveTabSnapshot{"editor:1", "Script", "…", 0, {0, 0}, 1};
  tabStatements = {"SELECT 1", "SELECT 2", "SELECT 3"};
  QueryToolExecutor tools(setup());
  const std::string id = resultOf(tools.execute(call("run_tab_statements")))["artifact_id"];
  std::string lower = id;
  // The cast matters because tolower is undefined for negative values, which a plain char may
  // hold.
  for (auto& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));

  // The ID is accepted in lower case and answered in its usual form. A version number that is not
  // a number does not make the call fail.
  auto artifact = resultOf(tools.execute(call("get_artifact", {{"artifact_id", lower}, {"version_number", "x"}})));
  EXPECT_EQ(artifact["artifact_id"], id);
  EXPECT_EQ(artifact["kind"], "editorTab");
  EXPECT_EQ(artifact["result"]["statements"].size(), 3u);
  auto overview = resultOf(tools.execute(call("get_artifact_overview", {{"artifact_id", id}})));
  // Three statements give chunks 0 to 2, so index 1 is SELECT 2 and index 3 is the first one out
  // of range. The index 1.5 is refused as invalid, not rounded to a chunk.
  EXPECT_EQ(overview["chunk_count"], 3);
  EXPECT_EQ(resultOf(tools.execute(call("read_artifact_chunk", {{"artifact_id", id}, {"chunk_index", "1"}})))["chunk"]["sql"],
            "SELECT 2");
  EXPECT_EQ(tools.execute(call("read_artifact_chunk", {{"artifact_id", id}, {"chunk_index", "3"}})),
            ToolOutcome::failed("chunk_index 3 out of range — total_chunks is 3"));
  EXPECT_EQ(tools.execute(call("read_artifact_chunk", {{"artifact_id", id}, {"chunk_index", "1.5"}})),
            ToolOutcome::failed("read_artifact_chunk requires a valid non-negative 'chunk_index'"));
  EXPECT_EQ(tools.execute(call("get_artifact", {{"artifact_id", "nope"}})),
            ToolOutcome::failed("get_artifact requires a valid 'artifact_id'"));
  // A version that does not exist is no failure: the artifact is answered without the version
  // fields, which a caller can tell by the missing version_number.
  auto missingVersion = resultOf(tools.execute(call("get_artifact", {{"artifact_id", id}, {"version_number", "7"}})));
  EXPECT_FALSE(missingVersion.contains("version_number"));

  // Another connection profile's executor sees none of it.
  auto other = setup();
  // The store stays the same and only the profile differs, so the failures below come from
  // ownership and not from missing data.
  other.profileID = Uuid::random();
  QueryToolExecutor stranger(std::move(other));
  EXPECT_EQ(stranger.execute(call("get_artifact", {{"artifact_id", id}})),
            ToolOutcome::failed("No artifact found for id " + id));
  EXPECT_EQ(stranger.execute(call("get_artifact_overview", {{"artifact_id", id}})),
            ToolOutcome::failed("No artifact found for id " + id));
  EXPECT_EQ(stranger.execute(call("read_artifact_chunk", {{"artifact_id", id}, {"chunk_index", "0"}})),
            ToolOutcome::failed("No artifact version found for id " + id));
  auto noStore = setup();
  noStore.store.reset();
  EXPECT_EQ(QueryToolExecutor(std::move(noStore)).execute(call("get_artifact", {{"artifact_id", id}})),
            ToolOutcome::failed("Artifact storage unavailable"));
}

TEST(ToolOutcomeTest, FailedMessagesStayValidJSON) {
  EXPECT_EQ(ToolOutcome::failed(""), (ToolOutcome{"error", R"({"error":""})"}));
  // Double quotes in a message become single ones, while the line break and the backslash are
  // escaped and come back unchanged when the JSON is parsed.
  EXPECT_EQ(resultOf(ToolOutcome::failed("table \"t\"\nline\\"))["error"], "table 't'\nline\\");
  // The specs differ in their last field alone, so equality must take in that field too.
  EXPECT_NE(AIToolSpec({"a", "b", "{}", "1.0.0", "1.0.0"}), AIToolSpec({"a", "b", "{}", "1.0.0", "1.0.1"}));
}

}  // namespace
}  // namespace orvel::tooltest
