// The lexer reads SQL as the real servers do. An agreement table: the statements the
// `mariadb` client sends (seen by a proxy in front of the server), those psql sends (its
// own log of them) and SQLite's own prepare tails, each compared with the
// pieces the splitter cuts from the same bytes. And the paths a user and the assistant
// take on a production connection: the session reports its server's version and
// quoting modes, and the danger check asks about what the server would run.
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "OrvelCore/BackgroundRelease.h"
#include "OrvelCore/ConnectionManager.h"
#include "OrvelCore/QueryService.h"
#include "OrvelCore/ResultBuffer.h"
#include "OrvelCore/ResultRows.h"
#include "OrvelCore/SQLLexer.h"
#include "OrvelCore/StatementSplitter.h"
#include "OrvelCore/testing/ClientSends.h"
#include "OrvelCore/testing/SQLCorpus.h"
#include "OrvelDriverDynamoDB/DynamoDBDriver.h"
#include "OrvelDriverDynamoDB/tests/DynamoFixture.h"
#include "OrvelDriverKit/DriverRegistry.h"
#include "OrvelDriverSQLServer/SQLServerDriver.h"
#include "OrvelDriverSQLServer/tests/TdsFixture.h"
#include "OrvelCore/tests/SQLServerEverydayReads.h"
#include "OrvelDriverKit/testing/TestServerConfig.h"
#include "OrvelDriverMySQL/MySQLDriver.h"
#include "OrvelDriverPostgres/PostgresDriver.h"
#include "OrvelPlatform/MainActor.h"
#include "OrvelPlatform/Memory.h"
#include "OrvelPlatform/Unicode.h"
#include "OrvelPlatform/Uuid.h"
#include "OrvelPlatform/testing/TestEnvironment.h"

using namespace orvel;
using orvel::testing::mariadbClientSends;
using orvel::testing::pieceWords;
using orvel::testing::psqlSends;
using orvel::testing::sentWords;
namespace fs = std::filesystem;
using R = DangerReason::Kind;

namespace orvel {
void PrintTo(const DangerLevel& l, std::ostream* os);
}

namespace {

std::vector<Row> rows(const Session& on, const std::string& sql) {
  auto stream = on.connection->execute(sql);
  std::vector<Row> out;
  while (auto event = stream.next())
    if (event->kind() == ResultEvent::Kind::rows)
      out.insert(out.end(), event->rowBatch().begin(), event->rowBatch().end());
  return out;
}
void exec(const Session& on, const std::string& sql) { rows(on, sql); }
std::string text(const Row& row, std::size_t i) { return row.at(i).displayString().value_or("NULL"); }

struct RecordingConfirmer : DangerConfirmer {
  std::mutex m;
  std::vector<DangerLevel> levels;
  std::vector<std::string> asked;
  std::string approvedPrefix;  // the user says yes to statements that start so; none: to nothing
  bool confirm(const DangerLevel& level, const std::string& sql) override {
    std::lock_guard lock(m);
    levels.push_back(level);
    asked.push_back(sql);
    return !approvedPrefix.empty() && sql.starts_with(approvedPrefix);
  }
};

class ServerReading : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    DriverRegistry::registerDriver<PostgresDriver>();
    DriverRegistry::registerDriver<MySQLDriver>();
    DriverRegistry::registerDriver<DynamoDBDriver>();
    DriverRegistry::registerDriver<SQLServerDriver>();
  }
  void SetUp() override {
    dir = fs::temp_directory_path() / ("orvel-reading-" + Uuid::random().string());
    fs::create_directories(dir);
    suffix = Uuid::random().string().substr(0, 8);
    QueryService::setDangerConfirmer(confirmer);
  }
  void TearDown() override {
    QueryService::setDangerConfirmer(nullptr);
    for (const auto& cleanup : cleanups) {
      try {
        cleanup();
      } catch (const std::exception&) {
      }
    }
    manager.closeAll();
    fs::remove_all(dir);
  }
  Session open(const ConnectionConfig& config, bool production = false) {
    return manager.open(config, std::nullopt, production, false);
  }
  std::string writeScript(const std::string& bytes) {
    const fs::path file = dir / ("script-" + std::to_string(++scripts) + ".sql");
    std::ofstream(file, std::ios::binary) << bytes;
    return file.string();
  }
  // A MariaDB database of this test's own, dropped at the end.
  ConnectionConfig freshMariaDB(Session& admin) {
    ConnectionConfig config = orvel::testing::testMySQLConfig("reading");
    admin = open(config);
    const std::string database = "orvel_reading_" + suffix;
    exec(admin, "CREATE DATABASE " + database);
    cleanups.push_back([admin, database] { exec(admin, "DROP DATABASE IF EXISTS " + database); });
    config.database = database;
    return config;
  }
  fs::path dir;
  std::string suffix;
  int scripts = 0;
  std::vector<std::function<void()>> cleanups;
  ConnectionManager manager;
  std::shared_ptr<RecordingConfirmer> confirmer = std::make_shared<RecordingConfirmer>();
};

}  // namespace

