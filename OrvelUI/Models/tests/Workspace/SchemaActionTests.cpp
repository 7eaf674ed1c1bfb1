// Schema object actions on a real SQLite file: dialect-quoted drops behind the danger
// gate, foreign-key jumps, routine tabs and alterations.
#include "OrvelUI/Models/Workspace/DestructiveStatementRunner.h"
#include "OrvelUI/Models/tests/Workspace/WorkspaceFixture.h"

namespace orvel::testing {
namespace {

class SchemaActions : public WorkspaceTest {
 protected:
  void SetUp() override {
    WorkspaceTest::SetUp();
    file = makeDatabase("schema.sqlite",
                        "CREATE TABLE users (id INTEGER PRIMARY KEY, name TEXT);"
                        "CREATE TABLE \"Mixed Case\" (x);"
                        "CREATE TABLE \"we\"\"ird\" (x);"
                        "CREATE TABLE orders (id INTEGER, user_id INTEGER REFERENCES users(id));"
                        "CREATE VIEW Accounts AS SELECT * FROM users;"
                        "CREATE TRIGGER audit AFTER INSERT ON orders BEGIN SELECT 1; END;"
                        "INSERT INTO users VALUES (5, 'five'), (6, 'six');");
    connect(sqliteProfile(file));
    ASSERT_TRUE(model->connection().session());
  }
  const SchemaObject& object(const std::string& name) {
    for (const auto& o : model->connection().objects()) {
      if (o.name == name) return o;
    }
    throw std::runtime_error("no object " + name);
  }
  void runAndWait(const std::function<void(WorkspaceViewModel::Done)>& start) {
    bool finished = false;
    start([&] { finished = true; });
    ASSERT_TRUE(pump([&] { return finished; }));
    settle();
  }
  bool has(const std::string& name) {
    return std::any_of(model->connection().objects().begin(), model->connection().objects().end(),
                       [&](const SchemaObject& o) { return o.name == name; });
  }
  std::string file;
};

TEST_F(SchemaActions, DropStatementsQuoteEachNameThroughTheDialect) {
  struct Case {
    std::string name;
    std::string statement;
  };
  for (const auto& c : std::vector<Case>{{"users", "DROP TABLE IF EXISTS \"users\";"},
                                         {"Mixed Case", "DROP TABLE IF EXISTS \"Mixed Case\";"},
                                         {"we\"ird", "DROP TABLE IF EXISTS \"we\"\"ird\";"},
                                         {"Accounts", "DROP VIEW IF EXISTS \"Accounts\";"},
                                         {"audit", "DROP TRIGGER IF EXISTS \"audit\";"}}) {
    model->connection().setSelectedObjectIDs({object(c.name).id()});
    EXPECT_EQ(model->schema().dropStatementsForSelection(), std::vector<std::string>{c.statement}) << c.name;
    EXPECT_EQ(model->connection().selectedObjectID(), object(c.name).id());
  }
  model->connection().setSelectedObjectIDs({"nothing.table.here"});
  EXPECT_TRUE(model->schema().dropStatementsForSelection().empty());
}

TEST_F(SchemaActions, ABatchOfDropsIsConfirmedOnceAndRefusingRunsNone) {
  model->connection().setSelectedObjectIDs({object("Mixed Case").id(), object("we\"ird").id()});
  confirmer->answer = false;
  runAndWait([&](auto done) { model->schema().dropSelectedObjects(done); });
  auto questions = confirmer->questions();
  ASSERT_EQ(questions.size(), 1u);
  EXPECT_EQ(questions[0].first, DangerLevel::confirm(DangerReason::deleteBatch(2)));
  EXPECT_EQ(questions[0].second, "DROP TABLE IF EXISTS \"Mixed Case\";\nDROP TABLE IF EXISTS \"we\"\"ird\";");
  EXPECT_TRUE(has("Mixed Case"));
  EXPECT_FALSE(model->schema().quickActionError());

  confirmer->answer = true;
  runAndWait([&](auto done) { model->schema().dropSelectedObjects(done); });
  EXPECT_EQ(confirmer->questions().size(), 2u);  // once more for the batch, none per statement
  EXPECT_FALSE(has("Mixed Case"));
  EXPECT_FALSE(has("we\"ird"));
  EXPECT_TRUE(has("users"));
}

TEST_F(SchemaActions, AFailedStatementStopsTheRestAndIsShown) {
  runAndWait([&](auto done) {
    model->schema().runDestructiveStatements({"DROP TABLE orders", "DROP TABLE missing_table", "DROP TABLE users"},
                                             done);
  });
  ASSERT_TRUE(model->schema().quickActionError());
  EXPECT_NE(model->schema().quickActionError()->find("missing_table"), std::string::npos);
  EXPECT_FALSE(has("orders"));
  EXPECT_TRUE(has("users"));
}

TEST_F(SchemaActions, AnEmptyListRunsNothingAndCallsNoCompletion) {
  bool called = false;
  model->schema().runDestructiveStatements({}, [&] { called = true; });
  settle();
  EXPECT_FALSE(called);
}

TEST_F(SchemaActions, BatchPreviewShowsFiveStatementsThenAnEllipsis) {
  std::vector<std::string> six{"a", "b", "c", "d", "e", "f"};
  EXPECT_EQ(DestructiveStatementRunner::batchPreview(six), "a\nb\nc\nd\ne\n…");
  EXPECT_EQ(DestructiveStatementRunner::batchPreview({"a", "b"}), "a\nb");
}

TEST_F(SchemaActions, ForeignKeyJumpsFilterTheReferencedTableByAQuotedColumnAndLiteral) {
  model->schema().jumpToReference(ForeignKeyInfo{"user_id", "USERS", "id"}, OrvelValue::fromInt(5));
  auto active = model->tabs().activeTab();
  ASSERT_TRUE(active && active->table());
  EXPECT_EQ(active->id(), "table:.table.users");
  EXPECT_EQ(active->table()->filterClause, "\"id\" = 5");
  ASSERT_TRUE(pump([&] { return !active->table()->isLoadingRows(); }));
  EXPECT_EQ(active->table()->buffer->rowCount(), 1u);

  // A tab with staged edits keeps its filter.
  active->table()->realInsertedRowCount = 1;
  model->schema().jumpToReference(ForeignKeyInfo{"user_id", "users", "name"}, OrvelValue::text("six"));
  EXPECT_EQ(active->table()->filterClause, "\"id\" = 5");
  active->table()->realInsertedRowCount = 0;
  model->schema().jumpToReference(ForeignKeyInfo{"user_id", "users", "name"}, OrvelValue::text("it's"));
  EXPECT_EQ(active->table()->filterClause, "\"name\" = 'it''s'");
  EXPECT_EQ(model->tabs().tabs().size(), 1u);

  auto count = model->tabs().tabs().size();
  model->schema().jumpToReference(ForeignKeyInfo{"x", "accounts", "id"}, OrvelValue::fromInt(1));  // only a view
  EXPECT_EQ(model->tabs().tabs().size(), count);
}

TEST_F(SchemaActions, RoutinesOpenTheirDefinitionOnceByName) {
  runAndWait([&](auto done) { model->schema().openRoutineTab(object("Accounts"), done); });
  ASSERT_EQ(model->tabs().tabs().size(), 1u);
  auto document = model->tabs().activeTab()->editor();
  ASSERT_TRUE(document);
  EXPECT_EQ(document->title, "Accounts");
  EXPECT_NE(document->script().find("CREATE VIEW"), std::string::npos);
  document->text = u"changed";
  runAndWait([&](auto done) { model->schema().openRoutineTab(object("Accounts"), done); });
  EXPECT_EQ(model->tabs().tabs().size(), 1u);
}

TEST_F(SchemaActions, AlterationsAreQuotedAndAppliedThenTheSchemaReloads) {
  std::optional<TableDesign> design;
  model->schema().tableDesign(object("users"), [&](std::optional<TableDesign> d) { design = d; });
  ASSERT_TRUE(pump([&] { return design.has_value(); }));
  auto edited = *design;
  ColumnDesign column;
  column.name = "e mail";
  edited.columns.push_back(column);
  auto statements = model->schema().alterStatements(*design, edited);
  ASSERT_EQ(statements.size(), 1u);
  EXPECT_NE(statements[0].find("\"e mail\""), std::string::npos);
  std::optional<std::optional<std::string>> result;
  model->schema().applyAlteration(*design, edited, [&](std::optional<std::string> r) { result = r; });
  ASSERT_TRUE(pump([&] { return result.has_value(); }));
  EXPECT_FALSE(*result) << result->value_or("");
  std::vector<std::string> columns;
  bool listed = false;
  model->schema().columns(std::string("main.USERS"), [&](std::vector<std::string> c) {
    columns = c;
    listed = true;
  });
  ASSERT_TRUE(pump([&] { return listed; }));
  EXPECT_EQ(columns, (std::vector<std::string>{"id", "name", "e mail"}));
}

TEST_F(SchemaActions, ListsForTheImporterAndTheDesigners) {
  EXPECT_EQ(model->schema().relationalTableNames(),
            (std::vector<std::string>{"Accounts", "Mixed Case", "orders", "users", "we\"ird"}));
  EXPECT_EQ(model->schema().importableTables().size(), 4u);
  // A foreign key cannot point at a view.
  EXPECT_EQ(model->schema().referencableTableNames(),
            (std::vector<std::string>{"Mixed Case", "orders", "users", "we\"ird"}));
  EXPECT_FALSE(model->schema().processListSupported());
  EXPECT_FALSE(model->schema().userManagementSupported());
}

TEST_F(SchemaActions, WithoutASessionNothingRuns) {
  model->connection().disconnect();
  std::optional<std::optional<std::string>> result;
  model->schema().applyTableDesign(TableDesign(), [&](std::optional<std::string> r) { result = r; });
  EXPECT_EQ(*result, std::optional<std::string>("No connection"));
  std::optional<std::optional<std::string>> kill;
  model->administration().killSession("1", [&](std::optional<std::string> r) { kill = r; });
  EXPECT_EQ(*kill, std::optional<std::string>("Cannot terminate this session"));
  model->administration().dropUser("bob", std::nullopt, [&](std::optional<std::string> r) { kill = r; });
  EXPECT_EQ(*kill, std::optional<std::string>("Cannot drop this user"));
  EXPECT_FALSE(model->administration().userManagementInfoMessage());
  EXPECT_TRUE(model->schema().designPreview(TableDesign()).empty());
}

}  // namespace
}  // namespace orvel::testing
