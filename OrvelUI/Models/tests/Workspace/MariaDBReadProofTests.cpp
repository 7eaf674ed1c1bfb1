// What the read check vouches for on the real MariaDB of scripts/test-services, as an
// ordinary user of a production connection, with every question answered no: a call
// written after a string alias, and views reached through backquoted names in other
// databases (a view over another database's view over a definer function that writes and
// changes a server setting), are asked on every road (the assistant's run_sql with
// auto-approval on and its sample of rows, the editor, the plan harvester, Save for
// Replay), and the rows and the setting stay as they were. Every name the check takes for
// a MariaDB built-in is one the server resolves natively. And on a production SQLite file,
// a transaction start that locks the file out is asked.
#include <cstdlib>

#include "OrvelAI/AIApprovalGate.h"
#include "OrvelAI/QueryToolExecutor.h"
#include "OrvelCore/MariaDBBuiltinReads.h"
#include "OrvelCore/ReadEffects.h"
#include "OrvelCore/SchemaCatalog.h"
#include "OrvelDriverKit/DriverError.h"
#include "OrvelDriverKit/DriverRegistry.h"
#include "OrvelDriverKit/testing/TestServerConfig.h"
#include "OrvelDriverMySQL/MySQLDriver.h"
#include "OrvelDriverSQLite/SQLiteDriver.h"
#include "OrvelGraph/PlanHarvester.h"
#include "OrvelPlatform/testing/TestEnvironment.h"
#include "OrvelStore/KeychainService.h"
#include "OrvelUI/Models/Workspace/WorkspaceSchemaActions.h"
#include "OrvelUI/Models/tests/Workspace/WorkspaceFixture.h"

namespace orvel::testing {
namespace {

// Says no to every statement and counts what it was asked.
class CountingRefusal : public AIApprovalGate {
 public:
  bool approve(const std::string&, const DangerLevel&, bool) override {
    ++asked;
    return false;
  }
  std::atomic<int> asked{0};
};

std::string firstCell(DriverConnection& connection, const std::string& sql) {
  auto stream = connection.execute(sql);
  std::string value;
  while (auto event = stream.next())
    if (event->kind() == ResultEvent::Kind::rows && value.empty() && !event->rowBatch().empty())
      value = event->rowBatch()[0][0].displayString().value_or("NULL");
  return value;
}

class MariaDBReadProofIntegration : public WorkspaceTest {
 protected:
  void SetUp() override {
    WorkspaceTest::SetUp();
    DriverRegistry::registerDriver<MySQLDriver>();
    DriverRegistry::registerDriver<SQLiteDriver>();
    confirmer->answer = false;
  }

  void connectToProduction(ConnectionProfile profile, const std::string& password) {
    profile.envColor = "production";
    secrets->savePassword(password, KeychainService::SecretKind::database, profile.id);
    model->store()->save(profile);
    model->connection().reloadProfiles();
    connect(profile);
    ASSERT_TRUE(model->connection().session());
    ASSERT_TRUE(session().isProduction);
    settle();
  }
  void connectToMariaDB(const std::string& user, const std::string& password, const std::string& database) {
    auto profile = sqliteProfile("", "Production MariaDB");
    profile.driverID = "mysql";
    profile.host = requiredEnv("DIZUVAD_TEST_MYSQL_HOST");
    profile.port = std::atoi(requiredEnv("DIZUVAD_TEST_MYSQL_PORT").c_str());
    profile.username = user;
    profile.database = database;
    profile.tlsMode = "disable";
    connectToProduction(profile, password);
  }
  const Session& session() { return *model->connection().session(); }

