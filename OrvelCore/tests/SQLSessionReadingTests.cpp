// The lexer reads SQL as the connected server does in its session: MariaDB's and MySQL's
// versioned comments by the server's version, "--" before a control character, the
// sql_mode and standard_conforming_strings quoting, PostgreSQL's U&".." names, and the
// command-line client's DELIMITER lines. Checked where users and the assistant meet it:
// the danger check, the read check and the splitter.
#include <gtest/gtest.h>

#include "OrvelCore/DangerGuard.h"
#include "OrvelCore/ReadOnlyStatement.h"
#include "OrvelCore/SQLLexer.h"
#include "OrvelCore/StatementSplitter.h"
#include "OrvelPlatform/Unicode.h"

using namespace orvel;
using R = DangerReason::Kind;

namespace orvel {
void PrintTo(const DangerLevel& l, std::ostream* os);
}

namespace {

DangerLevel safe() { return DangerLevel::safe(); }
DangerLevel confirm(R r) { return DangerLevel::confirm({r}); }
DangerLevel typed(std::string name, R r) { return DangerLevel::typedConfirm(std::move(name), {r}); }

// MariaDB 10.11 in its default sql_mode, as the driver reports it after connecting.
SQLSessionMode mariaDB1011() {
  SQLSessionMode mode;
  mode.mariaDB = true;
  mode.serverVersion = 101119;
  mode.ansiQuotes = false;
  mode.noBackslashEscapes = false;
  mode.oracleMode = false;
  return mode;
}
SQLSessionMode mysql80() {
  SQLSessionMode mode = mariaDB1011();
  mode.mariaDB = false;
  mode.serverVersion = 80036;
  return mode;
}
SQLSessionMode with(SQLSessionMode mode, void (*change)(SQLSessionMode&)) {
  change(mode);
  return mode;
}
SQLSessionMode postgres(std::optional<bool> standardConformingStrings) {
  SQLSessionMode mode;
  mode.standardConformingStrings = standardConformingStrings;
  return mode;
}

struct Case {
  std::string sql;
  DriverID engine;
  SQLSessionMode mode;
  DangerLevel onProduction;
};

void expectLevels(const std::vector<Case>& cases) {
  for (const auto& c : cases)
    EXPECT_EQ(DangerGuard::classify(c.sql, true, c.engine, c.mode), c.onProduction)
        << "production: " << c.sql;
}

std::vector<std::string> codePieces(std::string_view script, DriverID engine, const SQLSessionMode& mode = {}) {
  std::vector<std::string> out;
  for (const auto& span : sqlStatementSpans(script, SQLLexerRules::forSession(engine, mode)))
    if (span.hasCode) out.emplace_back(script.substr(span.begin, span.end - span.begin));
  for (auto& piece : out) {
    while (!piece.empty() && (piece.back() == ' ' || piece.back() == '\n')) piece.pop_back();
    while (!piece.empty() && (piece.front() == ' ' || piece.front() == '\n')) piece.erase(piece.begin());
  }
  return out;
}

const DriverID my = DriverID::mysql, pg = DriverID::postgres;

}  // namespace

