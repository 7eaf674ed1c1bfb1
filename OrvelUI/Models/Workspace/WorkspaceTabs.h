#pragma once
// The window's tabs and the panes that show them: opening query, tool and diagram tabs,
// activating, moving, splitting, detaching and closing them, the commands on the focused
// SQL editor, and the editor sessions stored for the open profile.
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "OrvelUI/Models/Workspace/WorkspaceTab.h"
#include "OrvelUI/Models/Workspace/WorkspaceContext.h"

namespace orvel {

class WorkspaceConnection;

class WorkspaceTabs {
 public:
  using Done = WorkspaceContext::Done;
  using TextDone = WorkspaceContext::TextDone;
  template <class T>
  using Handler = WorkspaceContext::Handler<T>;

  // Reads the open session and profile of `connection`.
  WorkspaceTabs(WorkspaceContext& context, const WorkspaceConnection& connection);
  WorkspaceTabs(const WorkspaceTabs&) = delete;
  WorkspaceTabs& operator=(const WorkspaceTabs&) = delete;

  // ---- Panes --------------------------------------------------------------------------
  const std::vector<EditorGroup>& groups() const { return groups_; }
  const std::vector<EditorLayoutRow>& layoutRows() const { return layoutRows_; }
  const std::string& focusedGroupID() const { return focusedGroupID_; }
  void setFocusedGroupID(std::string id);
  std::optional<EditorGroup> focusedGroup() const;
  std::vector<EditorGroup> orderedGroups() const;
  std::optional<EditorGroup> group(const std::string& id) const;
  std::optional<int> paneNumber(const std::string& groupID) const;
  std::optional<std::string> activeTabID() const;
  void setActiveTabID(const std::optional<std::string>& tabID) { setActiveTab(tabID); }
  void setActiveTab(const std::optional<std::string>& tabID);
  void ensureFocusedGroup();
  void splitRight(const std::string& groupID);
  void splitDown(const std::string& groupID);
  void splitFocusedGroup(bool down);
  void moveTab(const std::string& tabID, const std::string& from, const std::string& to);
  // `dragText` is the source pane's id, "::" and the tab's id.
  void dropTab(const std::string& dragText, const std::string& targetGroupID, DropZone zone);

  // ---- Tabs ---------------------------------------------------------------------------
  const std::vector<WorkspaceTab>& tabs() const { return tabs_; }
  std::optional<WorkspaceTab> tab(const std::string& id) const;
  std::optional<WorkspaceTab> activeTab() const;
  std::shared_ptr<EditorDocument> activeEditor() const;
  const std::set<std::string>& detachedTabIDs() const { return detachedTabIDs_; }
  int editorCounter() const { return editorCounter_; }
  void appendTab(WorkspaceTab tab);
  void newEditorTab(const std::string& text, const std::optional<std::string>& title = std::nullopt);
  void newMongoShellTab(const std::string& text, const std::optional<std::string>& title = std::nullopt);
  void newQdrantQueryTab(const std::string& rawJSON, const std::string& collection,
                         const std::optional<std::string>& title = std::nullopt);
  void newElasticsearchQueryTab(const std::string& rawJSON, const std::string& index,
                                const std::optional<std::string>& title = std::nullopt);
  void newQueryTab();
  void openTool(WorkspaceToolKind kind);
  void openMermaidDiagram(const std::string& source, const std::optional<std::string>& title = std::nullopt);
  void closeTab(const std::string& tabID, const std::optional<std::string>& groupID = std::nullopt);
  void focusTab(const std::string& tabID, const std::string& groupID);
  void detachTab(const std::string& tabID);
  void closeDetachedTab(const std::string& tabID);
  // Gives a detached tab back to the focused pane, in front; nothing for a tab that is gone.
  void returnDetachedTab(const std::string& tabID);
  void closeOtherTabs(const std::string& keptTabID);
  void closeAllTabs();
  static bool hasUnsavedChanges(const WorkspaceTab& tab);
  bool focusedTabIsEditor() const;
  void runFocusedEditor(bool all);
  void formatFocusedEditor();
  // Explains the active editor's statement at the cursor, as its Explain button does.
  void explainFocusedEditor();
  void toggleCommentFocusedEditor();
  void logWorkspaceAction(const std::string& kind, const std::string& description);

  // ---- Editor sessions ----------------------------------------------------------------
  // Stores the document as an editor session, with its tab's place in the window.
  void persistEditor(const EditorDocument& document);
  // Reopens the editor sessions stored for the profile as editor tabs, in one pane, in the
  // order they were shown.
  void restoreEditorSessions(const std::optional<Uuid>& profileID);

  // ---- As connections open and close --------------------------------------------------
  // The tabs the user agreed to close when the connection is next replaced or closed: their
  // stored sessions go with them then, while the other tabs' stay for the next connection.
  void closeOnReplace(std::set<std::string> tabIDs);
  // Drops every tab and pane without closing work or stored sessions, but those of the tabs
  // agreed to close.
  void resetTabsAndPanes();
  void dropTabs();
  void resetEditorCounter();
  // Stops whatever the tab is running; `session` is the SQL session its editor runs on.
  static void stopTabWork(const WorkspaceTab& tab, const std::optional<Session>& session);

 private:
  std::optional<std::pair<std::size_t, std::size_t>> position(const std::string& groupID) const;
  std::optional<std::size_t> groupIndex(const std::string& groupID) const;
  std::optional<EditorGroup> makeSplitGroup(const std::string& groupID);
  void split(const std::string& groupID, bool down);
  void removeTab(const std::string& tabID, std::size_t groupIndex);
  void pruneEmptyGroups();
  void publishPanes();
  void disposeTab(const std::string& tabID);
  // Deletes the editor's stored session for good: nothing writes it back.
  void forgetEditorSession(const EditorDocument& document);
  void forgetSessionsClosedOnReplace();
  // The editor tabs as the window shows them: pane by pane as the panes are laid out, then
  // the tabs in no pane (being made, or in a window of their own) in the order they opened.
  std::vector<Uuid> editorOrder() const;
  // Stores the places of the editor tabs that moved since their places were last stored.
  void persistEditorOrder();
  template <class T>
  void setOnChange(T& field, T value, WorkspaceProperty property) {
    context_.setOnChange(field, std::move(value), property);
  }
  template <class T>
  void setAlways(T& field, T value, WorkspaceProperty property) {
    context_.setAlways(field, std::move(value), property);
  }

  WorkspaceContext& context_;
  const WorkspaceConnection& connection_;
  std::vector<WorkspaceTab> tabs_;
  std::vector<EditorGroup> groups_;
  std::vector<EditorLayoutRow> layoutRows_;
  std::string focusedGroupID_;
  int editorCounter_ = 0;
  int mermaidDiagramCounter_ = 0;
  std::set<std::string> detachedTabIDs_;
  std::map<Uuid, std::int64_t> storedPositions_;  // the editor tabs' places as last stored
  // Editors whose tab was closed: their views, hidden on the way out, write no session back.
  std::set<Uuid> closedEditors_;
  std::set<std::string> closeOnReplace_;
};

}  // namespace orvel