  ToolOutcome callTool(const std::string& tool, const std::string& argument, const std::string& value, bool& asked) {
    auto gate = std::make_shared<CountingRefusal>();
    QueryToolExecutor::Setup setup;
    setup.session = session();
    setup.catalog = std::make_shared<SchemaCatalog>(session(), nullptr);
    setup.gate = gate;
    setup.options = {true, true};  // auto-approval of reads on, samples allowed
    QueryToolExecutor executor(std::move(setup));
    auto outcome = executor.execute(AIToolCall("c1", tool, {{argument, value}}));
    asked = gate->asked > 0;
    return outcome;
  }
  bool assistantAsks(const std::string& sql) {
    bool asked = false;
    callTool("run_sql", "sql", sql, asked);
    return asked;
  }
  bool sampleAsks(const std::string& table) {
    bool asked = false;
    callTool("get_sample_rows", "table", table, asked);
    return asked;
  }
  bool editorAsks(const std::string& sql) {
    const auto before = confirmer->questions().size();
    model->tabs().newEditorTab(sql);
    auto document = model->tabs().activeTab()->editor();
    model->tabs().runFocusedEditor(true);
    EXPECT_TRUE(pump([&] {
      return !document->isRunning() && !document->results.empty() && !document->results.back().buffer->isConsuming();
    })) << sql;
    return confirmer->questions().size() > before;
  }
  // Whether Save for Replay explains it (it explains only what the check vouches for).
  bool replayExplains(const std::string& sql) {
    std::optional<std::optional<std::string>> json;
    WorkspaceSchemaActions::explainAnalyzePlanJSON(sql, session(), [&](auto found) { json = found; });
    EXPECT_TRUE(pump([&] { return json.has_value(); })) << sql;
    return json && *json;
  }