TEST(SQLSessionReading, VersionedCommentsFollowTheServersVersion) {
  const SQLSessionMode unknown;
  const std::string hiddenDelete = "/*!99999 ' */ delete from t /*!99999 ' */";
  const std::string hiddenDrop = "/*!99999 ' */ drop table t /*!99999 ' */";
  // MariaDB skips MySQL's own 5.7-and-later comments.
  const std::string mysqlOnly = "select 1 /*!50700 ' */; drop table t; /*!50700 ' */";
  expectLevels({
      {hiddenDelete, my, mariaDB1011(), confirm(R::deleteWithoutWhere)},
      {hiddenDelete, my, unknown, confirm(R::deleteWithoutWhere)},
      {hiddenDrop, my, mariaDB1011(), typed("t", R::dropOnProduction)},
      {hiddenDrop, my, mysql80(), typed("t", R::dropOnProduction)},
      {hiddenDrop, my, unknown, typed("t", R::dropOnProduction)},
      {"/*M!999999 ' */ drop table t /*M!999999 ' */", my, mariaDB1011(), typed("t", R::dropOnProduction)},
      {mysqlOnly, my, mariaDB1011(), typed("t", R::dropOnProduction)},
      {mysqlOnly, my, unknown, typed("t", R::dropOnProduction)},
      // Where the server runs the text, the quote opens a string that hides the DROP.
      {mysqlOnly, my, mysql80(), safe()},
      {"select 1 /*!40101 ' */; drop table t; /*!40101 ' */", my, mariaDB1011(), safe()},
      // MySQL reads /*M! .. */ as a plain comment; MariaDB runs it.
      {"select 1 /*M!100000 ; drop table t */", my, mysql80(), safe()},
      {"select 1 /*M!100000 ; drop table t */", my, mariaDB1011(), typed("t", R::dropOnProduction)},
      {"select 1 /*M!100000 ; drop table t */", my, unknown, typed("t", R::dropOnProduction)},
      // A skipped comment holds one comment of its own: the DROP after both is code.
      {"select 1 /*!99999 /* */ */; drop table t", my, mariaDB1011(), typed("t", R::dropOnProduction)},
      // A versioned opening inside a comment whose text runs opens nothing more: the
      // server runs what follows it, and the first "*/" ends them all.
      {"/*!/*! delete from t /*!*/", my, mariaDB1011(), confirm(R::deleteWithoutWhere)},
      {"/*!/*! drop table t /*!*/", my, unknown, typed("t", R::dropOnProduction)},
      {"/*!/*! drop table t /*!*/", my, mysql80(), typed("t", R::dropOnProduction)},
      {"/*M!/*!100000 drop table t */", my, mariaDB1011(), typed("t", R::dropOnProduction)},
      {"/*!40101 /*!40101 drop table t */", my, mariaDB1011(), typed("t", R::dropOnProduction)},
      // .. and one the server skips there ends at its own "*/": the text after it runs.
      {"/*!40101 /*M!999999 x */ drop table t */", my, mariaDB1011(), typed("t", R::dropOnProduction)},
      {"/*!40101 /*!99999 /* */ x */ drop table t */", my, mariaDB1011(), typed("t", R::dropOnProduction)},
      // MySQL reads /*M! as a plain comment, which holds none: its first "*/" ends it.
      {"select 1 /*M!999999 /* */; drop table t */", my, mysql80(), typed("t", R::dropOnProduction)},
      // The same statements written plainly.
      {"delete from t", my, mariaDB1011(), confirm(R::deleteWithoutWhere)},
      {"drop table t", my, mariaDB1011(), typed("t", R::dropOnProduction)},
      {"select 1 /*!40101 + 1 */", my, mariaDB1011(), safe()},
  });
  // The splitter cuts where the connected server ends statements.
  EXPECT_EQ(codePieces("select 1 /*!99999 ; */; select 2", my, mariaDB1011()),
            (std::vector<std::string>{"select 1 /*!99999 ; */", "select 2"}));
  // The read check holds only when every reading is a read.
  EXPECT_EQ(readStatementKind("select 1 /*!99999 ' */ into outfile '/tmp/x' /*!99999 ' */", my, unknown),
            ReadStatementKind::notARead);
  EXPECT_EQ(readStatementKind("select 1 /*!99999 ' */ into outfile '/tmp/x' /*!99999 ' */", my, mariaDB1011()),
            ReadStatementKind::notARead);
  EXPECT_NE(readStatementKind("select 1 /*!40101 + 1 */", my, mariaDB1011()), ReadStatementKind::notARead);
  for (const SQLSessionMode& mode : {mariaDB1011(), unknown})
    EXPECT_EQ(readStatementKind("select * from t /*!/*! into outfile '/tmp/x' /*!*/", my, mode),
              ReadStatementKind::notARead);
  EXPECT_EQ(codePieces("/*!/*! delete from t /*!*/; select 2", my, mariaDB1011()),
            (std::vector<std::string>{"/*!/*! delete from t /*!*/", "select 2"}));
}