TEST_F(ServerReading, TheMariaDBClientSendsTheStatementsTheSplitterCuts) {
  Session admin;
  const ConnectionConfig config = freshMariaDB(admin);
  const Session session = open(config);
  const SQLLexerRules rules = SQLLexerRules::forSession(DriverID::mysql, session.sqlMode());
  const std::string texts[] = {
      "select 1;\nselect 2;\n",
      "/*!99999 ' */ select 3 /*!99999 ' */;\nselect 4;\n",
      "select 1 /*!40000 + 1 */; select 2;\n",
      "--\x7f'\ndelete from t -- '\n;select 9;\n",
      "--\x01'\ndelete from t -- '\n;select 9;\n",
      "select 1 --\x1f'\n into @v -- '\n;select 2;\n",
      "select 1 --x\n;select 2;\n",
      "select 1 # a ; b\n;select 2;\n",
      "select 'a\\'; select 2'; select 3;\n",
      "select \"a;\\\"b\"; select 2;\n",
      "DELIMITER //\nCREATE PROCEDURE p() BEGIN DECLARE CONTINUE HANDLER FOR SQLSTATE \"01234\" BEGIN SELECT 1; END; "
      "UPDATE t2 SET b = 'gone' WHERE a = 1; END //\nDELIMITER ;\nDROP PROCEDURE p;\n",
      "DELIMITER delimiter\nselect 1 delimiter\ndelimiter ; # reset\nselect 2 as delimiter_name;\nselect 3;\n",
      "DELIMITER delimiter\nselect 1 delimiter\n  delimiter ;\nselect 2;\n",
      "-------------\n--banner\nDELIMITER //\nCREATE PROCEDURE p2() BEGIN SELECT 1; SELECT 2; END //\nDELIMITER ;\n"
      "DROP PROCEDURE p2;\n",
      "select 7;\n  -----\nDELIMITER //\nCREATE PROCEDURE p3() BEGIN SELECT 3; SELECT 4; END //\nDELIMITER ;\n"
      "DROP PROCEDURE p3;\n",
      "--x DELIMITER //\nselect 3 //\n select 4;\n",
      "DELIMITER $$\nCREATE FUNCTION f() RETURNS INT BEGIN RETURN 1; END$$\nDELIMITER ;\nDROP FUNCTION f;\n",
      // Compound statements, which the client (unlike the server) cuts at their ";"
      // unless a DELIMITER keeps them whole.
      "DELIMITER //\nIF 1 THEN SELECT 1; SELECT 2; END IF //\nDELIMITER ;\nSELECT 3;\n",
      "DELIMITER //\nBEGIN NOT ATOMIC SELECT 1; END //\nDELIMITER ;\nSELECT 2;\n",
      "/*!/*! select 5 /*!*/;\nselect 6;\n",
      // Below DELIMITER // a ";" does not send the statement: the next DELIMITER line is
      // part of it.
      "DELIMITER //\nselect 1;\nDELIMITER //\nselect 2 //\nDELIMITER ;\nselect 3;\n",
      "DELIMITER //\n;\nDELIMITER ;\nselect 1 //\n",
      "select 1;--select 2;\nselect 3; --x\nselect 4;\n",
      // A versioned comment left open ends with its statement too.
      "/*! select 7;\n\nDELIMITER //\nselect 8 //\nDELIMITER ;\nselect 9;\n",
      // A parenthesis left open ends with its statement.
      "SELECT (1;\nDELIMITER //\nCREATE PROCEDURE p4() BEGIN DELETE FROM t WHERE a > 0; SELECT 1; END //\nDELIMITER ;\n"
      "DROP PROCEDURE p4;\n",
  };
  for (const std::string& script : texts) {
    SCOPED_TRACE(script);
    EXPECT_EQ(pieceWords(script, rules), sentWords(mariadbClientSends(config, writeScript(script)), rules));
  }
}

TEST_F(ServerReading, PsqlSendsTheStatementsTheSplitterCuts) {
  const ConnectionConfig config = orvel::testing::testPostgresConfig("reading");
  const Session session = open(config);
  const SQLLexerRules rules = SQLLexerRules::forSession(DriverID::postgres, session.sqlMode());
  ASSERT_EQ(session.sqlMode().standardConformingStrings, true);
  const std::string texts[] = {
      "SELECT 1; SELECT 2;\n",
      "SELECT 1 /* /* */ ; */; SELECT 2;\n",
      "SELECT $a$;$a$; SELECT 2;\n",
      "SELECT 'a\\', 'b'; SELECT 3;\n",
      "SELECT E'a\\'; b'; SELECT 3;\n",
      "SELECT U&\"\\0064\" FROM (SELECT 1 AS d) s; SELECT 2;\n",
      "SELECT U&'\\0027;' UESCAPE '\\'; SELECT 2;\n",
      "SELECT 1 --\x7f; x\n; SELECT 2;\n",
      "SELECT 1 -- c\r; SELECT 2;\n",
      "CREATE FUNCTION pg_temp.f() RETURNS int LANGUAGE sql BEGIN ATOMIC SELECT 1; END; SELECT 2;\n",
      "CREATE RULE r1 AS ON INSERT TO t DO ALSO (INSERT INTO a VALUES (1); INSERT INTO b VALUES (2)); SELECT 2;\n",
      "SELECT (1; SELECT 2); SELECT 3;\n",
      "SELECT $a$;$a$$b$;$b$; SELECT 2;\n",
      "SELECT 1$a$;$a$; SELECT 2;\n",
      "select 1IF$a$ ;select 2 ;$a$; SELECT 3;\n",
      "SELECT 1e5$a$;$a$; SELECT 2;\n",
  };
  for (const std::string& script : texts) {
    SCOPED_TRACE(script);
    EXPECT_EQ(pieceWords(script, rules), sentWords(psqlSends(config, writeScript(script)), rules));
  }
  // With standard_conforming_strings off a backslash escapes the quote in '..'.
  SQLSessionMode off;
  off.standardConformingStrings = false;
  const SQLLexerRules offRules = SQLLexerRules::forSession(DriverID::postgres, off);
  const std::string escaped = "SELECT 'a\\'; SELECT 3; '; SELECT 4;\n";
  EXPECT_EQ(pieceWords(escaped, offRules),
            sentWords(psqlSends(config, writeScript(escaped), "-c standard_conforming_strings=off"), offRules));
  EXPECT_EQ(pieceWords(escaped, offRules).size(), 2u);
}

