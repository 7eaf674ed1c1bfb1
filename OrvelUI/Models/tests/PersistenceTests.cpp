// Editor sessions, saved queries, history paging and artifacts through the store.
#include "OrvelUI/Models/tests/WorkspaceFixture.h"

namespace orvel::testing {
namespace {

class Persistence : public WorkspaceTest {
 protected:
  void SetUp() override {
    WorkspaceTest::SetUp();
    // The profile has to be in the store before reloadProfiles reads it.
    profile = sqliteProfile(makeDatabase("p.sqlite", "CREATE TABLE t (x);"));
    model->store()->save(profile);
    model->reloadProfiles();
    connect(profile);
    // A fatal failure in SetUp makes GoogleTest skip the test body, so the cases can rely on an
    // open session.
    ASSERT_TRUE(model->session());
  }
  // Stores `count` successful runs, "SELECT 0" upward, one second apart from an hour ago. Distinct
  // start times give them a definite order, and 150 rows span under three minutes, so none lies in
  // the future.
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
  model->newEditorTab("SELECT 42");
  auto document = model->activeTab()->editor();
  // A folder of blanks is stored as no folder, and the false flag ties the query to the current
  // profile.
  model->saveSavedQuery("Answer", "SELECT 42", std::string("   "), false);
  // The folder is trimmed to "Reports", and the true flag stores the query without a profile.
  model->saveSavedQuery("Answer", "SELECT 4", std::string(" Reports\n"), true);
  auto saved = model->loadSavedQueries();
  ASSERT_EQ(saved.size(), 2u);
  EXPECT_NE(saved[0].id, saved[1].id);
  // Both queries are named "Answer", so they are told apart by their SQL, whatever order they load
  // in.
  auto mine = std::find_if(saved.begin(), saved.end(), [](const SavedQuery& q) { return q.sql == "SELECT 42"; });
  auto global = std::find_if(saved.begin(), saved.end(), [](const SavedQuery& q) { return q.sql == "SELECT 4"; });
  EXPECT_FALSE(mine->folder);
  EXPECT_EQ(mine->profileID, profile.id);
  EXPECT_EQ(global->folder, "Reports");
  EXPECT_FALSE(global->profileID);
  // Only the save whose text equals the tab's linked it.
  EXPECT_EQ(document->savedQueryID, mine->id);
  EXPECT_EQ(document->title, "Answer");
  // The link is written to the stored editor session too, not just to the open document.
  EXPECT_EQ(model->store()->editorSessions(profile.id).at(0).savedQueryID, mine->id);

  document->text = u"SELECT 43";
  document->title = "Renamed";
  // The update carries both the tab's text and its title into the saved query.
  EXPECT_TRUE(model->updateLinkedSavedQuery());
  auto updated = model->loadSavedQueries();
  auto it = std::find_if(updated.begin(), updated.end(), [&](const SavedQuery& q) { return q.id == mine->id; });
  EXPECT_EQ(it->sql, "SELECT 43");
  EXPECT_EQ(it->name, "Renamed");

