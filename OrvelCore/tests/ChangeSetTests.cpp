/*
 * Follows ChangeSet from staged edits, through the SQL it writes for each dialect, to running that
 * SQL. The staging tests look at the list of changes alone, and the statement test compares exact
 * text for SQLite, Postgres and MySQL. The ChangeSetApply tests run against a SQLite session and
 * check two things after apply: the statements that were sent, in order, and the rows the tables
 * then hold. They clear the recorder after their own set-up so that it doesn't show up among the
 * statements sent.
 */
#include <gtest/gtest.h>

#include "OrvelCore/ChangeSet.h"
#include "OrvelDriverMySQL/MySQLDialect.h"
#include "OrvelDriverPostgres/PostgresDialect.h"
#include "OrvelDriverSQLite/SQLiteDialect.h"
#include "SQLiteSessionFixture.h"

using namespace orvel;
using namespace orvel::testing;
using Map = ChangeSet::ValueMap;

namespace {

OrvelValue txt(std::string_view s) { return OrvelValue::text(s); }
OrvelValue num(std::int64_t n) { return OrvelValue::fromInt(n); }

}  // namespace

// A second edit of the same key and column removes the first and goes to the end of the list. Here
// name=a is staged, then the delete of row 9, then name=b: the list becomes delete, name=b. The
// edit of age concerns another column, so it is added as a third change.
TEST(ChangeSetStaging, LastEditOfACellWinsAndMovesBehind) {
  ChangeSet set({std::nullopt, "t"}, {"id"});
  set.stageUpdate({{"id", num(1)}}, "name", txt("a"));
  set.stageDelete({{"id", num(9)}});
  set.stageUpdate({{"id", num(1)}}, "name", txt("b"));
  set.stageUpdate({{"id", num(1)}}, "age", num(3));
  ASSERT_EQ(set.count(), 3u);
  EXPECT_EQ(set.changes()[0], ChangeSet::Change(ChangeSet::Delete{{{"id", num(9)}}}));
  EXPECT_EQ(set.changes()[1], ChangeSet::Change(ChangeSet::Update{{{"id", num(1)}}, "name", txt("b")}));
  EXPECT_EQ(set.changes()[2], ChangeSet::Change(ChangeSet::Update{{{"id", num(1)}}, "age", num(3)}));
}

// Row 1 loses both its updates when it is deleted, and the repeated delete adds nothing. What
// remains is the update of row 2, one delete and two inserts, four in all.
TEST(ChangeSetStaging, DeleteDropsTheRowsUpdatesAndIsStagedOnce) {
  ChangeSet set({std::nullopt, "t"}, {"id"});
  set.stageUpdate({{"id", num(1)}}, "a", txt("x"));
  set.stageUpdate({{"id", num(1)}}, "b", txt("y"));
  set.stageUpdate({{"id", num(2)}}, "a", txt("z"));
  set.stageDelete({{"id", num(1)}});
  set.stageDelete({{"id", num(1)}});
  set.stageInsert({});
  set.stageInsert({});  // two equal inserts are two rows
  ASSERT_EQ(set.count(), 4u);
  EXPECT_TRUE(std::holds_alternative<ChangeSet::Update>(set.changes()[0]));
  EXPECT_EQ(set.changes()[1], ChangeSet::Change(ChangeSet::Delete{{{"id", num(1)}}}));
  // An int key and a text key with the same digits are different rows.
  set.stageDelete({{"id", txt("2")}});
  // The update staged for the integer key 2 survives the delete of the text key "2", so the count
  // goes from 4 to 5.
  EXPECT_EQ(set.count(), 5u);
  set.clear();
  EXPECT_TRUE(set.isEmpty());
  // Editing depends on having key columns, without which a row can't be addressed. Having no
  // staged changes doesn't matter, as the cleared set shows.
  EXPECT_FALSE(ChangeSet({std::nullopt, "t"}, {}).canEdit());
  EXPECT_TRUE(set.canEdit());
}