  const std::string id = Uuid::random().string().substr(0, 8);
  std::string T(std::string sql) const {
    for (std::size_t at; (at = sql.find('@')) != std::string::npos;) sql.replace(at, 1, "_" + id);
    return sql;
  }
};

TEST_F(MariaDBReadProofIntegration, CallsAfterStringAliasesAndViewsInOtherDatabasesAreAskedOnEveryRoad) {
  auto admin = MySQLDriver().connect(testMySQLConfig("admin"));
  auto asAdmin = [&](const std::string& sql) { return firstCell(*admin, sql); };
  const std::string user = T("reader@"), password = Uuid::random().string();
  const std::string connections = asAdmin("SELECT @@GLOBAL.max_connections");
  for (const auto& sql : std::vector<std::string>{
           T("CREATE DATABASE rp@"), T("CREATE DATABASE other@"), T("CREATE DATABASE third@"),
           T("CREATE TABLE other@.log@ (id integer) ENGINE=InnoDB"),
           T("CREATE FUNCTION rp@.f_ins() RETURNS integer MODIFIES SQL DATA SQL SECURITY DEFINER BEGIN "
             "INSERT INTO other@.log@ VALUES (1); RETURN 1; END"),
           T("CREATE FUNCTION rp@.f_glob() RETURNS integer SQL SECURITY DEFINER BEGIN "
             "SET GLOBAL max_connections = 77; RETURN 1; END"),
           T("CREATE FUNCTION other@.f_w() RETURNS integer MODIFIES SQL DATA SQL SECURITY DEFINER BEGIN "
             "INSERT INTO other@.log@ VALUES (2); SET GLOBAL max_connections = 78; RETURN 1; END"),
           T("CREATE SQL SECURITY DEFINER VIEW other@.v_ins@ AS SELECT other@.f_w() AS x"),
           T("CREATE SQL SECURITY DEFINER VIEW third@.v_far@ AS SELECT x FROM other@.v_ins@"),
           T("CREATE SQL SECURITY DEFINER VIEW rp@.v_via@ AS SELECT x FROM third@.v_far@"),
           T("CREATE TABLE rp@.plain@ (id integer)"), T("INSERT INTO rp@.plain@ VALUES (1), (2)"),
           "CREATE USER '" + user + "'@'%' IDENTIFIED BY '" + password + "'",
           "CREATE USER '" + user + "'@'localhost' IDENTIFIED BY '" + password + "'"})
    asAdmin(sql);
  // Views may be read and their definitions seen; the routines behind them may not.
  for (const auto& host : {"'%'", "'localhost'"})
    for (const auto& grant : {T("GRANT ALL ON rp@.* TO '") + user + "'@" + host,
                              T("GRANT SELECT, SHOW VIEW ON other@.v_ins@ TO '") + user + "'@" + host,
                              T("GRANT SELECT, SHOW VIEW ON third@.v_far@ TO '") + user + "'@" + host})
      asAdmin(grant);
  connectToMariaDB(user, password, T("rp@"));

  const auto observe = [&] {
    return std::vector<std::string>{asAdmin(T("SELECT count(*) FROM other@.log@")),
                                    asAdmin("SELECT @@GLOBAL.max_connections")};
  };
  const auto before = observe();
  for (const auto& sql : {std::string("SELECT 1 AS 'a', f_ins()"), std::string("SELECT 1 AS \"a\\\" , \" , f_ins() -- \""),
                          std::string("SELECT 1 AS 'a', f_glob()"), T("SELECT * FROM `other@`.`v_ins@`"),
                          T("SELECT * FROM `third@`.`v_far@`"), T("SELECT * FROM `third@` . v_far@"),
                          T("SELECT * FROM `v_via@`")}) {
    SCOPED_TRACE(sql);
    EXPECT_TRUE(assistantAsks(sql));
    EXPECT_EQ(observe(), before) << "assistant";
    EXPECT_TRUE(editorAsks(sql));
    EXPECT_EQ(observe(), before) << "editor";
    PlanHarvester::analyze({sql}, session(), PlanHarvester::workspaceLimit);
    EXPECT_EQ(observe(), before) << "plan harvester";
    EXPECT_FALSE(replayExplains(sql));
    EXPECT_EQ(observe(), before) << "Save for Replay";
  }
  EXPECT_TRUE(sampleAsks(T("v_via@")));
  EXPECT_EQ(observe(), before) << "sample";
  EXPECT_EQ(before, (std::vector<std::string>{"0", connections}));
  // The same shapes over plain tables and built-ins run unasked.
  for (const auto& sql : {T("SELECT 1 AS 'a', lower('X') FROM `rp@`.`plain@`"), T("SELECT count(*) FROM plain@")}) {
    EXPECT_FALSE(assistantAsks(sql)) << sql;
    EXPECT_FALSE(editorAsks(sql)) << sql;
  }
  EXPECT_FALSE(sampleAsks(T("plain@")));

  model->connection().disconnect();
  settle();
  asAdmin("SET GLOBAL max_connections = " + connections);
  for (const auto& sql : {T("DROP DATABASE rp@"), T("DROP DATABASE other@"), T("DROP DATABASE third@"),
                          "DROP USER '" + user + "'@'%'", "DROP USER '" + user + "'@'localhost'"})
    asAdmin(sql);
  admin->close();
}

// After the user approves a statement that changes how the server reads text, by any
// spelling of it, the next texts are judged in the new reading: a call the old reading
// takes for part of a string is asked, on its own later as in the same script.
TEST_F(MariaDBReadProofIntegration, EverySpellingOfASQLModeChangeIsFollowed) {
  auto admin = MySQLDriver().connect(testMySQLConfig("admin"));
  auto asAdmin = [&](const std::string& sql) { return firstCell(*admin, sql); };
  for (const auto& sql : {T("CREATE DATABASE modes@"), T("CREATE TABLE modes@.log@ (id integer)"),
                          T("CREATE FUNCTION modes@.f_ins() RETURNS integer MODIFIES SQL DATA BEGIN "
                            "INSERT INTO modes@.log@ VALUES (1); RETURN 1; END")})
    asAdmin(sql);
  auto config = testMySQLConfig("modes");
  auto profile = sqliteProfile("", "Production MariaDB");
  profile.driverID = "mysql";
  profile.host = config.host;
  profile.port = config.port;
  profile.username = config.username;
  profile.database = T("modes@");
  profile.tlsMode = "disable";
  connectToProduction(profile, config.password.value_or(""));
  const auto written = [&] { return asAdmin(T("SELECT count(*) FROM modes@.log@")); };
  struct Case {
    std::string set, read;
  };
  const std::string backslash = "select 'a\\' , f_ins() -- '", quotes = "select \"a\\\" , f_ins() -- \"";
  for (const Case& c : {Case{"SET @@sql_mode = 'NO_BACKSLASH_ESCAPES'", backslash},
                        Case{"SET @@SQL_MODE = 'NO_BACKSLASH_ESCAPES'", backslash},
                        Case{"SET @@`sql_mode` = 'NO_BACKSLASH_ESCAPES'", backslash},
                        Case{"SET @@session.sql_mode := 'NO_BACKSLASH_ESCAPES'", backslash},
                        Case{"set @@sql_mode = 'no_backslash_escapes'", backslash},
                        Case{"SET sql_mode = CONCAT('NO_BACKSLASH', '_ESCAPES')", backslash},
                        Case{"SET @@sql_mode = 'ANSI_QUOTES'", quotes},
                        Case{"set @@SESSION.`SQL_MODE` := 'ansi_quotes'", quotes}}) {
    SCOPED_TRACE(c.set);
    confirmer->answer = true;
    editorAsks("SET SESSION sql_mode = DEFAULT");
    editorAsks(c.set);
    confirmer->answer = false;
    EXPECT_TRUE(editorAsks(c.read));
    EXPECT_TRUE(assistantAsks(c.read));
    EXPECT_EQ(written(), "0");
    // The same in one script.
    confirmer->answer = true;
    editorAsks("SET SESSION sql_mode = DEFAULT");
    confirmer->answer = false;
    const auto asked = confirmer->questions().size();
    editorAsks(c.set + ";\n" + c.read);
    EXPECT_EQ(written(), "0");
    EXPECT_GT(confirmer->questions().size(), asked);
  }
  // A character set other than UTF-8 for what the server reads: a text past ASCII is
  // refused with the reason (the window sends UTF-8), by every spelling of the change.
  const std::string shiftJIS = "select '\xC3\x83\\' , f_ins() -- '";
  for (const char* set : {"SET NAMES sjis", "SET character_set_client = cp932", "SET CHARACTER SET sjis",
                          "SET @@character_set_client = 'sjis'", "SET @@character_set_results = 'sjis'"}) {
    SCOPED_TRACE(set);
    confirmer->answer = true;
    editorAsks(set);
    confirmer->answer = false;
    editorAsks(shiftJIS);
    auto document = model->tabs().activeTab()->editor();
    ASSERT_FALSE(document->results.empty());
    EXPECT_EQ(document->results.back().buffer->state().kind, ResultBuffer::State::Kind::failed);
    EXPECT_NE(document->results.back().buffer->state().message.find("sends UTF-8"), std::string::npos)
        << document->results.back().buffer->state().message;
    assistantAsks(shiftJIS);
    EXPECT_EQ(written(), "0");
    // Plain ASCII still runs, and SET NAMES utf8mb4 puts the reading back.
    EXPECT_FALSE(editorAsks("SELECT 1"));
    EXPECT_EQ(model->tabs().activeTab()->editor()->results.back().buffer->state().kind,
              ResultBuffer::State::Kind::complete);
    confirmer->answer = true;
    editorAsks("SET NAMES utf8mb4");
    confirmer->answer = false;
    EXPECT_FALSE(editorAsks("SELECT '\xC3\x83'"));
    EXPECT_EQ(model->tabs().activeTab()->editor()->results.back().buffer->state().kind,
              ResultBuffer::State::Kind::complete);
  }
  model->connection().disconnect();
  settle();
  asAdmin(T("DROP DATABASE modes@"));
  admin->close();
}

// Each name the check takes for a built-in, called with every count of arguments in a
// database without functions: the server never looks for a stored function of that name
// (which it reports as ER_SP_DOES_NOT_EXIST, or 1630 for a name it also knows as a word).
// One procedure runs every call there, recording the calls the server sent to a stored
// function.
TEST_F(MariaDBReadProofIntegration, EveryBuiltInOnTheReadListIsTheServersOwn) {
  auto admin = MySQLDriver().connect(testMySQLConfig("admin"));
  const std::string database = T("nofunctions@");
  std::string calls = "[";
  for (const auto name : readcheck::mariaDBBuiltinReadNames())
    for (const char* arguments : {"", "0", "0, 0", "0, 0, 0", "@probe_text", "0, 0, 0, 0"})
      calls += std::string(calls.size() > 1 ? ", " : "") + "\"SELECT " + std::string(name) + "(" + arguments + ")\"";
  calls += "]";
  for (const auto& sql : std::vector<std::string>{
           "CREATE DATABASE " + database, "CREATE TABLE " + database + ".stored (call_text text)",
           "CREATE PROCEDURE " + database + ".probe_calls(calls longtext) BEGIN "
           "DECLARE i integer DEFAULT 0; "
           "WHILE i < JSON_LENGTH(calls) DO "
           "  SET @probe_call = JSON_UNQUOTE(JSON_EXTRACT(calls, CONCAT('$[', i, ']'))); "
           "  BEGIN "
           "    DECLARE CONTINUE HANDLER FOR 1305, 1630 INSERT INTO stored VALUES (@probe_call); "
           "    DECLARE CONTINUE HANDLER FOR SQLEXCEPTION BEGIN END; "
           "    PREPARE probe FROM @probe_call; EXECUTE probe; DEALLOCATE PREPARE probe; "
           "  END; "
           "  SET i = i + 1; "
           "END WHILE; END"})
    firstCell(*admin, sql);
  firstCell(*admin, "SET SESSION max_statement_time = 0, @probe_text = 'a'");
  firstCell(*admin, "CALL " + database + ".probe_calls('" + calls + "')");
  // The probe itself: a name the server lacks is recorded.
  firstCell(*admin, "CALL " + database + ".probe_calls('[\"SELECT trunc(1)\", \"SELECT lower(1)\"]')");
  std::vector<std::string> stored;
  auto rows = admin->execute("SELECT call_text FROM " + database + ".stored ORDER BY call_text");
  while (auto event = rows.next())
    if (event->kind() == ResultEvent::Kind::rows)
      for (const auto& row : event->rowBatch()) stored.push_back(row[0].displayString().value_or(""));
  EXPECT_EQ(stored, std::vector<std::string>{"SELECT trunc(1)"});
  EXPECT_GT(readcheck::mariaDBBuiltinReadNames().size(), 400u);
  firstCell(*admin, "DROP DATABASE " + database);
  admin->close();
}

// BEGIN IMMEDIATE and BEGIN EXCLUSIVE take the file's write lock: on a production file
// they are asked, and another process still writes to it.
TEST_F(MariaDBReadProofIntegration, SQLiteTransactionStartsThatLockAreAskedOnProduction) {
  const auto file = makeDatabase("locked.db", "CREATE TABLE t (a integer)");
  connectToProduction(sqliteProfile(file, "Production file"), "");
  for (const char* sql : {"BEGIN EXCLUSIVE", "BEGIN IMMEDIATE TRANSACTION", "begin exclusive transaction"}) {
    SCOPED_TRACE(sql);
    EXPECT_TRUE(editorAsks(sql));
    EXPECT_TRUE(assistantAsks(sql));
    auto other = SQLiteDriver().connect(ConnectionConfig::sqlite(file));
    EXPECT_NO_THROW(firstCell(*other, "INSERT INTO t VALUES (1)"));
    other->close();
  }
  EXPECT_FALSE(editorAsks("BEGIN"));
  EXPECT_FALSE(editorAsks("ROLLBACK"));
}

}  // namespace
}  // namespace orvel::testing
