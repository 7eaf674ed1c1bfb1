// Schema intelligence in the workspace over real SQLite files: a harvest after each
// refresh, insights from the graph and from the history's plans, the time machine, the
// graph overview, the daily review and query replays.
#include <cstdlib>
#include <thread>

#include "OrvelCore/QueryService.h"
#include "OrvelDriverKit/DriverRegistry.h"
#include "OrvelDriverPostgres/PostgresDriver.h"
#include "OrvelGraph/GraphStore.h"
#include "OrvelPlatform/testing/TestEnvironment.h"
#include "OrvelStore/KeychainService.h"
#include "OrvelUI/Models/Workspace/WorkspaceSchemaActions.h"
#include "OrvelUI/Models/Intelligence/SchemaIntelligence.h"
#include "OrvelUI/Models/tests/Workspace/WorkspaceFixture.h"

namespace orvel::testing {
namespace {

class Intelligence : public WorkspaceTest {
 protected:
  void SetUp() override {
    WorkspaceTest::SetUp();
    WorkspaceServices services;
    services.secrets = secrets;
    services.dangerConfirmer = confirmer;
    services.schemaIntelligence = intelligence;
    model = WorkspaceViewModel::make(storePath, services);
  }
  void refresh() {
    bool done = false;
    model->connection().refreshObjects([&](auto) { done = true; });
    ASSERT_TRUE(pump([&] { return done; }));
    settle();
  }
  void run(const std::string& sql, std::optional<long long> autoLimit = std::nullopt) {
    auto stream = QueryService::execute(sql, *model->connection().session(), autoLimit, true, true);
    while (stream.next()) {
    }
    settle();
  }
  std::vector<Insight> insights() {
    std::optional<std::vector<Insight>> found;
    model->intelligence().analyzeInsights([&](auto list) { found = list; });
    EXPECT_TRUE(pump([&] { return found.has_value(); }));
    return found.value_or(std::vector<Insight>{});
  }
  static bool has(const std::vector<Insight>& list, const std::string& id) {
    return std::any_of(list.begin(), list.end(), [&](const Insight& i) { return i.id == id; });
  }
  std::shared_ptr<SchemaIntelligence> intelligence = std::make_shared<SchemaIntelligence>();
};

TEST_F(Intelligence, RefreshHarvestsAndTheInsightsNameTheSchemasFaultsAndFullScans) {
  auto file = makeDatabase("shop.sqlite", R"(
    CREATE TABLE users(id INTEGER PRIMARY KEY, name TEXT);
    CREATE TABLE orders(id INTEGER PRIMARY KEY, user_id INTEGER, total REAL);
    CREATE TABLE audit(entry TEXT);
  )");
  connect(sqliteProfile(file));
  ASSERT_TRUE(model->connection().session());
  settle();  // the harvest that follows the first load of the objects
  EXPECT_EQ(model->intelligence().harvestedTableNames(), (std::vector<std::string>{"audit", "orders", "users"}));
  run("SELECT * FROM orders WHERE total > 10");

  auto found = insights();
  EXPECT_TRUE(has(found, "schema.missing_pk.audit"));
  EXPECT_TRUE(has(found, "schema.hidden_fk.orders.user_id"));
  EXPECT_TRUE(has(found, "query.full_scan.orders"));

  model->intelligence().recordInsightDismissed("schema.missing_pk.audit");
  EXPECT_FALSE(has(insights(), "schema.missing_pk.audit"));
}

// A statement the tab ran with its automatic limit is kept in history with that limit (a
// run from there returns what the tab showed), but its insight quotes what the user wrote.
TEST_F(Intelligence, TheFullScanExampleIsTheUsersTextWithoutTheTabsLimit) {
  auto file = makeDatabase("limited.sqlite", "CREATE TABLE orders(id INTEGER PRIMARY KEY, total REAL);");
  connect(sqliteProfile(file));
  ASSERT_TRUE(model->connection().session());
  settle();
  run("SELECT total FROM orders LIMIT 5");  // a limit of the user's own is the user's text
  run("SELECT * FROM orders WHERE total > 10", 1000);

  const auto profileID = *model->connection().activeProfileID();
  auto history = model->store()->history(profileID, std::nullopt, std::nullopt, std::nullopt, 10);
  ASSERT_EQ(history.size(), 2u);
  EXPECT_EQ(history[0].sql, "SELECT * FROM orders WHERE total > 10 LIMIT 1000");
  EXPECT_EQ(SchemaIntelligence::recentWorkload(*model->store(), profileID, 10),
            (std::vector<std::string>{"SELECT * FROM orders WHERE total > 10", "SELECT total FROM orders LIMIT 5"}));
  std::string detail;
  for (const auto& insight : insights())
    if (insight.id == "query.full_scan.orders") detail = insight.detail;
  EXPECT_TRUE(detail.ends_with("Example: SELECT * FROM orders WHERE total > 10")) << detail;
}

// The insights after a harvest use the graph it stored without reading it back: they are
// those of the graph read back, also where storing changed it (orders' two keys to users
// are one stored edge, so one of the key columns looks unconstrained).
TEST_F(Intelligence, TheInsightsOfTheHarvestedGraphAreThoseOfTheStoredOne) {
  auto file = makeDatabase("keys.sqlite", R"(
    CREATE TABLE users(id INTEGER PRIMARY KEY);
    CREATE TABLE orders(id INTEGER PRIMARY KEY, user_id INTEGER REFERENCES users(id),
                        users_id INTEGER REFERENCES users(id));
  )");
  connect(sqliteProfile(file));
  ASSERT_TRUE(model->connection().session());
  settle();  // the harvest that follows the first load of the objects

  auto handedOver = insights();
  EXPECT_EQ(handedOver, SchemaIntelligence::storedInsights(*model->connection().session(), model->store(),
                                                           *model->connection().activeProfileID()));
  EXPECT_NE(has(handedOver, "schema.hidden_fk.orders.user_id"), has(handedOver, "schema.hidden_fk.orders.users_id"));
}

// Another write of the profile's graph after the harvest, even of the same shape (no new
// snapshot), is what the insights read.
TEST_F(Intelligence, TheInsightsReadAGraphWrittenAfterTheHarvest) {
  auto file = makeDatabase("audit.sqlite", "CREATE TABLE audit(entry TEXT);");
  connect(sqliteProfile(file));
  ASSERT_TRUE(model->connection().session());
  settle();
  ASSERT_TRUE(has(insights(), "schema.missing_pk.audit"));

  const auto profile = *model->connection().activeProfileID();
  GraphStore graphs(model->store());
  auto graph = graphs.loadGraph(profile);
  ASSERT_NE(graph.node("column:.audit.entry"), nullptr);
  auto column = *graph.node("column:.audit.entry");
  column.attrs["primaryKey"] = "true";
  graph.addNode(column);
  std::this_thread::sleep_for(std::chrono::milliseconds(5));  // sightings are kept to the millisecond
  graphs.persist(graph, profile, std::chrono::time_point_cast<StoreDate::duration>(std::chrono::system_clock::now()));
  ASSERT_EQ(graphs.snapshots(profile).size(), 1u);

  EXPECT_FALSE(has(insights(), "schema.missing_pk.audit"));
}

// The index naming convention counts once most of the recent graphs follow it: two earlier
// graphs that follow it outvote the current one, whose indexes that break it are named.
TEST_F(Intelligence, EarlierGraphsEstablishTheIndexNamingConvention) {
  auto file = makeDatabase("named.sqlite", R"(
    CREATE TABLE a(x INTEGER);
    CREATE TABLE b(y INTEGER);
    CREATE TABLE c(z INTEGER);
    CREATE INDEX idx_a_x ON a(x);
    CREATE INDEX idx_b_y ON b(y);
    CREATE INDEX c_by_z ON c(z);
  )");
  connect(sqliteProfile(file));
  ASSERT_TRUE(model->connection().session());
  settle();
  // Snapshot times are kept to the millisecond; each next one must come later.
  std::this_thread::sleep_for(std::chrono::milliseconds(5));
  run("CREATE TABLE d(w INTEGER)");
  refresh();
  std::this_thread::sleep_for(std::chrono::milliseconds(5));
  run("DROP INDEX idx_b_y");
  run("CREATE INDEX b_by_y ON b(y)");
  refresh();
  ASSERT_EQ(GraphStore(model->store()).snapshots(*model->connection().activeProfileID()).size(), 3u);

  // The current graph alone follows it with one index of three.
  auto found = insights();
  EXPECT_TRUE(has(found, "schema.naming_convention.b_by_y"));
  EXPECT_TRUE(has(found, "schema.naming_convention.c_by_z"));
  EXPECT_FALSE(has(found, "schema.naming_convention.idx_a_x"));
}

TEST_F(Intelligence, TheTimeMachineShowsWhatChangedBetweenRefreshes) {
  auto file = makeDatabase("t.sqlite", "CREATE TABLE users(id INTEGER PRIMARY KEY);");
  connect(sqliteProfile(file));
  settle();
  // Snapshot times are kept to the millisecond; the next one must come later.
  std::this_thread::sleep_for(std::chrono::milliseconds(5));
  run("ALTER TABLE users ADD COLUMN email TEXT");
  refresh();
  auto snapshots = model->intelligence().timelineSnapshots();
  ASSERT_EQ(snapshots.size(), 2u);
  auto changes = model->intelligence().timelineChanges(snapshots[1].takenAt, snapshots[0].takenAt);
  ASSERT_EQ(changes.size(), 1u);
  EXPECT_TRUE(changes[0].isAdded);
  EXPECT_EQ(changes[0].name, "email");
  EXPECT_EQ(changes[0].tableName, "users");
}

TEST_F(Intelligence, GraphOverviewAndBlastRadiusFollowTheForeignKeys) {
  auto file = makeDatabase("g.sqlite", R"(
    CREATE TABLE a(id INTEGER PRIMARY KEY);
    CREATE TABLE b(id INTEGER PRIMARY KEY, a_id INTEGER REFERENCES a(id));
    CREATE TABLE c(id INTEGER PRIMARY KEY, b_id INTEGER REFERENCES b(id));
  )");
  connect(sqliteProfile(file));
  settle();
  auto overview = model->intelligence().graphOverview("a");
  EXPECT_TRUE(overview.dependsOn.empty());
  EXPECT_EQ(overview.dependents, std::vector<std::string>{"b"});
  EXPECT_EQ(overview.blastRadius, (std::vector<std::string>{"b", "c"}));
  run("SELECT * FROM c WHERE b_id = 1");
  auto report = model->intelligence().simulateImpact("b");
  ASSERT_TRUE(report);
  EXPECT_FALSE(report->affectedQueries.empty());
}

TEST_F(Intelligence, TheDailyReviewIsWrittenOncePerDay) {
  auto file = makeDatabase("d.sqlite", "CREATE TABLE t(x);");
  connect(sqliteProfile(file));
  settle();
  ASSERT_TRUE(model->intelligence().latestDailyReview());
  auto first = model->store()->latestDailyReview(*model->connection().activeProfileID());
  refresh();
  auto second = model->store()->latestDailyReview(*model->connection().activeProfileID());
  ASSERT_TRUE(first && second);
  EXPECT_EQ(first->id, second->id) << "a second review within 20 hours";
}

// Asked for a review while today's is stored, the workspace stores none and says so.
TEST_F(Intelligence, AskingForTheDailyReviewAgainOnTheSameDayEndsWithoutANewOne) {
  auto file = makeDatabase("due.sqlite", "CREATE TABLE t(x);");
  connect(sqliteProfile(file));
  settle();
  const auto profile = *model->connection().activeProfileID();
  auto first = model->store()->latestDailyReview(profile);
  ASSERT_TRUE(first);
  bool done = false;
  model->intelligence().maybeGenerateDailyReview([&] { done = true; });
  ASSERT_TRUE(pump([&] { return done; }));
  EXPECT_EQ(model->store()->latestDailyReview(profile)->id, first->id);
}

// The table is found by name ignoring case; its design is read from the connection and
// the column added to it; what the new column raises is reported.
TEST_F(Intelligence, ANewColumnIsPreviewedOnTheListedTableOfThatName) {
  auto file = makeDatabase("p.sqlite", R"(
    CREATE TABLE users(id INTEGER PRIMARY KEY, name TEXT);
    CREATE TABLE orders(id INTEGER PRIMARY KEY, total REAL);
  )");
  connect(sqliteProfile(file));
  settle();
  ColumnDesign column;
  column.name = "user_id";
  column.type = "INTEGER";
  auto preview = [&](const std::string& table) {
    std::optional<std::optional<std::vector<Insight>>> result;
    model->intelligence().previewNewColumn(table, column, [&](auto found) { result = found; });
    EXPECT_TRUE(pump([&] { return result.has_value(); }));
    return result.value_or(std::nullopt);
  };
  auto found = preview("ORDERS");
  ASSERT_TRUE(found);
  EXPECT_TRUE(has(*found, "schema.hidden_fk.orders.user_id"));
  EXPECT_FALSE(preview("nowhere"));
}

TEST_F(Intelligence, SaveForReplayNeverRunsAWriteAgain) {
  auto file = makeDatabase("r.sqlite", "CREATE TABLE t(x INTEGER); INSERT INTO t VALUES (1), (2);");
  connect(sqliteProfile(file));
  settle();
  std::optional<std::optional<QueryReplayComparator::Comparison>> saved;
  model->intelligence().saveQueryReplay("UPDATE t SET x = x + 1", 3.0, [&](auto c) { saved = c; });
  ASSERT_TRUE(pump([&] { return saved.has_value(); }));
  execute(file, "");  // a second connection sees the rows as they were
  auto stream =
      QueryService::execute("SELECT sum(x) FROM t", *model->connection().session(), std::nullopt, false, true);
  std::int64_t sum = 0;
  while (auto event = stream.next())
    if (event->kind() == ResultEvent::Kind::rows) sum = event->rowBatch()[0][0].intValue();
  EXPECT_EQ(sum, 3);

  // The second run of a statement compares with the first.
  saved.reset();
  model->intelligence().saveQueryReplay("select * from t", 4.0, [&](auto c) { saved = c; });
  ASSERT_TRUE(pump([&] { return saved.has_value(); }));
  saved.reset();
  model->intelligence().saveQueryReplay("SELECT *  FROM t", 2.0, [&](auto c) { saved = c; });
  ASSERT_TRUE(pump([&] { return saved.has_value(); }));
  ASSERT_TRUE(*saved);
  EXPECT_DOUBLE_EQ((*saved)->deltaMS, -2.0);
  EXPECT_TRUE((*saved)->improved());
}

// Save for Replay and the visual plan time a statement with EXPLAIN ANALYZE only inside
// the engine's read-only mode: on the real PostgreSQL server a read that moves a sequence
// or calls a function that inserts leaves both as they were; a plain read is still timed.
class ReadOnlyPlanIntegration : public Intelligence {
 protected:
  std::string first(const std::string& sql) {
    auto stream = model->connection().session()->connection->execute(sql);
    std::string value;
    while (auto event = stream.next())
      if (event->kind() == ResultEvent::Kind::rows && value.empty())
        value = event->rowBatch()[0][0].displayString().value_or("");
    return value;
  }
  std::optional<std::string> plan(const std::string& sql) {
    std::optional<std::optional<std::string>> json;
    WorkspaceSchemaActions::explainAnalyzePlanJSON(sql, model->connection().session(), [&](auto found) { json = found; });
    EXPECT_TRUE(pump([&] { return json.has_value(); }));
    return json.value_or(std::nullopt);
  }
};

TEST_F(ReadOnlyPlanIntegration, ATimedPlanChangesNothing) {
  DriverRegistry::registerDriver<PostgresDriver>();
  ConnectionProfile profile;
  profile.id = Uuid::random();
  profile.driverID = "postgres";
  profile.name = "Server";
  profile.host = requiredEnv("DIZUVAD_TEST_PG_HOST");
  profile.port = std::atoi(requiredEnv("DIZUVAD_TEST_PG_PORT").c_str());
  profile.username = requiredEnv("DIZUVAD_TEST_PG_USER");
  profile.database = requiredEnv("DIZUVAD_TEST_PG_DATABASE");
  profile.tlsMode = "disable";
  profile.createdAt = std::chrono::system_clock::now();
  secrets->savePassword(requiredEnv("DIZUVAD_TEST_PG_PASSWORD"), KeychainService::SecretKind::database, profile.id);
  connect(profile);
  ASSERT_TRUE(model->connection().session());
  const std::string id = Uuid::random().string().substr(0, 8);
  const std::string t = "plan_t_" + id, s = "plan_s_" + id, f = "plan_f_" + id;
  for (const auto& sql : {"CREATE TABLE " + t + " (id integer)", "INSERT INTO " + t + " VALUES (1)",
                          "CREATE SEQUENCE " + s, "SELECT setval('" + s + "', 10)",
                          "CREATE FUNCTION " + f + "() RETURNS integer LANGUAGE plpgsql AS $$ BEGIN INSERT INTO " + t +
                              " VALUES (2); RETURN 1; END $$"})
    first(sql);

  // Each is explained without being run (or its run undone), whatever plan comes back.
  for (const auto& sql : {"SELECT setval('" + s + "', 555)", "SELECT nextval('" + s + "')", "SELECT " + f + "()"})
    plan(sql);
  EXPECT_EQ(first("SELECT last_value FROM " + s), "10");
  EXPECT_EQ(first("SELECT count(*) FROM " + t), "1");
  // A plain read is timed.
  auto timed = plan("SELECT count(*) FROM " + t);
  ASSERT_TRUE(timed);
  EXPECT_NE(timed->find("actual time"), std::string::npos) << *timed;
  for (const auto& sql : {"DROP FUNCTION " + f, "DROP SEQUENCE " + s, "DROP TABLE " + t}) first(sql);
}

}  // namespace
}  // namespace orvel::testing
