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
        SQLCase{"explainOptionAnalyze", "EXPLAIN (ANALYZE, BUFFERS) SELECT 1", false},
        SQLCase{"selectPrefixWord", "selectx from t", false},
        SQLCase{"update", "UPDATE t SET a = 1", false},
        SQLCase{"lockingSelect", "SELECT * FROM t FOR UPDATE", false},
        SQLCase{"sequenceAdvance", "SELECT nextval('s')", false},
        SQLCase{"qualifiedStateChange", "SELECT pg_catalog.pg_terminate_backend(42)", false},
        SQLCase{"empty", "   ", false},
        SQLCase{"pragma", "PRAGMA table_info(t)", false},
        SQLCase{"insertSelect", "INSERT INTO t SELECT * FROM u", false}),
    [](const auto& info) { return info.param.name; });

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
                      ScriptCase{"notAScript", "{\"query\":{\"match_all\":{}}}", false, false}),
    [](const auto& info) { return info.param.name; });

TEST(ScriptApproval, AFilterlessDeleteIsClassifiedForTheQuestion) {
  auto assessment = StatementApproval::assessScript("db.c.deleteMany({})");
  EXPECT_EQ(assessment.danger.kind, DangerLevel::Kind::confirm);
  EXPECT_EQ(assessment.danger.reason.kind, DangerReason::Kind::deleteWithoutWhere);
}

}  // namespace
}  // namespace orvel