// The engines' own scripts (catalogue, extension and system-table scripts of Debian's
// packages) read by their clients, which a proxy keeps from running them: each client
// sends the statements the splitter cuts. A line that starts with a backslash is psql's
// own command (\echo, \quit), which the editor does not take: it is left out first. The
// `mariadb` client cuts a compound statement at its ";" where no DELIMITER line keeps it
// whole, while the splitter keeps it whole as the server reads it: both are read without
// compound statements here, and in any letter case (its "use" command is a USE).
TEST_F(ServerReading, TheEnginesOwnScriptsAreCutAsTheirClientsSendThem) {
  Session admin;
  const ConnectionConfig mariaDB = freshMariaDB(admin);
  const ConnectionConfig postgres = orvel::testing::testPostgresConfig("reading");
  struct Corpus {
    ConnectionConfig config;
    std::filesystem::path folder;
  };
  for (const Corpus& corpus : {Corpus{postgres, "/usr/share/postgresql/15"}, Corpus{mariaDB, "/usr/share/mysql"}}) {
    const bool isPostgres = corpus.config.driver == DriverID::postgres;
    const Session session = open(corpus.config);
    const SQLLexerRules rules = SQLLexerRules::forSession(corpus.config.driver, session.sqlMode());
    auto files = orvel::testing::sqlFilesUnder(corpus.folder);
    // The server's test suite keeps its own inputs there too, written for its test runner
    // (which takes "use" and "source" lines without a ";"), not for the client.
    std::erase_if(files, [](const auto& file) { return file.string().find("/mysql-test/") != std::string::npos; });
    ASSERT_FALSE(files.empty()) << "no SQL files under " << corpus.folder << " (scripts/install-deps installs them)";
    std::size_t statements = 0;
    for (const auto& file : files) {
      SCOPED_TRACE(file.string());
      std::string text;
      std::istringstream lines(orvel::testing::fileText(file));
      for (std::string line; std::getline(lines, line);)
        if (!isPostgres || line.empty() || line.front() != '\\') text += line + "\n";
      const std::string script = writeScript(text);
      const auto sent = isPostgres ? psqlSends(corpus.config, script, {}, true)
                                   : mariadbClientSends(corpus.config, script, true);
      SQLLexerRules asTheClientCuts = rules;
      asTheClientCuts.compoundStatements = false;
      auto cut = pieceWords(text, asTheClientCuts);
      auto sentAsWords = sentWords(sent, asTheClientCuts);
      for (auto* list : {&cut, &sentAsWords})
        for (auto& words : *list) words = upperASCII(words);
      // The first statement where they part, and the next one of each side.
      std::size_t k = 0;
      while (k < cut.size() && k < sentAsWords.size() && cut[k] == sentAsWords[k]) ++k;
      const auto at = [](const std::vector<std::string>& list, std::size_t i) {
        return i < list.size() ? list[i].substr(0, 300) : std::string("(none)");
      };
      EXPECT_TRUE(k == cut.size() && k == sentAsWords.size())
          << "statement " << k << ": the splitter cuts " << at(cut, k) << " | " << at(cut, k + 1)
          << "\n  the client sends " << at(sentAsWords, k) << " | " << at(sentAsWords, k + 1);
      statements += cut.size();
    }
    std::printf("%s: %zu files, %zu statements cut as the client sends them\n", corpus.folder.c_str(), files.size(),
                statements);
  }
}

TEST_F(ServerReading, SQLitePreparesTheStatementsTheSplitterCuts) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(":memory:", &db), SQLITE_OK);
  sqlite3_exec(db, "CREATE TABLE t (a)", nullptr, nullptr, nullptr);
  const SQLLexerRules rules = SQLLexerRules::forEngine(DriverID::sqlite);
  const std::string texts[] = {
      "SELECT 1; SELECT 2",
      "SELECT 1 as [;]; SELECT 2",
      "SELECT 1 as a$b$; SELECT 2",
      "SELECT 1 --\x7f; x\n; SELECT 2",
      "SELECT 1 /* ; */; SELECT 'a;''b'",
      "CREATE TRIGGER g AFTER INSERT ON t BEGIN DELETE FROM t; SELECT 1; END; SELECT 2",
      "SELECT \"a;\"\"b\" FROM (SELECT 1 AS \"a;\"\"b\"); SELECT 2",
  };
  for (const std::string& script : texts) {
    SCOPED_TRACE(script);
    std::vector<std::string> prepared;
    const char* rest = script.c_str();
    while (*rest) {
      sqlite3_stmt* statement = nullptr;
      const char* tail = nullptr;
      ASSERT_EQ(sqlite3_prepare_v2(db, rest, -1, &statement, &tail), SQLITE_OK) << sqlite3_errmsg(db);
      if (statement) prepared.emplace_back(rest, tail);
      sqlite3_finalize(statement);
      rest = tail;
    }
    EXPECT_EQ(pieceWords(script, rules), sentWords(prepared, rules));
  }
  sqlite3_close(db);
}

