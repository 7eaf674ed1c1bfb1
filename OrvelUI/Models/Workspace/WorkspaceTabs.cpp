// The tab list: opening query, tool and diagram tabs, closing, detaching and disposing
// tabs, the commands on the active SQL editor, and what a connection change does to them.
#include <algorithm>

#include "OrvelCore/SnippetPlaceholders.h"
#include "OrvelPlatform/MainActor.h"
#include "OrvelPlatform/Unicode.h"
#include "OrvelUI/Models/Workspace/WorkspaceConnection.h"
#include "OrvelUI/Models/Workspace/WorkspaceTabs.h"

namespace orvel {
namespace {

std::string inQuotes(const std::string& title) { return "\"" + title + "\""; }

}  // namespace

WorkspaceTabs::WorkspaceTabs(WorkspaceContext& context, const WorkspaceConnection& connection)
    : context_(context), connection_(connection) {}

// Adds the tab to the list only and puts it in no pane; the openers here follow it with
// setActiveTab. Duplicate ids are not checked, so a caller whose id can repeat must look first, as
// openTool does.
void WorkspaceTabs::appendTab(WorkspaceTab tab) {
  tabs_.push_back(std::move(tab));
  context_.changed.emit(WorkspaceProperty::tabs);
}

// Returns a copy, which stays valid when the list changes afterwards. Ids are computed during the
// search, so it matches the payloads as they are now.
std::optional<WorkspaceTab> WorkspaceTabs::tab(const std::string& id) const {
  for (const auto& t : tabs_) {
    if (t.id() == id) return t;
  }
  return std::nullopt;
}

// Falls back to the first tab when no pane has the focus, the pane has no active tab, or its
// active id is no longer in the list. None is returned only when there are no tabs at all.
std::optional<WorkspaceTab> WorkspaceTabs::activeTab() const {
  if (auto pane = focusedGroup(); pane && pane->activeTabID) {
    if (auto t = tab(*pane->activeTabID)) return t;
  }
  if (tabs_.empty()) return std::nullopt;
  return tabs_.front();
}

void WorkspaceTabs::newEditorTab(const std::string& text, const std::optional<std::string>& title) {
  // Snippet placeholders are resolved before the document is made, so the document starts with the
  // final text and the selection refers to that text, not to the raw snippet.
  auto resolved = SnippetPlaceholder::resolve(unicode::toUTF16(text));
  setOnChange(editorCounter_, editorCounter_ + 1, WorkspaceProperty::editorCounter);
  auto document = EditorDocument::make(Uuid::random(), title.value_or("Untitled"), resolved.text);
  document->pendingFocus = true;
  document->pendingSelection = resolved.selection;
  WorkspaceTab tab(document);
  appendTab(tab);
  setActiveTab(tab.id());
  // Comes after appendTab and setActiveTab because the stored session includes the tab's place in
  // the window, which is settled only then.
  persistEditor(*document);
  logWorkspaceAction("tab_opened", "Opened SQL tab " + inQuotes(document->title));
}

// Unlike newEditorTab, nothing is written to the store, so the text lasts only as long as the tab.
void WorkspaceTabs::newMongoShellTab(const std::string& text, const std::optional<std::string>& title) {
  auto state = MongoShellTabState::make(Uuid::random(), title.value_or("Untitled"), text);
  state->pendingFocus = true;
  state->savedScriptText = state->scriptText;
  WorkspaceTab tab(state);
  appendTab(tab);
  setActiveTab(tab.id());
  logWorkspaceAction("tab_opened", "Opened Mongo shell tab " + inQuotes(state->title));
}

void WorkspaceTabs::newQdrantQueryTab(const std::string& rawJSON, const std::string& collection,
                                           const std::optional<std::string>& title) {
  auto state = QdrantQueryTabState::make(Uuid::random(), title.value_or("Untitled"), rawJSON, collection);
  state->pendingFocus = true;
  state->savedScriptText = state->scriptText;
  WorkspaceTab tab(state);
  appendTab(tab);
  setActiveTab(tab.id());
  logWorkspaceAction("tab_opened", "Opened Qdrant query tab " + inQuotes(state->title));
}

void WorkspaceTabs::newElasticsearchQueryTab(const std::string& rawJSON, const std::string& index,
                                                  const std::optional<std::string>& title) {
  auto state = ElasticsearchQueryTabState::make(Uuid::random(), title.value_or("Untitled"), rawJSON, index);
  state->pendingFocus = true;
  state->savedScriptText = state->scriptText;
  WorkspaceTab tab(state);
  appendTab(tab);
  setActiveTab(tab.id());
  logWorkspaceAction("tab_opened", "Opened Elasticsearch query tab " + inQuotes(state->title));
}

// An SQL session takes precedence over a data-source session. With neither open, nothing happens.
void WorkspaceTabs::newQueryTab() {
  if (connection_.session()) return newEditorTab("", std::nullopt);
  if (!connection_.dataSourceSession()) return;
  switch (connection_.dataSourceSession()->kind) {
    case DataSourceKind::document: return newMongoShellTab("", std::nullopt);
    case DataSourceKind::vector: return newQdrantQueryTab("", "", std::nullopt);
    case DataSourceKind::search: return newElasticsearchQueryTab("", "", std::nullopt);
  }
}

void WorkspaceTabs::openTool(WorkspaceToolKind kind) {
  WorkspaceTab tool(kind);
  // The id depends on the kind alone, so opening a tool a second time brings its existing tab
  // forward instead of adding another.
  if (!tab(tool.id())) appendTab(tool);
  setActiveTab(tool.id());
}

void WorkspaceTabs::openMermaidDiagram(const std::string& source, const std::optional<std::string>& title) {
  // Counts titled diagrams too: if the first is opened with a title and the second without, the
  // second is called "Diagram 2".
  ++mermaidDiagramCounter_;
  context_.changed.emit(WorkspaceProperty::mermaidDiagramCounter);
  WorkspaceTab tab(MermaidTabState{Uuid::random(), source,
                                   title.value_or("Diagram " + std::to_string(mermaidDiagramCounter_))});
  appendTab(tab);
  setActiveTab(tab.id());
}

// Takes the tab out of one pane, or out of every pane when no group is given or the given one is
// unknown. The tab itself is disposed of only when no pane lists it any more, so a tab shown in
// two panes survives being closed in one.
void WorkspaceTabs::closeTab(const std::string& tabID, const std::optional<std::string>& groupID) {
  std::optional<std::size_t> only = groupID ? groupIndex(*groupID) : std::nullopt;
  if (only) {
    removeTab(tabID, *only);
  } else {
    for (std::size_t i = 0; i < groups_.size(); ++i) removeTab(tabID, i);
  }
  // Pruning waits until the removals are done, because dropping a pane would shift the indexes
  // they use.
  pruneEmptyGroups();
  for (const auto& pane : groups_) {
    if (std::find(pane.tabIDs.begin(), pane.tabIDs.end(), tabID) != pane.tabIDs.end()) return;
  }
  disposeTab(tabID);
}

// An unknown pane is ignored, but tabID is not checked against the tabs the pane lists, so callers
// must pass one that belongs there.
void WorkspaceTabs::focusTab(const std::string& tabID, const std::string& groupID) {
  auto i = groupIndex(groupID);
  if (!i) return;
  setFocusedGroupID(groupID);
  groups_[*i].activeTabID = tabID;
  context_.changed.emit(WorkspaceProperty::groups);
}

// The tab leaves its panes but stays in tabs_, so its state and running work carry on. Detaching
// it again emits no second change of the detached set.
void WorkspaceTabs::detachTab(const std::string& tabID) {
  for (std::size_t i = 0; i < groups_.size(); ++i) removeTab(tabID, i);
  pruneEmptyGroups();
  if (detachedTabIDs_.insert(tabID).second) context_.changed.emit(WorkspaceProperty::detachedTabIDs);
  // Tabs in no pane are ordered after those in panes, so detaching can move an editor's stored
  // place.
  persistEditorOrder();
}

void WorkspaceTabs::closeDetachedTab(const std::string& tabID) {
  if (!detachedTabIDs_.erase(tabID)) return;
  context_.changed.emit(WorkspaceProperty::detachedTabIDs);
  // A tab that a pane shows again must outlive its separate window, so it is disposed of only when
  // no pane lists it.
  for (const auto& pane : groups_) {
    if (std::find(pane.tabIDs.begin(), pane.tabIDs.end(), tabID) != pane.tabIDs.end()) return;
  }
  disposeTab(tabID);
}

void WorkspaceTabs::returnDetachedTab(const std::string& tabID) {
  if (!detachedTabIDs_.erase(tabID)) return;
  context_.changed.emit(WorkspaceProperty::detachedTabIDs);
  if (tab(tabID)) setActiveTab(tabID);
  persistEditorOrder();
}

void WorkspaceTabs::closeOtherTabs(const std::string& keptTabID) {
  // The ids are gathered first because closeTab can erase from tabs_, which would invalidate a
  // loop running over it.
  std::vector<std::string> ids;
  for (const auto& t : tabs_) {
    if (auto id = t.id(); id != keptTabID) ids.push_back(id);
  }
  for (const auto& id : ids) closeTab(id, std::nullopt);
}

void WorkspaceTabs::closeAllTabs() {
  std::vector<std::string> ids;
  for (const auto& t : tabs_) ids.push_back(t.id());
  for (const auto& id : ids) closeTab(id, std::nullopt);
}

bool WorkspaceTabs::hasUnsavedChanges(const WorkspaceTab& tab) {
  // Compares text, not edit history, so typing a word and deleting it again leaves the editor
  // unchanged.
  if (auto editor = tab.editor()) return editor->text != editor->initialText;
  if (auto table = tab.table()) return table->hasUnsavedEdits();
  // Shell and query scripts are stored nowhere but in their tab.
  if (auto script = tab.dataSourceScript()) return script->hasUnsavedText();
  return false;
}

// Final removal of a tab: its work is stopped and an editor's stored session deleted before the
// entry goes. Callers check first that no pane still shows it; an unknown id does nothing.
void WorkspaceTabs::disposeTab(const std::string& tabID) {
  auto it = std::find_if(tabs_.begin(), tabs_.end(), [&](const WorkspaceTab& t) { return t.id() == tabID; });
  if (it == tabs_.end()) return;
  // The copy keeps the shared payload alive through the calls below, whatever happens to the list
  // entry.
  WorkspaceTab tab = *it;
  stopTabWork(tab, connection_.session());
  if (auto editor = tab.editor()) {
    forgetEditorSession(*editor);
  }
  if (tab.script()) logWorkspaceAction("tab_closed", "Closed tab " + inQuotes(tab.title()));
  // Searched again instead of reusing `it`, which any change to tabs_ during the calls above could
  // have invalidated.
  tabs_.erase(std::find_if(tabs_.begin(), tabs_.end(), [&](const WorkspaceTab& t) { return t.id() == tabID; }));
  context_.changed.emit(WorkspaceProperty::tabs);
}

std::shared_ptr<EditorDocument> WorkspaceTabs::activeEditor() const {
  if (auto t = activeTab()) return t->editor();
  return nullptr;
}

bool WorkspaceTabs::focusedTabIsEditor() const { return activeEditor() != nullptr; }

void WorkspaceTabs::runFocusedEditor(bool all) {
  auto document = activeEditor();
  if (!document || !connection_.session()) return;
  // An empty selection means the whole text: with `all` false, a length of 0 runs everything and a
  // length of 5 runs with that range.
  auto mode = (all || document->selectedRange.length < 1) ? EditorDocument::RunMode::all()
                                                          : EditorDocument::RunMode::current(document->selectedRange);
  auto session = *connection_.session();
  if (connection_.transaction()->autoCommit()) return document->run(mode, session);
  // With auto-commit off, a transaction must be open before the statement runs, and if it cannot
  // be begun the statement is not run. The callback holds its own document pointer and session
  // copy, so it does not depend on the tab still being open.
  connection_.transaction()->beginIfNeeded(session, [document, mode, session](bool begun) {
    if (begun) document->run(mode, session);
  });
}

void WorkspaceTabs::formatFocusedEditor() {
  if (auto document = activeEditor()) {
    // Only raises a request number and signals the change; the text is not formatted here. A
    // counter, unlike a flag, needs no reset and tells repeated requests apart.
    ++document->formatRequestID;
    document->changed.emit();
  }
}

void WorkspaceTabs::explainFocusedEditor() {
  auto session = connection_.session();
  if (!session || !session->capabilities.explain) return;
  if (auto document = activeEditor()) document->explain(*session, false);
}

void WorkspaceTabs::toggleCommentFocusedEditor() {
  if (auto document = activeEditor()) {
    ++document->commentToggleRequestID;
    document->changed.emit();
  }
}

// Adding the id to closedEditors_ belongs with the delete: without it, a view still closing could
// store the session again.
void WorkspaceTabs::forgetEditorSession(const EditorDocument& document) {
  context_.runQuietly([&](OrvelStore& store) { store.deleteEditorSession(document.id); });
  storedPositions_.erase(document.id);
  closedEditors_.insert(document.id);
}

void WorkspaceTabs::closeOnReplace(std::set<std::string> tabIDs) { closeOnReplace_ = std::move(tabIDs); }

// Must run while tabs_ is still filled, since the agreed ids are matched against it; both callers
// do so before emptying the list. Ids of other kinds of tab are passed over, and clearing the set
// makes the agreement count only once.
void WorkspaceTabs::forgetSessionsClosedOnReplace() {
  for (const auto& t : tabs_)
    if (auto editor = t.editor(); editor && closeOnReplace_.contains(t.id())) forgetEditorSession(*editor);
  closeOnReplace_.clear();
}

// Running work is not cancelled here, so a caller that wants it stopped must call stopTabWork
// before the tabs are gone.
void WorkspaceTabs::resetTabsAndPanes() {
  forgetSessionsClosedOnReplace();
  setAlways(tabs_, std::vector<WorkspaceTab>(), WorkspaceProperty::tabs);
  setAlways(groups_, std::vector<EditorGroup>(), WorkspaceProperty::groups);
  setAlways(layoutRows_, std::vector<EditorLayoutRow>(), WorkspaceProperty::layoutRows);
  setOnChange(focusedGroupID_, std::string(), WorkspaceProperty::focusedGroupID);
  storedPositions_.clear();
}

// Unlike resetTabsAndPanes, leaves the panes, their layout and the focus as they are.
void WorkspaceTabs::dropTabs() {
  forgetSessionsClosedOnReplace();
  setAlways(tabs_, std::vector<WorkspaceTab>(), WorkspaceProperty::tabs);
  storedPositions_.clear();
}

void WorkspaceTabs::resetEditorCounter() { setOnChange(editorCounter_, 0, WorkspaceProperty::editorCounter); }

void WorkspaceTabs::stopTabWork(const WorkspaceTab& tab, const std::optional<Session>& session) {
  switch (tab.kind()) {
    case WorkspaceTab::Kind::table: tab.table()->buffer->cancel(); break;
    // The editor gets null when there is no SQL session; otherwise the pointer refers to the
    // caller's optional and is good only while that lives.
    case WorkspaceTab::Kind::editor: tab.editor()->cancel(session ? &*session : nullptr); break;
    case WorkspaceTab::Kind::collection: tab.collection()->buffer->cancel(); break;
    case WorkspaceTab::Kind::mongoShell:
    case WorkspaceTab::Kind::qdrantQuery:
    case WorkspaceTab::Kind::elasticsearchQuery: tab.dataSourceScript()->cancel(); break;
    default: break;
  }
}

// Does nothing without a store. disposeTab calls this before erasing the tab, so an exception let
// out while recording would leave the closed tab in the list.
void WorkspaceTabs::logWorkspaceAction(const std::string& kind, const std::string& description) {
  if (!context_.store()) return;
  WorkspaceActionRecord record;
  record.id = Uuid::random();
  record.profileID = connection_.activeProfileID();
  record.kind = kind;
  record.description = description;
  record.createdAt = std::chrono::system_clock::now();
  try {
    context_.store()->recordWorkspaceAction(record);
  } catch (...) {
    // the log is best effort
  }
}
}  // namespace orvel
