// Tabs with their ids, panes and splits, and disposing a tab once no pane shows it.
#include "OrvelUI/Models/tests/Workspace/WorkspaceFixture.h"

namespace orvel::testing {
namespace {

class PanesAndTabs : public WorkspaceTest {
 protected:
  std::vector<WorkspaceActionRecord> actions() { return model->store()->recentWorkspaceActions(std::nullopt, 50); }
  std::string onlyPaneID() { return model->tabs().groups().at(0).id; }
};

TEST(WorkspaceTabIDs, FollowWhatTheTabShows) {
  struct Case {
    WorkspaceTab tab;
    std::string id;
    std::string title;
  };
  TableDesign alter;
  alter.name = "users";
  std::vector<Case> cases{
      {TableTabState::make(SchemaObject{SchemaObjectKind::table, "users", "main"}), "table:main.table.users", "users"},
      {alter, "alter:.users", "Edit Table: users"},
      {WorkspaceToolKind::history, "tool:history", "History"},
      {WorkspaceToolKind::insights, "tool:insights", "Database Insights"},
      {CollectionTabState::make(CollectionRef{std::nullopt, "docs"}, DataSourceKind::document, nullptr),
       "collection:.docs", "docs"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.tab.id(), c.id);
    EXPECT_EQ(c.tab.title(), c.title);
  }
  auto id = Uuid::random();
  EXPECT_EQ(WorkspaceTab(EditorDocument::make(id, "T", u"")).id(), "editor:" + id.uppercaseString());
  EXPECT_EQ(WorkspaceTab(QdrantQueryTabState::make(id, "T", "", "")).id(), "qdrantQuery:" + id.uppercaseString());
  EXPECT_FALSE(fromRawValue<WorkspaceToolKind>("History"));
}

TEST_F(PanesAndTabs, NewEditorTabsAreUntitledWithTheirOwnIdsAndAreLogged) {
  model->tabs().newEditorTab("");
  model->tabs().newEditorTab("SELECT 1", std::string("Report"));
  ASSERT_EQ(model->tabs().tabs().size(), 2u);
  EXPECT_EQ(model->tabs().tabs()[0].title(), "Untitled");
  EXPECT_NE(model->tabs().tabs()[0].id(), model->tabs().tabs()[1].id());
  EXPECT_EQ(model->tabs().activeTab()->id(), model->tabs().tabs()[1].id());
  ASSERT_EQ(model->tabs().groups().size(), 1u);
  EXPECT_EQ(model->tabs().groups()[0].tabIDs.size(), 2u);
  EXPECT_EQ(model->store()->editorSessions(std::nullopt).size(), 2u);
  auto log = actions();
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0].kind, "tab_opened");
  EXPECT_EQ(log[0].description, "Opened SQL tab \"Report\"");
}

TEST_F(PanesAndTabs, SnippetPlaceholdersOpenResolvedAndSelected) {
  model->tabs().newEditorTab("SELECT * FROM ${1:table}");
  auto document = model->tabs().activeTab()->editor();
  EXPECT_EQ(document->text, u"SELECT * FROM table");
  ASSERT_TRUE(document->pendingSelection);
  EXPECT_EQ(*document->pendingSelection, (TextRange{14, 5}));
  EXPECT_TRUE(document->pendingFocus);
}

TEST_F(PanesAndTabs, ToolTabsOpenOnceAndDiagramsCountOn) {
  model->tabs().openTool(WorkspaceToolKind::history);
  model->tabs().newEditorTab("");
  model->tabs().openTool(WorkspaceToolKind::history);
  EXPECT_EQ(model->tabs().tabs().size(), 2u);
  EXPECT_EQ(model->tabs().activeTab()->id(), "tool:history");

  model->tabs().openMermaidDiagram("graph TD");
  model->tabs().openMermaidDiagram("graph TD", std::string("Named"));
  model->tabs().openMermaidDiagram("graph TD");
  std::vector<std::string> titles;
  for (const auto& t : model->tabs().tabs()) {
    if (t.mermaid()) titles.push_back(t.title());
  }
  EXPECT_EQ(titles, (std::vector<std::string>{"Diagram 1", "Named", "Diagram 3"}));
}