// On a production MariaDB connection the hostile texts ask (typed for a DROP) and run
// nothing; the session follows sql_mode as the statements change it.
TEST_F(ServerReading, MariaDBSessionsAskAboutWhatTheServerWouldRun) {
  Session admin;
  const ConnectionConfig config = freshMariaDB(admin);
  Session production = open(config, true);
  const SQLSessionMode mode = production.sqlMode();
  ASSERT_EQ(mode.mariaDB, true);
  ASSERT_TRUE(mode.serverVersion.has_value());
  EXPECT_GE(*mode.serverVersion, 101100);
  EXPECT_EQ(mode.ansiQuotes, false);
  EXPECT_EQ(mode.noBackslashEscapes, false);
  exec(production, "CREATE TABLE t (a INT)");
  exec(production, "INSERT INTO t VALUES (1)");
  auto run = [&](const std::string& sql) -> std::optional<std::string> {
    confirmer->levels.clear();
    auto stream = QueryService::execute(sql, production, std::nullopt, false, false);
    try {
      while (stream.next()) {
      }
    } catch (const DriverError& error) {
      return error.description();
    }
    return std::nullopt;
  };
  auto tableRows = [&] { return rows(admin, "SELECT COUNT(*) FROM " + *config.database + ".t"); };
  struct Case {
    std::string sql;
    DangerLevel asked;
  };
  const Case cases[] = {
      {"/*!99999 ' */ delete from t /*!99999 ' */", DangerLevel::confirm({R::deleteWithoutWhere})},
      {"/*!99999 ' */ drop table t /*!99999 ' */", DangerLevel::typedConfirm("t", {R::dropOnProduction})},
      {"/*!50700 ' */ drop table t /*!50700 ' */", DangerLevel::typedConfirm("t", {R::dropOnProduction})},
      {"--\x7f'\ndelete from t -- '", DangerLevel::confirm({R::deleteWithoutWhere})},
      {"select * from t --\x7f'\n into outfile '/tmp/orvel-reading' -- '", DangerLevel::confirm({R::writeOnProduction})},
      // A versioned opening inside one whose text runs: the server runs what follows.
      {"/*!/*! delete from t /*!*/", DangerLevel::confirm({R::deleteWithoutWhere})},
      {"/*!/*! drop table t /*!*/", DangerLevel::typedConfirm("t", {R::dropOnProduction})},
      {"/*M!/*!100000 delete from t */", DangerLevel::confirm({R::deleteWithoutWhere})},
      {"select * from t /*!/*! into outfile '/tmp/orvel-reading' /*!*/", DangerLevel::confirm({R::writeOnProduction})},
      // Written plainly they ask as before.
      {"delete from t", DangerLevel::confirm({R::deleteWithoutWhere})},
      {"drop table t", DangerLevel::typedConfirm("t", {R::dropOnProduction})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sql);
    EXPECT_TRUE(run(c.sql).has_value());
    ASSERT_EQ(confirmer->levels.size(), 1u);
    EXPECT_EQ(confirmer->levels[0], c.asked);
    EXPECT_EQ(text(tableRows().at(0), 0), "1");
  }
  // A read is still a read, its versioned comment run or skipped as the server does.
  EXPECT_EQ(run("select a /*!40101 + 1 */ from t"), std::nullopt);
  EXPECT_TRUE(confirmer->levels.empty());

  // ANSI_QUOTES, set by a statement, makes ".." a name: the DROP after it would run.
  const std::string quoted = "SELECT \"a\\\"; DROP TABLE t\"";
  EXPECT_EQ(run(quoted), std::nullopt);  // a string: nothing asked
  EXPECT_TRUE(confirmer->levels.empty());
  exec(production, "SET SESSION sql_mode = CONCAT(@@SESSION.sql_mode, ',ANSI_QUOTES')");
  EXPECT_EQ(production.sqlMode().ansiQuotes, true);
  EXPECT_TRUE(run(quoted).has_value());
  ASSERT_EQ(confirmer->levels.size(), 1u);
  EXPECT_EQ(confirmer->levels[0], DangerLevel::typedConfirm("t", {R::dropOnProduction}));
  exec(production, "SET SESSION sql_mode = 'NO_BACKSLASH_ESCAPES'");
  EXPECT_EQ(production.sqlMode().ansiQuotes, false);
  EXPECT_EQ(production.sqlMode().noBackslashEscapes, true);
  EXPECT_TRUE(run("SELECT 'a\\'; DROP TABLE t; '").has_value());
  ASSERT_EQ(confirmer->levels.size(), 1u);
  EXPECT_EQ(confirmer->levels[0], DangerLevel::typedConfirm("t", {R::dropOnProduction}));
  EXPECT_EQ(text(tableRows().at(0), 0), "1");
  // Under sql_mode ORACLE every text asks.
  exec(production, "SET SESSION sql_mode = 'ORACLE'");
  EXPECT_EQ(production.sqlMode().oracleMode, true);
  EXPECT_TRUE(run("SELECT 1").has_value());
  ASSERT_EQ(confirmer->levels.size(), 1u);
  EXPECT_EQ(confirmer->levels[0], DangerLevel::confirm({R::writeOnProduction}));

  // A change of the session that does not report sql_mode is read back; once the server
  // stops reporting it, the mode is unknown and every reading is judged.
  exec(production, "SET SESSION sql_mode = DEFAULT");
  EXPECT_EQ(production.sqlMode().oracleMode, false);
  exec(production, "SET @orvel_x = 1");
  EXPECT_EQ(production.sqlMode().noBackslashEscapes, false);
  exec(production, "SET SESSION session_track_system_variables = ''");
  exec(production, "SET SESSION sql_mode = 'NO_BACKSLASH_ESCAPES'");
  EXPECT_EQ(production.sqlMode().noBackslashEscapes, std::nullopt);
  EXPECT_TRUE(run("SELECT 'a\\'; DROP TABLE t; '").has_value());
  ASSERT_EQ(confirmer->levels.size(), 1u);
  EXPECT_EQ(confirmer->levels[0], DangerLevel::typedConfirm("t", {R::dropOnProduction}));
  EXPECT_EQ(text(tableRows().at(0), 0), "1");
}

// Run Current Statement with the caret inside a procedure's body, after a statement that
// leaves a parenthesis open, runs the whole procedure (MariaDB); a PostgreSQL rule of
// several actions runs as one statement and the server creates it.
TEST_F(ServerReading, StatementsAfterAnOpenParenthesisAndRuleActionsRunWhole) {
  Session admin;
  const ConnectionConfig config = freshMariaDB(admin);
  Session session = open(config);
  exec(session, "CREATE TABLE t (a INT)");
  exec(session, "INSERT INTO t VALUES (1), (2)");
  const std::u16string script =
      u"SELECT (1;\nDELIMITER //\nCREATE PROCEDURE p() BEGIN\n  DELETE FROM t WHERE a > 0;\n  SELECT 1;\nEND //\n"
      u"DELIMITER ;\n";
  const auto current = StatementSplitter::statement(script.find(u"DELETE") + 2, script, DriverID::mysql, session.sqlMode());
  ASSERT_TRUE(current.has_value());
  auto stream = QueryService::execute(unicode::toUTF8(current->sql), session, std::nullopt, false, false);
  while (stream.next()) {
  }
  EXPECT_EQ(text(rows(session, "SELECT COUNT(*) FROM t").at(0), 0), "2");
  EXPECT_EQ(rows(session, "SELECT 1 FROM information_schema.routines WHERE routine_schema = DATABASE() AND "
                          "routine_name = 'p'").size(),
            1u);

  Session postgres = open(orvel::testing::testPostgresConfig("reading"));
  const std::string table = "orvel_rule_" + suffix;
  exec(postgres, "CREATE TABLE " + table + " (a int)");
  exec(postgres, "CREATE TABLE " + table + "_log (a int)");
  cleanups.push_back([postgres, table] { exec(postgres, "DROP TABLE IF EXISTS " + table + ", " + table + "_log"); });
  const std::string rule = "CREATE RULE r1 AS ON INSERT TO " + table + " DO ALSO (INSERT INTO " + table +
                           "_log VALUES (1); INSERT INTO " + table + "_log VALUES (2)); INSERT INTO " + table +
                           " VALUES (0);";
  for (const auto& piece : StatementSplitter::split(unicode::toUTF16(rule), DriverID::postgres, postgres.sqlMode())) {
    auto run = QueryService::execute(unicode::toUTF8(piece.sql), postgres, std::nullopt, false, false);
    while (run.next()) {
    }
  }
  EXPECT_EQ(text(rows(postgres, "SELECT COUNT(*) FROM " + table + "_log").at(0), 0), "2");
}

