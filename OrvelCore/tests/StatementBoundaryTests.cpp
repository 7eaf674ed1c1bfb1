// The danger check and SQLite agree on where statements end: texts that hide a second
// statement from a lexer with other rules are asked about exactly as the DROP they carry,
// on a real SQLite file.
#include <gtest/gtest.h>

#include "SQLiteSessionFixture.h"

using namespace orvel;
using namespace orvel::testing;

namespace {

struct RecordingConfirmer : DangerConfirmer {
  bool answer = false;
  std::mutex m;
  std::vector<DangerLevel> levels;
  bool confirm(const DangerLevel& level, const std::string&) override {
    std::lock_guard lock(m);
    levels.push_back(level);
    return answer;
  }
};

class StatementBoundaries : public SQLiteSessionTest {
 protected:
  void SetUp() override {
    SQLiteSessionTest::SetUp();
    production = session;
    production.isProduction = true;
    QueryService::setDangerConfirmer(confirmer);
  }
  void recreate() { exec("DROP TABLE IF EXISTS t; CREATE TABLE t (a INTEGER); INSERT INTO t VALUES (1)"); }
  bool tableExists() { return !rows("SELECT name FROM sqlite_master WHERE name = 't'").empty(); }
  // Runs `sql`; the error text when it failed.
  std::optional<std::string> run(const std::string& sql, const Session& on) {
    auto stream = QueryService::execute(sql, on, std::nullopt, false, false);
    try {
      while (stream.next()) {
      }
    } catch (const DriverError& error) {
      return error.description();
    }
    return std::nullopt;
  }
  Session production;
  std::shared_ptr<RecordingConfirmer> confirmer = std::make_shared<RecordingConfirmer>();
};

const char* const kHidingTexts[] = {
    "drop table t",
    "select 1 as a$b$; drop table t",
    "select 1 as [--]; drop table t",
    "select 1 as [/*]; drop table t; select 2 as [*/]",
    "select 1 as [']; drop table t; select 2 as [']",
};

}  // namespace

TEST_F(StatementBoundaries, HidingTextsAreRefusedOrConfirmedLikeTheDropAlone) {
  const DangerLevel dropAlone = DangerLevel::typedConfirm("t", {DangerReason::Kind::dropOnProduction});
  for (const char* text : kHidingTexts) {
    SCOPED_TRACE(text);
    recreate();
    confirmer->levels.clear();
    confirmer->answer = false;
    EXPECT_TRUE(run(text, production).has_value());
    ASSERT_EQ(confirmer->levels.size(), 1u);
    EXPECT_EQ(confirmer->levels[0], dropAlone);
    EXPECT_TRUE(tableExists());

    confirmer->levels.clear();
    confirmer->answer = true;
    EXPECT_EQ(run(text, production), std::nullopt);
    ASSERT_EQ(confirmer->levels.size(), 1u);
    EXPECT_EQ(confirmer->levels[0], dropAlone);
    EXPECT_FALSE(tableExists());
  }
}

// Should the danger check ever read a text otherwise than SQLite, the text does not run:
// here it is given PostgreSQL's rules, under which the DROP stands in a dollar-quoted body.
TEST_F(StatementBoundaries, ATextSQLiteWouldCutOtherwiseDoesNotRun) {
  recreate();
  Session misread = production;
  misread.config.driver = DriverID::postgres;
  const auto error = run("select $x$; drop table t; select $x$", misread);
  ASSERT_TRUE(error.has_value());
  EXPECT_EQ(*error, "Query failed: The statements in this text cannot be told apart safely; run them one at a time.");
  EXPECT_TRUE(confirmer->levels.empty());
  EXPECT_TRUE(tableExists());
  EXPECT_EQ(count("t"), 1);
}
