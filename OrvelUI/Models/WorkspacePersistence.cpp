// Editor tabs kept as editor sessions, saved queries and their links, and the query
// history. Store failures never reach the user here: reads give nothing, writes are skipped.
#include <algorithm>

#include "OrvelPlatform/Unicode.h"
#include "OrvelUI/Models/QueryScriptTarget.h"
#include "OrvelUI/Models/WorkspaceViewModel.h"

namespace orvel {
namespace {

// The reverse search ends one past the last character that is not a space: "  a b " gives
// positions 2 and 5, hence "a b". In a blank text begin lands at the end and end at the start, so
// the comparison fails and the result is empty.
std::string trimmed(const std::string& text) {
  // The unsigned parameter matters, because isspace is undefined for negative values, which bytes
  // of UTF-8 text can be as plain char.
  auto isSpace = [](unsigned char c) { return std::isspace(c) != 0; };
  auto begin = std::find_if_not(text.begin(), text.end(), isSpace);
  auto end = std::find_if_not(text.rbegin(), text.rend(), isSpace).base();
  return begin < end ? std::string(begin, end) : std::string();
}

StoreDate now() { return std::chrono::system_clock::now(); }

}  // namespace

// The record takes the document's own id, so repeated calls write under one id. Title and links
// are copied as they stand, so callers change the document first and persist it afterwards.
void WorkspaceViewModel::persistEditor(const EditorDocument& document) {
  EditorSessionRecord record;
  record.id = document.id;
  record.profileID = activeProfileID_;
  record.title = document.title;
  record.text = document.script();
  record.updatedAt = now();
  record.savedQueryID = document.savedQueryID;
  record.artifactID = document.artifactID;
  runQuietly([&](OrvelStore& store) { store.saveEditorSession(record); });
}

// Returns nothing on success and a text to show on failure. Each call creates a query with a new
// id, even if the name is already in use.
std::optional<std::string> WorkspaceViewModel::saveSavedQuery(const std::string& name, const std::string& sql,
                                                              const std::optional<std::string>& folder, bool global) {
  if (!store_) return "The query was not saved: the local store is not open.";
  SavedQuery query;
  query.id = Uuid::random();
  // A query without a profile is the global kind.
  query.profileID = global ? std::nullopt : activeProfileID_;
  query.name = name;
  query.sql = sql;
  // A blank folder name counts as no folder, and " Reports " is stored as "Reports".
  if (folder) {
    auto t = trimmed(*folder);
    if (!t.empty()) query.folder = t;
  }
  query.createdAt = query.updatedAt = now();
  try {
    store_->saveSavedQuery(query);
  } catch (const StoreError& e) {
    return "The query was not saved: " + e.description();
  } catch (const std::exception& e) {
    return std::string("The query was not saved: ") + e.what();
  }
  // The tab is linked only after the store has accepted the query, so a failed save leaves its
  // title and link untouched.
  auto active = activeTab();
  if (!active) return std::nullopt;
  // The active tab takes over the name and link only if it holds exactly the saved text; a query
  // saved from elsewhere must not rename it.
  if (auto editor = active->editor(); editor && editor->script() == sql) {
    editor->title = name;
    editor->savedQueryID = query.id;
    editor->markSaved();
    editor->changed.emit();
    changed.emit(WorkspaceProperty::tabs);
    // Comes last so that the stored session carries the new title and link.
    persistEditor(*editor);
  } else if (auto shell = active->mongoShell(); shell && shell->scriptText == sql) {
    shell->title = name;
    shell->savedQueryID = query.id;
    shell->changed.emit();
    changed.emit(WorkspaceProperty::tabs);
  }
  return std::nullopt;
}

// Returns true only if the linked query was found and written. A tab without a link, a query
// deleted meanwhile and a store failure all give false, and the caller then chooses another way to
// save.
bool WorkspaceViewModel::updateLinkedSavedQuery() {
  auto active = activeTab();
  if (!active) return false;
  auto script = active->script();
  if (!script || !script->savedQueryID || !store_) return false;
  std::vector<SavedQuery> queries;
  try {
    queries = store_->savedQueries(activeProfileID_);
  } catch (...) {
    return false;
  }
  auto it = std::find_if(queries.begin(), queries.end(), [&](const SavedQuery& q) { return q.id == *script->savedQueryID; });
  if (it == queries.end()) return false;
  // Starting from the stored query keeps its folder, profile and creation time; only text, name
  // and update time are replaced.
  auto query = *it;
  query.sql = script->script();
  query.name = script->title;
  query.updatedAt = now();
  try {
    store_->saveSavedQuery(query);
  } catch (...) {
    return false;  // not saved: the caller asks for a name again instead
  }
  if (auto editor = active->editor()) editor->markSaved();
  return true;
}

std::optional<Uuid> WorkspaceViewModel::artifactID(const std::string& tabID) const {
  auto t = tab(tabID);
  if (!t || !t->script()) return std::nullopt;
  return t->script()->artifactID;
}

// Editor tabs are persisted at once so that the link is in their stored session; other script tabs
// only announce the change.
void WorkspaceViewModel::setArtifactID(const Uuid& artifactID, const std::string& tabID) {
  auto t = tab(tabID);
  if (!t || !t->script()) return;
  auto script = t->script();
  script->artifactID = artifactID;
  script->changed.emit();
  if (auto editor = t->editor()) persistEditor(*editor);
}

// The position is the start time together with the id, since entries can share a start time.
// Without before the first page is read.
std::vector<QueryHistoryEntry> WorkspaceViewModel::fetchHistoryPage(const std::optional<QueryHistoryEntry>& before) const {
  if (!store_) return {};
  // An empty search is passed as no search rather than as an empty text.
  std::optional<std::string> search;
  if (!historySearch_.empty()) search = historySearch_;
  try {
    return store_->history(activeProfileID_, search, before ? std::optional<StoreDate>(before->startedAt) : std::nullopt,
                           before ? std::optional<Uuid>(before->id) : std::nullopt, historyPageSize);
  } catch (...) {
    return {};
  }
}

void WorkspaceViewModel::refreshHistory(const std::string& search) {
  // The search must be set before the fetch, because fetchHistoryPage reads it from the member.
  setOnChange(historySearch_, search, WorkspaceProperty::historySearch);
  auto page = fetchHistoryPage(std::nullopt);
  // A page with at least historyPageSize entries is taken as a sign that more follow. With a page
  // size of 50, 50 entries say yes and 49 say no; if exactly 50 exist, the next load brings an
  // empty page and clears the flag.
  bool full = page.size() > static_cast<std::size_t>(historyPageSize - 1);
  setAlways(historyEntries_, std::move(page), WorkspaceProperty::historyEntries);
  setOnChange(hasMoreHistory_, full, WorkspaceProperty::hasMoreHistory);
}

void WorkspaceViewModel::loadMoreHistory() {
  // The loading flag turns away a nested call, such as one from a listener reacting to a change
  // announced below; otherwise the same page could be appended twice.
  if (!hasMoreHistory_ || isLoadingHistory_ || historyEntries_.empty()) return;
  // The last entry shown is the position from which the next page continues.
  auto before = historyEntries_.back();
  setOnChange(isLoadingHistory_, true, WorkspaceProperty::isLoadingHistory);
  auto page = fetchHistoryPage(before);
  bool full = page.size() > static_cast<std::size_t>(historyPageSize - 1);
  historyEntries_.insert(historyEntries_.end(), page.begin(), page.end());
  // The entries are appended directly to the member, so the change has to be announced by hand.
  changed.emit(WorkspaceProperty::historyEntries);
  setOnChange(hasMoreHistory_, full, WorkspaceProperty::hasMoreHistory);
  setOnChange(isLoadingHistory_, false, WorkspaceProperty::isLoadingHistory);
}

// An SQL session takes precedence and puts any text into an editor. Without a session or a data
// source nothing opens.
void WorkspaceViewModel::openQueryFromHistory(const std::string& text) {
  if (session_) return newEditorTab(text, std::nullopt);
  if (!dataSourceSession_) return;
  if (dataSourceSession_->kind == DataSourceKind::document) return newMongoShellTab(text, std::nullopt);
  // A vector or search script that reads as one opens in its query tab; other text opens
  // the first collection it names.
  if (auto target = queryScriptTarget(dataSourceSession_->kind, text)) {
    if (dataSourceSession_->kind == DataSourceKind::vector) return newQdrantQueryTab(text, "", *target);
    return newElasticsearchQueryTab(text, "", *target);
  }
  // First means first in collections_, not in the text: with collections a and b, the text "b a"
  // opens a. If no name occurs, nothing opens.
  for (const auto& c : collections_) {
    if (text.find(c.name) != std::string::npos) return openCollection(c);
  }
}

void WorkspaceViewModel::clearHistory() {
  // No profile is passed, so the call is not limited to the active one.
  runQuietly([](OrvelStore& store) { store.clearHistory(); });
  setAlways(historyEntries_, std::vector<QueryHistoryEntry>(), WorkspaceProperty::historyEntries);
  setOnChange(hasMoreHistory_, false, WorkspaceProperty::hasMoreHistory);
}

std::vector<SavedQuery> WorkspaceViewModel::loadSavedQueries() const {
  if (!store_) return {};
  try {
    return store_->savedQueries(activeProfileID_);
  } catch (...) {
    return {};
  }
}

void WorkspaceViewModel::refreshSavedQueries() {
  setAlways(savedQueries_, loadSavedQueries(), WorkspaceProperty::savedQueries);
}

// The state must be the one the tab holds. Focus is requested before the tab is shown, and the tab
// is appended before its id is made active.
void WorkspaceViewModel::openScriptTab(std::shared_ptr<ScriptTabState> state, WorkspaceTab tab) {
  state->pendingFocus = true;
  appendTab(tab);
  setActiveTab(tab.id());
}

// A query that is already open is brought to the front with the text its tab holds now, so edits
// there are not replaced by the stored text.
void WorkspaceViewModel::openSavedQuery(const SavedQuery& query) {
  for (const auto& t : tabs_) {
    if (auto script = t.script(); script && script->savedQueryID == query.id) return setActiveTab(t.id());
  }
  Uuid id = Uuid::random();
  if (!dataSourceSession_) {
    auto document = EditorDocument::make(id, query.name, unicode::toUTF16(query.sql));
    // The link is set before the tab is appended and persisted, so both listeners and the stored
    // session see it.
    document->savedQueryID = query.id;
    openScriptTab(document, document);
    persistEditor(*document);
    return;
  }
  // Both variables refer to one state object and are dereferenced after the switch, so each case,
  // including one for a new kind, must fill both.
  std::shared_ptr<DataSourceScriptTabState> state;
  std::optional<WorkspaceTab> tab;
  switch (dataSourceSession_->kind) {
    case DataSourceKind::document: {
      auto s = MongoShellTabState::make(id, query.name, query.sql);
      state = s;
      tab = WorkspaceTab(s);
      break;
    }
    case DataSourceKind::vector: {
      auto s = QdrantQueryTabState::make(id, query.name, query.sql, "");
      state = s;
      tab = WorkspaceTab(s);
      break;
    }
    case DataSourceKind::search: {
      auto s = ElasticsearchQueryTabState::make(id, query.name, query.sql, "");
      state = s;
      tab = WorkspaceTab(s);
      break;
    }
  }
  state->savedQueryID = query.id;
  openScriptTab(state, *tab);
}

// Renames the stored query first, then the open tabs linked to it. If the query cannot be read or
// found, the tabs keep their titles.
void WorkspaceViewModel::renameSavedQuery(const Uuid& id, const std::string& name) {
  if (!store_) return;
  std::vector<SavedQuery> queries;
  try {
    queries = store_->savedQueries(activeProfileID_);
  } catch (...) {
    return;
  }
  auto it = std::find_if(queries.begin(), queries.end(), [&](const SavedQuery& q) { return q.id == id; });
  if (it == queries.end()) return;
  auto query = *it;
  query.name = name;
  query.updatedAt = now();
  runQuietly([&](OrvelStore& store) { store.saveSavedQuery(query); });
  for (const auto& t : tabs_) {
    auto script = t.script();
    if (!script || script->savedQueryID != id) continue;
    // Listeners of a tab hear only of a real change, while a linked editor is persisted in either
    // case. The tab list is announced once, after the loop.
    if (script->title != name) {
      script->title = name;
      script->changed.emit();
    }
    if (auto editor = t.editor()) persistEditor(*editor);
  }
  changed.emit(WorkspaceProperty::tabs);
}

// Open tabs keep their link to the deleted id; updateLinkedSavedQuery then finds no such query and
// returns false. The list in savedQueries_ stays as it is until refreshSavedQueries runs.
void WorkspaceViewModel::deleteSavedQuery(const Uuid& id) {
  runQuietly([&](OrvelStore& store) { store.deleteSavedQuery(id); });
}

// The title acts as the key: the first query with exactly this name is overwritten and keeps its
// id, folder and creation time. Saving "Orders" twice leaves one query with the newer text. If the
// store cannot be read, the text is treated as a new query.
void WorkspaceViewModel::saveScriptAsQuery(const std::string& title, const std::string& sql) {
  std::optional<SavedQuery> existing;
  if (store_) {
    try {
      for (const auto& q : store_->savedQueries(activeProfileID_)) {
        if (q.name == title) {
          existing = q;
          break;
        }
      }
    } catch (...) {
    }
  }
  SavedQuery query;
  query.id = existing ? existing->id : Uuid::random();
  query.profileID = existing && existing->profileID ? existing->profileID : activeProfileID_;
  query.name = title;
  query.sql = sql;
  query.folder = existing ? existing->folder : std::nullopt;
  query.createdAt = existing ? existing->createdAt : now();
  query.updatedAt = now();
  runQuietly([&](OrvelStore& store) { store.saveSavedQuery(query); });
}

// Tries the linked query first, then one with the tab's title, and creates a new one last. The
// kind must be one whose tabs carry a data source script, because the state is used without a null
// check.
void WorkspaceViewModel::saveActiveDataSourceQuery(WorkspaceTab::Kind kind) {
  auto active = activeTab();
  if (!active || active->kind() != kind) return;
  auto state = active->dataSourceScript();
  if (trimmed(state->scriptText).empty()) return;
  if (updateLinkedSavedQuery()) return;
  std::optional<SavedQuery> existing;
  if (store_) {
    try {
      for (const auto& q : store_->savedQueries(activeProfileID_)) {
        if (q.name == state->title) {
          existing = q;
          break;
        }
      }
    } catch (...) {
    }
  }
  // From now on the tab is linked, so the next save goes through updateLinkedSavedQuery and no
  // longer depends on the title.
  state->savedQueryID = existing ? existing->id : Uuid::random();
  state->changed.emit();
  SavedQuery query;
  query.id = *state->savedQueryID;
  query.profileID = existing && existing->profileID ? existing->profileID : activeProfileID_;
  query.name = state->title;
  query.sql = state->scriptText;
  query.folder = existing ? existing->folder : std::nullopt;
  query.createdAt = existing ? existing->createdAt : now();
  query.updatedAt = now();
  runQuietly([&](OrvelStore& store) { store.saveSavedQuery(query); });
}

void WorkspaceViewModel::saveActiveQdrantQuery() { saveActiveDataSourceQuery(WorkspaceTab::Kind::qdrantQuery); }
void WorkspaceViewModel::saveActiveElasticsearchQuery() {
  saveActiveDataSourceQuery(WorkspaceTab::Kind::elasticsearchQuery);
}

// Saves by the editor's title and does not consult or set the document's link. Blank text is not
// saved.
void WorkspaceViewModel::saveCurrentSQL() {
  auto document = activeEditor();
  if (!document) return;
  auto sql = document->script();
  if (trimmed(sql).empty()) return;
  saveScriptAsQuery(document->title, sql);
}

// No active editor gives nothing, whereas an empty editor gives an empty text.
std::optional<std::string> WorkspaceViewModel::activeEditorSQL() const {
  if (auto document = activeEditor()) return document->script();
  return std::nullopt;
}

// Covers any tab with a script, not only SQL editors as activeEditorSQL does.
std::optional<Uuid> WorkspaceViewModel::activeEditorSavedQueryID() const {
  if (auto t = activeTab(); t && t->script()) return t->script()->savedQueryID;
  return std::nullopt;
}

}  // namespace orvel