// A script whose first statement changes how the server reads text: on production, with
// the SET approved, the rest is judged as the server now reads it, and the call the new
// reading reveals is asked (and refused: nothing is inserted). As the editor runs a script:
// every statement planned first, then run one after another.
TEST_F(ServerReading, AModeChangedInsideAScriptIsSeenByTheStatementsAfterIt) {
  struct Engine {
    ConnectionConfig config;
    std::string before;  // the session's setting before the script
    std::string set;     // the script's first statement
    std::string table, function;
  };
  Session admin;
  const ConnectionConfig mariaDB = freshMariaDB(admin);
  const std::string pgTable = "orvel_mode_" + suffix;
  const Engine engines[] = {
      {mariaDB, "SET SESSION sql_mode = DEFAULT", "SET sql_mode = 'NO_BACKSLASH_ESCAPES'", "t", "f_ins"},
      {mariaDB, "SET SESSION sql_mode = DEFAULT", "SET sql_mode = 'ANSI_QUOTES,NO_BACKSLASH_ESCAPES'", "t", "f_ins"},
      {orvel::testing::testPostgresConfig("reading"), "SET standard_conforming_strings = off",
       "SET standard_conforming_strings = on", pgTable, "f_ins_" + suffix},
  };
  for (const auto& engine : engines) {
    SCOPED_TRACE(engine.set);
    Session production = open(engine.config, true);
    const bool postgres = engine.config.driver == DriverID::postgres;
    exec(production, "DROP TABLE IF EXISTS " + engine.table);
    exec(production, "CREATE TABLE " + engine.table + " (a int)");
    exec(production, postgres ? "CREATE OR REPLACE FUNCTION " + engine.function + "() RETURNS int LANGUAGE sql AS "
                                "'INSERT INTO " + engine.table + " VALUES (1) RETURNING 1'"
                              : "CREATE OR REPLACE FUNCTION " + engine.function + "() RETURNS int MODIFIES SQL DATA BEGIN "
                                "INSERT INTO " + engine.table + " VALUES (1); RETURN 1; END");
    if (postgres)
      cleanups.push_back([production, engine] {
        exec(production, "DROP FUNCTION IF EXISTS " + engine.function + "()");
        exec(production, "DROP TABLE IF EXISTS " + engine.table);
      });
    exec(production, engine.before);
    const std::string script = engine.set + ";\nSELECT 'a\\', " + engine.function + "() -- '";
    std::vector<PlannedStatement> planned;
    for (const auto& piece : StatementSplitter::split(unicode::toUTF16(script), engine.config.driver, production.sqlMode()))
      planned.push_back(QueryService::plan(StatementSplitter::lexed(piece, engine.config.driver, production.sqlMode()),
                                           production, QueryService::defaultAutoLimit));
    ASSERT_EQ(planned.size(), 2u);
    confirmer->levels.clear();
    confirmer->asked.clear();
    confirmer->approvedPrefix = "SET ";
    for (auto& statement : planned) {
      auto stream = QueryService::execute(std::move(statement), production, false, false);
      try {
        while (stream.next()) {
        }
      } catch (const DriverError&) {
      }
    }
    confirmer->approvedPrefix.clear();
    EXPECT_TRUE(std::any_of(confirmer->asked.begin(), confirmer->asked.end(),
                            [](const std::string& sql) { return sql.starts_with("SELECT 'a"); }))
        << "the call after the SET ran unasked";
    EXPECT_EQ(text(rows(production, "SELECT COUNT(*) FROM " + engine.table).at(0), 0), "0");
  }
}

// On a production PostgreSQL connection U&".." names are the functions they spell, and
// standard_conforming_strings follows the session.
// The automatic limit goes where PostgreSQL reads it: the limited texts run and return
// the capped rows, though "limit" stands in a string or a trailing comment.
TEST_F(ServerReading, PostgresRunsTheAutomaticLimitWhereItReadsIt) {
  Session session = open(orvel::testing::testPostgresConfig("reading"));
  const std::string table = "orvel_limit_" + suffix;
  exec(session, "CREATE TABLE " + table + " AS SELECT n, 'no limit here' AS note FROM generate_series(1, 20) n");
  cleanups.push_back([session, table] { exec(session, "DROP TABLE IF EXISTS " + table); });
  for (const std::string& sql : {"SELECT * FROM " + table + " WHERE note = 'no limit here'",
                                 "SELECT * FROM " + table + " -- limit 50", "SELECT * FROM " + table + " /* limit 50 */;",
                                 "SELECT * FROM " + table + " WHERE note <> $$ limit $$ -- ;"}) {
    SCOPED_TRACE(sql);
    auto stream = QueryService::execute(sql, session, 5, false, false);
    std::size_t count = 0;
    while (auto event = stream.next())
      if (event->kind() == ResultEvent::Kind::rows) count += event->rowBatch().size();
    EXPECT_EQ(count, 5u);
  }
}

TEST_F(ServerReading, PostgresSessionsAskAboutWhatTheServerWouldRun) {
  Session production = open(orvel::testing::testPostgresConfig("reading"), true);
  const std::string table = "orvel_reading_" + suffix;
  exec(production, "CREATE TABLE " + table + " (a int)");
  cleanups.push_back([production, table] { exec(production, "DROP TABLE IF EXISTS " + table); });
  auto run = [&](const std::string& sql) -> std::optional<std::string> {
    confirmer->levels.clear();
    auto stream = QueryService::execute(sql, production, std::nullopt, false, false);
    try {
      while (stream.next()) {
      }
    } catch (const DriverError& error) {
      return error.description();
    }
    return std::nullopt;
  };
  for (const char* sql : {"SELECT U&\"\\0070g_advisory_lock\"(8)", "SELECT U&\"\\0070g_terminate_backend\"(0)",
                          "SELECT U&\"!0070g_advisory_lock\" UESCAPE '!' (8)"}) {
    SCOPED_TRACE(sql);
    EXPECT_TRUE(run(sql).has_value());
    ASSERT_EQ(confirmer->levels.size(), 1u);
    EXPECT_EQ(confirmer->levels[0], DangerLevel::confirm({R::writeOnProduction}));
  }
  EXPECT_TRUE(rows(production, "SELECT 1 FROM pg_locks WHERE locktype = 'advisory' AND pid = pg_backend_pid()").empty());

  const std::string hidden = "SELECT 'a\\'; DROP TABLE " + table + "; '";
  EXPECT_EQ(production.sqlMode().standardConformingStrings, true);
  EXPECT_TRUE(run(hidden).has_value());
  ASSERT_EQ(confirmer->levels.size(), 1u);
  EXPECT_EQ(confirmer->levels[0], DangerLevel::typedConfirm(table, {R::dropOnProduction}));
  exec(production, "SET standard_conforming_strings = off");
  EXPECT_EQ(production.sqlMode().standardConformingStrings, false);
  EXPECT_EQ(run(hidden), std::nullopt);  // one string to the server: nothing asked, nothing dropped
  EXPECT_TRUE(confirmer->levels.empty());
  EXPECT_EQ(rows(production, "SELECT 1 FROM pg_class WHERE relname = '" + table + "'").size(), 1u);
  exec(production, "RESET standard_conforming_strings");
  EXPECT_EQ(production.sqlMode().standardConformingStrings, true);
}

