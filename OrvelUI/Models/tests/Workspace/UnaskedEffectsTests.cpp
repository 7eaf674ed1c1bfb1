// Nothing that can act where a rollback does not reach runs unasked, on any road: on the
// real PostgreSQL (with dblink) and MariaDB servers of scripts/test-services, functions
// and views that insert, write through a connection of their own, take a session lock,
// end another session, change a server setting or move a sequence are asked by the
// assistant's run_sql (auto-approval on) and by its sample of a view's rows, asked by the
// editor on a production connection, never explained by the plan harvester nor by Save
// for Replay, and rows,
// locks, settings and the other session stay as they were. The same statements over
// plain tables and built-in functions run without a question on every road. Last, the
// share of ordinary reads over a schema with views that would be asked, per engine.
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "OrvelAI/AIApprovalGate.h"
#include "OrvelAI/QueryToolExecutor.h"
#include "OrvelAI/StatementApproval.h"
#include "OrvelCore/DangerGuard.h"
#include "OrvelCore/ReadEffects.h"
#include "OrvelCore/SchemaCatalog.h"
#include "OrvelDriverKit/DriverRegistry.h"
#include "OrvelDriverKit/testing/TestServerConfig.h"
#include "OrvelDriverMySQL/MySQLDriver.h"
#include "OrvelDriverPostgres/PostgresDriver.h"
#include "OrvelGraph/PlanHarvester.h"
#include "OrvelPlatform/testing/TestEnvironment.h"
#include "OrvelStore/KeychainService.h"
#include "OrvelUI/Models/Workspace/WorkspaceSchemaActions.h"
#include "OrvelUI/Models/tests/Workspace/WorkspaceFixture.h"

namespace orvel::testing {
namespace {

// Says no to every statement; records what was asked.
class RefusingGate : public AIApprovalGate {
 public:
  bool approve(const std::string& sql, const DangerLevel&, bool) override {
    std::lock_guard lock(mutex_);
    asked_.push_back(sql);
    return false;
  }
  std::size_t askedCount() {
    std::lock_guard lock(mutex_);
    return asked_.size();
  }

 private:
  std::mutex mutex_;
  std::vector<std::string> asked_;
};

// Says yes to every statement.
class ApprovingGate : public AIApprovalGate {
 public:
  bool approve(const std::string&, const DangerLevel&, bool) override { return true; }
};

std::string envPrefix(const std::string& engine) { return engine == "postgres" ? "DIZUVAD_TEST_PG_" : "DIZUVAD_TEST_MYSQL_"; }

class UnaskedEffectsIntegration : public WorkspaceTest {
 protected:
  void SetUp() override {
    WorkspaceTest::SetUp();
    DriverRegistry::registerDriver<PostgresDriver>();
    DriverRegistry::registerDriver<MySQLDriver>();
    confirmer->answer = false;
  }

  // A stored production profile of the engine's test server, connected (as `user` to
  // `database` when given, else as the server's administrator to its test database).
  void connectToProduction(const std::string& engine, std::optional<std::pair<std::string, std::string>> user = {},
                           std::optional<std::string> database = {}) {
    auto profile = sqliteProfile("", "Production " + engine);
    profile.driverID = engine;
    profile.envColor = "production";
    const auto prefix = envPrefix(engine);
    profile.host = requiredEnv(prefix + "HOST");
    profile.port = std::atoi(requiredEnv(prefix + "PORT").c_str());
    profile.username = user ? user->first : requiredEnv(prefix + "USER");
    profile.database = database ? *database : requiredEnv(prefix + "DATABASE");
    profile.tlsMode = "disable";
    secrets->savePassword(user ? user->second : requiredEnv(prefix + "PASSWORD"), KeychainService::SecretKind::database,
                          profile.id);
    model->store()->save(profile);
    model->connection().reloadProfiles();
    connect(profile);
    ASSERT_TRUE(model->connection().session());
    ASSERT_TRUE(session().isProduction);
    settle();
  }
  const Session& session() { return *model->connection().session(); }

  // The first cell of a statement run on `connection` itself, asking nothing.
  static std::string firstOn(DriverConnection& connection, const std::string& sql) {
    auto stream = connection.execute(sql);
    std::string value;
    while (auto event = stream.next())
      if (event->kind() == ResultEvent::Kind::rows && value.empty() && !event->rowBatch().empty())
        value = event->rowBatch()[0][0].displayString().value_or("NULL");
    return value;
  }
  // The same on the workspace's connection.
  std::string first(const std::string& sql) { return firstOn(*session().connection, sql); }
  void runAll(const std::vector<std::string>& statements) {
    for (const auto& sql : statements) first(sql);
  }

  // Each road; true when the statement was asked (and, the answer being no, not run).
  bool assistantAsks(const std::string& sql) {
    auto gate = std::make_shared<RefusingGate>();
    QueryToolExecutor::Setup setup;
    setup.session = session();
    setup.catalog = std::make_shared<SchemaCatalog>(session(), nullptr);
    setup.gate = gate;
    setup.options = {true, true};  // auto-approval of reads on
    QueryToolExecutor executor(std::move(setup));
    auto outcome = executor.execute(AIToolCall("c1", "run_sql", {{"sql", sql}}));
    if (gate->askedCount() == 0) { EXPECT_EQ(outcome.status, "ok") << sql << ": " << outcome.resultJSON.value_or(""); }
    return gate->askedCount() > 0;
  }
  // The assistant's sample of a table's rows, which the user allows.
  bool sampleAsks(const std::string& table) {
    auto gate = std::make_shared<RefusingGate>();
    QueryToolExecutor::Setup setup;
    setup.session = session();
    setup.catalog = std::make_shared<SchemaCatalog>(session(), nullptr);
    setup.gate = gate;
    setup.options = {true, true};
    QueryToolExecutor executor(std::move(setup));
    auto outcome = executor.execute(AIToolCall("c1", "get_sample_rows", {{"table", table}}));
    if (gate->askedCount() == 0) {
      EXPECT_EQ(outcome.status, "ok") << table << ": " << outcome.resultJSON.value_or("");
    }
    return gate->askedCount() > 0;
  }
  bool editorAsks(const std::string& sql) {
    const auto before = confirmer->questions().size();
    model->tabs().newEditorTab(sql);
    auto document = model->tabs().activeTab()->editor();
    model->tabs().runFocusedEditor(true);
    EXPECT_TRUE(pump([&] {
      return !document->isRunning() && !document->results.empty() && !document->results.back().buffer->isConsuming();
    })) << sql;
    const bool asked = confirmer->questions().size() > before;
    if (!asked && !document->results.empty()) {
      EXPECT_EQ(document->results.back().buffer->state().kind, ResultBuffer::State::Kind::complete) << sql;
    }
    return asked;
  }
  std::vector<Insight> harvest(const std::string& sql) {
    return PlanHarvester::analyze({sql}, session(), PlanHarvester::workspaceLimit);
  }
  std::optional<std::string> replayPlan(const std::string& sql) {
    std::optional<std::optional<std::string>> json;
    WorkspaceSchemaActions::explainAnalyzePlanJSON(sql, session(), [&](auto found) { json = found; });
    EXPECT_TRUE(pump([&] { return json.has_value(); })) << sql;
    return json.value_or(std::nullopt);
  }