TEST(SQLSessionReading, AParenthesisLeftOpenEndsWithItsStatement) {
  // MariaDB: the client sends "SELECT (1" alone; the procedure after it stays whole.
  const std::string script =
      "SELECT (1;\nDELIMITER //\nCREATE PROCEDURE p() BEGIN\n  DELETE FROM t WHERE a > 0;\n  SELECT 1;\nEND //\n"
      "DELIMITER ;\nSELECT 2;\n";
  EXPECT_EQ(codePieces(script, my, mariaDB1011()),
            (std::vector<std::string>{"SELECT (1", "CREATE PROCEDURE p() BEGIN\n  DELETE FROM t WHERE a > 0;\n  SELECT 1;\nEND",
                                      "SELECT 2"}));
  // The caret on the body's DELETE line: the statement under it is the whole procedure.
  const std::u16string wide = unicode::toUTF16(script);
  const auto current = StatementSplitter::statement(wide.find(u"DELETE") + 3, wide, my, mariaDB1011());
  ASSERT_TRUE(current.has_value());
  EXPECT_TRUE(current->sql.starts_with(u"CREATE PROCEDURE")) << unicode::toUTF8(current->sql);
  // SQLite reads no further than the ";".
  EXPECT_EQ(codePieces("SELECT (1; CREATE TRIGGER g AFTER INSERT ON t BEGIN DELETE FROM t; END; SELECT 2", DriverID::sqlite),
            (std::vector<std::string>{"SELECT (1", "CREATE TRIGGER g AFTER INSERT ON t BEGIN DELETE FROM t; END", "SELECT 2"}));
  // psql sends a ";" inside parentheses on with its statement: a rule of several actions
  // is one statement, and so is all that follows a parenthesis left open.
  EXPECT_EQ(codePieces("CREATE RULE r1 AS ON INSERT TO t DO ALSO (INSERT INTO a VALUES (1); INSERT INTO b VALUES (2)); "
                       "SELECT 2;",
                       pg),
            (std::vector<std::string>{"CREATE RULE r1 AS ON INSERT TO t DO ALSO (INSERT INTO a VALUES (1); INSERT INTO b VALUES (2))",
                                      "SELECT 2"}));
  EXPECT_EQ(codePieces("SELECT (1; DELETE FROM t; SELECT 2", pg),
            (std::vector<std::string>{"SELECT (1; DELETE FROM t; SELECT 2"}));
  EXPECT_EQ(DangerGuard::classify("CREATE RULE r1 AS ON INSERT TO t DO ALSO (DELETE FROM a; DELETE FROM b)", true, pg, {}),
            confirm(R::writeOnProduction));
  // So does a versioned comment: the DELIMITER line after it is the client's.
  EXPECT_EQ(codePieces("/*! select 7;\n\nDELIMITER //\nselect 8 //\n", my, mariaDB1011()),
            (std::vector<std::string>{"/*! select 7", "select 8"}));
}

TEST(SQLSessionReading, AnUnclosedUnicodeEscapedNameReadsAsWritten) {
  // U&"""..: the doubled quote at the end closes nothing; the name runs to the end.
  const auto tokens = sqlTokens("SELECT U&\"\"\"", SQLLexerRules::forEngine(pg));
  ASSERT_EQ(tokens.size(), 2u);
  EXPECT_EQ(tokens[1].text, "U&\"\"\"");
  EXPECT_EQ(sqlTokens("SELECT U&\"\\0064\"", SQLLexerRules::forEngine(pg))[1].text, "\"d\"");
}