namespace {

// Every row of `buffer`, as values.
std::vector<Row> heldRows(const ResultBuffer& buffer) { return buffer.rows().toVector(); }

}  // namespace

// A result the grid holds keeps the server's rows as they were sent and makes a batch's
// values when a row of it is read: read back, in any order, they are the values the
// driver makes for a consumer that takes every row, across its batches' edges, NULLs,
// long texts and every type of the case included.
TEST_F(ServerReading, RowsHeldAsTheServerSentThemReadAsTheDriverMakesThem) {
  struct Case {
    ConnectionConfig config;
    std::string sql;
  };
  const std::vector<Case> cases = {
      {orvel::testing::testPostgresConfig("reading"),
       "SELECT n, n::int8 * 1000000007 AS big, (n / 7.0)::numeric(12, 4) AS num, n / 3.0::float8 AS f, "
       "CASE WHEN n % 5 = 0 THEN NULL ELSE repeat('t', n % 40) END AS txt, n % 2 = 0 AS flag, "
       "timestamptz '2024-01-01 00:00:00+00' + n * interval '1 minute' AS ts, date '2024-01-01' + n AS d "
       "FROM generate_series(1, 4700) n ORDER BY n"},
      {orvel::testing::testMySQLConfig("reading"),
       "SELECT n, n * 1000000007 AS big, CAST(n / 7 AS DECIMAL(12, 4)) AS num, n / 3e0 AS f, "
       "CASE WHEN n % 5 = 0 THEN NULL ELSE REPEAT('t', n % 40) END AS txt, n % 2 = 0 AS flag, "
       "TIMESTAMP '2024-01-01 00:00:00' + INTERVAL n MINUTE AS ts, DATE '2024-01-01' + INTERVAL n DAY AS d "
       "FROM (SELECT seq AS n FROM seq_1_to_4700) s ORDER BY n"},
  };
  auto loop = TestMainLoop::install();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sql.substr(0, 40));
    Session session = open(c.config);
    const auto made = rows(session, c.sql);
    ASSERT_EQ(made.size(), 4700u);
    EXPECT_EQ(made[3999][0].intValue(), 4000);
    EXPECT_EQ(made[3999][1].intValue(), 4000LL * 1000000007);
    EXPECT_TRUE(made[4][4].isNull());
    EXPECT_EQ(made[38][4].textValue(), std::string(39, 't'));
    auto buffer = ResultBuffer::make();
    buffer->consume(QueryService::execute(c.sql, session, std::nullopt, false, false));
    ASSERT_TRUE(loop->runUntil([&] { return !buffer->isConsuming(); }, std::chrono::seconds(30)));
    ASSERT_EQ(buffer->state().kind, ResultBuffer::State::Kind::complete) << buffer->state().message;
    ASSERT_EQ(buffer->rowCount(), made.size());
    // The last rows first, as a grid scrolled to the end reads them, then every row.
    EXPECT_EQ(buffer->rows()[4699].toRow(), made[4699]);
    EXPECT_EQ(buffer->rows()[2500].toRow(), made[2500]);
    EXPECT_EQ(heldRows(*buffer), made);
  }
  MainActor::uninstall();
}

