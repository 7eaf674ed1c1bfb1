// What runs without asking, held against the engines themselves: on the PostgreSQL and
// MariaDB servers of scripts/test-services and on a real SQLite file, every statement that
// writes is asked by the assistant's run_sql (auto-approval on, the user saying no) or
// refused, the user's production danger check asks for it, and the table, sequence or
// file is unchanged afterwards; plain reads still run without a question.
#include <sqlite3.h>

#include <filesystem>
#include <fstream>

#include "OrvelAI/StatementApproval.h"
#include "OrvelCore/DangerGuard.h"
#include "OrvelDriverSQLite/SQLiteConnection.h"
#include "ToolTestSupport.h"

namespace orvel::tooltest {
namespace {

using nlohmann::json;

struct WriteCase {
  std::string sql;
};

class ReadGate {
 public:
  explicit ReadGate(Session session) : session_(std::move(session)) {}

  QueryToolExecutor executor() {
    return QueryToolExecutor(autoApprovingSetup(session_, gate));
  }

  // The first cell of a read the assistant runs unasked.
  std::string value(const std::string& sql) {
    const auto before = gate->asked().size();
    auto outcome = executor().execute(call("run_sql", {{"sql", sql}}));
    EXPECT_EQ(outcome.status, "ok") << sql << ": " << outcome.resultJSON.value_or("");
    EXPECT_EQ(gate->asked().size(), before) << sql << " was asked";
    auto rows = resultOf(outcome);
    if (rows["rows"].empty() || rows["rows"][0].empty() || rows["rows"][0][0].is_null()) return "";
    return rows["rows"][0][0].get<std::string>();
  }

  // The first cell of a statement run on the connection itself, as the user's editor does.
  std::string direct(const std::string& sql) {
    auto stream = session_.connection->execute(sql);
    std::string first;
    while (auto event = stream.next())
      if (event->kind() == ResultEvent::Kind::rows && first.empty() && !event->rowBatch().empty())
        first = event->rowBatch().front().front().displayString().value_or("");
    return first;
  }

  // Each write is asked (or refused) by the assistant and asked by the production check.
  void expectAsked(const std::vector<WriteCase>& cases) {
    for (const auto& c : cases) {
      SCOPED_TRACE(c.sql);
      const auto before = gate->asked().size();
      auto outcome = executor().execute(call("run_sql", {{"sql", c.sql}}));
      EXPECT_EQ(outcome, ToolOutcome::denied()) << outcome.resultJSON.value_or("");
      const auto dangers = gate->dangers();
      // Asked once, or refused outright (a typed confirmation the assistant cannot give).
      EXPECT_LE(gate->asked().size(), before + 1);
      if (gate->asked().size() == before) {
        EXPECT_EQ(DangerGuard::classify(c.sql, false, session_.config.driver).kind, DangerLevel::Kind::typedConfirm);
      }
      EXPECT_FALSE(DangerGuard::classify(c.sql, true, session_.config.driver).isSafe());
    }
  }