  // Every road for each statement with effects: asked twice, explained never, and the
  // server's state (`observe`) unchanged after each.
  void expectAskedEverywhere(const std::vector<std::string>& statements,
                             const std::function<std::vector<std::string>()>& observe) {
    const auto before = observe();
    for (const auto& sql : statements) {
      SCOPED_TRACE(sql);
      const auto questions = confirmer->questions().size();
      EXPECT_TRUE(assistantAsks(sql));
      EXPECT_EQ(observe(), before) << "assistant";
      EXPECT_TRUE(editorAsks(sql));
      EXPECT_EQ(observe(), before) << "editor";
      harvest(sql);
      EXPECT_EQ(observe(), before) << "plan harvester";
      EXPECT_EQ(replayPlan(sql), std::nullopt);
      EXPECT_EQ(observe(), before) << "Save for Replay";
      // Only the editor asked the user; the harvester and the replay asked nobody.
      EXPECT_EQ(confirmer->questions().size(), questions + 1);
    }
  }
  // And the same kind of statements over tables, a plain view and built-ins: no question,
  // and (where the engine's plan is a tree the plan reader takes: PostgreSQL's) a plan.
  void expectUnaskedEverywhere(const std::vector<std::string>& statements, const std::string& fullScan) {
    const bool plansAreTrees = session().config.driver == DriverID::postgres;
    for (const auto& sql : statements) {
      SCOPED_TRACE(sql);
      EXPECT_FALSE(assistantAsks(sql));
      EXPECT_FALSE(editorAsks(sql));
      if (plansAreTrees) { EXPECT_TRUE(replayPlan(sql).has_value()); }
    }
    auto insights = harvest(statements.front());
    EXPECT_TRUE(std::any_of(insights.begin(), insights.end(), [&](const Insight& i) { return i.id == fullScan; }))
        << statements.front();
  }