TEST(SQLSessionReading, ADollarQuotedBodyMayFollowAnother) {
  EXPECT_EQ(codePieces("SELECT $a$;$a$$b$;$b$; DROP TABLE t", pg), (std::vector<std::string>{"SELECT $a$;$a$$b$;$b$", "DROP TABLE t"}));
  EXPECT_EQ(DangerGuard::classify("SELECT $a$;$a$$b$;$b$; DROP TABLE t", true, pg, {}), typed("t", R::dropOnProduction));
  EXPECT_EQ(codePieces("SELECT 1$a$;$a$; DROP TABLE t", pg), (std::vector<std::string>{"SELECT 1$a$;$a$", "DROP TABLE t"}));
  // Inside a name a "$" is the name's own, also in a number's trailing junk.
  EXPECT_EQ(codePieces("SELECT 1 AS a$b$; SELECT 2", pg), (std::vector<std::string>{"SELECT 1 AS a$b$", "SELECT 2"}));
  EXPECT_EQ(codePieces("select 1IF$a$ ;drop table t", pg), (std::vector<std::string>{"select 1IF$a$", "drop table t"}));
  EXPECT_EQ(DangerGuard::classify("select 1IF$a$ ;drop table t", true, pg, {}), typed("t", R::dropOnProduction));
}

TEST(SQLSessionReading, DashesBeforeAControlCharacterStartAComment) {
  for (const char control : {'\x01', '\x1f', '\x7f', '\t'}) {
    const std::string dashes = std::string("--") + control;
    expectLevels({
        {dashes + "'\ndelete from t -- '", my, mariaDB1011(), confirm(R::deleteWithoutWhere)},
        {dashes + "'\ndrop table t -- '", my, {}, typed("t", R::dropOnProduction)},
    });
    const std::string outfile = "select * from t " + dashes + "'\n into outfile '/tmp/x' -- '";
    EXPECT_EQ(readStatementKind(outfile, my, mariaDB1011()), ReadStatementKind::notARead) << int(control);
    EXPECT_EQ(DangerGuard::classify(outfile, true, my, mariaDB1011()), confirm(R::writeOnProduction)) << int(control);
  }
  // A byte above the control characters is no blank: "--x" is two minus signs.
  EXPECT_EQ(codePieces("select 1 --\x80; select 2", my), (std::vector<std::string>{"select 1 --\x80", "select 2"}));
  EXPECT_EQ(readStatementKind("select * from t -- x", my, mariaDB1011()), ReadStatementKind::plainRead);
}

TEST(SQLSessionReading, PostgresUnicodeEscapedNamesReadAsTheNameTheyStandFor) {
  const SQLSessionMode mode = postgres(true);
  for (const char* sql : {"SELECT U&\"\\0064blink_exec\"('host=x', 'DELETE FROM t')",
                          "SELECT U&\"\\0070g_terminate_backend\"(pid) FROM pg_stat_activity",
                          "SELECT U&\"\\0070g_advisory_lock\"(8)", "SELECT u&\"!0070g_advisory_lock\" UESCAPE '!' (8)",
                          "SELECT U&\"\\+000070g_advisory_lock\"(8)", "SELECT pg_catalog.U&\"\\0070g_advisory_lock\"(8)"}) {
    EXPECT_EQ(readStatementKind(sql, pg, mode), ReadStatementKind::notARead) << sql;
    EXPECT_EQ(DangerGuard::classify(sql, true, pg, mode), confirm(R::writeOnProduction)) << sql;
  }
  const std::string sql = "SELECT U&\"\\0064blink_exec\"(1), U&\"a\"\"b\\00e9\", U&\"x\"";
  const auto tokens = sqlTokens(sql, SQLLexerRules::forSession(pg, mode));
  ASSERT_EQ(tokens.size(), 5u);  // SELECT, the name, 1, the other two names
  EXPECT_EQ(tokens[1].text, "\"dblink_exec\"");
  EXPECT_TRUE(tokens[1].quoted && tokens[1].call);
  EXPECT_EQ(tokens[1].offset, 7u);
  EXPECT_EQ(tokens[1].length, std::string("U&\"\\0064blink_exec\"").size());
  EXPECT_EQ(tokens[3].text, "\"a\"\"b\xC3\xA9\"");
  EXPECT_EQ(tokens[4].text, "\"x\"");
  EXPECT_EQ(DangerGuard::classify("DROP TABLE U&\"\\0074\"", true, pg, mode), typed("t", R::dropOnProduction));
  // A U&'..' string is a string: its quote hides nothing, its escapes end nothing.
  EXPECT_EQ(DangerGuard::classify("SELECT U&'\\0027'; DROP TABLE t", true, pg, mode), typed("t", R::dropOnProduction));
  EXPECT_EQ(DangerGuard::classify("SELECT U&'; DROP TABLE t; '", true, pg, mode), safe());
  // Written plainly, the same calls ask as before; a plain name stays as written.
  EXPECT_EQ(readStatementKind("SELECT pg_advisory_lock(8)", pg, mode), ReadStatementKind::notARead);
  EXPECT_EQ(readStatementKind("SELECT \"Name\" FROM t", pg, mode), ReadStatementKind::plainRead);
}