TEST_F(PanesAndTabs, SplitsNumberPanesAndLogTheNewNumber) {
  model->tabs().openTool(WorkspaceToolKind::history);
  auto first = onlyPaneID();
  model->tabs().splitRight(first);
  model->tabs().splitRight(first);
  ASSERT_EQ(model->tabs().layoutRows().size(), 1u);
  ASSERT_EQ(model->tabs().layoutRows()[0].groupIDs.size(), 3u);
  auto counter = model->tabs().editorCounter();
  model->tabs().splitDown(model->tabs().layoutRows()[0].groupIDs[1]);
  ASSERT_EQ(model->tabs().layoutRows().size(), 2u);
  auto newest = model->tabs().focusedGroupID();
  EXPECT_EQ(model->tabs().paneNumber(newest), 4);
  EXPECT_EQ(model->tabs().editorCounter(), counter + 1);
  EXPECT_EQ(model->tabs().activeTab()->title(), "Untitled");
  EXPECT_TRUE(model->tabs().activeTab()->editor());
  EXPECT_EQ(actions().at(0).description, "Split pane created (pane 4)");
}

TEST_F(PanesAndTabs, SplittingAQueryTabOpensTheSameKind) {
  model->tabs().newQdrantQueryTab("{}", "points");
  model->tabs().splitFocusedGroup(false);
  EXPECT_TRUE(model->tabs().activeTab()->qdrantQuery());
  EXPECT_EQ(model->tabs().activeTab()->title(), "Untitled");
  EXPECT_EQ(model->tabs().groups().size(), 2u);
}

TEST_F(PanesAndTabs, ClosingTheLastPaneShowingATabDisposesIt) {
  struct Case {
    std::string name;
    bool namedPane;
  };
  for (const auto& c : std::vector<Case>{{"in its pane", true}, {"with a pane id that names no pane", false}}) {
    model->tabs().newEditorTab("SELECT 1", c.name);
    auto tabID = model->tabs().activeTab()->id();
    auto pane = model->tabs().focusedGroupID();
    auto stored = model->store()->editorSessions(std::nullopt).size();
    model->tabs().closeTab(tabID, c.namedPane ? pane : std::string("no-such-pane"));
    EXPECT_FALSE(model->tabs().tab(tabID)) << c.name;
    EXPECT_EQ(model->store()->editorSessions(std::nullopt).size(), stored - 1) << c.name;
    EXPECT_EQ(actions().at(0).kind, "tab_closed");
    EXPECT_EQ(actions().at(0).description, "Closed tab \"" + c.name + "\"");
  }
  // An alter-table tab is disposed without a record.
  auto before = actions().size();
  model->schema().openAlterTable(TableDesign());
  model->tabs().closeTab("alter:.", std::nullopt);
  EXPECT_EQ(actions().size(), before);
}

TEST_F(PanesAndTabs, RemovingTheActiveTabActivatesItsNeighbour) {
  model->tabs().openTool(WorkspaceToolKind::history);
  model->tabs().openTool(WorkspaceToolKind::artifacts);
  model->tabs().openTool(WorkspaceToolKind::backup);
  auto pane = onlyPaneID();
  model->tabs().focusTab("tool:artifacts", pane);
  model->tabs().closeTab("tool:artifacts", pane);
  EXPECT_EQ(model->tabs().activeTabID(), "tool:backup");  // the right neighbour
  model->tabs().closeTab("tool:backup", pane);
  EXPECT_EQ(model->tabs().activeTabID(), "tool:history");  // the left one, at the end
  model->tabs().closeTab("tool:history", pane);
  EXPECT_TRUE(model->tabs().groups().empty());
  EXPECT_TRUE(model->tabs().layoutRows().empty());
  EXPECT_TRUE(model->tabs().tabs().empty());
}