// Every type of MariaDB value, held as the server sent it by a store that keeps the cells
// of few parts, reads in any order, and made again once its cells went, as the driver
// makes it for a consumer that takes every row: NULLs, bytes with NUL, decimals past 64
// bits, packed integers of either sign, dates and instants, zero dates, BIT, JSON, texts
// past a cell's inline bytes.
TEST_F(ServerReading, HeldMariaDBValuesOfEveryTypeReadAsTheDriverMakesThemWhenMadeAgain) {
  Session session = open(orvel::testing::testMySQLConfig("reading"));
  exec(session, "SET SESSION sql_mode = ''");  // zero dates stay as written
  exec(session,
       "CREATE TEMPORARY TABLE held_types (n INT, vb VARBINARY(16), dec30 DECIMAL(30,10), dt DATETIME(6), "
       "ts TIMESTAMP(1) NULL, d DATE, zd DATE, zdt DATETIME, b BIT(8), b64 BIT(64), j JSON, t TEXT, f FLOAT, "
       "y YEAR, tm TIME(3), u BIGINT UNSIGNED, s BIGINT, m MEDIUMINT)");
  exec(session,
       "INSERT INTO held_types SELECT seq, IF(seq % 5 = 0, NULL, CONCAT(X'00FF00', seq)), "
       "12345678901234567890.0123456789 + seq, TIMESTAMP '2024-02-03 04:05:06.5' + INTERVAL seq SECOND, "
       "IF(seq % 3 = 0, NULL, TIMESTAMP '2024-01-01 00:00:00.5' + INTERVAL seq MINUTE), "
       "DATE '1000-01-01' + INTERVAL seq DAY, IF(seq % 2 = 0, '0000-00-00', '2024-02-29'), "
       "IF(seq % 2 = 1, '0000-00-00 00:00:00', '2024-02-03 04:05:06'), seq % 256, seq * 1000003, "
       "JSON_OBJECT('n', seq, 'a', JSON_ARRAY(1, 2)), IF(seq % 7 = 0, '', REPEAT('t', seq % 40)), seq / 3, "
       "1901 + seq % 255, SEC_TO_TIME(seq * 997 - 1500000.25), 18446744073709551615 - seq, "
       "IF(seq % 2 = 0, -9223372036854775807 - 1 + seq, (seq - 1500) * 3000000019), 1500 - seq "
       "FROM (SELECT CAST(seq AS SIGNED) AS seq FROM seq_1_to_3000) s");
  const std::string sql = "SELECT * FROM held_types ORDER BY n";
  const auto made = rows(session, sql);
  ASSERT_EQ(made.size(), 3000u);
  // The values the driver makes are the ones written.
  EXPECT_TRUE(made[4][1].isNull());
  EXPECT_EQ(made[0][1], OrvelValue::bytes(std::string("\x00\xff\x00" "1", 4)));
  EXPECT_EQ(made[0][2], OrvelValue::decimal("12345678901234567891.0123456789"));
  EXPECT_EQ(made[1][6].displayString(), "0000-00-00");
  EXPECT_EQ(made[0][7].displayString(), "0000-00-00 00:00:00");
  EXPECT_EQ(made[199][8], OrvelValue::fromInt(200));
  EXPECT_EQ(made[2999][15], OrvelValue::decimal("18446744073709548615"));
  EXPECT_EQ(made[0][10].textValue(), "{\"n\": 1, \"a\": [1, 2]}");
  EXPECT_EQ(made[1][16], OrvelValue::fromInt(INT64_MIN + 2));
  EXPECT_EQ(made[0][16], OrvelValue::fromInt(-1499LL * 3000000019));
  EXPECT_EQ(made[2999][17], OrvelValue::fromInt(-1500));

  ResultRows held(memory::directlyMappedSize, 0);  // no more parts made than the fewest
  std::size_t keptAsSent = 0;
  auto stream = session.connection->execute(sql);
  while (auto event = stream.next()) {
    if (event->kind() != ResultEvent::Kind::rows) continue;
    if (!event->isEncoded()) {
      held.appendCells(event->rowBatch());
      continue;
    }
    ++keptAsSent;
    held.appendEncoded(std::move(event->encodedBatch()));
  }
  EXPECT_GT(keptAsSent, 0u) << "no batch came as the server sent it";
  ASSERT_EQ(held.size(), made.size());
  // From the last row back, then every row, then every 97th: more parts than the store
  // keeps made, so that most are made again.
  for (std::size_t i = held.size(); i-- > 0;) ASSERT_EQ(held[i].toRow(), made[i]) << "row " << i;
  for (std::size_t i = 0; i < held.size(); ++i) ASSERT_EQ(held[i].toRow(), made[i]) << "row " << i;
  for (std::size_t i = 0; i < held.size(); i += 97) ASSERT_EQ(held[i].toRow(), made[i]) << "row " << i;
  EXPECT_EQ(held.toVector(), made);
  held.release();
  background::waitForReleases();
}

// On a production DynamoDB connection a statement after a "--" comment that a line break
// other than LF ends is asked, and, refused, never reaches the service.
TEST_F(ServerReading, DynamoDBStatementsAfterACommentAreAsked) {
  orvel::testing::DynamoFixture service;
  Session production = open(service.config(), true);
  for (const char* end : {"\r", "\f", "\v", "\xC2\x85", "\xE2\x80\xA8", "\xE2\x80\xA9"}) {
    const std::string sql = std::string("-- x") + end + "DELETE FROM \"T\" WHERE pk='a'";
    SCOPED_TRACE(sql);
    confirmer->levels.clear();
    auto stream = QueryService::execute(sql, production, std::nullopt, false, false);
    EXPECT_THROW(
        while (stream.next()) {}, DriverError);
    EXPECT_EQ(confirmer->levels.size(), 1u);
  }
  EXPECT_TRUE(service.statements().empty());
}

// On a production SQL Server connection a batch is judged statement by statement, though
// no ";" stands between them: each batch below is asked (typed for a DROP), and, refused,
// never reaches the server; a plain read there runs unasked.
TEST_F(ServerReading, SQLServerBatchesAreAskedForEveryStatementInThem) {
  orvel::testing::TdsFixture server(nlohmann::json{{"batches", nlohmann::json::object()}});
  Session production = open(server.config(), true);
  const auto before = server.batches().size();
  struct Case {
    const char* sql;
    bool typed;
  };
  for (const Case& c : {Case{"BEGIN DROP TABLE t END", true}, Case{"BEGIN TRAN DELETE FROM t COMMIT", false},
                        Case{"COMMIT DELETE FROM t", false}, Case{"ROLLBACK DROP TABLE t", true},
                        Case{"SELECT TOP 1 * FROM t KILL 52", false}, Case{"SELECT 1 SHUTDOWN WITH NOWAIT SELECT 1", false},
                        Case{"SELECT 1 DROP TABLE t SELECT 1", true}, Case{"SET NOCOUNT ON DROP TABLE t", true},
                        Case{"USE shop TRUNCATE TABLE t", true}}) {
    SCOPED_TRACE(c.sql);
    confirmer->levels.clear();
    auto stream = QueryService::execute(c.sql, production, std::nullopt, false, false);
    EXPECT_THROW(
        while (stream.next()) {}, DriverError);
    ASSERT_EQ(confirmer->levels.size(), 1u);
    EXPECT_EQ(confirmer->levels[0].kind == DangerLevel::Kind::typedConfirm, c.typed);
  }
  EXPECT_EQ(server.batches().size(), before);
  confirmer->levels.clear();
  auto read = QueryService::execute("SELECT TOP 1 * FROM t WITH (NOLOCK)", production, std::nullopt, false, false);
  try {
    while (read.next()) {
    }
  } catch (const DriverError&) {
    // the fixture has no rows for it; what matters is that it was sent unasked
  }
  EXPECT_TRUE(confirmer->levels.empty());
  EXPECT_EQ(server.batches().size(), before + 1);
}