TEST(ChangeSetStatements, PerDialect) {
  // The table name holds a double quote, a backtick and a bracket. Each dialect doubles just its
  // own quoting character and leaves the others as they are.
  ChangeSet set({"sales", "order\"s`]"}, {"id", "region"});
  // A null in the key has to become IS NULL, because a comparison with = NULL matches no row. In
  // the SET part = NULL is the ordinary assignment.
  set.stageUpdate({{"region", OrvelValue::null()}, {"id", num(7)}}, "note", OrvelValue::null());
  // MySQL by default reads a backslash in a string as an escape, so this text is expected there as
  // a hex literal with its character set named. The other two keep the backslash and double the
  // single quote.
  set.stageUpdate({{"id", num(8)}, {"region", txt("eu")}}, "note", txt("it's C:\\tmp"));
  set.stageDelete({{"id", num(9)}, {"region", txt("")}});
  // The string is built with length 2 because its first byte is zero. The columns come out as a, z
  // although z was staged first.
  set.stageInsert({{"z", txt("ü")}, {"a", OrvelValue::bytes(std::string("\x00\xff", 2))}});
  // An insert without values needs its own syntax: DEFAULT VALUES in SQLite and Postgres, empty
  // parentheses in MySQL.
  set.stageInsert({});

  struct Case {
    std::shared_ptr<SQLDialect> dialect;
    std::vector<std::string> expected;
  };
  const std::vector<Case> cases = {
      {std::make_shared<SQLiteDialect>(),
       {R"(UPDATE "sales"."order""s`]" SET "note" = NULL WHERE "id" = 7 AND "region" IS NULL)",
        R"(UPDATE "sales"."order""s`]" SET "note" = 'it''s C:\tmp' WHERE "id" = 8 AND "region" = 'eu')",
        R"(DELETE FROM "sales"."order""s`]" WHERE "id" = 9 AND "region" = '')",
        R"(INSERT INTO "sales"."order""s`]" ("a", "z") VALUES (X'00ff', 'ü'))",
        R"(INSERT INTO "sales"."order""s`]" DEFAULT VALUES)"}},
      {std::make_shared<PostgresDialect>(),
       {R"(UPDATE "sales"."order""s`]" SET "note" = NULL WHERE "id" = 7 AND "region" IS NULL)",
        R"(UPDATE "sales"."order""s`]" SET "note" = 'it''s C:\tmp' WHERE "id" = 8 AND "region" = 'eu')",
        R"(DELETE FROM "sales"."order""s`]" WHERE "id" = 9 AND "region" = '')",
        R"(INSERT INTO "sales"."order""s`]" ("a", "z") VALUES ('\x00ff', 'ü'))",
        R"(INSERT INTO "sales"."order""s`]" DEFAULT VALUES)"}},
      {std::make_shared<MySQLDialect>(),
       {R"(UPDATE `sales`.`order"s``]` SET `note` = NULL WHERE `id` = 7 AND `region` IS NULL)",
        R"(UPDATE `sales`.`order"s``]` SET `note` = _utf8mb4 X'6974277320433a5c746d70' WHERE `id` = 8 AND `region` = 'eu')",
        R"(DELETE FROM `sales`.`order"s``]` WHERE `id` = 9 AND `region` = '')",
        R"(INSERT INTO `sales`.`order"s``]` (`a`, `z`) VALUES (X'00ff', 'ü'))",
        R"(INSERT INTO `sales`.`order"s``]` () VALUES ())"}},
  };
  for (const auto& c : cases) EXPECT_EQ(set.statements(*c.dialect), c.expected);
  EXPECT_TRUE(ChangeSet({std::nullopt, "t"}, {"id"}).statements(SQLiteDialect()).empty());
}

// Each test starts with three people. The NOT NULL on name gives the failure tests a statement
// that the database itself rejects.
class ChangeSetApply : public SQLiteSessionTest {
 protected:
  void SetUp() override {
    SQLiteSessionTest::SetUp();
    exec("CREATE TABLE people (id INTEGER PRIMARY KEY, name TEXT NOT NULL, note TEXT)");
    exec("INSERT INTO people VALUES (1, 'Ann', 'x'), (2, 'Bob', NULL), (3, 'Cy', 'z')");
    recorder().forget();
  }
  // One change of each kind. The delete and the insert cancel out in the row count, so people
  // still has three rows afterwards.
  ChangeSet threeChanges() {
    ChangeSet set({std::nullopt, "people"}, {"id"});
    set.stageUpdate({{"id", num(1)}}, "note", txt("O'Brien \\ \"q\" 😀"));
    set.stageDelete({{"id", num(2)}});
    set.stageInsert({{"id", num(4)}, {"name", txt("")}});
    return set;
  }
};

TEST_F(ChangeSetApply, RunsInOneTransaction) {
  auto set = threeChanges();
  EXPECT_EQ(set.apply(session), 3);
  const auto statements = set.statements(*session.dialect);
  std::vector<std::string> expected{"BEGIN"};
  expected.insert(expected.end(), statements.begin(), statements.end());
  expected.push_back("COMMIT");
  // Compared before the queries below, so that the list holds just what apply sent.
  EXPECT_EQ(sent(), expected);
  EXPECT_EQ(rows("SELECT note FROM people WHERE id = 1")[0][0], txt("O'Brien \\ \"q\" 😀"));
  EXPECT_EQ(count("people"), 3);
  EXPECT_EQ(rows("SELECT name FROM people WHERE id = 4")[0][0], txt(""));
  EXPECT_EQ(set.count(), 3u);  // the set is unchanged
}

TEST_F(ChangeSetApply, ARowOfDefaultsIsInserted) {
  exec("CREATE TABLE defaults (id INTEGER PRIMARY KEY, state TEXT DEFAULT 'new')");
  ChangeSet set({std::nullopt, "defaults"}, {"id"});
  set.stageInsert({});
  EXPECT_EQ(set.apply(session), 1);
  EXPECT_EQ(rows("SELECT state FROM defaults")[0][0], txt("new"));
}

TEST_F(ChangeSetApply, EmptySetSendsNothing) {
  EXPECT_EQ(ChangeSet({std::nullopt, "people"}, {"id"}).apply(session), 0);
  EXPECT_TRUE(sent().empty());
}

// The second of three statements breaks NOT NULL. The delete behind it must not be sent, and the
// first update, which had already succeeded, has to be undone: the note of row 1 is x again.
TEST_F(ChangeSetApply, AFailingStatementRollsBackAndIsReported) {
  ChangeSet set({std::nullopt, "people"}, {"id"});
  set.stageUpdate({{"id", num(1)}}, "note", txt("changed"));
  set.stageUpdate({{"id", num(3)}}, "name", OrvelValue::null());  // NOT NULL
  set.stageDelete({{"id", num(2)}});
  try {
    set.apply(session);
    FAIL() << "expected a failure";
  } catch (const DriverError& error) {
    EXPECT_NE(error.description().find("NOT NULL"), std::string::npos) << error.description();
  }
  const auto statements = set.statements(*session.dialect);
  EXPECT_EQ(sent(), (std::vector<std::string>{"BEGIN", statements[0], statements[1], "ROLLBACK"}));
  EXPECT_EQ(rows("SELECT note FROM people WHERE id = 1")[0][0], txt("x"));
  EXPECT_EQ(count("people"), 3);
}

// Neither BEGIN nor ROLLBACK is sent here, just the two updates. The first one stays in effect,
// and apply still stops at the failure, so row 2 isn't deleted.
TEST_F(ChangeSetApply, WithoutTransactionsEarlierStatementsStay) {
  ChangeSet set({std::nullopt, "people"}, {"id"});
  set.stageUpdate({{"id", num(1)}}, "note", txt("changed"));
  set.stageUpdate({{"id", num(3)}}, "name", OrvelValue::null());
  set.stageDelete({{"id", num(2)}});
  EXPECT_THROW(set.apply(withoutTransactions()), DriverError);
  EXPECT_EQ(sent().size(), 2u);
  EXPECT_EQ(rows("SELECT note FROM people WHERE id = 1")[0][0], txt("changed"));
  EXPECT_EQ(count("people"), 3);

  auto three = threeChanges();
  recorder().forget();
  EXPECT_EQ(three.apply(withoutTransactions()), 3);
  EXPECT_EQ(sent().size(), 3u);
}

// SQLite refuses a BEGIN inside an open transaction. Apply must not answer with ROLLBACK, which
// would throw away the user's own uncommitted work.
TEST_F(ChangeSetApply, AFailingBeginSendsNothingElse) {
  exec("BEGIN");  // a transaction the user left open
  recorder().forget();
  EXPECT_THROW(threeChanges().apply(session), DriverError);
  EXPECT_EQ(sent(), (std::vector<std::string>{"BEGIN"}));
  exec("ROLLBACK");
}

// The deferred foreign key lets the insert of owner 99 pass and is checked at COMMIT, which then
// fails. SQLite leaves the transaction open in that case, so a ROLLBACK has to follow.
TEST_F(ChangeSetApply, AFailingCommitRollsBack) {
  // SQLite ignores this setting inside a transaction, so it comes before apply opens one.
  exec("PRAGMA foreign_keys = ON");
  exec("CREATE TABLE pets (id INTEGER PRIMARY KEY, owner INTEGER REFERENCES people(id) DEFERRABLE INITIALLY DEFERRED)");
  recorder().forget();
  ChangeSet set({std::nullopt, "pets"}, {"id"});
  set.stageInsert({{"id", num(1)}, {"owner", num(99)}});
  EXPECT_THROW(set.apply(session), DriverError);
  EXPECT_EQ(sent(), (std::vector<std::string>{"BEGIN", set.statements(*session.dialect)[0], "COMMIT", "ROLLBACK"}));
  EXPECT_EQ(count("pets"), 0);
}

// Applying counts as consent to the staged deletes, so on an ordinary session the confirmer isn't
// asked. On a production session it is asked once, and its refusal surfaces as a cancelled error
// with the row still there.
TEST_F(ChangeSetApply, DeletesAreConfirmedByTheApplyButProductionStillAsks) {
  auto refuser = std::make_shared<Refuser>();
  QueryService::setDangerConfirmer(refuser);
  ChangeSet set({std::nullopt, "people"}, {"id"});
  set.stageDelete({{"id", num(3)}});
  EXPECT_EQ(set.apply(session), 1);
  EXPECT_EQ(refuser->asked, 0);
  EXPECT_EQ(count("people"), 2);

  // A copy that differs in the flag alone, so the flag accounts for the different outcome.
  Session production = session;
  production.isProduction = true;
  ChangeSet another({std::nullopt, "people"}, {"id"});
  another.stageDelete({{"id", num(1)}});
  try {
    another.apply(production);
    FAIL() << "expected the refusal";
  } catch (const DriverError& error) {
    EXPECT_EQ(error.kind(), DriverError::Kind::cancelled);
  }
  EXPECT_EQ(refuser->asked, 1);
  EXPECT_EQ(count("people"), 2);
}