TEST_F(PanesAndTabs, DropsOnSideZonesMakePanesAndBadDragsChangeNothing) {
  model->tabs().openTool(WorkspaceToolKind::history);
  auto pane = onlyPaneID();
  auto focused = model->tabs().focusedGroupID();
  model->tabs().dropTab(pane + "::tool:history", pane, DropZone::center);
  EXPECT_EQ(model->tabs().groups().size(), 1u);
  EXPECT_EQ(model->tabs().focusedGroupID(), focused);
  for (const auto& bad : {std::string("no separator"), pane + "::tool:missing"}) {
    model->tabs().dropTab(bad, pane, DropZone::left);
    EXPECT_EQ(model->tabs().groups().size(), 1u) << bad;
  }
  model->tabs().dropTab(pane + "::tool:history", pane, DropZone::right);
  ASSERT_EQ(model->tabs().groups().size(), 1u);
  EXPECT_NE(model->tabs().groups()[0].id, pane);
  EXPECT_EQ(model->tabs().activeTabID(), "tool:history");

  model->tabs().openTool(WorkspaceToolKind::backup);
  auto target = model->tabs().focusedGroupID();
  model->tabs().dropTab(target + "::tool:backup", target, DropZone::top);
  ASSERT_EQ(model->tabs().layoutRows().size(), 2u);
  EXPECT_EQ(model->tabs().orderedGroups().front().activeTabID, "tool:backup");
}

TEST_F(PanesAndTabs, DetachedTabsLiveOnUntilTheirWindowCloses) {
  model->tabs().newEditorTab("", std::string("Detached"));
  auto tabID = model->tabs().activeTab()->id();
  model->tabs().detachTab(tabID);
  EXPECT_TRUE(model->tabs().groups().empty());
  EXPECT_TRUE(model->tabs().tab(tabID));
  EXPECT_TRUE(model->tabs().detachedTabIDs().count(tabID));
  model->tabs().closeDetachedTab("editor:not-detached");
  EXPECT_TRUE(model->tabs().tab(tabID));
  model->tabs().closeDetachedTab(tabID);
  EXPECT_FALSE(model->tabs().tab(tabID));
  EXPECT_TRUE(model->tabs().detachedTabIDs().empty());
}

TEST_F(PanesAndTabs, CloseOthersAndCloseAll) {
  model->tabs().openTool(WorkspaceToolKind::history);
  model->tabs().newEditorTab("");
  model->tabs().splitRight(model->tabs().focusedGroupID());
  model->tabs().openTool(WorkspaceToolKind::backup);
  model->tabs().closeOtherTabs("tool:backup");
  ASSERT_EQ(model->tabs().tabs().size(), 1u);
  EXPECT_EQ(model->tabs().tabs()[0].id(), "tool:backup");
  model->tabs().closeAllTabs();
  EXPECT_TRUE(model->tabs().tabs().empty());
  EXPECT_TRUE(model->tabs().groups().empty());
  model->tabs().openTool(WorkspaceToolKind::users);
  EXPECT_EQ(model->tabs().groups().size(), 1u);
}

TEST_F(PanesAndTabs, ActiveTabFallsBackToTheFirstTab) {
  EXPECT_FALSE(model->tabs().activeTab());
  model->tabs().openTool(WorkspaceToolKind::history);
  model->tabs().detachTab("tool:history");
  ASSERT_TRUE(model->tabs().activeTab());
  EXPECT_EQ(model->tabs().activeTab()->id(), "tool:history");
}

