// The window's services for the assistant: where a proposal lands, and the settings that
// go through the store.
#include "OrvelPlatform/Unicode.h"
#include "OrvelUI/Models/Assistant/AIPanelWorkspace.h"
#include "WorkspaceFixture.h"

namespace orvel::testing {
namespace {

// Calls the callbacks that assistantWorkspaceCallbacks builds for a model directly, then reads the
// effect back from the model's tabs or through another callback. SetUp needs its order: the base
// fixture first, then the model, then the callbacks made from that model. The tests cover where
// proposed text goes when there is no tab, a saved editor or unsaved work, the storing of
// settings, and callbacks that outlive their model.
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
  // With text and initialText equal the editor holds no unsaved work, which is what lets the
  // proposal land in this tab instead of a new one.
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
  // The pointer taken before the proposal still reaches the first tab's editor, although another
  // tab is active by now.
  EXPECT_EQ(editor->text, u"SELECT * FROM my_work");
  EXPECT_EQ(activeText(), "SELECT 2");
  EXPECT_EQ(model->tabs().activeTab()->title(), "Proposal");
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
  // A random id has nothing stored, and loading it answers empty instead of with default settings.
  EXPECT_FALSE(callbacks.loadSettings(profile));
  AIPanelController::AIConnectionSettings settings{true, true, false, true, {"b", "a"}, {"a"}};
  callbacks.saveSettings(profile, settings);
  settle();
  EXPECT_EQ(callbacks.loadSettings(profile), settings);
}

TEST_F(AIPanelWorkspace, CallbacksOfAGoneWindowAnswerNeutrally) {
  model.reset();
  EXPECT_FALSE(callbacks.readActiveTab());
  EXPECT_TRUE(callbacks.activeTabStatements("all").empty());
  // There is no model left to inspect, so this passes simply by returning.
  callbacks.onPropose("SELECT 1", std::nullopt);
}

}  // namespace
}  // namespace orvel::testing
