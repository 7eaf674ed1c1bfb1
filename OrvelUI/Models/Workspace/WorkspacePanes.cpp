// The pane layout: activating a tab in a pane, numbering panes, splitting, moving tabs
// by drag and drop, and pruning panes and rows that became empty.
#include <algorithm>

#include "OrvelUI/Models/Workspace/WorkspaceTabs.h"

namespace orvel {
namespace {

std::string freshID() { return Uuid::random().uppercaseString(); }

}  // namespace

// Panes and rows refer to each other by id, so call this once both are updated; a listener in
// between would meet a row naming a pane that does not exist, or a pane without a place.
void WorkspaceTabs::publishPanes() {
  context_.changed.emit(WorkspaceProperty::groups);
  context_.changed.emit(WorkspaceProperty::layoutRows);
}

void WorkspaceTabs::setFocusedGroupID(std::string id) {
  setOnChange(focusedGroupID_, std::move(id), WorkspaceProperty::focusedGroupID);
}

// The index holds only until groups_ loses an element, so look it up again after pruneEmptyGroups.
std::optional<std::size_t> WorkspaceTabs::groupIndex(const std::string& groupID) const {
  for (std::size_t i = 0; i < groups_.size(); ++i) {
    if (groups_[i].id == groupID) return i;
  }
  return std::nullopt;
}

// Returns a copy: changes to it do not reach groups_. Code that edits a pane goes through
// groupIndex or groups_ itself.
std::optional<EditorGroup> WorkspaceTabs::group(const std::string& id) const {
  if (auto i = groupIndex(id)) return groups_[*i];
  return std::nullopt;
}

// Falls back to the first pane when the focused id names none, without correcting the id;
// ensureFocusedGroup and pruneEmptyGroups do that.
std::optional<EditorGroup> WorkspaceTabs::focusedGroup() const {
  if (auto g = group(focusedGroupID_)) return g;
  if (!groups_.empty()) return groups_.front();
  return std::nullopt;
}

// The order on screen, row by row and left to right. It can differ from groups_, where new panes
// go to the end: splitting A to the right in a row of A and B gives groups_ A, B, C but the order
// A, C, B, so C is pane 2.
std::vector<EditorGroup> WorkspaceTabs::orderedGroups() const {
  std::vector<EditorGroup> ordered;
  for (const auto& row : layoutRows_) {
    for (const auto& id : row.groupIDs) {
      if (auto g = group(id)) ordered.push_back(*g);
    }
  }
  return ordered;
}

// Row and column, both counted from zero, while paneNumber counts from one.
std::optional<std::pair<std::size_t, std::size_t>> WorkspaceTabs::position(const std::string& groupID) const {
  for (std::size_t r = 0; r < layoutRows_.size(); ++r) {
    const auto& ids = layoutRows_[r].groupIDs;
    for (std::size_t c = 0; c < ids.size(); ++c) {
      if (ids[c] == groupID) return std::make_pair(r, c);
    }
  }
  return std::nullopt;
}

std::optional<int> WorkspaceTabs::paneNumber(const std::string& groupID) const {
  auto ordered = orderedGroups();
  for (std::size_t i = 0; i < ordered.size(); ++i) {
    if (ordered[i].id == groupID) return static_cast<int>(i) + 1;
  }
  return std::nullopt;
}

std::optional<std::string> WorkspaceTabs::activeTabID() const {
  if (auto g = focusedGroup()) return g->activeTabID;
  return std::nullopt;
}

// Afterwards at least one pane exists and the focused id names a real one. The first pane gets a
// row of its own, since a pane in no row has no position and cannot be split or dropped on.
void WorkspaceTabs::ensureFocusedGroup() {
  if (!groups_.empty()) {
    if (!groupIndex(focusedGroupID_)) setFocusedGroupID(groups_.front().id);
    return;
  }
  EditorGroup pane{freshID(), {}, std::nullopt};
  groups_ = {pane};
  layoutRows_ = {EditorLayoutRow{freshID(), {pane.id}}};
  publishPanes();
  setFocusedGroupID(pane.id);
}

// Activating also focuses the pane that holds the tab. A tab that no pane lists yet is added at
// the end of the focused pane, which is how a newly opened tab gets its place.
void WorkspaceTabs::setActiveTab(const std::optional<std::string>& tabID) {
  if (!tabID) return;
  for (auto& pane : groups_) {
    if (std::find(pane.tabIDs.begin(), pane.tabIDs.end(), *tabID) != pane.tabIDs.end()) {
      setFocusedGroupID(pane.id);
      pane.activeTabID = *tabID;
      context_.changed.emit(WorkspaceProperty::groups);
      return;
    }
  }
  ensureFocusedGroup();
  auto i = groupIndex(focusedGroupID_);
  if (!i) return;
  groups_[*i].tabIDs.push_back(*tabID);
  groups_[*i].activeTabID = *tabID;
  context_.changed.emit(WorkspaceProperty::groups);
}

// `index` must be valid. The pane may be left empty; callers run pruneEmptyGroups once the tab has
// its new place.
void WorkspaceTabs::removeTab(const std::string& tabID, std::size_t index) {
  auto& pane = groups_[index];
  auto it = std::find(pane.tabIDs.begin(), pane.tabIDs.end(), tabID);
  if (it == pane.tabIDs.end()) return;
  auto j = static_cast<std::size_t>(it - pane.tabIDs.begin());
  pane.tabIDs.erase(it);
  if (pane.activeTabID == tabID) {
    // After the erase, position j holds the tab that stood to the right. From a, b, c with b
    // active, removing b (j = 1) activates c; removing an active c (j = 2, two left) activates b,
    // the last one.
    if (j < pane.tabIDs.size()) pane.activeTabID = pane.tabIDs[j];
    else if (!pane.tabIDs.empty()) pane.activeTabID = pane.tabIDs.back();
    else pane.activeTabID.reset();
  }
  context_.changed.emit(WorkspaceProperty::groups);
}

// Removes empty panes from groups_ and from their rows, then the rows left without panes. All
// panes may go this way; ensureFocusedGroup then builds a new one. If the focused pane was
// removed, focus goes to the first that remains.
void WorkspaceTabs::pruneEmptyGroups() {
  std::set<std::string> empty;
  for (const auto& pane : groups_) {
    if (pane.tabIDs.empty()) empty.insert(pane.id);
  }
  if (!empty.empty()) {
    std::erase_if(groups_, [&](const EditorGroup& g) { return empty.count(g.id) > 0; });
    for (auto& row : layoutRows_)
      std::erase_if(row.groupIDs, [&](const std::string& id) { return empty.count(id) > 0; });
    std::erase_if(layoutRows_, [](const EditorLayoutRow& row) { return row.groupIDs.empty(); });
    publishPanes();
  }
  if (!groups_.empty() && !groupIndex(focusedGroupID_)) setFocusedGroupID(groups_.front().id);
}

void WorkspaceTabs::moveTab(const std::string& tabID, const std::string& from, const std::string& to) {
  if (from == to) return;
  auto source = groupIndex(from);
  auto target = groupIndex(to);
  if (!source || !target) return;
  // Only empties the source pane at most and does not erase it, so the target index stays valid.
  removeTab(tabID, *source);
  auto& pane = groups_[*target];
  if (std::find(pane.tabIDs.begin(), pane.tabIDs.end(), tabID) == pane.tabIDs.end()) pane.tabIDs.push_back(tabID);
  pane.activeTabID = tabID;
  context_.changed.emit(WorkspaceProperty::groups);
  // Focus moves before pruning: the target now holds a tab and survives, whereas a focus still on
  // an emptied source would first jump to the first pane.
  setFocusedGroupID(to);
  pruneEmptyGroups();
  persistEditorOrder();
}

// Makes a blank tab of the same kind as the pane's active one and a pane holding it. The tab is
// added to the workspace, but the pane is in neither groups_ nor a row yet; split puts it there.
std::optional<EditorGroup> WorkspaceTabs::makeSplitGroup(const std::string& groupID) {
  auto source = group(groupID);
  if (!source) return std::nullopt;
  std::optional<WorkspaceTab> sourceTab;
  if (source->activeTabID) sourceTab = tab(*source->activeTabID);
  auto kind = sourceTab ? sourceTab->kind() : WorkspaceTab::Kind::table;
  std::optional<WorkspaceTab> fresh;
  Uuid id = Uuid::random();
  switch (kind) {
    case WorkspaceTab::Kind::elasticsearchQuery: {
      auto state = ElasticsearchQueryTabState::make(id, "Untitled", "", "");
      state->pendingFocus = true;
      fresh = WorkspaceTab(state);
      break;
    }
    case WorkspaceTab::Kind::qdrantQuery: {
      auto state = QdrantQueryTabState::make(id, "Untitled", "", "");
      state->pendingFocus = true;
      fresh = WorkspaceTab(state);
      break;
    }
    case WorkspaceTab::Kind::mongoShell: {
      auto state = MongoShellTabState::make(id, "Untitled", "");
      state->pendingFocus = true;
      fresh = WorkspaceTab(state);
      break;
    }
    // Tables, other kinds and panes without an active tab get a new SQL editor.
    default: {
      setOnChange(editorCounter_, editorCounter_ + 1, WorkspaceProperty::editorCounter);
      auto document = EditorDocument::make(id, "Untitled", u"");
      document->pendingFocus = true;
      persistEditor(*document);
      fresh = WorkspaceTab(document);
      break;
    }
  }
  appendTab(*fresh);
  return EditorGroup{freshID(), {fresh->id()}, fresh->id()};
}

void WorkspaceTabs::split(const std::string& groupID, bool down) {
  auto pane = makeSplitGroup(groupID);
  if (!pane) return;
  auto at = position(groupID);
  if (!at) return;
  groups_.push_back(*pane);
  // Down puts the new pane alone in a row directly below; otherwise it goes into the same row,
  // just right of the split pane. With a row A, B, splitting B down gives A, B and below it C.
  if (down) {
    layoutRows_.insert(layoutRows_.begin() + static_cast<std::ptrdiff_t>(at->first + 1),
                       EditorLayoutRow{freshID(), {pane->id}});
  } else {
    auto& ids = layoutRows_[at->first].groupIDs;
    ids.insert(ids.begin() + static_cast<std::ptrdiff_t>(at->second + 1), pane->id);
  }
  publishPanes();
  setFocusedGroupID(pane->id);
  persistEditorOrder();
  logWorkspaceAction("pane_split",
                     "Split pane created (pane " + std::to_string(paneNumber(pane->id).value_or(0)) + ")");
}

void WorkspaceTabs::splitRight(const std::string& groupID) { split(groupID, false); }
void WorkspaceTabs::splitDown(const std::string& groupID) { split(groupID, true); }

// Makes sure there is a pane first, so that a split also works in an empty window.
void WorkspaceTabs::splitFocusedGroup(bool down) {
  ensureFocusedGroup();
  auto pane = focusedGroup();
  if (!pane) return;
  split(pane->id, down);
}

// The dragged text is the source pane's id, "::" and the tab's id, cut at the first "::". Text
// without the separator, an unknown tab or an unknown target changes nothing. The center joins the
// target pane; an edge opens a new pane beside it.
void WorkspaceTabs::dropTab(const std::string& dragText, const std::string& targetGroupID, DropZone zone) {
  auto separator = dragText.find("::");
  if (separator == std::string::npos) return;
  std::string source = dragText.substr(0, separator);
  std::string tabID = dragText.substr(separator + 2);
  if (!tab(tabID)) return;
  auto at = position(targetGroupID);
  if (!at) return;
  if (zone == DropZone::center) return moveTab(tabID, source, targetGroupID);
  EditorGroup pane{freshID(), {tabID}, tabID};
  // Touches only the pane's tab list, not the rows, so the position read above still holds for the
  // insertion.
  if (auto s = groupIndex(source)) removeTab(tabID, *s);
  groups_.push_back(pane);
  auto [row, col] = *at;
  switch (zone) {
    case DropZone::left:
    case DropZone::right: {
      auto& ids = layoutRows_[row].groupIDs;
      // With the target in column 1, left inserts at 1 and pushes the target to 2, while right
      // inserts at 2.
      ids.insert(ids.begin() + static_cast<std::ptrdiff_t>(zone == DropZone::left ? col : col + 1), pane.id);
      break;
    }
    case DropZone::top:
    case DropZone::bottom:
      layoutRows_.insert(layoutRows_.begin() + static_cast<std::ptrdiff_t>(zone == DropZone::top ? row : row + 1),
                         EditorLayoutRow{freshID(), {pane.id}});
      break;
    case DropZone::center: break;
  }
  publishPanes();
  setFocusedGroupID(pane.id);
  // Must follow the insertion, since pruning can remove the row the position refers to. Dropping
  // the only tab of A on A's own right edge gives the row A, P for a moment, and then P alone.
  pruneEmptyGroups();
  persistEditorOrder();
}

}  // namespace orvel
