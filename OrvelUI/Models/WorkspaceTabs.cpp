// The tab list: opening query, tool and diagram tabs, closing, detaching and disposing
// tabs, and the commands on the active SQL editor.
#include <algorithm>

#include "OrvelCore/SnippetPlaceholders.h"
#include "OrvelPlatform/MainActor.h"
#include "OrvelPlatform/Unicode.h"
#include "OrvelUI/Models/WorkspaceViewModel.h"

namespace orvel {
namespace {

// Keeps `tabs_` as the owner of every tab's state, while panes and the detached set refer to tabs
// only by id. New tabs go through `appendTab` and then `setActiveTab`, in that order, because the
// active tab is found by looking its id up in `tabs_`. Closing runs the other way: the id leaves
// the panes first, and `disposeTab` ends the tab only when no pane lists it any more. The editor
// commands at the end act on whatever `activeTab` yields.
std::string inQuotes(const std::string& title) { return "\"" + title + "\""; }

}  // namespace

void WorkspaceViewModel::appendTab(WorkspaceTab tab) {
  tabs_.push_back(std::move(tab));
  changed.emit(WorkspaceProperty::tabs);
}

std::optional<WorkspaceTab> WorkspaceViewModel::tab(const std::string& id) const {
  for (const auto& t : tabs_) {
    if (t.id() == id) return t;
  }
  return std::nullopt;
}

// A focused pane whose active id is unset or no longer in `tabs_` does not end the search: the
// first tab of the list is the fallback. The result is none only when there are no tabs at all.
std::optional<WorkspaceTab> WorkspaceViewModel::activeTab() const {
  if (auto pane = focusedGroup(); pane && pane->activeTabID) {
    if (auto t = tab(*pane->activeTabID)) return t;
  }
  if (tabs_.empty()) return std::nullopt;
  return tabs_.front();
}

void WorkspaceViewModel::newEditorTab(const std::string& text, const std::optional<std::string>& title) {
  // Placeholders are resolved on UTF-16 text before the document exists, so the text and the
  // pending selection come from the same result.
  auto resolved = SnippetPlaceholder::resolve(unicode::toUTF16(text));
  setOnChange(editorCounter_, editorCounter_ + 1, WorkspaceProperty::editorCounter);
  auto document = EditorDocument::make(Uuid::random(), title.value_or("Untitled"), resolved.text);
  document->pendingFocus = true;
  document->pendingSelection = resolved.selection;
  WorkspaceTab tab(document);
  appendTab(tab);
  setActiveTab(tab.id());
  // The stored session written here is the one `disposeTab` deletes by the document's id.
  persistEditor(*document);
  logWorkspaceAction("tab_opened", "Opened SQL tab " + inQuotes(document->title));
}

void WorkspaceViewModel::newMongoShellTab(const std::string& text, const std::optional<std::string>& title) {
  auto state = MongoShellTabState::make(Uuid::random(), title.value_or("Untitled"), text);
  state->pendingFocus = true;
  WorkspaceTab tab(state);
  appendTab(tab);
  setActiveTab(tab.id());
  logWorkspaceAction("tab_opened", "Opened Mongo shell tab " + inQuotes(state->title));
}

void WorkspaceViewModel::newQdrantQueryTab(const std::string& rawJSON, const std::string& collection,
                                           const std::optional<std::string>& title) {
  auto state = QdrantQueryTabState::make(Uuid::random(), title.value_or("Untitled"), rawJSON, collection);
  state->pendingFocus = true;
  WorkspaceTab tab(state);
  appendTab(tab);
  setActiveTab(tab.id());
  logWorkspaceAction("tab_opened", "Opened Qdrant query tab " + inQuotes(state->title));
}

void WorkspaceViewModel::newElasticsearchQueryTab(const std::string& rawJSON, const std::string& index,
                                                  const std::optional<std::string>& title) {
  auto state = ElasticsearchQueryTabState::make(Uuid::random(), title.value_or("Untitled"), rawJSON, index);
  state->pendingFocus = true;
  WorkspaceTab tab(state);
  appendTab(tab);
  setActiveTab(tab.id());
  logWorkspaceAction("tab_opened", "Opened Elasticsearch query tab " + inQuotes(state->title));
}

void WorkspaceViewModel::newQueryTab() {
  // An SQL session takes precedence over a data source. With neither, for example with only a
  // key-value session open, nothing opens.
  if (session_) return newEditorTab("", std::nullopt);
  if (!dataSourceSession_) return;
  switch (dataSourceSession_->kind) {
    case DataSourceKind::document: return newMongoShellTab("", std::nullopt);
    case DataSourceKind::vector: return newQdrantQueryTab("", "", std::nullopt);
    case DataSourceKind::search: return newElasticsearchQueryTab("", "", std::nullopt);
  }
}

void WorkspaceViewModel::openTool(WorkspaceToolKind kind) {
  WorkspaceTab tool(kind);
  // The tool is looked up by the id of a freshly built tab, so a tool already in the list is
  // brought to the front instead of being added twice.
  if (!tab(tool.id())) appendTab(tool);
  setActiveTab(tool.id());
}

void WorkspaceViewModel::openMermaidDiagram(const std::string& source, const std::optional<std::string>& title) {
  // The counter rises for titled diagrams too: after one opened as "Sales", the next without a
  // title is "Diagram 2".
  ++mermaidDiagramCounter_;
  changed.emit(WorkspaceProperty::mermaidDiagramCounter);
  WorkspaceTab tab(MermaidTabState{Uuid::random(), source,
                                   title.value_or("Diagram " + std::to_string(mermaidDiagramCounter_))});
  appendTab(tab);
  setActiveTab(tab.id());
}

void WorkspaceViewModel::closeTab(const std::string& tabID, const std::optional<std::string>& groupID) {
  // An unknown pane id gives no index, so the tab is then removed from every pane, as if no pane
  // had been named.
  std::optional<std::size_t> only = groupID ? groupIndex(*groupID) : std::nullopt;
  if (only) {
    removeTab(tabID, *only);
  } else {
    for (std::size_t i = 0; i < groups_.size(); ++i) removeTab(tabID, i);
  }
  // Pruning waits until the loop is over, since dropping a pane would shift the indexes that
  // `removeTab` is given.
  pruneEmptyGroups();
  // A tab closed in one of two panes that show it is still listed in the other, so its state and
  // running work must stay.
  for (const auto& pane : groups_) {
    if (std::find(pane.tabIDs.begin(), pane.tabIDs.end(), tabID) != pane.tabIDs.end()) return;
  }
  disposeTab(tabID);
}

void WorkspaceViewModel::focusTab(const std::string& tabID, const std::string& groupID) {
  auto i = groupIndex(groupID);
  if (!i) return;
  setFocusedGroupID(groupID);
  groups_[*i].activeTabID = tabID;
  changed.emit(WorkspaceProperty::groups);
}

// The tab leaves every pane but stays in `tabs_`, so its state lives on. A repeated call inserts
// nothing into the set and announces no second change to it.
void WorkspaceViewModel::detachTab(const std::string& tabID) {
  for (std::size_t i = 0; i < groups_.size(); ++i) removeTab(tabID, i);
  pruneEmptyGroups();
  if (detachedTabIDs_.insert(tabID).second) changed.emit(WorkspaceProperty::detachedTabIDs);
}

void WorkspaceViewModel::closeDetachedTab(const std::string& tabID) {
  // `erase` returns 0 for a tab that is not detached, which makes the call do nothing.
  if (!detachedTabIDs_.erase(tabID)) return;
  changed.emit(WorkspaceProperty::detachedTabIDs);
  for (const auto& pane : groups_) {
    if (std::find(pane.tabIDs.begin(), pane.tabIDs.end(), tabID) != pane.tabIDs.end()) return;
  }
  disposeTab(tabID);
}

void WorkspaceViewModel::returnDetachedTab(const std::string& tabID) {
  if (!detachedTabIDs_.erase(tabID)) return;
  changed.emit(WorkspaceProperty::detachedTabIDs);
  if (tab(tabID)) setActiveTab(tabID);
}

void WorkspaceViewModel::closeOtherTabs(const std::string& keptTabID) {
  // Ids are collected first because `closeTab` can erase from `tabs_`, which would invalidate a
  // loop running over it.
  std::vector<std::string> ids;
  for (const auto& t : tabs_) {
    if (auto id = t.id(); id != keptTabID) ids.push_back(id);
  }
  for (const auto& id : ids) closeTab(id, std::nullopt);
}

void WorkspaceViewModel::closeAllTabs() {
  std::vector<std::string> ids;
  for (const auto& t : tabs_) ids.push_back(t.id());
  for (const auto& id : ids) closeTab(id, std::nullopt);
}

bool WorkspaceViewModel::hasUnsavedChanges(const WorkspaceTab& tab) {
  // The text itself is compared, so an edit that is typed and then undone counts as unchanged.
  // Tabs that are neither editors nor tables report false.
  if (auto editor = tab.editor()) return editor->text != editor->initialText;
  if (auto table = tab.table()) return table->hasUnsavedEdits();
  return false;
}

void WorkspaceViewModel::disposeTab(const std::string& tabID) {
  auto it = std::find_if(tabs_.begin(), tabs_.end(), [&](const WorkspaceTab& t) { return t.id() == tabID; });
  if (it == tabs_.end()) return;
  // The copy keeps the tab at hand for the steps below without relying on the iterator, and work
  // is stopped before the stored session and the list entry go.
  WorkspaceTab tab = *it;
  stopTabWork(tab, session_);
  if (auto editor = tab.editor()) {
    // Going through `runQuietly` lets the tab close even when the store is absent or fails.
    runQuietly([&](OrvelStore& store) { store.deleteEditorSession(editor->id); });
  }
  if (tab.script()) logWorkspaceAction("tab_closed", "Closed tab " + inQuotes(tab.title()));
  tabs_.erase(std::find_if(tabs_.begin(), tabs_.end(), [&](const WorkspaceTab& t) { return t.id() == tabID; }));
  changed.emit(WorkspaceProperty::tabs);
}

std::shared_ptr<EditorDocument> WorkspaceViewModel::activeEditor() const {
  if (auto t = activeTab()) return t->editor();
  return nullptr;
}

bool WorkspaceViewModel::focusedTabIsEditor() const { return activeEditor() != nullptr; }

void WorkspaceViewModel::runFocusedEditor(bool all) {
  auto document = activeEditor();
  if (!document || !session_) return;
  // An empty selection (length 0) runs everything even when `all` is false; a length of 1 or more
  // runs just that range.
  auto mode = (all || document->selectedRange.length < 1) ? EditorDocument::RunMode::all()
                                                          : EditorDocument::RunMode::current(document->selectedRange);
  auto session = *session_;
  if (transaction_->autoCommit()) return document->run(mode, session);
  // With auto-commit off the run waits for the transaction: the callback holds its own copies of
  // document and session, and nothing runs if the transaction did not begin.
  transaction_->beginIfNeeded(session, [document, mode, session](bool begun) {
    if (begun) document->run(mode, session);
  });
}

void WorkspaceViewModel::formatFocusedEditor() {
  if (auto document = activeEditor()) {
    // Raising a number rather than setting a flag makes each request distinct, so two in a row can
    // be told apart.
    ++document->formatRequestID;
    document->changed.emit();
  }
}

void WorkspaceViewModel::toggleCommentFocusedEditor() {
  if (auto document = activeEditor()) {
    ++document->commentToggleRequestID;
    document->changed.emit();
  }
}

}  // namespace orvel