  // With a tool tab in front there is no linked editor to save from, so the update reports false.
  model->openTool(WorkspaceToolKind::savedQueries);
  EXPECT_FALSE(model->updateLinkedSavedQuery());
}

TEST_F(Persistence, OpeningASavedQueryTwiceFocusesItsTabAndRenamingRetitlesIt) {
  model->saveSavedQuery("Q", "SELECT 1", std::nullopt, false);
  model->refreshSavedQueries();
  ASSERT_EQ(model->savedQueries().size(), 1u);
  auto query = model->savedQueries()[0];
  model->openSavedQuery(query);
  // Moves the focus away, so the second open has to bring the query's tab back. Two tabs are then
  // expected, the query's and the history's; a third would mean the query was opened again.
  model->openTool(WorkspaceToolKind::history);
  model->openSavedQuery(query);
  EXPECT_EQ(model->tabs().size(), 2u);
  EXPECT_EQ(model->activeEditorSavedQueryID(), query.id);
  model->renameSavedQuery(query.id, "Better");
  EXPECT_EQ(model->activeTab()->title(), "Better");
  EXPECT_EQ(model->loadSavedQueries().at(0).name, "Better");
  model->deleteSavedQuery(query.id);
  EXPECT_TRUE(model->loadSavedQueries().empty());
  // Deleting the stored query leaves the open tab's link id in place.
  EXPECT_EQ(model->activeEditorSavedQueryID(), query.id);
}

TEST_F(Persistence, HistoryPagesOfAHundredDecideWhetherMoreExist) {
  struct Case {
    int stored;
    bool moreAfterRefresh;
    std::size_t afterLoadMore;
  };
  // A full page of 100 is taken as a sign of more. With 99 stored the first page is short and
  // nothing more is expected. With exactly 100 the next load finds nothing and clears the flag.
  // With 150 it adds the remaining 50.
  for (const auto& c : std::vector<Case>{{99, false, 99}, {100, true, 100}, {150, true, 150}}) {
    // The cases share one store, so rows of the case before would spoil the counts.
    model->clearHistory();
    recordHistory(c.stored, profile.id);
    model->refreshHistory("");
    EXPECT_EQ(model->historyEntries().size(), static_cast<std::size_t>(std::min(c.stored, 100))) << c.stored;
    EXPECT_EQ(model->hasMoreHistory(), c.moreAfterRefresh) << c.stored;
    model->loadMoreHistory();
    EXPECT_EQ(model->historyEntries().size(), c.afterLoadMore) << c.stored;
    EXPECT_FALSE(model->hasMoreHistory()) << c.stored;
    EXPECT_FALSE(model->isLoadingHistory());
  }
  // Relies on the 150 rows the last case left behind. The search matches inside the text, hence
  // one row plus ten.
  model->refreshHistory("SELECT 14");  // 14 and 140..149
  EXPECT_EQ(model->historyEntries().size(), 11u);
}

TEST_F(Persistence, SlowestQueriesLookAtSuccessfulRunsOnly) {
  auto start = std::chrono::system_clock::now();
  int i = 0;
  for (auto [ms, status] : std::vector<std::pair<int, std::string>>{{5, "success"}, {900, "failed"}, {50, "success"}, {30, "cancelled"}, {50, "success"}}) {
    // Elements in braces are evaluated left to right, so the name uses `i` before the later i++
    // raises it: the first row is Q0.
    model->store()->record(QueryHistoryEntry{Uuid::random(), profile.id, "Q" + std::to_string(i), start + std::chrono::seconds(i++),
                                             ms, status, std::nullopt, std::nullopt});
  }
  // The 900 ms and 30 ms runs are passed over for their status. Of the successes, Q2 and Q4 tie at
  // 50 ms and Q0 with 5 ms falls outside the limit of two.
  auto slowest = model->slowestQueries(2);
  ASSERT_EQ(slowest.size(), 2u);
  EXPECT_EQ(slowest[0].sql, "Q4");  // equal durations stay newest first
  EXPECT_EQ(slowest[1].sql, "Q2");
}

TEST_F(Persistence, AnArtifactSavedFromATabReopensThatTab) {
  model->openTool(WorkspaceToolKind::artifacts);
  // The active tab is a tool without text to save, so no artifact is made.
  EXPECT_FALSE(model->saveArtifact("nothing"));
  model->newEditorTab("SELECT 7");
  auto saved = model->saveArtifact("Seven");
  ASSERT_TRUE(saved);
  auto tabID = model->activeTab()->id();
  EXPECT_EQ(model->artifactID(tabID), saved->id);
  EXPECT_EQ(model->store()->latestArtifactVersion(saved->id)->payload, "SELECT 7");
  model->openTool(WorkspaceToolKind::history);
  // Another tool has the focus by now. Opening by id must return to the tab the artifact was saved
  // from, not make a second one.
  model->openArtifact(saved->id);
  EXPECT_EQ(model->activeTab()->id(), tabID);
  model->refreshArtifacts();
  EXPECT_EQ(model->artifacts().size(), 1u);
}

TEST_F(Persistence, ArtifactsOpenANewTabOfTheirKindWithTheSnapshotResults) {
  Artifact artifact{Uuid::random(), profile.id, Artifact::Kind::editorTab, "Snap", std::nullopt,
                    std::nullopt,   std::nullopt, std::chrono::system_clock::now(), std::chrono::system_clock::now()};
  model->store()->saveArtifact(artifact);
  // Two versions are appended so the test can tell that opening takes the latest text.
  model->store()->appendArtifactVersion(artifact.id, "SELECT a", std::nullopt);
  // The second statement has columns but no rows and is left out, which leaves one result. The
  // first has no SQL of its own, so it takes the version's text.
  model->store()->appendArtifactVersion(
      artifact.id, "SELECT a FROM t",
      std::string(R"({"statements":[{"columns":["a"],"rows":[["1"],[2]]},{"columns":["b"]}]})"));
  model->openArtifact(artifact);
  auto document = model->activeTab()->editor();
  ASSERT_TRUE(document);
  EXPECT_EQ(document->script(), "SELECT a FROM t");
  ASSERT_EQ(document->results.size(), 1u);
  EXPECT_EQ(document->results[0].sql, "SELECT a FROM t");
  // The row count is reached by pumping the loop, so the rows are read after this wait.
  ASSERT_TRUE(pump([&] { return document->results[0].buffer->rowCount() == 2; }));
  // The cell held the number 2. Snapshot cells that aren't strings become a default value.
  EXPECT_EQ(document->results[0].buffer->rows()[1][0], OrvelValue());

  // The same struct is reused under a new id, so this is a separate artifact whose kind selects a
  // different tab.
  artifact.id = Uuid::random();
  artifact.kind = Artifact::Kind::qdrantQuery;
  model->store()->saveArtifact(artifact);
  model->store()->appendArtifactVersion(artifact.id, "{}", std::nullopt);
  model->openArtifact(artifact);
  EXPECT_TRUE(model->activeTab()->qdrantQuery());
}

TEST(ResultSnapshots, ParseBothShapesAndRejectTheRest) {
  struct Case {
    std::string json;
    std::vector<ResultSnapshot> expected;
  };
  // An empty "rows" array still yields a result, and "F" stands in where the JSON has no SQL. In
  // the second case null and 3 both become nullopt. A top-level array, columns of the wrong type
  // and text that isn't JSON give an empty list instead of an exception.
  std::vector<Case> cases{
      {R"({"columns":["c"],"rows":[]})", {{"F", {"c"}, {}}}},
      {R"({"statements":[{"sql":"S","columns":["a"],"rows":[["x", null, 3]]}]})", {{"S", {"a"}, {{"x", std::nullopt, std::nullopt}}}}},
      {R"([1,2])", {}},
      {R"({"columns":"no"})", {}},
      {"not json", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(WorkspaceViewModel::parseResultSnapshots(c.json, "F"), c.expected) << c.json;
}

}  // namespace
}  // namespace orvel::testing
