// The edit state of an editor result over a real SQLite file: deciding editability,
// staging edits, NULLs, deletions, added and pasted rows, and applying them.
#include "OrvelCore/ClipboardFormatter.h"
#include "OrvelCore/QueryService.h"
#include "OrvelUI/Models/Grids/ResultEditState.h"
#include "OrvelUI/Models/tests/Workspace/WorkspaceFixture.h"

namespace orvel::testing {
namespace {

class ResultEditStateTest : public WorkspaceTest {
 protected:
  void SetUp() override {
    WorkspaceTest::SetUp();
    file = makeDatabase("edit.sqlite",
                        "CREATE TABLE users (id INTEGER PRIMARY KEY, name TEXT NOT NULL, age INTEGER);"
                        "CREATE TABLE notes (body TEXT);"
                        "CREATE TABLE pairs (a INTEGER, b INTEGER, v TEXT, PRIMARY KEY (a, b));"
                        "INSERT INTO users VALUES (1, 'ann', 30), (2, 'bob', 40);");
    auto profile = sqliteProfile(file);
    model->store()->save(profile);
    connect(profile);
    ASSERT_TRUE(model->connection().session());
    ASSERT_TRUE(pump([&] { return !model->connection().objects().empty(); }));
  }
  // Runs `sql` into a fresh buffer and resolves a new edit state over it.
  std::shared_ptr<ResultEditState> resolved(const std::string& sql, std::shared_ptr<SchemaCatalog> catalog,
                                            std::optional<std::vector<SchemaObject>> objects = std::nullopt) {
    buffer = ResultBuffer::make();
    buffer->consume(QueryService::execute(sql, *model->connection().session(), std::nullopt, false, false));
    auto state = std::make_shared<ResultEditState>();
    bool done = false;
    state->resolve(sql, buffer, objects.value_or(model->connection().objects()), std::move(catalog),
                   [&] { done = true; });
    EXPECT_TRUE(pump([&] { return done; }));
    return state;
  }
  std::shared_ptr<ResultEditState> resolved(const std::string& sql) {
    return resolved(sql, model->connection().catalog());
  }
  bool apply(const std::shared_ptr<ResultEditState>& state) {
    std::optional<bool> outcome;
    state->apply(*model->connection().session(), [&](bool ok) { outcome = ok; });
    EXPECT_TRUE(pump([&] { return outcome.has_value(); }));
    return outcome.value_or(false);
  }
  std::vector<Row> rows(const std::string& sql) {
    auto b = ResultBuffer::make();
    b->consume(QueryService::execute(sql, *model->connection().session(), std::nullopt, false, false));
    EXPECT_TRUE(pump([&] { return b->state().kind != ResultBuffer::State::Kind::running; }));
    return b->rows().toVector();
  }
  std::string file;
  std::shared_ptr<ResultBuffer> buffer;
};

TEST_F(ResultEditStateTest, DecidesWhatAResultAllows) {
  struct Case {
    std::string sql;
    std::optional<std::string> reason;
    bool table;
    bool editsRows;
  };
  std::vector<Case> cases{
      {"SELECT * FROM users", std::nullopt, true, true},
      {"SELECT name FROM users", "Add-only: include the primary key (id) to edit rows", true, false},
      {"SELECT v FROM pairs", "Add-only: include the primary key (a, b) to edit rows", true, false},
      {"SELECT * FROM notes", "Add-only: notes has no primary key (can't edit existing rows)", true, false},
      {"SELECT DISTINCT name FROM users", "Read-only: not a simple single-table SELECT", false, false},
      {"SELECT * FROM users u JOIN notes n ON 1", "Read-only: not a simple single-table SELECT", false, false},
  };
  for (const auto& c : cases) {
    auto state = resolved(c.sql);
    EXPECT_EQ(state->readOnlyReason(), c.reason) << c.sql;
    EXPECT_EQ(state->resolvedTable().has_value(), c.table) << c.sql;
    EXPECT_EQ(!state->pkColumns().empty(), c.editsRows) << c.sql;
  }
  EXPECT_EQ(resolved("SELECT * FROM users", nullptr)->readOnlyReason(), "Not connected");
  // The schema not loaded yet: the table is not known.
  EXPECT_EQ(
      resolved("SELECT * FROM \"users\"", model->connection().catalog(), std::vector<SchemaObject>{})->readOnlyReason(),
      "Read-only: \"users\" isn't a known table");
}

// The query is read as the session's engine reads it: a comment or a string that holds
// "from", "," or "join" neither refuses a plain query nor makes another table the one edited.
TEST_F(ResultEditStateTest, CommentsAndStringsDoNotChangeTheEditedTable) {
  const Session& session = *model->connection().session();
  const auto rules = SQLLexerRules::forSession(session.config.driver, session.sqlMode());
  const struct {
    const char* sql;
    const char* table;
  } cases[] = {
      {"SELECT id, name /* from notes */ FROM users", "users"},
      {"SELECT * FROM users -- , notes", "users"},
      {"SELECT * FROM users WHERE name <> ' join notes '", "users"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sql);
    buffer = ResultBuffer::make();
    buffer->consume(QueryService::execute(c.sql, session, std::nullopt, false, false));
    auto state = std::make_shared<ResultEditState>();
    bool done = false;
    state->resolve(c.sql, buffer, model->connection().objects(), model->connection().catalog(), [&] { done = true; },
                   rules);
    ASSERT_TRUE(pump([&] { return done; }));
    ASSERT_TRUE(state->resolvedTable());
    EXPECT_EQ(state->resolvedTable()->name, c.table);
    EXPECT_EQ(state->readOnlyReason(), std::nullopt);
  }
}

TEST_F(ResultEditStateTest, TheTableOfTheExactNameWinsOverOneDifferingInCase) {
  std::vector<SchemaObject> objects{{SchemaObjectKind::table, "USERS", std::nullopt},
                                    {SchemaObjectKind::table, "users", std::nullopt}};
  auto state = resolved("SELECT * FROM users", model->connection().catalog(), objects);
  ASSERT_TRUE(state->resolvedTable());
  EXPECT_EQ(state->resolvedTable()->name, "users");
  // Without an exact match the name is still found ignoring case.
  auto loose = resolved("SELECT * FROM Users", model->connection().catalog(), std::vector<SchemaObject>{objects[1]});
  ASSERT_TRUE(loose->resolvedTable());
  EXPECT_EQ(loose->resolvedTable()->name, "users");
}

TEST_F(ResultEditStateTest, AnEmptyStarResultGetsTheTablesColumns) {
  auto state = resolved("SELECT * FROM users WHERE id < 0");
  ASSERT_EQ(buffer->columns().size(), 3u);
  EXPECT_EQ(buffer->columns()[1].name, "name");
  state->addInsertRow();
  EXPECT_EQ(state->pendingCount(), 1);
}

TEST_F(ResultEditStateTest, StagesACellEditAndAppliesIt) {
  auto state = resolved("SELECT * FROM users ORDER BY id");
  state->stageEdit(0, 2, "30");  // the value it already holds
  EXPECT_EQ(state->pendingCount(), 0);
  state->stageEdit(0, 1, "zed");
  state->stageEdit(1, 2, "41");
  EXPECT_EQ(state->pendingCount(), 2);
  EXPECT_EQ(state->displayValue(0, 1), OrvelValue::text("zed"));
  EXPECT_EQ(state->displayValue(1, 2), OrvelValue::fromInt(41));
  EXPECT_EQ(state->displayValue(0, 0), std::nullopt);
  EXPECT_TRUE(apply(state));
  EXPECT_EQ(state->pendingCount(), 0);
  auto stored = rows("SELECT name, age FROM users ORDER BY id");
  EXPECT_EQ(stored[0][0], OrvelValue::text("zed"));
  EXPECT_EQ(stored[1][1], OrvelValue::fromInt(41));
  EXPECT_FALSE(apply(state));  // nothing staged
}

TEST_F(ResultEditStateTest, AddsDeletesAndPastesRows) {
  auto state = resolved("SELECT * FROM users ORDER BY id");
  EXPECT_EQ(state->pasteRows("1\t\"open"), "The quoted field that starts on line 1 is not closed");
  EXPECT_TRUE(state->insertedRows().empty());
  EXPECT_EQ(state->pasteRows("7\tcy\n\n8,x"), std::nullopt);  // a tab outside quotes: tab-separated
  ASSERT_EQ(state->insertedRows().size(), 2u);
  EXPECT_EQ(state->insertedRows()[0], (Row{OrvelValue::text("7"), OrvelValue::text("cy"), OrvelValue()}));
  EXPECT_EQ(state->insertedRows()[1][0], OrvelValue::text("8,x"));
  state->stageDeleteRows({3});  // the second added row
  ASSERT_EQ(state->insertedRows().size(), 1u);
  state->stageEdit(2, 2, "12");
  EXPECT_EQ(state->displayValue(2, 2), OrvelValue::fromInt(12));
  state->stageDeleteRows({1});
  EXPECT_EQ(state->deletedRowIndexes(), (std::set<int>{1}));
  EXPECT_EQ(state->pendingCount(), 2);
  EXPECT_TRUE(apply(state));
  auto stored = rows("SELECT id, name, age FROM users ORDER BY id");
  ASSERT_EQ(stored.size(), 2u);
  EXPECT_EQ(stored[1], (Row{OrvelValue::fromInt(7), OrvelValue::text("cy"), OrvelValue::fromInt(12)}));
}

// What copy as CSV puts on the clipboard pastes back as the same rows (after the header
// record, since pasting knows no header).
TEST_F(ResultEditStateTest, CopiedCSVPastesBackAsTheSameRows) {
  auto state = resolved("SELECT * FROM users ORDER BY id");
  const std::vector<ColumnMeta> columns{{"id", "INTEGER"}, {"name", "TEXT"}, {"age", "INTEGER"}};
  const std::vector<Row> copied{
      {OrvelValue::text("9"), OrvelValue::text("tab\there, \"quoted\""), OrvelValue::text("\u0301mark")},
      {OrvelValue::text("10"), OrvelValue::text("two\r\nlines\rand more"), OrvelValue::text("1")},
  };
  EXPECT_EQ(state->pasteRows(ClipboardFormatter::csv(columns, copied)), std::nullopt);
  ASSERT_EQ(state->insertedRows().size(), 3u);
  EXPECT_EQ(state->insertedRows()[0], (Row{OrvelValue::text("id"), OrvelValue::text("name"), OrvelValue::text("age")}));
  EXPECT_EQ(state->insertedRows()[1], copied[0]);
  EXPECT_EQ(state->insertedRows()[2], copied[1]);
}

TEST_F(ResultEditStateTest, AFailedApplyKeepsEverythingStaged) {
  auto state = resolved("SELECT * FROM users ORDER BY id");
  state->stageNull(0, 1);  // name is NOT NULL
  EXPECT_FALSE(apply(state));
  ASSERT_TRUE(state->applyError());
  EXPECT_NE(state->applyError()->find("NOT NULL"), std::string::npos);
  EXPECT_EQ(state->pendingCount(), 1);
  EXPECT_FALSE(state->isApplying());
  EXPECT_EQ(rows("SELECT name FROM users WHERE id = 1")[0][0], OrvelValue::text("ann"));
  state->discard();
  EXPECT_EQ(state->pendingCount(), 0);
  EXPECT_FALSE(state->applyError());
}

TEST_F(ResultEditStateTest, AddOnlyResultsLeaveExistingRowsAlone) {
  auto state = resolved("SELECT name FROM users");
  state->stageEdit(0, 0, "x");
  state->stageNull(0, 0);
  state->stageDeleteRows({0});
  EXPECT_EQ(state->pendingCount(), 0);
  state->addInsertRow();
  state->stageEdit(2, 0, "dee");
  EXPECT_EQ(state->displayValue(2, 0), OrvelValue::text("dee"));
}

TEST(ResultEditStateParse, ReadsTextLikeTheModelValue) {
  struct Case {
    std::string text;
    OrvelValue like;
    OrvelValue expected;
  };
  std::vector<Case> cases{
      {"yes", OrvelValue::fromBool(false), OrvelValue::fromBool(true)},
      {"F", OrvelValue::fromBool(true), OrvelValue::fromBool(false)},
      {"maybe", OrvelValue::fromBool(true), OrvelValue::text("maybe")},
      {"-12", OrvelValue::fromInt(5), OrvelValue::fromInt(-12)},
      {"+3", OrvelValue::fromInt(5), OrvelValue::fromInt(3)},
      {"abc", OrvelValue::fromInt(5), OrvelValue::text("abc")},
      {" 5", OrvelValue::fromInt(5), OrvelValue::text(" 5")},
      {"1.5", OrvelValue::fromDouble(0), OrvelValue::fromDouble(1.5)},
      {"2.50", OrvelValue::decimal("1"), OrvelValue::decimal("2.50")},
      {"12", OrvelValue(), OrvelValue::fromInt(12)},
      {"1.5", OrvelValue(), OrvelValue::fromDouble(1.5)},
      {"", OrvelValue(), OrvelValue::text("")},
      {"7", OrvelValue::text("x"), OrvelValue::text("7")},
  };
  for (const auto& c : cases) EXPECT_EQ(ResultEditState::parse(c.text, c.like), c.expected) << c.text;
}

}  // namespace
}  // namespace orvel::testing
