// Which statements of the assistant run without asking: decided by tokens, one statement
// at a time, never by substrings.
#include <gtest/gtest.h>

#include "OrvelAI/StatementApproval.h"

namespace orvel {
namespace {

struct SQLCase {
  const char* name;
  const char* sql;
  bool readOnly;
};

class ReadOnlySQL : public ::testing::TestWithParam<SQLCase> {};

TEST_P(ReadOnlySQL, DecidesByTokens) {
  EXPECT_EQ(StatementApproval::isReadOnlySQL(GetParam().sql, DriverID::postgres), GetParam().readOnly)
      << GetParam().sql;
}

INSTANTIATE_TEST_SUITE_P(
    Statements, ReadOnlySQL,
    ::testing::Values(
        SQLCase{"plainSelect", "SELECT * FROM orders", true},
        SQLCase{"lowerCaseWithSemicolon", "  select id from t where a = 1;  ", true},
        SQLCase{"show", "SHOW search_path", true},
        SQLCase{"explain", "EXPLAIN SELECT * FROM t", true},
        SQLCase{"readingCTE", "WITH r AS (SELECT 1 AS a) SELECT a FROM r", true},
        SQLCase{"keywordInsideString", "SELECT 'delete from t; drop table t' AS note", true},
        SQLCase{"keywordInComment", "SELECT 1 -- then DELETE everything", true},
        SQLCase{"quotedColumnNamedUpdate", "SELECT \"update\" FROM t", true},
        SQLCase{"writingCTE", "WITH d AS (DELETE FROM t RETURNING *) SELECT * FROM d", false},
        SQLCase{"selectInto", "SELECT * INTO copy_of_t FROM t", false},
        SQLCase{"secondStatement", "select 1; drop table t", false},
        SQLCase{"explainAnalyzeDelete", "EXPLAIN ANALYZE DELETE FROM t", false},
        // EXPLAIN ANALYZE runs what it explains, in the read-only transaction: a read when that is one.
        SQLCase{"explainOptionAnalyze", "EXPLAIN (ANALYZE, BUFFERS) SELECT 1", true},
        SQLCase{"explainOptionAnalyzeWrite", "EXPLAIN (ANALYZE, BUFFERS) WITH d AS (DELETE FROM t RETURNING 1) SELECT * FROM d",
                false},
        SQLCase{"selectPrefixWord", "selectx from t", false},
        SQLCase{"update", "UPDATE t SET a = 1", false},
        SQLCase{"lockingSelect", "SELECT * FROM t FOR UPDATE", false},
        SQLCase{"sequenceAdvance", "SELECT nextval('s')", false},
        SQLCase{"qualifiedStateChange", "SELECT pg_catalog.pg_terminate_backend(42)", false},
        SQLCase{"empty", "   ", false},
        SQLCase{"pragma", "PRAGMA table_info(t)", false},
        SQLCase{"insertSelect", "INSERT INTO t SELECT * FROM u", false}),
    [](const auto& info) { return info.param.name; });

// Each engine's own reading: a call of a function the check cannot vouch for never passes
// (a read-only mode would not stop what it does through another connection, a lock or a
// setting), nor does one that mode lets through, however it is quoted or qualified.
TEST(ReadOnlySQL, EachEngine) {
  const auto pg = DriverID::postgres, my = DriverID::mysql, lite = DriverID::sqlite, ms = DriverID::sqlserver;
  struct Case {
    std::string sql;
    DriverID engine;
    bool readOnly;
  };
  const Case cases[] = {
      {"SELECT f1()", pg, false},
      {"SELECT f1()", my, false},
      {"SELECT f1()", lite, false},
      {"SELECT f1()", ms, false},
      {"SELECT * FROM t WHERE dbo.f1(a) = 1", ms, false},
      {"SELECT count(*), max(a) FROM t", ms, true},
      {"SELECT \"setval\"('s', 900)", pg, false},
      {"SELECT pg_catalog.\"nextval\"('s')", pg, false},
      {"SELECT nextval /* x */ ('s')", pg, false},
      {"SELECT \"set_config\"('search_path', 'x', false)", pg, false},
      {"SELECT lo_creat(-1)", pg, false},
      {"SELECT lo_from_bytea(0, 'x')", pg, false},
      {"SELECT query_to_xml('select setval(''s'', 1)', true, true, '')", pg, false},
      {"SELECT pg_create_physical_replication_slot('x')", pg, false},
      {"SELECT pg_advisory_lock(1)", pg, false},
      {"SELECT * FROM t FOR SHARE", pg, false},
      {"SELECT * FROM t FOR KEY SHARE", pg, false},
      {"TABLE t", pg, true},
      {"VALUES (1)", pg, true},
      {"SELECT NEXT VALUE FOR s", my, false},
      // Compound statements and routines run statements of their own; a DELIMITER line
      // is the command-line client's.
      {"BEGIN NOT ATOMIC SELECT 1; END", my, false},
      {"IF 1 THEN SELECT 1; END IF", my, false},
      {"CREATE FUNCTION f() RETURNS INT RETURN 1", my, false},
      {"CREATE PROCEDURE p() SELECT 1", my, false},
      {"DELIMITER //\nSELECT 1//", my, false},
      {"SELECT PREVIOUS VALUE FOR s", my, true},
      {"SELECT nextval(s)", my, false},
      {"SELECT setval(s, 900)", my, false},
      {"SELECT 1 /*! , nextval(s) */", my, false},
      {"SELECT 1 /*M! , nextval(s) */", my, false},
      {"-- \r'\ndelete from t -- '", my, false},
      {"SELECT 1 -- \r'\n, nextval(s) -- '", my, false},
      {"SELECT 1 -- \r'\n into outfile \"/tmp/x\" -- '", my, false},
      {"SELECT * FROM t INTO OUTFILE '/tmp/x'", my, false},
      {"SELECT * FROM t LOCK IN SHARE MODE", my, false},
      {"SELECT get_lock('x', 1)", my, false},
      {"SHOW CREATE TABLE t", my, true},
      {"DESCRIBE t", my, true},
      {"REPLACE INTO t VALUES (1)", my, false},
      {"SELECT replace(a, 'x', 'y') FROM t", my, true},
      {"select :a(--) ; drop table t", lite, false},
      {"select $a(--) ; drop table t", lite, false},
      {"SELECT * FROM t WHERE id = :id", lite, true},
      {"PRAGMA table_info(t)", lite, true},
      {"PRAGMA user_version", lite, true},
      {"PRAGMA user_version = 1", lite, false},
      {"PRAGMA journal_mode(WAL)", lite, false},
      {"ATTACH 'x.db' AS x", lite, false},
      {"ANALYZE", lite, false},
      {"SELECT load_extension('x')", lite, false},
      {"SELECT writefile('x', 'y')", lite, false},
      // One statement as each engine cuts it: SQLite's [..] and MariaDB's # hold a ";".
      {"SELECT [a;b] FROM t", lite, true},
      {"SELECT a FROM t # first; then", my, true},
      {"SELECT TRUNCATE(a, 0), INSERT('abc', 1, 1, 'x') FROM t", my, true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(StatementApproval::isReadOnlySQL(c.sql, c.engine), c.readOnly)
        << c.sql << " on engine " << static_cast<int>(c.engine);
}

struct ScriptCase {
  const char* name;
  const char* script;
  bool allReads;
  bool typed;
};

class ScriptApproval : public ::testing::TestWithParam<ScriptCase> {};

TEST_P(ScriptApproval, EveryStatementMustResolveToARead) {
  auto assessment = StatementApproval::assessScript(GetParam().script);
  EXPECT_EQ(assessment.allReads, GetParam().allReads) << GetParam().script;
  EXPECT_EQ(assessment.needsTypedConfirmation, GetParam().typed) << GetParam().script;
}

INSTANTIATE_TEST_SUITE_P(
    Scripts, ScriptApproval,
    ::testing::Values(ScriptCase{"find", "db.users.find({})", true, false},
                      ScriptCase{"twoReads", "db.users.find({}); db.users.countDocuments({})", true, false},
                      ScriptCase{"deleteThenFind", "db.c.deleteMany({}); db.c.find({})", false, false},
                      ScriptCase{"findInsideString", "db.c.insertOne({note: \".find(\"})", false, false},
                      ScriptCase{"drop", "db.c.drop()", false, true},
                      ScriptCase{"aggregateOut", "db.x.aggregate([{$match: {}}, {$out: \"users\"}])", false, false},
                      ScriptCase{"aggregateMerge", "db.x.aggregate([{$merge: {into: \"users\"}}])", false, false},
                      ScriptCase{"aggregateReads", "db.x.aggregate([{$match: {a: \"$out\"}}])", true, false},
                      ScriptCase{"notAScript", "{\"query\":{\"match_all\":{}}}", false, false}),
    [](const auto& info) { return info.param.name; });

TEST(ScriptApproval, AnAggregateThatStoresItsResultIsAskedAsAWrite) {
  auto replaces = StatementApproval::assessScript("db.x.aggregate([{$out: \"users\"}])");
  EXPECT_FALSE(replaces.allReads);
  EXPECT_EQ(replaces.danger.kind, DangerLevel::Kind::confirm);
  EXPECT_EQ(replaces.danger.reason.kind, DangerReason::Kind::dropObject);
  auto merges = StatementApproval::assessScript("db.x.find({}); db.x.aggregate([{$merge: \"users\"}])");
  EXPECT_FALSE(merges.allReads);
  EXPECT_EQ(merges.danger.kind, DangerLevel::Kind::confirm);
}

TEST(ScriptApproval, AFilterlessDeleteIsClassifiedForTheQuestion) {
  auto assessment = StatementApproval::assessScript("db.c.deleteMany({})");
  EXPECT_EQ(assessment.danger.kind, DangerLevel::Kind::confirm);
  EXPECT_EQ(assessment.danger.reason.kind, DangerReason::Kind::deleteWithoutWhere);
}

}  // namespace
}  // namespace orvel
