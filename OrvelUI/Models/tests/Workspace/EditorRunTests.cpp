// Running the focused editor's statements through the query service into result buffers,
// with the history written to the store.
#include "OrvelUI/Models/tests/Workspace/WorkspaceFixture.h"

namespace orvel::testing {
namespace {

// Runs SQL from editor tabs against a three-row SQLite table and checks the result buffers, the
// recorded history and the statement splitting. SetUp connects through a stored profile, whose ID
// later selects the history to read. Tests open an editor, start a run and wait until the last
// buffer has taken in its rows before looking at results. History is read only after settling,
// since its records may arrive after the run ends.
class EditorRun : public WorkspaceTest {
 protected:
  void SetUp() override {
    WorkspaceTest::SetUp();
    file = makeDatabase("run.sqlite", "CREATE TABLE t (n INTEGER); INSERT INTO t VALUES (1), (2), (3);");
    profile = sqliteProfile(file);
    model->store()->save(profile);
    model->connection().reloadProfiles();
    connect(profile);
    ASSERT_TRUE(model->connection().session());
  }
  // Relies on a new tab becoming the active one, and returns its document so that a test can
  // follow it.
  std::shared_ptr<EditorDocument> openEditor(const std::string& text) {
    model->tabs().newEditorTab(text);
    return model->tabs().activeTab()->editor();
  }
  void waitForRun(const std::shared_ptr<EditorDocument>& document) {
    ASSERT_TRUE(pump([&] {
      // The order matters: back() is undefined on an empty vector, so emptiness is tested first.
      // The last check is needed because a buffer can still be taking in rows after the run itself
      // has ended.
      return !document->isRunning() && !document->results.empty() && !document->results.back().buffer->isConsuming();
    }));
  }
  std::string file;
  ConnectionProfile profile;
};

TEST_F(EditorRun, RunsEveryStatementIntoItsOwnBufferAndRecordsHistory) {
  auto document = openEditor("SELECT n FROM t ORDER BY n; SELECT count(*) FROM t");
  model->tabs().runFocusedEditor(false);  // an empty selection runs everything
  waitForRun(document);
  ASSERT_EQ(document->results.size(), 2u);
  EXPECT_EQ(document->results[0].sql, "SELECT n FROM t ORDER BY n");
  EXPECT_EQ(document->results[0].buffer->rowCount(), 3u);
  EXPECT_EQ(document->results[1].buffer->rows().at(0).at(0), OrvelValue::fromInt(3));
  EXPECT_EQ(document->results[1].buffer->state().kind, ResultBuffer::State::Kind::complete);
  settle();
  auto history = model->store()->history(profile.id, std::nullopt, std::nullopt, std::nullopt, 10);
  ASSERT_EQ(history.size(), 2u);
  EXPECT_EQ(history[0].status, "success");
}

TEST_F(EditorRun, ASelectionRunsOnlyTheSelectedStatements) {
  auto document = openEditor("SELECT 1; SELECT 2; SELECT 3");
  // "SELECT 1; " takes up offsets 0 to 9, so the second statement starts at 10 and is 8 characters
  // long.
  document->selectedRange = TextRange{10, 8};  // "SELECT 2"
  model->tabs().runFocusedEditor(false);
  waitForRun(document);
  ASSERT_EQ(document->results.size(), 1u);
  EXPECT_EQ(document->results[0].sql, "SELECT 2");
  // Passing true ignores the selection that is still set. The count is 3 and not 4, so a new run
  // replaces the earlier results.
  model->tabs().runFocusedEditor(true);
  waitForRun(document);
  EXPECT_EQ(document->results.size(), 3u);
}

TEST_F(EditorRun, AFailureStopsTheRunAtThatStatement) {
  auto document = openEditor("SELECT 1; SELECT nope FROM missing; SELECT 3");
  model->tabs().runFocusedEditor(true);
  waitForRun(document);
  // The failing statement gets a buffer of its own to carry the error, and the third statement
  // gets none: two results for three statements.
  ASSERT_EQ(document->results.size(), 2u);
  EXPECT_EQ(document->results[1].buffer->state().kind, ResultBuffer::State::Kind::failed);
}

TEST_F(EditorRun, WithAutoCommitOffBeginIsSentFirst) {
  bool set = false;
  model->connection().transaction()->setAutoCommit(false, *model->connection().session(), [&](bool) { set = true; });
  ASSERT_TRUE(pump([&] { return set; }));
  auto document = openEditor("DELETE FROM t WHERE n = 1");
  model->tabs().runFocusedEditor(true);
  waitForRun(document);
  EXPECT_TRUE(model->connection().transaction()->isActive());
  settle();
  auto history = model->store()->history(profile.id, std::nullopt, std::nullopt, std::nullopt, 10);
  ASSERT_EQ(history.size(), 2u);
  // One statement leaves two history entries. BEGIN was sent first but stands at index 1, so the
  // list runs from newest to oldest.
  EXPECT_EQ(history[1].sql, "BEGIN");
}

TEST_F(EditorRun, CommandsNeedAnActiveEditor) {
  model->tabs().openTool(WorkspaceToolKind::history);
  // With a tool tab active, both commands must do nothing. The format request is not kept for
  // later either: the editor opened below counts only its own.
  model->tabs().runFocusedEditor(true);
  model->tabs().formatFocusedEditor();
  EXPECT_FALSE(model->tabs().focusedTabIsEditor());
  auto document = openEditor("select 1");
  model->tabs().formatFocusedEditor();
  model->tabs().toggleCommentFocusedEditor();
  model->tabs().toggleCommentFocusedEditor();
  EXPECT_EQ(document->formatRequestID, 1);
  // Each toggle raises the request number, so two toggles give 2 and do not cancel out.
  EXPECT_EQ(document->commentToggleRequestID, 2);
  EXPECT_EQ(model->assistant().activeEditorStatements("cursor"), std::vector<std::string>{"select 1"});
}

// The assistant reads the editor's statements as the connection's engine cuts them:
// SQLite's [a;b] is one name.
TEST_F(EditorRun, TheAssistantReadsStatementsAsTheEngineCutsThem) {
  openEditor("select [a;b] from t; select 2");
  // Cutting at every semicolon would give three pieces: "select [a", "b] from t" and "select 2".
  // The text is only split, never run, so the column need not exist.
  EXPECT_EQ(model->assistant().activeEditorStatements("all"),
            (std::vector<std::string>{"select [a;b] from t", "select 2"}));
}

}  // namespace
}  // namespace orvel::testing