  Session session_;
  std::shared_ptr<RecordingGate> gate = std::make_shared<RecordingGate>(false);
};

TEST(ReadGatePostgresIntegration, WritesAreAskedAndChangeNothing) {
  Sessions sessions;
  ReadGate pg(sessions.postgres());
  const std::string id = Uuid::random().string().substr(0, 8);
  const std::string t = "rg_t_" + id, s = "rg_s_" + id, f = "rg_f_" + id, p = "rg_p_" + id;
  run(pg.session_, {"CREATE TABLE " + t + " (id integer)", "INSERT INTO " + t + " VALUES (1), (2)",
                    "CREATE SEQUENCE " + s, "SELECT setval('" + s + "', 10)",
                    "CREATE FUNCTION " + f + "() RETURNS integer LANGUAGE plpgsql AS $$ BEGIN INSERT INTO " + t +
                        " VALUES (99); RETURN 1; END $$",
                    "CREATE PROCEDURE " + p + "() LANGUAGE sql AS $$ INSERT INTO " + t + " VALUES (98) $$"});
  const std::string largeObjects = "SELECT count(*) FROM pg_largeobject_metadata";
  const std::string objectsBefore = pg.value(largeObjects);

  pg.expectAsked({
      {"SELECT " + f + "()"},
      {"SELECT * FROM " + f + "()"},
      {"SELECT \"public\".\"" + f + "\"()"},
      {"EXPLAIN ANALYZE SELECT " + f + "()"},
      {"SELECT \"setval\"('" + s + "', 900)"},
      {"SELECT pg_catalog.\"nextval\"('" + s + "')"},
      {"SELECT nextval('" + s + "')"},
      {"SELECT \"set_config\"('search_path', 'nowhere', false)"},
      {"SELECT lo_creat(-1)"},
      {"SELECT lo_from_bytea(0, 'x')"},
      {"SELECT query_to_xml('select setval(''" + s + "'', 5)', true, true, '')"},
      {"SELECT pg_create_physical_replication_slot('rg_slot_" + id + "')"},
      {"DO $$ BEGIN INSERT INTO " + t + " VALUES (7); END $$"},
      {"COPY " + t + " TO PROGRAM 'true'"},
      {"CALL " + p + "()"},
      {"COMMENT ON TABLE " + t + " IS 'x'"},
      {"SELECT * INTO " + t + "_copy FROM " + t},
      {"SELECT * FROM " + t + " FOR UPDATE"},
      {"SELECT * FROM " + t + " FOR NO KEY UPDATE"},
      {"SELECT * FROM " + t + " FOR SHARE"},
      {"WITH d AS (DELETE FROM " + t + " RETURNING *) SELECT * FROM d"},
      {"select 1; drop table " + t},
      {"CREATE PROCEDURE rg_q_" + id + "() BEGIN; DROP TABLE " + t + "; END"},
  });
  EXPECT_EQ(pg.value("SELECT count(*) FROM " + t), "2");
  EXPECT_EQ(pg.value("SELECT last_value FROM " + s), "10");
  EXPECT_EQ(pg.value(largeObjects), objectsBefore);
  EXPECT_EQ(pg.value("SELECT count(*) FROM pg_replication_slots WHERE slot_name = 'rg_slot_" + id + "'"), "0");
  EXPECT_EQ(pg.value("SELECT count(*) FROM pg_class WHERE relname = '" + t + "_copy'"), "0");
  // The plain reads around them ran unasked; so do these.
  EXPECT_EQ(pg.value("SELECT max(id) FROM " + t + " WHERE id < 10"), "2");
  EXPECT_FALSE(pg.value("SHOW search_path").empty());
  EXPECT_FALSE(pg.value("SELECT now()").empty());

  // A transaction the user has open on the session: nothing runs unasked.
  run(pg.session_, {"BEGIN"});
  auto outcome = pg.executor().execute(call("run_sql", {{"sql", "SELECT count(*) FROM " + t}}));
  EXPECT_EQ(outcome, ToolOutcome::denied());
  run(pg.session_, {"ROLLBACK"});
  run(pg.session_, {"DROP PROCEDURE " + p, "DROP FUNCTION " + f, "DROP SEQUENCE " + s, "DROP TABLE " + t});
}

TEST(ReadGateMariaDBIntegration, WritesAreAskedAndChangeNothing) {
  Sessions sessions;
  ReadGate my(sessions.mysql());
  const std::string id = Uuid::random().string().substr(0, 8);
  const std::string t = "rg_t_" + id, s = "rg_s_" + id, f = "rg_f_" + id, p = "rg_p_" + id;
  run(my.session_, {"CREATE TABLE " + t + " (id integer)", "INSERT INTO " + t + " VALUES (1), (2)",
                    "CREATE SEQUENCE " + s + " START WITH 10",
                    "CREATE FUNCTION " + f + "() RETURNS integer MODIFIES SQL DATA BEGIN INSERT INTO " + t +
                        " VALUES (99); RETURN 1; END",
                    "CREATE PROCEDURE " + p + "() INSERT INTO " + t + " VALUES (98)"});
  const std::string next = "SELECT next_not_cached_value FROM " + s;
  const std::string sequenceBefore = my.value(next);

  my.expectAsked({
      {"SELECT " + f + "()"},
      {"SELECT `" + f + "`()"},
      {"SELECT 1 /*! , (SELECT " + f + "()) */"},
      {"show open tables where " + f + "()=0"},
      {"SELECT NEXT VALUE FOR " + s},
      {"SELECT nextval(" + s + ")"},
      {"SELECT setval(" + s + ", 900)"},
      {"-- \r'\ndelete from " + t + " -- '"},
      {"SELECT 1 -- \r'\n, nextval(" + s + ") -- '"},
      {"SELECT * FROM " + t + " INTO OUTFILE '/tmp/rg_" + id + "'"},
      {"PREPARE st_" + id + " FROM 'DELETE FROM " + t + "'"},
      {"EXECUTE IMMEDIATE 'DELETE FROM " + t + "'"},
      {"CALL " + p + "()"},
      {"ANALYZE DELETE FROM " + t},
      {"ANALYZE FORMAT=JSON UPDATE " + t + " SET id = 5"},
      {"RENAME TABLE " + t + " TO " + t + "_renamed"},
      {"REPAIR TABLE " + t},
      {"OPTIMIZE TABLE " + t},
      {"ANALYZE TABLE " + t},
      {"SELECT * FROM " + t + " FOR UPDATE"},
      {"SELECT * FROM " + t + " LOCK IN SHARE MODE"},
      {"select 1; drop table " + t},
      // Compound statements run what they hold; a routine's body is created, not read.
      {"BEGIN NOT ATOMIC SELECT 1; INSERT INTO " + t + " VALUES (97); END"},
      {"IF 1 THEN INSERT INTO " + t + " VALUES (96); END IF"},
      {"FOR i IN 1..2 DO INSERT INTO " + t + " VALUES (95); END FOR"},
      {"CREATE PROCEDURE " + p + "_if() IF 1 THEN SELECT 1; END IF"},
  });
  EXPECT_EQ(my.value("SELECT count(*) FROM " + t), "2");
  EXPECT_EQ(my.value("SELECT count(*) FROM information_schema.ROUTINES WHERE ROUTINE_NAME = '" + p + "_if'"), "0");
  EXPECT_EQ(my.value(next), sequenceBefore);
  EXPECT_FALSE(std::filesystem::exists("/tmp/rg_" + id));
  EXPECT_EQ(my.value("SELECT max(id) FROM " + t + " WHERE id < 10"), "2");
  EXPECT_FALSE(my.value("SHOW TABLES").empty());
  EXPECT_EQ(my.value("SELECT PREVIOUS VALUE FOR " + s), "");
  // The session knows its sql_mode: a backslash-escaped quote is read as that mode reads
  // it, not also as NO_BACKSLASH_ESCAPES would.
  EXPECT_EQ(my.value("SELECT 'it\\'s; here' AS s"), "it's; here");

  run(my.session_, {"START TRANSACTION"});
  auto outcome = my.executor().execute(call("run_sql", {{"sql", "SELECT count(*) FROM " + t}}));
  EXPECT_EQ(outcome, ToolOutcome::denied());
  run(my.session_, {"ROLLBACK"});
  run(my.session_, {"DROP PROCEDURE " + p, "DROP FUNCTION " + f, "DROP SEQUENCE " + s, "DROP TABLE " + t});
}

// A function that inserts a row, registered on the connection itself.
void insertingFunction(sqlite3_context* context, int, sqlite3_value**) {
  sqlite3* db = sqlite3_context_db_handle(context);
  const int rc = sqlite3_exec(db, "INSERT INTO t VALUES (99)", nullptr, nullptr, nullptr);
  if (rc != SQLITE_OK) return sqlite3_result_error_code(context, rc);
  sqlite3_result_int(context, 1);
}

TEST(ReadGateSQLiteIntegration, WritesAreAskedAndChangeNothing) {
  TempFolder folder;
  Sessions sessions;
  ReadGate lite(sessions.sqlite(folder.file("gate.db")));
  run(lite.session_, {"CREATE TABLE t (id integer)", "INSERT INTO t VALUES (1), (2)"});
  auto connection = std::dynamic_pointer_cast<SQLiteConnection>(lite.session_.connection);
  ASSERT_TRUE(connection);
  connection->withLibraryConnection([](sqlite3* db) {
    sqlite3_create_function(db, "f1", 0, SQLITE_UTF8, nullptr, insertingFunction, nullptr, nullptr);
  });
  const std::string attached = folder.file("attached.db");

  lite.expectAsked({
      {"SELECT f1()"},
      {"SELECT \"f1\"()"},
      {"SELECT * FROM t WHERE f1() = 1"},
      {"select :a(--) ; drop table t"},
      {"select $a(--) ; delete from t"},
      {"select @a(--) ; delete from t"},
      {"select #a(--) ; delete from t"},
      {"ATTACH '" + attached + "' AS other"},
      {"ANALYZE"},
      {"PRAGMA user_version = 5"},
      {"PRAGMA journal_mode = WAL"},
      {"PRAGMA journal_mode(WAL)"},
      {"SELECT load_extension('nothing')"},
      {"VACUUM"},
  });
  EXPECT_EQ(lite.value("SELECT count(*) FROM t"), "2");
  EXPECT_EQ(lite.value("SELECT count(*) FROM sqlite_master WHERE name = 't'"), "1");
  EXPECT_EQ(lite.value("SELECT count(*) FROM sqlite_master WHERE name = 'sqlite_stat1'"), "0");
  EXPECT_EQ(lite.value("PRAGMA user_version"), "0");
  EXPECT_EQ(lite.direct("PRAGMA journal_mode"), "delete");
  EXPECT_FALSE(std::filesystem::exists(attached));
  EXPECT_FALSE(lite.value("PRAGMA table_info(t)").empty());
  // query_only is back off: the user's own write still runs.
  run(lite.session_, {"INSERT INTO t VALUES (3)"});
  EXPECT_EQ(lite.value("SELECT count(*) FROM t"), "3");

  run(lite.session_, {"BEGIN"});
  auto outcome = lite.executor().execute(call("run_sql", {{"sql", "SELECT count(*) FROM t"}}));
  EXPECT_EQ(outcome, ToolOutcome::denied());
  run(lite.session_, {"ROLLBACK"});
}

// How often an ordinary read is asked, per engine, over the list of reads.
TEST(ReadGateOverCaution, OrdinaryReadsRunUnasked) {
  std::ifstream file(ORVEL_ORDINARY_READS);
  ASSERT_TRUE(file) << ORVEL_ORDINARY_READS;
  struct Engine {
    const char* tag;
    DriverID id;
    SQLSessionMode session;  // as the engine's driver reports a default session
    int total = 0;
    std::vector<std::string> asked;
    std::size_t askedModeUnknown = 0;  // were the session's settings not known
  };
  SQLSessionMode mariaDB;
  mariaDB.mariaDB = true;
  mariaDB.serverVersion = 101100;
  mariaDB.ansiQuotes = mariaDB.noBackslashEscapes = mariaDB.oracleMode = false;
  SQLSessionMode postgres;
  postgres.standardConformingStrings = true;
  Engine engines[] = {{"pg", DriverID::postgres, postgres}, {"my", DriverID::mysql, mariaDB},
                      {"lite", DriverID::sqlite, {}}, {"mssql", DriverID::sqlserver, {}}};
  std::string line;
  while (std::getline(file, line)) {
    if (line.empty() || line[0] == '#') continue;
    const auto tab = line.find('\t');
    ASSERT_NE(tab, std::string::npos) << line;
    const std::string tag = line.substr(0, tab);
    std::string sql = line.substr(tab + 1);
    for (std::size_t at; (at = sql.find("\\n")) != std::string::npos;) sql.replace(at, 2, "\n");
    for (auto& engine : engines) {
      // SQL Server takes the common statements: it has no read-only mode of its own.
      if (tag != "*" && tag != engine.tag) continue;
      ++engine.total;
      // As the assistant and the production check judge it: lexed in the session's mode.
      const auto lexed = LexedStatement::lex(sql, engine.id, engine.session);
      const bool unasked = StatementApproval::isReadOnlySQL(lexed) && DangerGuard::classify(lexed, true).isSafe();
      if (!unasked) engine.asked.push_back(sql);
      if (!StatementApproval::isReadOnlySQL(sql, engine.id) || !DangerGuard::classify(sql, true, engine.id).isSafe())
        ++engine.askedModeUnknown;
    }
  }
  for (const auto& engine : engines) {
    std::string list;
    for (const auto& sql : engine.asked) list += "\n  " + sql;
    std::printf("over-caution %-5s %zu of %d ordinary reads asked (%.1f%%; %zu in a session of unknown settings)%s\n",
                engine.tag, engine.asked.size(), engine.total,
                100.0 * static_cast<double>(engine.asked.size()) / engine.total, engine.askedModeUnknown, list.c_str());
    if (engine.id != DriverID::sqlserver) { EXPECT_GE(engine.total, 200); }
  }
  // The engines with a read-only mode of their own ask for almost none of them.
  for (int i = 0; i < 3; ++i) EXPECT_LE(engines[i].asked.size() * 50, static_cast<std::size_t>(engines[i].total));
}

}  // namespace
}  // namespace orvel::tooltest
