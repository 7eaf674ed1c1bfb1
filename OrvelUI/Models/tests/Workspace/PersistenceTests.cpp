// Editor sessions, saved queries, history paging and artifacts through the store.
#include "OrvelUI/Models/tests/Workspace/WorkspaceFixture.h"

namespace orvel::testing {
namespace {

class Persistence : public WorkspaceTest {
 protected:
  void SetUp() override {
    WorkspaceTest::SetUp();
    profile = sqliteProfile(makeDatabase("p.sqlite", "CREATE TABLE t (x);"));
    model->store()->save(profile);
    model->connection().reloadProfiles();
    connect(profile);
    ASSERT_TRUE(model->connection().session());
  }
  void recordHistory(int count, const std::optional<Uuid>& owner) {
    auto start = std::chrono::system_clock::now() - std::chrono::hours(1);
    for (int i = 0; i < count; ++i) {
      QueryHistoryEntry entry{Uuid::random(), owner, "SELECT " + std::to_string(i), start + std::chrono::seconds(i),
                              i, "success", std::nullopt, std::nullopt};
      model->store()->record(entry);
    }
  }
  ConnectionProfile profile;
};

TEST_F(Persistence, SavedQueriesAreNewEachTimeAndLinkTheTabThatHoldsTheText) {
  model->tabs().newEditorTab("SELECT 42");
  auto document = model->tabs().activeTab()->editor();
  model->library().saveSavedQuery("Answer", "SELECT 42", std::string("   "), false);
  model->library().saveSavedQuery("Answer", "SELECT 4", std::string(" Reports\n"), true);
  auto saved = model->library().loadSavedQueries();
  ASSERT_EQ(saved.size(), 2u);
  EXPECT_NE(saved[0].id, saved[1].id);
  auto mine = std::find_if(saved.begin(), saved.end(), [](const SavedQuery& q) { return q.sql == "SELECT 42"; });
  auto global = std::find_if(saved.begin(), saved.end(), [](const SavedQuery& q) { return q.sql == "SELECT 4"; });
  EXPECT_FALSE(mine->folder);
  EXPECT_EQ(mine->profileID, profile.id);
  EXPECT_EQ(global->folder, "Reports");
  EXPECT_FALSE(global->profileID);
  // Only the save whose text equals the tab's linked it.
  EXPECT_EQ(document->savedQueryID, mine->id);
  EXPECT_EQ(document->title, "Answer");
  EXPECT_EQ(model->store()->editorSessions(profile.id).at(0).savedQueryID, mine->id);

  document->text = u"SELECT 43";
  document->title = "Renamed";
  EXPECT_TRUE(model->library().updateLinkedSavedQuery());
  auto updated = model->library().loadSavedQueries();
  auto it = std::find_if(updated.begin(), updated.end(), [&](const SavedQuery& q) { return q.id == mine->id; });
  EXPECT_EQ(it->sql, "SELECT 43");
  EXPECT_EQ(it->name, "Renamed");

  model->tabs().openTool(WorkspaceToolKind::savedQueries);
  EXPECT_FALSE(model->library().updateLinkedSavedQuery());
}

// After a restart the editor tabs come back as the window showed them, left to right and
// pane by pane, with their names and texts, whatever order they were last changed in.
TEST_F(Persistence, EditorTabsComeBackAfterARestartInTheOrderShownWithTheirNames) {
  for (const char* text : {"SELECT 1", "SELECT 2", "SELECT 3"}) model->tabs().newEditorTab(text);
  std::vector<std::shared_ptr<EditorDocument>> documents;
  for (const auto& t : model->tabs().tabs()) documents.push_back(t.editor());
  ASSERT_EQ(documents.size(), 3u);
  // Changed in another order than they were opened: the first, then the second.
  for (int i : {0, 1}) {
    documents[i]->text += u" -- changed";
    model->tabs().persistEditor(*documents[i]);
  }
  model->tabs().setActiveTab(WorkspaceTab(documents[1]).id());
  ASSERT_FALSE(model->library().saveSavedQuery("Orders report", documents[1]->script(), std::nullopt, false));
  auto shown = [](const WorkspaceViewModel& m) {
    std::vector<std::string> tabs;
    for (const auto& pane : m.tabs().orderedGroups())
      for (const auto& id : pane.tabIDs) tabs.push_back(m.tabs().tab(id)->title() + ": " + m.tabs().tab(id)->editor()->script());
    return tabs;
  };
  const std::vector<std::string> inOneStrip{"Untitled: SELECT 1 -- changed", "Orders report: SELECT 2 -- changed",
                                            "Untitled: SELECT 3"};
  EXPECT_EQ(shown(*model), inOneStrip);
  auto restart = [&] {
    model->connection().disconnect();
    settle();
    model = makeModel();
    model->connection().reloadProfiles();
    connect(profile);
    ASSERT_TRUE(model->connection().session());
  };
  restart();
  EXPECT_EQ(shown(*model), inOneStrip);
  EXPECT_EQ(model->tabs().activeTab()->title(), "Untitled");

  // The first tab dragged into a pane of its own on the right: read pane by pane it is last.
  auto pane = model->tabs().orderedGroups().at(0).id;
  model->tabs().dropTab(pane + "::" + model->tabs().orderedGroups().at(0).tabIDs.at(0), pane, DropZone::right);
  ASSERT_EQ(model->tabs().orderedGroups().size(), 2u);
  restart();
  ASSERT_EQ(model->tabs().groups().size(), 1u);
  EXPECT_EQ(shown(*model), (std::vector<std::string>{"Orders report: SELECT 2 -- changed", "Untitled: SELECT 3",
                                                     "Untitled: SELECT 1 -- changed"}));
}

TEST_F(Persistence, OpeningASavedQueryTwiceFocusesItsTabAndRenamingRetitlesIt) {
  model->library().saveSavedQuery("Q", "SELECT 1", std::nullopt, false);
  model->library().refreshSavedQueries();
  ASSERT_EQ(model->library().savedQueries().size(), 1u);
  auto query = model->library().savedQueries()[0];
  model->library().openSavedQuery(query);
  model->tabs().openTool(WorkspaceToolKind::history);
  model->library().openSavedQuery(query);
  EXPECT_EQ(model->tabs().tabs().size(), 2u);
  EXPECT_EQ(model->library().activeEditorSavedQueryID(), query.id);
  model->library().renameSavedQuery(query.id, "Better");
  EXPECT_EQ(model->tabs().activeTab()->title(), "Better");
  EXPECT_EQ(model->library().loadSavedQueries().at(0).name, "Better");
  model->library().deleteSavedQuery(query.id);
  EXPECT_TRUE(model->library().loadSavedQueries().empty());
  EXPECT_EQ(model->library().activeEditorSavedQueryID(), query.id);
}

TEST_F(Persistence, HistoryPagesOfAHundredDecideWhetherMoreExist) {
  struct Case {
    int stored;
    bool moreAfterRefresh;
    std::size_t afterLoadMore;
  };
  for (const auto& c : std::vector<Case>{{99, false, 99}, {100, true, 100}, {150, true, 150}}) {
    model->library().clearHistory();
    recordHistory(c.stored, profile.id);
    model->library().refreshHistory("");
    EXPECT_EQ(model->library().historyEntries().size(), static_cast<std::size_t>(std::min(c.stored, 100))) << c.stored;
    EXPECT_EQ(model->library().hasMoreHistory(), c.moreAfterRefresh) << c.stored;
    model->library().loadMoreHistory();
    EXPECT_EQ(model->library().historyEntries().size(), c.afterLoadMore) << c.stored;
    EXPECT_FALSE(model->library().hasMoreHistory()) << c.stored;
    EXPECT_FALSE(model->library().isLoadingHistory());
  }
  model->library().refreshHistory("SELECT 14");  // 14 and 140..149
  EXPECT_EQ(model->library().historyEntries().size(), 11u);
}

TEST_F(Persistence, SlowestQueriesLookAtSuccessfulRunsOnly) {
  auto start = std::chrono::system_clock::now();
  int i = 0;
  for (auto [ms, status] : std::vector<std::pair<int, std::string>>{
           {5, "success"}, {900, "failed"}, {50, "success"}, {30, "cancelled"}, {50, "success"}}) {
    model->store()->record(QueryHistoryEntry{Uuid::random(), profile.id, "Q" + std::to_string(i),
                                             start + std::chrono::seconds(i++), ms, status, std::nullopt,
                                             std::nullopt});
  }
  auto slowest = model->assistant().slowestQueries(2);
  ASSERT_EQ(slowest.size(), 2u);
  EXPECT_EQ(slowest[0].sql, "Q4");  // equal durations stay newest first
  EXPECT_EQ(slowest[1].sql, "Q2");
}

TEST_F(Persistence, AnArtifactSavedFromATabReopensThatTab) {
  model->tabs().openTool(WorkspaceToolKind::artifacts);
  EXPECT_FALSE(model->library().saveArtifact("nothing"));
  model->tabs().newEditorTab("SELECT 7");
  auto saved = model->library().saveArtifact("Seven");
  ASSERT_TRUE(saved);
  auto tabID = model->tabs().activeTab()->id();
  EXPECT_EQ(model->library().artifactID(tabID), saved->id);
  EXPECT_EQ(model->store()->latestArtifactVersion(saved->id)->payload, "SELECT 7");
  model->tabs().openTool(WorkspaceToolKind::history);
  model->library().openArtifact(saved->id);
  EXPECT_EQ(model->tabs().activeTab()->id(), tabID);
  model->library().refreshArtifacts();
  EXPECT_EQ(model->library().artifacts().size(), 1u);
}

TEST_F(Persistence, ArtifactsOpenANewTabOfTheirKindWithTheSnapshotResults) {
  Artifact artifact{Uuid::random(), profile.id, Artifact::Kind::editorTab, "Snap", std::nullopt,
                    std::nullopt,   std::nullopt, std::chrono::system_clock::now(), std::chrono::system_clock::now()};
  model->store()->saveArtifact(artifact);
  model->store()->appendArtifactVersion(artifact.id, "SELECT a", std::nullopt);
  model->store()->appendArtifactVersion(
      artifact.id, "SELECT a FROM t",
      std::string(R"({"statements":[{"columns":["a"],"rows":[["1"],[2]]},{"columns":["b"]}]})"));
  model->library().openArtifact(artifact);
  auto document = model->tabs().activeTab()->editor();
  ASSERT_TRUE(document);
  EXPECT_EQ(document->script(), "SELECT a FROM t");
  ASSERT_EQ(document->results.size(), 1u);
  EXPECT_EQ(document->results[0].sql, "SELECT a FROM t");
  ASSERT_TRUE(pump([&] { return document->results[0].buffer->rowCount() == 2; }));
  EXPECT_EQ(document->results[0].buffer->rows()[1][0], OrvelValue());

  artifact.id = Uuid::random();
  artifact.kind = Artifact::Kind::qdrantQuery;
  model->store()->saveArtifact(artifact);
  model->store()->appendArtifactVersion(artifact.id, "{}", std::nullopt);
  model->library().openArtifact(artifact);
  EXPECT_TRUE(model->tabs().activeTab()->qdrantQuery());
}

TEST(ResultSnapshots, ParseBothShapesAndRejectTheRest) {
  struct Case {
    std::string json;
    std::vector<ResultSnapshot> expected;
  };
  std::vector<Case> cases{
      {R"({"columns":["c"],"rows":[]})", {{"F", {"c"}, {}}}},
      {R"({"statements":[{"sql":"S","columns":["a"],"rows":[["x", null, 3]]}]})",
       {{"S", {"a"}, {{"x", std::nullopt, std::nullopt}}}}},
      {R"([1,2])", {}},
      {R"({"columns":"no"})", {}},
      {"not json", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(WorkspaceLibrary::parseResultSnapshots(c.json, "F"), c.expected) << c.json;
}

}  // namespace
}  // namespace orvel::testing
