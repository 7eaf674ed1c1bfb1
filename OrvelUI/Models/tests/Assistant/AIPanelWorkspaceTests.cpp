// The window's services for the assistant: where a proposal lands, the settings that go
// through the store, and what the assistant's schema tools read of the workspace.
#include "OrvelPlatform/Unicode.h"
#include "OrvelUI/Models/Intelligence/SchemaIntelligence.h"
#include "OrvelUI/Models/Assistant/AIPanelWorkspace.h"
#include "OrvelUI/Models/tests/Workspace/WorkspaceFixture.h"

namespace orvel::testing {
namespace {

class AIPanelWorkspace : public WorkspaceTest {
 protected:
  void SetUp() override {
    WorkspaceTest::SetUp();
    model = makeModel();
    callbacks = assistantWorkspaceCallbacks(model);
  }
  std::string activeText() { return model->tabs().activeTab()->script()->script(); }
  AIPanelController::WorkspaceCallbacks callbacks;
};

TEST_F(AIPanelWorkspace, AProposalWithNoTabOpensAnEditorWithItsTitle) {
  callbacks.onPropose("SELECT 1", "One");
  ASSERT_TRUE(model->tabs().activeTab());
  EXPECT_EQ(activeText(), "SELECT 1");
  EXPECT_EQ(model->tabs().activeTab()->title(), "One");
}

TEST_F(AIPanelWorkspace, AProposalReplacesASavedEditorsTextAndKeepsItsTitle) {
  model->tabs().newEditorTab("SELECT 1", "Mine");
  auto editor = model->tabs().activeTab()->editor();
  editor->initialText = editor->text;  // as after saving
  const std::size_t tabs = model->tabs().tabs().size();
  callbacks.onPropose("SELECT 2", "Other");
  EXPECT_EQ(model->tabs().tabs().size(), tabs);
  EXPECT_EQ(activeText(), "SELECT 2");
  EXPECT_EQ(model->tabs().activeTab()->title(), "Mine");
}

// Unsaved work in the editor is never overwritten by the assistant.
TEST_F(AIPanelWorkspace, AProposalIntoATabWithUnsavedEditsOpensANewTab) {
  model->tabs().newEditorTab("", "Mine");
  auto editor = model->tabs().activeTab()->editor();
  editor->setText(u"SELECT * FROM my_work");
  ASSERT_TRUE(editor->isDirty());
  callbacks.onPropose("SELECT 2", "Proposal");
  EXPECT_EQ(editor->text, u"SELECT * FROM my_work");
  EXPECT_EQ(activeText(), "SELECT 2");
  EXPECT_EQ(model->tabs().activeTab()->title(), "Proposal");
}

// A second proposal that opens a tab of its own, under a title a tab already carries, gets
// a title of its own.
TEST_F(AIPanelWorkspace, ATabAProposalOpensHasATitleNoOtherTabCarries) {
  callbacks.onPropose("SELECT 1", "Customers");
  model->tabs().activeTab()->editor()->setText(u"SELECT 1 -- mine");  // the user's edit
  callbacks.onPropose("SELECT 2", "Customers");
  callbacks.onPropose("SELECT 3", "Customers");  // into the second tab, which holds the proposal as made
  model->tabs().activeTab()->editor()->setText(u"SELECT 3 -- mine too");
  callbacks.onPropose("SELECT 4", "Customers");
  std::vector<std::string> titles;
  for (const auto& tab : model->tabs().tabs()) titles.push_back(tab.title());
  EXPECT_EQ(titles, (std::vector<std::string>{"Customers", "Customers 2", "Customers 3"}));
  EXPECT_EQ(activeText(), "SELECT 4");
}

TEST_F(AIPanelWorkspace, OpenTextAlwaysOpensANewEditor) {
  model->tabs().newEditorTab("SELECT 1", "Mine");
  const std::size_t tabs = model->tabs().tabs().size();
  callbacks.openTextInTab("SELECT 3");
  EXPECT_EQ(model->tabs().tabs().size(), tabs + 1);
  EXPECT_EQ(activeText(), "SELECT 3");
  auto active = callbacks.readActiveTab();
  ASSERT_TRUE(active);
  EXPECT_EQ(active->text, "SELECT 3");
  EXPECT_TRUE(callbacks.readOpenTabs().has_value());
}

TEST_F(AIPanelWorkspace, SettingsRoundTripThroughTheStore) {
  const Uuid profile = Uuid::random();
  EXPECT_FALSE(callbacks.loadSettings(profile));
  AIPanelController::AIConnectionSettings settings{true, true, false, true, {"b", "a"}, {"a"}};
  callbacks.saveSettings(profile, settings);
  settle();
  EXPECT_EQ(callbacks.loadSettings(profile), settings);
}

// Over a harvested SQLite file: the graph tools answer from the stored graph, a new
// column is previewed on the table found by name, and the daily review is read.
TEST_F(AIPanelWorkspace, TheSchemaToolsReadTheHarvestedWorkspace) {
  WorkspaceServices services;
  services.secrets = secrets;
  services.dangerConfirmer = confirmer;
  services.schemaIntelligence = std::make_shared<SchemaIntelligence>();
  model = WorkspaceViewModel::make(storePath, services);
  callbacks = assistantWorkspaceCallbacks(model);
  auto file = makeDatabase("shop.sqlite", R"(
    CREATE TABLE users(id INTEGER PRIMARY KEY, name TEXT);
    CREATE TABLE orders(id INTEGER PRIMARY KEY, total REAL);
  )");
  connect(sqliteProfile(file));
  settle();
  const auto profile = *model->connection().activeProfileID();

  auto graph = callbacks.makeGraphExecutor(profile);
  ASSERT_TRUE(graph);
  AIToolCall call;
  call.id = "c1";
  call.name = "get_stats";
  auto stats = graph->execute(call);
  ASSERT_EQ(stats.status, "ok");
  EXPECT_NE(stats.resultJSON.value_or("").find("orders"), std::string::npos) << stats.resultJSON.value_or("");

  ColumnDesign column;
  column.name = "user_id";
  column.type = "INTEGER";
  std::optional<std::optional<std::vector<Insight>>> preview;
  callbacks.previewNewColumn("Orders", column, [&](auto found) { preview = found; });
  ASSERT_TRUE(pump([&] { return preview.has_value(); }));
  ASSERT_TRUE(*preview);
  EXPECT_TRUE(std::any_of((*preview)->begin(), (*preview)->end(),
                          [](const Insight& i) { return i.id == "schema.hidden_fk.orders.user_id"; }));

  bool reviewed = false;
  callbacks.maybeGenerateDailyReview([&] { reviewed = true; });
  ASSERT_TRUE(pump([&] { return reviewed; }));
  EXPECT_TRUE(callbacks.latestDailyReview());
}

TEST_F(AIPanelWorkspace, CallbacksOfAGoneWindowAnswerNeutrally) {
  model.reset();
  EXPECT_FALSE(callbacks.readActiveTab());
  EXPECT_TRUE(callbacks.activeTabStatements("all").empty());
  callbacks.onPropose("SELECT 1", std::nullopt);
  EXPECT_FALSE(callbacks.makeGraphExecutor(Uuid::random()));
  std::optional<std::optional<std::vector<Insight>>> preview;
  callbacks.previewNewColumn("t", ColumnDesign{}, [&](auto found) { preview = found; });
  ASSERT_TRUE(preview.has_value()) << "answered at once";
  EXPECT_FALSE(*preview);
}

}  // namespace
}  // namespace orvel::testing