// On a production SQL Server connection a read that takes locks beyond a plain read's
// (WITH (TABLOCKX, HOLDLOCK) and kin) is asked, and, refused, never reaches the server;
// everyday reads (query hints, FOR XML, types with a length, ..) run unasked.
TEST_F(ServerReading, SQLServerLockingReadsAskAndEverydayReadsDoNot) {
  orvel::testing::TdsFixture server(nlohmann::json{{"batches", nlohmann::json::object()}});
  Session production = open(server.config(), true);
  const auto runs = [&](const char* sql) {
    confirmer->levels.clear();
    auto stream = QueryService::execute(sql, production, std::nullopt, false, false);
    try {
      while (stream.next()) {
      }
    } catch (const DriverError&) {
      // refused, or the fixture has no answer for it
    }
    return confirmer->levels.empty();
  };
  const auto before = server.batches().size();
  for (const char* sql : {"SELECT * FROM t WITH (TABLOCKX, HOLDLOCK)", "SELECT * FROM t WITH (XLOCK)",
                          "SELECT * FROM t WITH (UPDLOCK) WHERE id = 1", "SELECT * FROM t WITH (PAGLOCK)",
                          "SELECT COUNT(*) FROM t WITH (TABLOCK)"}) {
    SCOPED_TRACE(sql);
    EXPECT_FALSE(runs(sql));
  }
  EXPECT_EQ(server.batches().size(), before);
  std::size_t asked = 0;
  for (const char* sql : orvel::sqlServerEverydayReads()) {
    SCOPED_TRACE(sql);
    if (!runs(sql)) ++asked;
    EXPECT_EQ(server.batches().back(), sql);
  }
  EXPECT_LE(asked * 50, orvel::sqlServerEverydayReads().size()) << asked << " everyday reads asked";
}

// On and off production, a SQL Server batch or a DynamoDB statement after a comment is
// asked exactly what its dangerous statement alone is asked, and, refused, never reaches
// the service: what stands around a statement neither hides it nor lowers its question.
TEST_F(ServerReading, WhatSurroundsAStatementNeverLowersItsQuestion) {
  orvel::testing::TdsFixture server(nlohmann::json{{"batches", nlohmann::json::object()}});
  orvel::testing::DynamoFixture dynamo;
  struct Case {
    bool sqlServer;
    const char* alone;
    const char* surrounded;
    bool asksOffProduction = true;
  };
  const Case cases[] = {
      {true, "DROP TABLE t", "BEGIN DROP TABLE t END"},
      {true, "DROP TABLE t", "SELECT 1 DROP TABLE t SELECT 1"},
      {true, "DROP TABLE t", "SET NOCOUNT ON DROP TABLE t"},
      {true, "DROP TABLE t", "ROLLBACK DROP TABLE t"},
      {true, "DROP TABLE t", "BEGIN TRY DROP TABLE t END TRY BEGIN CATCH END CATCH"},
      {true, "TRUNCATE TABLE t", "USE shop TRUNCATE TABLE t"},
      {true, "DELETE FROM t", "BEGIN TRAN DELETE FROM t COMMIT"},
      {true, "DELETE FROM t", "COMMIT DELETE FROM t"},
      {true, "KILL 52", "SELECT TOP 1 * FROM t KILL 52", false},
      {true, "SHUTDOWN WITH NOWAIT", "SELECT 1 SHUTDOWN WITH NOWAIT SELECT 1", false},
      // After the ON of a SET, a cursor's FOR UPDATE, a label or an alias spelt AFTER or
      // INSTEAD, and a parenthesised query.
      {true, "DELETE FROM t", "SET NOCOUNT ON DELETE FROM t"},
      {true, "UPDATE t SET a = 1", "SET XACT_ABORT ON UPDATE t SET a = 1"},
      {true, "UPDATE t SET a = 1", "SET IDENTITY_INSERT t ON UPDATE t SET a = 1"},
      {true, "DELETE FROM t", "DECLARE c CURSOR FOR SELECT a FROM t FOR UPDATE DELETE FROM t"},
      {true, "DELETE FROM t", "after: DELETE FROM t"},
      {true, "DELETE FROM t", "SELECT 1 AS after DELETE FROM t SELECT 1"},
      {true, "UPDATE t SET a = 1", "SELECT * FROM t instead UPDATE t SET a = 1"},
      {true, "DROP TABLE t", "(SELECT 1) DROP TABLE t"},
      {true, "TRUNCATE TABLE t", "(SELECT name FROM sys.tables) TRUNCATE TABLE t"},
      {false, "DELETE FROM \"T\"", "-- x\rDELETE FROM \"T\""},
      {false, "DELETE FROM \"T\"", "-- x\xE2\x80\xA8" "DELETE FROM \"T\""},
      {false, "DELETE FROM \"T\" WHERE pk='a'", "-- x\fDELETE FROM \"T\" WHERE pk='a'"},
  };
  for (bool production : {false, true}) {
    Session tds = open(server.config(), production);
    Session dyn = open(dynamo.config(), production);
    const auto batchesBefore = server.batches().size();
    const auto statementsBefore = dynamo.statements().size();
    std::size_t unaskedOnSQLServer = 0, unaskedOnDynamo = 0;
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(production ? "production: " : "off production: ") + c.surrounded);
      const Session& on = c.sqlServer ? tds : dyn;
      const auto askedFor = [&](const char* sql) -> std::optional<DangerLevel> {
        confirmer->levels.clear();
        auto stream = QueryService::execute(sql, on, std::nullopt, false, false);
        try {
          while (stream.next()) {
          }
        } catch (const DriverError&) {
          // refused, or the fixture has no answer for it
        }
        if (confirmer->levels.empty()) return std::nullopt;
        EXPECT_EQ(confirmer->levels.size(), 1u);
        return confirmer->levels.front();
      };
      const auto alone = askedFor(c.alone);
      const auto surrounded = askedFor(c.surrounded);
      EXPECT_EQ(alone.has_value(), production || c.asksOffProduction);
      EXPECT_EQ(surrounded.has_value(), alone.has_value());
      if (alone && surrounded) {
        EXPECT_EQ(surrounded->kind, alone->kind);
        EXPECT_EQ(surrounded->objectName, alone->objectName);
      }
      if (!alone) ++(c.sqlServer ? unaskedOnSQLServer : unaskedOnDynamo);
      if (!surrounded) ++(c.sqlServer ? unaskedOnSQLServer : unaskedOnDynamo);
    }
    // Every statement asked above was refused, and a refused statement is never sent; what
    // ran unasked was sent once.
    EXPECT_EQ(server.batches().size(), batchesBefore + unaskedOnSQLServer);
    EXPECT_EQ(dynamo.statements().size(), statementsBefore + unaskedOnDynamo);
    if (production) {
      EXPECT_EQ(unaskedOnSQLServer + unaskedOnDynamo, 0u);
    }
  }
}