TEST(SQLSessionReading, ADoubleQuotedConditionKeepsAMariaDBProcedureWhole) {
  const std::string procedure =
      "CREATE PROCEDURE p() BEGIN DECLARE CONTINUE HANDLER FOR SQLSTATE \"01234\" BEGIN SELECT 1; END; "
      "UPDATE t2 SET b = 'gone' WHERE a = 1; END";
  const std::string script = "DELIMITER //\n" + procedure + " //\nDELIMITER ;\n";
  EXPECT_EQ(codePieces(script, my, mariaDB1011()), std::vector<std::string>{procedure});
  EXPECT_EQ(codePieces(script, my), std::vector<std::string>{procedure});
  const auto split = StatementSplitter::split(unicode::toUTF16(script), my);
  ASSERT_EQ(split.size(), 1u);
  EXPECT_EQ(unicode::toUTF8(split.front().sql), procedure);
  // Sent as it stands, the server reads the whole CREATE too.
  EXPECT_EQ(codePieces(procedure, my, mariaDB1011()), std::vector<std::string>{procedure});
}

TEST(SQLSessionReading, DelimiterLinesAsTheClientReadsThem) {
  struct Split {
    std::string script;
    std::vector<std::string> statements;
  };
  const Split cases[] = {
      // With the delimiter "delimiter", "delimiter ;" on a line of its own is the command.
      {"DELIMITER delimiter\nselect 1 delimiter\ndelimiter ; # reset\nselect 2 as delimiter_name;\nselect 3;",
       {"select 1", "select 2 as delimiter_name", "select 3"}},
      {"DELIMITER delimiter\nselect 1 delimiter\n  delimiter ;\nselect 2;", {"select 1", "select 2"}},
      // With a statement pending the delimiter ends it first (the server then reads
      // ";\nselect 2" as an empty statement and a SELECT).
      {"DELIMITER delimiter\nselect 1\ndelimiter ;\nselect 2;", {"select 1", "select 2"}},
      // A dash banner (no comment to the server) before DELIMITER is skipped by the client.
      {"-------------\n--banner\nDELIMITER //\nCREATE PROCEDURE p2() BEGIN SELECT 1; SELECT 2; END //\nDELIMITER ;\n"
       "DROP PROCEDURE p2;",
       {"CREATE PROCEDURE p2() BEGIN SELECT 1; SELECT 2; END", "DROP PROCEDURE p2"}},
      {"select 7;\n  -----\nDELIMITER //\nselect 3; select 4 //\n", {"select 7", "select 3", "select 4"}},
      {"--x DELIMITER //\nselect 3 //\n select 4;\n", {"select 3 //\n select 4"}},
  };
  for (const auto& c : cases) EXPECT_EQ(codePieces(c.script, my, mariaDB1011()), c.statements) << c.script;
  // The procedure after the banner is asked about as one CREATE, not run piece by piece.
  const std::string banner = "-------------\nDELIMITER //\nCREATE PROCEDURE p() BEGIN DELETE FROM t; END //\n";
  const auto statements = StatementSplitter::split(unicode::toUTF16(banner), my, mariaDB1011());
  ASSERT_EQ(statements.size(), 1u);
  EXPECT_EQ(unicode::toUTF8(statements.front().sql), "CREATE PROCEDURE p() BEGIN DELETE FROM t; END");
}