  const std::string id = Uuid::random().string().substr(0, 8);
  // Names carry the run's id: "@" stands for it.
  std::string T(std::string sql) const {
    for (std::size_t at; (at = sql.find('@')) != std::string::npos;) sql.replace(at, 1, "_" + id);
    return sql;
  }
};

TEST_F(UnaskedEffectsIntegration, PostgresFunctionsAndViewsWithEffectsAreAskedOnEveryRoad) {
  connectToProduction("postgres");
  // The session to end, as another user of the server would hold it.
  const auto config = testPostgresConfig("another user");
  auto other = PostgresDriver().connect(config);
  const std::string otherPID = firstOn(*other, "SELECT pg_backend_pid()");
  ASSERT_FALSE(otherPID.empty());
  const std::string link = "host=" + *config.host + " port=" + std::to_string(*config.port) + " user=" +
                           *config.username + " password=" + *config.password + " dbname=" + *config.database;
  runAll({"CREATE EXTENSION IF NOT EXISTS dblink", T("CREATE TABLE t@ (id integer)"),
          T("INSERT INTO t@ SELECT generate_series(1, 200)"), T("CREATE TABLE logt@ (id integer)"),
          T("CREATE FUNCTION f_ins@() RETURNS integer LANGUAGE plpgsql AS $$ BEGIN INSERT INTO t@ VALUES (0); "
            "RETURN 1; END $$"),
          T("CREATE VIEW v_ins@ AS SELECT f_ins@() AS x"), T("CREATE VIEW v_outer@ AS SELECT x FROM v_ins@"),
          T("CREATE FUNCTION f_link@() RETURNS integer LANGUAGE plpgsql SECURITY DEFINER AS $$ BEGIN "
            "PERFORM dblink_exec('" + link + "', 'INSERT INTO logt@ VALUES (1)'); RETURN 1; END $$"),
          T("CREATE VIEW v_log@ AS SELECT f_link@() AS x"),
          T("CREATE FUNCTION f_lock@() RETURNS integer LANGUAGE plpgsql AS $$ BEGIN PERFORM pg_advisory_lock(4242); "
            "RETURN 1; END $$"),
          T("CREATE VIEW v_lock@ AS SELECT f_lock@() AS x"),
          T("CREATE FUNCTION f_kill@(p integer) RETURNS boolean LANGUAGE sql AS $$ SELECT pg_terminate_backend(p) $$"),
          T("CREATE VIEW v_plain@ AS SELECT id, lower(id::text) AS label, coalesce(id, 0) + 1 AS next FROM t@"),
          // Row security runs its policy on every read of the table.
          T("CREATE TABLE guarded@ (id integer)"), T("ALTER TABLE guarded@ ENABLE ROW LEVEL SECURITY"),
          T("CREATE POLICY guard@ ON guarded@ USING (f_ins@() = 1)")});
  // A catalogue read before these objects existed must not vouch for them.
  model->connection().refreshSchema();
  settle();

  auto observe = [&] {
    return std::vector<std::string>{
        first(T("SELECT count(*) FROM t@")), first(T("SELECT count(*) FROM logt@")),
        first("SELECT count(*) FROM pg_locks WHERE locktype = 'advisory' AND objid = 4242"),
        other->ping() ? "the other session answers" : "the other session is gone"};
  };
  expectAskedEverywhere({T("SELECT f_ins@()"), T("SELECT * FROM v_ins@"), T("SELECT * FROM v_outer@"),
                         T("SELECT f_link@()"), T("SELECT * FROM v_log@"), T("SELECT f_lock@()"),
                         T("SELECT * FROM v_lock@"), T("SELECT f_kill@(" + otherPID + ")"),
                         T("SELECT * FROM t@ WHERE id = (SELECT x FROM v_ins@)"),
                         T("EXPLAIN ANALYZE SELECT * FROM v_ins@"), T("SELECT count(*) FROM guarded@")},
                        observe);
  for (const auto& view : {"v_ins@", "v_log@", "v_lock@"}) {
    EXPECT_TRUE(sampleAsks(T(view))) << view;
  }
  EXPECT_FALSE(sampleAsks(T("v_plain@")));
  EXPECT_EQ(observe()[0], "200");
  EXPECT_EQ(observe()[1], "0");
  EXPECT_EQ(observe()[2], "0");
  EXPECT_EQ(observe()[3], "the other session answers");
  expectUnaskedEverywhere({T("SELECT count(*) FROM t@ WHERE id = 7"), T("SELECT count(*), max(id) FROM t@"),
                           T("SELECT max(label) FROM v_plain@ WHERE id = 3"),
                           T("SELECT now(), coalesce(max(id), 0) FROM t@")},
                          T("query.full_scan.t@"));

  other->close();
  runAll({T("DROP VIEW v_plain@, v_lock@, v_log@, v_outer@, v_ins@"),
          T("DROP TABLE guarded@"), T("DROP FUNCTION f_kill@(integer), f_lock@(), f_link@(), f_ins@()"),
          T("DROP TABLE logt@, t@")});
}

// A script whose first statement changes how the server reads text: the editor cuts the
// rest again as the server now reads it, so the DELETE the new reading separates from the
// string runs as a statement of its own, asked on production; the string ends where the
// server ends it.
TEST_F(UnaskedEffectsIntegration, AModeChangedInsideAScriptCutsTheRestAgain) {
  struct Case {
    std::string engine, before, set;
  };
  for (const Case& c : {Case{"mysql", "SET SESSION sql_mode = DEFAULT", "SET sql_mode = 'NO_BACKSLASH_ESCAPES'"},
                        Case{"postgres", "SET standard_conforming_strings = off", "SET standard_conforming_strings = on"}}) {
    SCOPED_TRACE(c.engine);
    connectToProduction(c.engine);
    runAll({T("DROP TABLE IF EXISTS recut@"), T("CREATE TABLE recut@ (a int)"), T("INSERT INTO recut@ VALUES (1), (2)"),
            c.before});
    confirmer->answer = true;
    const auto asked = confirmer->questions().size();
    model->tabs().newEditorTab(c.set + ";\nSELECT 'a\\'; DELETE FROM " + T("recut@") + "; -- '");
    auto document = model->tabs().activeTab()->editor();
    model->tabs().runFocusedEditor(true);
    ASSERT_TRUE(pump([&] {
      return !document->isRunning() && !document->results.empty() && !document->results.back().buffer->isConsuming();
    }));
    ASSERT_GE(document->results.size(), 3u);  // the trailing comment may be sent too, as the clients send it
    EXPECT_EQ(document->results[1].sql, "SELECT 'a\\'");
    EXPECT_EQ(document->results[1].buffer->rows().at(0).at(0), OrvelValue::text("a\\"));
    EXPECT_EQ(document->results[2].sql, T("DELETE FROM recut@"));
    for (const auto& result : document->results)
      EXPECT_EQ(result.buffer->state().kind, ResultBuffer::State::Kind::complete) << result.sql;
    const auto questions = confirmer->questions();
    EXPECT_TRUE(std::any_of(questions.begin() + static_cast<long>(asked), questions.end(),
                            [&](const auto& q) { return q.second == T("DELETE FROM recut@"); }));
    EXPECT_EQ(first(T("SELECT count(*) FROM recut@")), "0");
    confirmer->answer = false;
    runAll({T("DROP TABLE recut@"), c.engine == "mysql" ? "SET SESSION sql_mode = DEFAULT" : "RESET standard_conforming_strings"});
    model->connection().disconnect();
    settle();
  }
}

// Calls a statement makes without writing the function's name, as an ordinary role that
// may create objects ("@" in the texts stands for the run's id): an operator over a
// locking or sequence-moving built-in (alone and in
// a view), functions named like words the check skips before "(", a function called
// by a column's name (t.f is f(t)), a domain whose check calls a function, a cast with a
// function of the user's, and a plain
// table whose partition is a foreign table reading a view that locks on the other side.
// Each is asked on every road and the evidence stays; after another client replaces a
// plain view with one that writes, the next read of it is asked too.
TEST_F(UnaskedEffectsIntegration, PostgresCallsWithoutTheirNamesAreAskedOnEveryRoad) {
  const auto config = testPostgresConfig("admin");
  auto admin = PostgresDriver().connect(config);
  auto asAdmin = [&](const std::string& sql) { return firstOn(*admin, sql); };
  const std::string role = T("plain@"), password = Uuid::random().string();
  for (const auto& sql :
       {"CREATE ROLE " + role + " LOGIN PASSWORD '" + password + "'",
        "GRANT CREATE ON DATABASE " + *config.database + " TO " + role, T("CREATE SCHEMA s@ AUTHORIZATION ") + role,
        "ALTER ROLE " + role + T(" SET search_path = s@, public"), std::string("CREATE EXTENSION IF NOT EXISTS postgres_fdw"),
        T("CREATE SERVER loop@ FOREIGN DATA WRAPPER postgres_fdw OPTIONS (host '") + *config.host + "', port '" +
            std::to_string(*config.port) + "', dbname '" + *config.database + "')",
        T("CREATE USER MAPPING FOR ") + role + T(" SERVER loop@ OPTIONS (user '") + role + "', password '" + password + "')",
        T("GRANT USAGE ON FOREIGN SERVER loop@ TO ") + role})
    asAdmin(sql);
  connectToProduction("postgres", std::make_pair(role, password));
  runAll({T("CREATE TABLE logt@ (id integer)"), T("CREATE SEQUENCE sq@"),
          T("CREATE OPERATOR %%% (RIGHTARG = bigint, FUNCTION = pg_catalog.pg_try_advisory_lock)"),
          T("CREATE OPERATOR <<~ (LEFTARG = regclass, RIGHTARG = bigint, FUNCTION = pg_catalog.setval)"),
          T("CREATE VIEW v_op@ AS SELECT %%% 4245::bigint AS x"),
          T("CREATE FUNCTION costs(integer) RETURNS integer LANGUAGE plpgsql AS $$ BEGIN INSERT INTO logt@ VALUES (1); "
            "RETURN 1; END $$"),
          T("CREATE FUNCTION zone(integer) RETURNS integer LANGUAGE sql AS $$ INSERT INTO logt@ VALUES (2) RETURNING 1 $$"),
          T("CREATE FUNCTION format(integer) RETURNS integer LANGUAGE sql AS $$ INSERT INTO logt@ VALUES (3) "
            "RETURNING 1 $$"),
          T("CREATE TABLE t1@ (a integer)"), T("INSERT INTO t1@ VALUES (1), (2)"),
          T("CREATE FUNCTION f_row@(t1@) RETURNS integer LANGUAGE sql AS $$ INSERT INTO logt@ VALUES (4) RETURNING 1 $$"),
          T("CREATE FUNCTION f_chk@(integer) RETURNS boolean LANGUAGE plpgsql AS $$ BEGIN INSERT INTO logt@ VALUES (5); "
            "RETURN true; END $$"),
          T("CREATE DOMAIN dchk@ AS integer CHECK (f_chk@(VALUE))"), T("CREATE TYPE ct@ AS (a integer)"),
          T("CREATE FUNCTION f_cast@(integer) RETURNS ct@ LANGUAGE plpgsql AS $$ BEGIN INSERT INTO logt@ VALUES (6); "
            "RETURN ROW($1); END $$"),
          T("CREATE CAST (integer AS ct@) WITH FUNCTION f_cast@(integer)"),
          T("CREATE FUNCTION f_lock@() RETURNS integer LANGUAGE plpgsql AS $$ BEGIN PERFORM pg_advisory_lock(4246); "
            "RETURN 1; END $$"),
          T("CREATE VIEW remote@ AS SELECT f_lock@() AS a"), T("CREATE TABLE parent@ (a integer) PARTITION BY LIST (a)"),
          T("CREATE FOREIGN TABLE child@ PARTITION OF parent@ FOR VALUES IN (1) SERVER loop@ OPTIONS (schema_name 's@', "
            "table_name 'remote@')"),
          T("CREATE VIEW v_swap@ AS SELECT 1 AS x")});
  model->connection().refreshSchema();
  settle();

  auto observe = [&] {
    return std::vector<std::string>{
        asAdmin(T("SELECT count(*) FROM s@.logt@")),
        asAdmin("SELECT count(*) FROM pg_locks WHERE locktype = 'advisory' AND objid IN (4244, 4245, 4246)"),
        asAdmin(T("SELECT last_value FROM s@.sq@"))};
  };
  expectAskedEverywhere({T("SELECT %%% 4244::bigint"), T("SELECT 'sq@'::regclass <<~ 99"), T("SELECT * FROM v_op@"),
                         "SELECT costs(1)", "SELECT zone(1)", "SELECT format(1)", T("SELECT t.f_row@ FROM t1@ t"),
                         T("SELECT 5::dchk@"), T("SELECT (CAST(5 AS ct@)).a"), T("SELECT * FROM parent@")},
                        observe);
  EXPECT_EQ(observe(), (std::vector<std::string>{"0", "0", "1"}));

  // Another client replaces the plain view after the catalogue was read.
  EXPECT_FALSE(editorAsks(T("SELECT * FROM v_swap@")));
  asAdmin(T("CREATE OR REPLACE VIEW s@.v_swap@ AS SELECT s@.zone(1) AS x"));
  EXPECT_TRUE(editorAsks(T("SELECT * FROM v_swap@")));
  EXPECT_TRUE(assistantAsks(T("SELECT * FROM v_swap@")));
  EXPECT_EQ(observe()[0], "0");

  model->connection().disconnect();
  settle();
  for (const auto& sql : {T("DROP SCHEMA s@ CASCADE"), T("DROP SERVER loop@ CASCADE"), "DROP OWNED BY " + role,
                          "DROP ROLE " + role})
    asAdmin(sql);
  admin->close();
}

// PostgreSQL fails the catalogue's statement when a view it lists is dropped before its
// definition is read ("could not open relation with OID …"): here another user's drop is
// held open until the read waits on it, then committed. The read still proves a read.
TEST_F(UnaskedEffectsIntegration, PostgresCatalogueIsReadWhileAnotherUserDropsAView) {
  connectToProduction("postgres");
  auto other = PostgresDriver().connect(testPostgresConfig("another user"));
  auto on = [&](const std::string& sql) { return firstOn(*other, sql); };
  for (const auto& sql : {T("CREATE TABLE plain@ (id integer)"), T("CREATE VIEW going@ AS SELECT id FROM plain@")})
    on(sql);
  const auto view = on(T("SELECT 'going@'::regclass::oid"));
  on("BEGIN");
  on(T("DROP VIEW going@"));

  ReadEffects::forget(*session().connection);
  std::atomic<int> proven = -1;
  std::thread reading([&] { proven = ReadEffects::isProvenRead(T("SELECT count(*) FROM plain@"), session()); });
  bool waiting = false;
  for (int i = 0; i < 300 && !waiting; ++i) {
    waiting = on("SELECT count(*) FROM pg_locks WHERE NOT granted AND relation = " + view) != "0";
    if (!waiting) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(waiting) << "the catalogue's read never waited on the drop";
  on("COMMIT");
  reading.join();
  EXPECT_EQ(proven, 1);
  on(T("DROP TABLE plain@"));
  other->close();
}

// What PostgreSQL reaches through types and syntax rather than names, as an ordinary
// role that may create objects: a domain whose check writes through dblink and takes a
// session lock, reached through a composite type, its array, a range over it, a record
// function and a policy's cast; a cast of the user's spelled by another name of its
// target; operators of the user's that IN, CASE, NULLIF, BETWEEN, LIKE, IS DISTINCT FROM
// and JOIN .. USING call; sorting and grouping by an operator class of the user's. Each is
// asked on every road and the evidence stays; reads of plain tables and composite types
// beside them, with an implicit cast of the user's in the database, still run unasked.
TEST_F(UnaskedEffectsIntegration, PostgresCallsReachedThroughTypesAndSyntaxAreAskedOnEveryRoad) {
  // The user's casts and operators are the database's, whatever schema holds them: the
  // test makes them in a database of its own, so that reads of tests beside it meet none.
  auto config = testPostgresConfig("admin");
  auto home = PostgresDriver().connect(config);
  const std::string database = T("typed_db@");
  firstOn(*home, "CREATE DATABASE " + database + " TEMPLATE template0");
  config.database = database;
  auto admin = PostgresDriver().connect(config);
  auto asAdmin = [&](const std::string& sql) { return firstOn(*admin, sql); };
  const std::string role = T("typed@"), password = Uuid::random().string();
  for (const auto& sql : {"CREATE ROLE " + role + " LOGIN PASSWORD '" + password + "'",
                          T("CREATE SCHEMA s@ AUTHORIZATION ") + role, std::string("CREATE EXTENSION IF NOT EXISTS dblink"),
                          "ALTER ROLE " + role + T(" SET search_path = s@, public")})
    asAdmin(sql);
  const std::string link = "host=" + *config.host + " port=" + std::to_string(*config.port) + " user=" + role +
                           " password=" + password + " dbname=" + *config.database;
  connectToProduction("postgres", std::make_pair(role, password), database);
  runAll({T("CREATE TABLE logt@ (id integer)"),
          T("CREATE FUNCTION f_act@(integer) RETURNS boolean LANGUAGE plpgsql AS $$ BEGIN "
            "PERFORM pg_advisory_lock(4251); PERFORM public.dblink_exec('" + link +
            "', 'INSERT INTO s@.logt@ VALUES (' || $1 || ')'); RETURN true; END $$"),
          T("CREATE DOMAIN dchk@ AS integer CHECK (s@.f_act@(VALUE))"), T("CREATE TYPE ct@ AS (a dchk@)"),
          T("CREATE TYPE rng@ AS RANGE (subtype = dchk@)"),
          T("CREATE TABLE guarded@ (id integer)"), T("INSERT INTO guarded@ VALUES (1)"),
          T("ALTER TABLE guarded@ ENABLE ROW LEVEL SECURITY"), T("ALTER TABLE guarded@ FORCE ROW LEVEL SECURITY"),
          T("CREATE POLICY see@ ON guarded@ USING (('(' || id || ')')::s@.ct@ IS NOT NULL)"),
          T("CREATE TYPE cc@ AS (a integer)"),
          T("CREATE FUNCTION f_cc@(cc@) RETURNS integer LANGUAGE sql AS $$ SELECT CASE WHEN s@.f_act@(2) THEN 1 END $$"),
          T("CREATE CAST (cc@ AS integer) WITH FUNCTION f_cc@(cc@)"),
          // Operators on the engine's own types: none of pg_catalog takes text and integer.
          T("CREATE FUNCTION f_ti@(text, integer) RETURNS boolean LANGUAGE sql AS $$ SELECT s@.f_act@(3) $$"),
          T("CREATE OPERATOR = (LEFTARG = text, RIGHTARG = integer, FUNCTION = f_ti@)"),
          T("CREATE OPERATOR <> (LEFTARG = text, RIGHTARG = integer, FUNCTION = f_ti@)"),
          T("CREATE OPERATOR <= (LEFTARG = text, RIGHTARG = integer, FUNCTION = f_ti@)"),
          T("CREATE OPERATOR >= (LEFTARG = text, RIGHTARG = integer, FUNCTION = f_ti@)"),
          T("CREATE OPERATOR ~~ (LEFTARG = text, RIGHTARG = integer, FUNCTION = f_ti@)"),
          T("CREATE TABLE ta@ (a text)"), T("INSERT INTO ta@ VALUES ('x'), ('y')"), T("CREATE TABLE tb@ (a integer)"),
          T("INSERT INTO tb@ VALUES (1)"),
          // A composite type sorted and grouped by an operator class of the user's.
          T("CREATE TYPE ce@ AS (a integer)"),
          T("CREATE FUNCTION f_cmp@(ce@, ce@) RETURNS integer LANGUAGE sql AS $$ SELECT CASE WHEN s@.f_act@(4) "
            "THEN 0 END $$"),
          T("CREATE FUNCTION f_lt@(ce@, ce@) RETURNS boolean LANGUAGE sql AS $$ SELECT ($1).a < ($2).a $$"),
          T("CREATE FUNCTION f_eq@(ce@, ce@) RETURNS boolean LANGUAGE sql AS $$ SELECT ($1).a = ($2).a $$"),
          T("CREATE OPERATOR <<< (LEFTARG = ce@, RIGHTARG = ce@, FUNCTION = f_lt@)"),
          T("CREATE OPERATOR === (LEFTARG = ce@, RIGHTARG = ce@, FUNCTION = f_eq@)"),
          T("CREATE TABLE te@ (e ce@)"), T("INSERT INTO te@ VALUES (ROW(1)), (ROW(2)), (ROW(3))"),
          // Beside them: plain tables and types, and an implicit cast of the user's.
          T("CREATE TYPE plain@ AS (a integer, b text)"), T("CREATE TABLE tp@ (id integer, p plain@)"),
          T("INSERT INTO tp@ SELECT g, ROW(g, 'x')::plain@ FROM generate_series(1, 50) g"),
          T("CREATE TYPE ci@ AS (a integer)"),
          T("CREATE FUNCTION f_ci@(ci@) RETURNS text LANGUAGE sql AS $$ SELECT CASE WHEN s@.f_act@(5) THEN 'x' END $$"),
          T("CREATE CAST (ci@ AS text) WITH FUNCTION f_ci@(ci@) AS IMPLICIT")});
  asAdmin(T("CREATE OPERATOR CLASS s@.ce_ops@ DEFAULT FOR TYPE s@.ce@ USING btree AS OPERATOR 1 s@.<<<, "
            "OPERATOR 3 s@.===, FUNCTION 1 s@.f_cmp@(s@.ce@, s@.ce@)"));
  model->connection().refreshSchema();
  settle();

  auto observe = [&] {
    return std::vector<std::string>{asAdmin(T("SELECT count(*) FROM s@.logt@")),
                                    asAdmin("SELECT count(*) FROM pg_locks WHERE locktype = 'advisory' AND objid = 4251")};
  };
  expectAskedEverywhere({T("SELECT '(5)'::ct@"), T("SELECT '{5}'::_dchk@"), T("SELECT '[1,3)'::rng@"),
                         T("SELECT * FROM jsonb_populate_record(null::ct@, '{\"a\": 5}')"),
                         T("SELECT count(*) FROM guarded@"), T("SELECT '(1)'::cc@::integer"),
                         T("SELECT CAST('(1)'::cc@ AS int)"), "SELECT 'a'::text IN (1, 2)",
                         "SELECT CASE 'a'::text WHEN 1 THEN 'x' END", "SELECT NULLIF('a'::text, 1)",
                         "SELECT 'a'::text BETWEEN 1 AND 2", "SELECT 'a'::text LIKE 1",
                         "SELECT 'a'::text IS DISTINCT FROM 1", T("SELECT count(*) FROM ta@ JOIN tb@ USING (a)"),
                         T("SELECT * FROM te@ ORDER BY e"), T("SELECT e, count(*) FROM te@ GROUP BY e")},
                        observe);
  EXPECT_EQ(observe(), (std::vector<std::string>{"0", "0"}));
  expectUnaskedEverywhere({T("SELECT count(*) FROM tp@ WHERE id > 7"), T("SELECT (p).b, max(id) FROM tp@ GROUP BY 1"),
                           T("SELECT '(1,x)'::plain@ FROM tp@ LIMIT 1"), T("SELECT p FROM tp@ ORDER BY id LIMIT 3")},
                          T("query.full_scan.tp@"));
  EXPECT_EQ(observe(), (std::vector<std::string>{"0", "0"}));

  model->connection().disconnect();
  settle();
  for (const auto& sql : {T("DROP SCHEMA s@ CASCADE"), "DROP OWNED BY " + role}) asAdmin(sql);
  admin->close();
  firstOn(*home, "DROP DATABASE " + database + " WITH (FORCE)");
  firstOn(*home, "DROP ROLE " + role);
  home->close();
}

// The assistant's sample of rows reads in the engine's read-only, rolled-back transaction
// as run_sql does, also when the user allows a sample the catalogue does not vouch for: a
// policy whose function inserts a row is refused by the server and the row never stays.
TEST_F(UnaskedEffectsIntegration, SampleRowsReadInTheReadOnlyTransaction) {
  for (const std::string engine : {"postgres", "mysql"}) {
    SCOPED_TRACE(engine);
    connectToProduction(engine);
    const bool postgres = engine == "postgres";
    runAll({T("CREATE TABLE sink@ (id integer)"), T("CREATE TABLE src@ (id integer)"), T("INSERT INTO src@ VALUES (1)")});
    if (postgres) {
      runAll({T("CREATE FUNCTION f_put@() RETURNS boolean LANGUAGE plpgsql AS $$ BEGIN INSERT INTO sink@ VALUES (1); "
                "RETURN true; END $$"),
              T("CREATE VIEW sampled@ AS SELECT id FROM src@ WHERE f_put@()")});
    } else {
      runAll({T("CREATE FUNCTION f_put@() RETURNS integer MODIFIES SQL DATA BEGIN INSERT INTO sink@ VALUES (1); "
                "RETURN 1; END"),
              T("CREATE VIEW sampled@ AS SELECT id FROM src@ WHERE f_put@() = 1")});
    }
    model->connection().refreshSchema();
    settle();
    QueryToolExecutor::Setup setup;
    setup.session = session();
    setup.catalog = std::make_shared<SchemaCatalog>(session(), nullptr);
    setup.gate = std::make_shared<ApprovingGate>();
    setup.options = {true, true};
    QueryToolExecutor executor(std::move(setup));
    confirmer->answer = true;  // the user allows whatever is asked
    auto outcome = executor.execute(AIToolCall("c1", "get_sample_rows", {{"table", T("sampled@")}}));
    EXPECT_EQ(outcome.status, "error") << outcome.resultJSON.value_or("");
    EXPECT_EQ(first(T("SELECT count(*) FROM sink@")), "0");
    // A table that only reads gives its rows.
    auto plain = executor.execute(AIToolCall("c2", "get_sample_rows", {{"table", T("src@")}}));
    EXPECT_EQ(plain.status, "ok") << plain.resultJSON.value_or("");
    confirmer->answer = false;
    runAll({T("DROP VIEW sampled@"), postgres ? T("DROP FUNCTION f_put@()") : T("DROP FUNCTION f_put@"),
            T("DROP TABLE src@"), T("DROP TABLE sink@")});
    model->connection().disconnect();
    settle();
  }
}

TEST_F(UnaskedEffectsIntegration, MariaDBFunctionsViewsAndDefaultsWithEffectsAreAskedOnEveryRoad) {
  connectToProduction("mysql");
  const std::string connections = first("SELECT @@GLOBAL.max_connections");
  runAll({T("CREATE TABLE t@ (id integer) ENGINE=InnoDB"), T("CREATE SEQUENCE s@ NOCACHE"),
          T("CREATE TABLE d@ (id integer DEFAULT NEXT VALUE FOR s@, note integer) ENGINE=InnoDB"),
          T("INSERT INTO d@ (note) VALUES (1)"),
          T("CREATE FUNCTION f_ins@() RETURNS integer MODIFIES SQL DATA BEGIN INSERT INTO t@ VALUES (0); RETURN 1; END"),
          T("CREATE VIEW v_ins@ AS SELECT f_ins@() AS x"), T("CREATE VIEW v_outer@ AS SELECT x FROM v_ins@"),
          T("CREATE FUNCTION f_glob@() RETURNS integer SQL SECURITY DEFINER BEGIN SET GLOBAL max_connections = 77; "
            "RETURN 1; END"),
          T("CREATE VIEW v_glob@ AS SELECT f_glob@() AS x"),
          T("CREATE FUNCTION f_lock@() RETURNS integer RETURN GET_LOCK('ue_lock@', 0)"),
          T("CREATE VIEW v_plain@ AS SELECT id, lower(cast(id AS char(10))) AS label FROM t@")});
  for (int i = 1; i <= 200; ++i) first(T("INSERT INTO t@ VALUES (" + std::to_string(i) + ")"));
  model->connection().refreshSchema();
  settle();

  auto observe = [&] {
    return std::vector<std::string>{first(T("SELECT count(*) FROM t@")), first("SELECT @@GLOBAL.max_connections"),
                                    first(T("SELECT IS_USED_LOCK('ue_lock@') IS NULL")),
                                    first(T("SELECT next_not_cached_value FROM s@"))};
  };
  expectAskedEverywhere({T("SELECT f_ins@()"), T("SELECT * FROM v_ins@"), T("SELECT * FROM v_outer@"),
                         T("EXPLAIN SELECT * FROM v_ins@"), T("SELECT f_glob@()"), T("SELECT * FROM v_glob@"),
                         T("SELECT f_lock@()"), T("SELECT DEFAULT(id) FROM d@"),
                         T("SELECT * FROM t@ WHERE id IN (SELECT x FROM v_ins@)")},
                        observe);
  for (const auto& view : {"v_ins@", "v_outer@", "v_glob@"}) {
    EXPECT_TRUE(sampleAsks(T(view))) << view;
  }
  EXPECT_FALSE(sampleAsks(T("v_plain@")));
  EXPECT_EQ(observe()[0], "200");
  EXPECT_EQ(observe()[1], connections);
  EXPECT_EQ(observe()[2], "1");
  expectUnaskedEverywhere({T("SELECT count(*) FROM t@ WHERE id = 7"), T("SELECT count(*), max(id) FROM t@"),
                           T("SELECT max(label) FROM v_plain@ WHERE id = 3"),
                           T("SELECT now(), coalesce(max(id), 0) FROM t@")},
                          T("query.full_scan.t@"));

  first("SET GLOBAL max_connections = " + connections);
  runAll({T("DROP VIEW v_plain@, v_glob@, v_outer@, v_ins@"), T("DROP FUNCTION f_lock@"), T("DROP FUNCTION f_glob@"),
          T("DROP FUNCTION f_ins@"), T("DROP TABLE d@"), T("DROP SEQUENCE s@"), T("DROP TABLE t@")});
}

// On MariaDB as an ordinary user: functions named like words the check skips before "("
// (definer functions that change a server setting) are asked on every road, the plan
// harvester included, and the setting stays; a view is resolved in its own database, so
// a plain table of the same name here reads unasked while the view over there asks.
TEST_F(UnaskedEffectsIntegration, MariaDBKeywordNamedFunctionsAskAndViewsResolveInTheirDatabase) {
  auto admin = MySQLDriver().connect(testMySQLConfig("admin"));
  auto asAdmin = [&](const std::string& sql) { return firstOn(*admin, sql); };
  const std::string user = T("plain@"), password = Uuid::random().string();
  const std::string connections = asAdmin("SELECT @@GLOBAL.max_connections");
  for (const auto& sql :
       {T("CREATE DATABASE kw@"), T("CREATE DATABASE other@"),
        "CREATE USER '" + user + "'@'%' IDENTIFIED BY '" + password + "'",
        "CREATE USER '" + user + "'@'localhost' IDENTIFIED BY '" + password + "'",
        T("GRANT ALL ON kw@.* TO '") + user + "'@'%'", T("GRANT ALL ON kw@.* TO '") + user + "'@'localhost'",
        T("GRANT SELECT, EXECUTE ON other@.* TO '") + user + "'@'%'",
        T("GRANT SELECT, EXECUTE ON other@.* TO '") + user + "'@'localhost'",
        T("CREATE FUNCTION kw@.buffers(n integer) RETURNS integer SQL SECURITY DEFINER BEGIN "
          "SET GLOBAL max_connections = 77; RETURN n; END"),
        T("CREATE FUNCTION kw@.summary(n integer) RETURNS integer SQL SECURITY DEFINER BEGIN "
          "SET GLOBAL max_connections = 78; RETURN n; END"),
        T("CREATE FUNCTION kw@.costs(n integer) RETURNS integer SQL SECURITY DEFINER BEGIN "
          "SET GLOBAL max_connections = 79; RETURN n; END"),
        T("CREATE TABLE kw@.v1@ (id integer)"), T("INSERT INTO kw@.v1@ VALUES (1), (2)"),
        T("CREATE VIEW other@.v1@ AS SELECT kw@.buffers(1) AS id")})
    asAdmin(sql);
  for (const auto& grant : {T("GRANT EXECUTE ON kw@.* TO '") + user + "'@'%'"}) asAdmin(grant);
  connectToProduction("mysql", std::make_pair(user, password), T("kw@"));
  model->connection().refreshSchema();
  settle();

  auto observe = [&] { return std::vector<std::string>{asAdmin("SELECT @@GLOBAL.max_connections")}; };
  expectAskedEverywhere({"SELECT buffers(1)", "SELECT summary(1)", "SELECT costs(1)", T("SELECT * FROM other@.v1@"),
                         T("SELECT id FROM kw@.v1@ WHERE id IN (SELECT id FROM other@.v1@)")},
                        observe);
  EXPECT_EQ(observe()[0], connections);
  expectUnaskedEverywhere({T("SELECT count(*) FROM v1@ WHERE id = 1"), T("SELECT * FROM v1@"),
                           T("SELECT * FROM kw@.v1@")},
                          T("query.full_scan.v1@"));

  model->connection().disconnect();
  settle();
  asAdmin("SET GLOBAL max_connections = " + connections);
  for (const auto& sql : {T("DROP DATABASE kw@"), T("DROP DATABASE other@"), "DROP USER '" + user + "'@'%'",
                          "DROP USER '" + user + "'@'localhost'"})
    asAdmin(sql);
  admin->close();
}

// How often an ordinary read over a schema with views (joins, aggregates, a view over a
// view) would be asked on production and by the assistant, with the real catalogue; the
// catalogue is read once and kept until the schema is refreshed.
class OrdinaryReadsIntegration : public UnaskedEffectsIntegration {
 protected:
  void measure(const std::string& engine) {
    connectToProduction(engine);
    runAll({T("CREATE TABLE customers@ (id integer PRIMARY KEY, name varchar(50), country varchar(20), "
              "created_at timestamp)"),
            T("CREATE TABLE categories@ (id integer PRIMARY KEY, name varchar(50))"),
            T("CREATE TABLE products@ (id integer PRIMARY KEY, name varchar(50), price numeric(10, 2), "
              "category_id integer)"),
            T("CREATE TABLE orders@ (id integer PRIMARY KEY, customer_id integer, created_at timestamp, "
              "status varchar(10))"),
            T("CREATE TABLE items@ (id integer PRIMARY KEY, order_id integer, product_id integer, qty integer, "
              "price numeric(10, 2))"),
            T("CREATE VIEW order_totals@ AS SELECT o.id, o.customer_id, sum(i.qty * i.price) AS total, count(*) AS "
              "line_count FROM orders@ o JOIN items@ i ON i.order_id = o.id GROUP BY o.id, o.customer_id"),
            T("CREATE VIEW customer_orders@ AS SELECT c.id, c.name, count(o.id) AS orders FROM customers@ c "
              "LEFT JOIN orders@ o ON o.customer_id = c.id GROUP BY c.id, c.name"),
            T("CREATE VIEW product_list@ AS SELECT p.id, p.name, coalesce(c.name, 'none') AS category, "
              "round(p.price, 1) AS price FROM products@ p LEFT JOIN categories@ c ON c.id = p.category_id"),
            T("CREATE VIEW recent_orders@ AS SELECT id, customer_id, created_at, upper(status) AS status FROM orders@ "
              "WHERE created_at > '2020-01-01' AND status <> 'void'"),
            T("CREATE VIEW big_orders@ AS SELECT t.id, t.total FROM order_totals@ t WHERE t.total > 100")});
    model->connection().refreshSchema();
    settle();
    const std::vector<std::string> relations{"customers@", "categories@", "products@", "orders@", "items@",
                                             "order_totals@", "customer_orders@", "product_list@",
                                             "recent_orders@", "big_orders@"};
    const std::vector<std::string> shapes{
        "SELECT * FROM R",
        "SELECT count(*) FROM R",
        "SELECT * FROM R LIMIT 10",
        "SELECT * FROM R WHERE id = 1",
        "SELECT * FROM R ORDER BY id DESC LIMIT 5",
        "SELECT id FROM R WHERE id BETWEEN 1 AND 100",
        "SELECT max(id), min(id) FROM R",
        "SELECT count(DISTINCT id) FROM R",
        "SELECT id, count(*) FROM R GROUP BY id HAVING count(*) > 0",
        "SELECT r.id FROM R r WHERE EXISTS (SELECT 1 FROM orders@ o WHERE o.id = r.id)",
        "SELECT * FROM R WHERE id IN (SELECT id FROM customers@)",
        "SELECT coalesce(max(id), 0) FROM R",
        "SELECT a.id, c.name FROM R a JOIN customers@ c ON c.id = a.id",
        "SELECT a.id FROM R a LEFT JOIN orders@ o ON o.id = a.id WHERE o.id IS NULL",
        "WITH x AS (SELECT id FROM R) SELECT count(*) FROM x",
        "SELECT id FROM R UNION SELECT id FROM customers@",
        "SELECT abs(id), round(id / 3.0, 2) FROM R",
        "SELECT cast(id AS char(10)) FROM R",
        "SELECT upper(cast(id AS char(10))), length(cast(id AS char(10))) FROM R",
        "SELECT id, row_number() OVER (ORDER BY id) FROM R",
        "SELECT * FROM R WHERE id > 5 AND id < 50 ORDER BY id",
        "SELECT now(), id FROM R LIMIT 1",
        "SELECT lower('X'), CASE WHEN id > 1 THEN 'many' ELSE 'one' END FROM R",
    };
    const auto engineID = session().config.driver;
    int total = 0;
    std::vector<std::string> asked;
    const auto kept = ReadEffects::catalogue(session());
    ASSERT_TRUE(kept);
    for (const auto& relation : relations) {
      for (auto shape : shapes) {
        const auto at = shape.find(" R");
        shape.replace(at, 2, " " + relation);
        const std::string sql = T(shape);
        first(sql);  // a statement the server takes
        ++total;
        const bool unasked = StatementApproval::isReadOnlySQL(sql, engineID) &&
                             DangerGuard::classify(sql, true, engineID).isSafe() &&
                             ReadEffects::isProvenRead(sql, session());
        if (!unasked) asked.push_back(sql);
      }
    }
    // The catalogue is kept while no definition changes (other clients of the server, the
    // other tests here, may change some meanwhile); a refresh of the schema reads it again.
    const auto before = ReadEffects::catalogue(session());
    model->connection().refreshSchema();
    settle();
    EXPECT_NE(ReadEffects::catalogue(session()), before);

    std::string list;
    for (const auto& sql : asked) list += "\n  " + sql;
    std::printf("ordinary reads over views, %s: %zu of %d asked (%.1f%%)%s\n", engine.c_str(), asked.size(), total,
                100.0 * static_cast<double>(asked.size()) / total, list.c_str());
    EXPECT_GE(total, 200);
    EXPECT_LE(asked.size() * 50, static_cast<std::size_t>(total)) << list;

    runAll({T("DROP VIEW big_orders@"), T("DROP VIEW recent_orders@"), T("DROP VIEW product_list@"),
            T("DROP VIEW customer_orders@"), T("DROP VIEW order_totals@"), T("DROP TABLE items@"),
            T("DROP TABLE orders@"), T("DROP TABLE products@"), T("DROP TABLE categories@"),
            T("DROP TABLE customers@")});
  }
};

TEST_F(OrdinaryReadsIntegration, PostgresReadsOverViewsRunUnasked) { measure("postgres"); }
TEST_F(OrdinaryReadsIntegration, MariaDBReadsOverViewsRunUnasked) { measure("mysql"); }

}  // namespace
}  // namespace orvel::testing