TEST_F(PanesAndTabs, UnsavedChangesRule) {
  auto document = EditorDocument::make(Uuid::random(), "T", u"SELECT 1");
  EXPECT_FALSE(WorkspaceTabs::hasUnsavedChanges(document));
  document->text = u"SELECT 2";
  EXPECT_TRUE(WorkspaceTabs::hasUnsavedChanges(document));
  document->text = u"SELECT 1";
  EXPECT_FALSE(WorkspaceTabs::hasUnsavedChanges(document));
  auto table = TableTabState::make(SchemaObject{SchemaObjectKind::table, "t", std::nullopt});
  EXPECT_FALSE(WorkspaceTabs::hasUnsavedChanges(table));
  table->realInsertedRowCount = 1;
  EXPECT_TRUE(WorkspaceTabs::hasUnsavedChanges(table));
  EXPECT_FALSE(WorkspaceTabs::hasUnsavedChanges(WorkspaceToolKind::history));
}

TEST_F(PanesAndTabs, ShellScriptsAndTabsFilledFromTheHistoryHoldUnsavedText) {
  model->tabs().newMongoShellTab("db.orders.find({})");
  auto shell = model->tabs().activeTab();
  ASSERT_TRUE(shell && shell->mongoShell());
  EXPECT_FALSE(WorkspaceTabs::hasUnsavedChanges(*shell));
  shell->mongoShell()->scriptText = "db.orders.deleteMany({})";
  EXPECT_TRUE(WorkspaceTabs::hasUnsavedChanges(*shell));
  model->tabs().newQdrantQueryTab("", "points");
  EXPECT_FALSE(WorkspaceTabs::hasUnsavedChanges(*model->tabs().activeTab()));
  model->tabs().activeTab()->qdrantQuery()->scriptText = "{\"limit\": 3}";
  EXPECT_TRUE(WorkspaceTabs::hasUnsavedChanges(*model->tabs().activeTab()));

  connect(sqliteProfile(makeDatabase("h.sqlite", "CREATE TABLE t (x);")));
  ASSERT_TRUE(model->connection().session());
  model->library().openQueryFromHistory("SELECT x FROM t");
  auto filled = model->tabs().activeTab();
  ASSERT_TRUE(filled && filled->editor());
  EXPECT_EQ(filled->editor()->script(), "SELECT x FROM t");
  EXPECT_TRUE(WorkspaceTabs::hasUnsavedChanges(*filled));
  // A tab opened empty holds nothing to lose.
  model->tabs().newQueryTab();
  EXPECT_FALSE(WorkspaceTabs::hasUnsavedChanges(*model->tabs().activeTab()));
}

TEST_F(PanesAndTabs, AssistantSnapshotsDescribeThePanes) {
  EXPECT_FALSE(model->assistant().openTabsSnapshot());
  model->tabs().newElasticsearchQueryTab(std::string(120, ' '), "logs");
  auto snapshot = model->assistant().activeTabSnapshot();
  ASSERT_TRUE(snapshot);
  EXPECT_EQ(snapshot->cursorLocation, 120);
  EXPECT_EQ(snapshot->selectedRange, (ActiveTabSnapshot::Range{120, 0}));
  EXPECT_EQ(snapshot->pane, 1);
  EXPECT_TRUE(model->assistant().activeEditorStatements("all").empty());
  TableDesign design;
  design.name = "users";
  model->tabs().splitRight(model->tabs().focusedGroupID());
  model->schema().openAlterTable(design);
  auto open = model->assistant().openTabsSnapshot();
  ASSERT_TRUE(open);
  ASSERT_EQ(open->panes.size(), 2u);
  EXPECT_EQ(open->panes[1].kind, "table");
  EXPECT_EQ(open->panes[0].sql, std::string(120, ' '));
  auto graph = model->assistant().uiGraphSnapshot();
  ASSERT_TRUE(graph);
  EXPECT_EQ(graph->tabs.back().kind, "alterTable");
  EXPECT_EQ(graph->activeTabID, "alter:.users");
}

}  // namespace
}  // namespace orvel::testing