TEST(SQLSessionReading, SessionModesChangeQuoting) {
  const auto ansi = with(mariaDB1011(), [](SQLSessionMode& m) { m.ansiQuotes = true; });
  const auto plainBackslash = with(mariaDB1011(), [](SQLSessionMode& m) { m.noBackslashEscapes = true; });
  const auto oracle = with(mariaDB1011(), [](SQLSessionMode& m) { m.oracleMode = true; });
  const std::string quoteHides = "SELECT \"a\\\"; DROP TABLE t\"";
  const std::string backslashHides = "SELECT 'a\\'; DROP TABLE t; '";
  expectLevels({
      {quoteHides, my, mariaDB1011(), safe()},
      {quoteHides, my, ansi, typed("t", R::dropOnProduction)},
      {quoteHides, my, {}, typed("t", R::dropOnProduction)},
      {backslashHides, my, mariaDB1011(), safe()},
      {backslashHides, my, plainBackslash, typed("t", R::dropOnProduction)},
      {backslashHides, my, {}, typed("t", R::dropOnProduction)},
      // PostgreSQL: standard_conforming_strings off makes the backslash an escape.
      {backslashHides, pg, postgres(false), safe()},
      {backslashHides, pg, postgres(true), typed("t", R::dropOnProduction)},
      {"SELECT 'a\\'; DELETE FROM t; '", pg, postgres(std::nullopt), confirm(R::deleteWithoutWhere)},
      {"SELECT 'a\\' || 'b'", pg, postgres(std::nullopt), safe()},
      // sql_mode ORACLE: the whole text is one statement, and it asks.
      {"SELECT 1; SELECT 2", my, oracle, confirm(R::writeOnProduction)},
      {"SELECT 1; DROP TABLE t", my, oracle, typed("t", R::dropOnProduction)},
  });
  EXPECT_EQ(DangerGuard::classify("SELECT 1", false, my, oracle), confirm(R::writeOnProduction));
  EXPECT_EQ(readStatementKind("SELECT 1", my, oracle), ReadStatementKind::notARead);
  EXPECT_EQ(codePieces("SELECT 1; SELECT 2", my, oracle), std::vector<std::string>{"SELECT 1; SELECT 2"});
  // Under ANSI_QUOTES ".." is a name; by default a string.
  EXPECT_EQ(sqlTokens("SELECT \"a\"", SQLLexerRules::forSession(my, ansi)).size(), 2u);
  EXPECT_EQ(sqlTokens("SELECT \"a\"", SQLLexerRules::forSession(my, mariaDB1011())).size(), 1u);
  EXPECT_EQ(codePieces("SELECT \"a\\\"; SELECT 2\"", my, ansi), (std::vector<std::string>{"SELECT \"a\\\"", "SELECT 2\""}));
}

TEST(SQLSessionReading, VersionNumbersOfServers) {
  EXPECT_EQ(versionCommentNumber("10.11.19-MariaDB-0+deb12u1"), 101119);
  EXPECT_EQ(versionCommentNumber("8.0.36"), 80036);
  EXPECT_EQ(versionCommentNumber("5.5.5-10.11.6-MariaDB"), 50505);
  EXPECT_EQ(versionCommentNumber("x"), std::nullopt);
  EXPECT_EQ(versionCommentNumber("10.111.1"), std::nullopt);
  EXPECT_EQ(versionCommentNumber(nullptr), std::nullopt);
}
