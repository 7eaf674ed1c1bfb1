// Saved queries and the links of tabs to them and to artifacts, and the query history.
// Store failures never reach the user here: reads give nothing, writes are skipped.
#include <algorithm>

#include "OrvelPlatform/Unicode.h"
#include "OrvelUI/Models/DataSource/QueryScriptTarget.h"
#include "OrvelUI/Models/Workspace/WorkspaceConnection.h"
#include "OrvelUI/Models/Workspace/WorkspaceDataSources.h"
#include "OrvelUI/Models/Workspace/WorkspaceLibrary.h"
#include "OrvelUI/Models/Workspace/WorkspaceTabs.h"

namespace orvel {
namespace {

// The check takes an unsigned char because isspace is undefined for negative values, which bytes
// above 127 would be where char is signed. For text of blanks alone, begin runs to the end while
// the reverse search comes back to the start, so begin < end fails and the result is empty instead
// of a string built from a reversed range.
std::string trimmed(const std::string& text) {
  auto isSpace = [](unsigned char c) { return std::isspace(c) != 0; };
  auto begin = std::find_if_not(text.begin(), text.end(), isSpace);
  auto end = std::find_if_not(text.rbegin(), text.rend(), isSpace).base();
  return begin < end ? std::string(begin, end) : std::string();
}

StoreDate now() { return std::chrono::system_clock::now(); }

}  // namespace

WorkspaceLibrary::WorkspaceLibrary(WorkspaceContext& context, const WorkspaceConnection& connection,
                                   WorkspaceTabs& tabs, WorkspaceSchemaActions& schema,
                                   WorkspaceDataSources& dataSources)
    : context_(context), connection_(connection), tabs_(tabs), schema_(schema), dataSources_(dataSources) {}

// Stores a new query under a new id on each call, without looking for one of the same name as
// saveScriptAsQuery does. A global query is stored without a profile id. The link to the active
// tab is set only after the store has accepted the query, so a failed save leaves the tab
// untouched.
std::optional<std::string> WorkspaceLibrary::saveSavedQuery(const std::string& name, const std::string& sql,
                                                              const std::optional<std::string>& folder, bool global) {
  if (!context_.store()) return "The query was not saved: the local store is not open.";
  SavedQuery query;
  query.id = Uuid::random();
  query.profileID = global ? std::nullopt : connection_.activeProfileID();
  query.name = name;
  query.sql = sql;
  // A folder of blanks alone counts as no folder: "  Reports " is stored as "Reports", "   "
  // leaves the query without one.
  if (folder) {
    auto t = trimmed(*folder);
    if (!t.empty()) query.folder = t;
  }
  query.createdAt = query.updatedAt = now();
  try {
    context_.store()->saveSavedQuery(query);
  } catch (const StoreError& e) {
    return "The query was not saved: " + e.description();
  } catch (const std::exception& e) {
    return std::string("The query was not saved: ") + e.what();
  }
  auto active = tabs_.activeTab();
  if (!active) return std::nullopt;
  // The tab is linked only if its text is exactly what was saved; a tab with other text keeps its
  // title, link and unsaved state. Vector and search tabs get their link in
  // saveActiveDataSourceQuery.
  if (auto editor = active->editor(); editor && editor->script() == sql) {
    editor->title = name;
    editor->savedQueryID = query.id;
    editor->markSaved();
    editor->changed.emit();
    context_.changed.emit(WorkspaceProperty::tabs);
    tabs_.persistEditor(*editor);
  } else if (auto shell = active->mongoShell(); shell && shell->scriptText == sql) {
    shell->title = name;
    shell->savedQueryID = query.id;
    shell->savedScriptText = shell->scriptText;
    shell->changed.emit();
    context_.changed.emit(WorkspaceProperty::tabs);
  }
  return std::nullopt;
}

// Writes the active tab's text and title back to the query it is linked to. True only when the
// store took it; false sends the caller on to another way of saving, as saveActiveDataSourceQuery
// does with its search by title.
bool WorkspaceLibrary::updateLinkedSavedQuery() {
  auto active = tabs_.activeTab();
  if (!active) return false;
  auto script = active->script();
  if (!script || !script->savedQueryID || !context_.store()) return false;
  std::vector<SavedQuery> queries;
  try {
    queries = context_.store()->savedQueries(connection_.activeProfileID());
  } catch (...) {
    return false;
  }
  auto it =
      std::find_if(queries.begin(), queries.end(), [&](const SavedQuery& q) { return q.id == *script->savedQueryID; });
  // The link can outlive its query, for example after deleteSavedQuery. Such a tab is treated as
  // not linked.
  if (it == queries.end()) return false;
  // Starting from the stored query keeps its id, profile, folder and creation time; only text,
  // name and update time are replaced.
  auto query = *it;
  query.sql = script->script();
  query.name = script->title;
  query.updatedAt = now();
  try {
    context_.store()->saveSavedQuery(query);
  } catch (...) {
    return false;  // not saved: the caller asks for a name again instead
  }
  // The tab's saved state moves forward only after the write went through, so a tab whose save
  // failed still counts as changed.
  if (auto editor = active->editor()) editor->markSaved();
  if (auto shell = active->dataSourceScript()) shell->savedScriptText = shell->scriptText;
  return true;
}

std::optional<Uuid> WorkspaceLibrary::artifactID(const std::string& tabID) const {
  auto t = tabs_.tab(tabID);
  if (!t || !t->script()) return std::nullopt;
  return t->script()->artifactID;
}

// Does nothing for an unknown tab or one without a script. Of the script tabs, only an SQL editor
// is persisted here so that its link is stored too.
void WorkspaceLibrary::setArtifactID(const Uuid& artifactID, const std::string& tabID) {
  auto t = tabs_.tab(tabID);
  if (!t || !t->script()) return;
  auto script = t->script();
  script->artifactID = artifactID;
  script->changed.emit();
  if (auto editor = t->editor()) tabs_.persistEditor(*editor);
}

// Reads one page for the active profile and the current search. Without `before` it is the first
// page; with it, the entry's start time and id together mark where the page continues. No store or
// a failed read gives an empty page, which callers take as the end of the history.
std::vector<QueryHistoryEntry> WorkspaceLibrary::fetchHistoryPage(
    const std::optional<QueryHistoryEntry>& before) const {
  if (!context_.store()) return {};
  std::optional<std::string> search;
  if (!historySearch_.empty()) search = historySearch_;
  try {
    return context_.store()->history(connection_.activeProfileID(), search,
                                     before ? std::optional<StoreDate>(before->startedAt) : std::nullopt,
                                     before ? std::optional<Uuid>(before->id) : std::nullopt, historyPageSize);
  } catch (...) {
    return {};
  }
}

// The search has to be stored first, because fetchHistoryPage reads it from the field.
// loadMoreHistory later uses the same field, so the following pages match the first.
void WorkspaceLibrary::refreshHistory(const std::string& search) {
  setOnChange(historySearch_, search, WorkspaceProperty::historySearch);
  auto page = fetchHistoryPage(std::nullopt);
  // A full page means there may be more. With exactly 100 entries this is true, and the next
  // loadMoreHistory gets an empty page and turns it off; with 99 it is false at once.
  bool full = page.size() > static_cast<std::size_t>(historyPageSize - 1);
  setAlways(historyEntries_, std::move(page), WorkspaceProperty::historyEntries);
  setOnChange(hasMoreHistory_, full, WorkspaceProperty::hasMoreHistory);
}

void WorkspaceLibrary::loadMoreHistory() {
  // Without entries there is nothing to continue from, so the first page has to come from
  // refreshHistory. The loading flag keeps a listener that calls back in during the emits below
  // from fetching the same page twice.
  if (!hasMoreHistory_ || isLoadingHistory_ || historyEntries_.empty()) return;
  auto before = historyEntries_.back();
  setOnChange(isLoadingHistory_, true, WorkspaceProperty::isLoadingHistory);
  auto page = fetchHistoryPage(before);
  bool full = page.size() > static_cast<std::size_t>(historyPageSize - 1);
  historyEntries_.insert(historyEntries_.end(), page.begin(), page.end());
  context_.changed.emit(WorkspaceProperty::historyEntries);
  setOnChange(hasMoreHistory_, full, WorkspaceProperty::hasMoreHistory);
  setOnChange(isLoadingHistory_, false, WorkspaceProperty::isLoadingHistory);
}

// An SQL session takes precedence over a data source session; with neither, nothing opens.
void WorkspaceLibrary::openQueryFromHistory(const std::string& text) {
  // The text of a tab filled from the history is kept in no saved query: closing the tab
  // asks first, as for typed text.
  auto unsaved = [this] {
    auto active = tabs_.activeTab();
    if (!active) return;
    if (auto editor = active->editor()) editor->initialText.clear();
    if (auto script = active->dataSourceScript()) script->savedScriptText.clear();
  };
  if (connection_.session()) {
    tabs_.newEditorTab(text, std::nullopt);
    return unsaved();
  }
  const auto& source = connection_.dataSourceSession();
  if (!source) return;
  if (source->kind == DataSourceKind::document) {
    tabs_.newMongoShellTab(text, std::nullopt);
    return unsaved();
  }
  // A vector or search script that reads as one opens in its query tab; other text opens
  // the first collection it names.
  if (auto target = queryScriptTarget(source->kind, text)) {
    if (source->kind == DataSourceKind::vector)
      tabs_.newQdrantQueryTab(text, "", *target);
    else
      tabs_.newElasticsearchQueryTab(text, "", *target);
    return unsaved();
  }
  // Last resort: the first collection, in list order, whose name occurs anywhere in the text is
  // opened, and the text itself is not carried over. Without a match nothing happens.
  for (const auto& c : connection_.collections()) {
    if (text.find(c.name) != std::string::npos) return dataSources_.openCollection(c);
  }
}

// The shown list is emptied even if the store could not be cleared. Turning hasMoreHistory_ off
// keeps loadMoreHistory from asking for another page.
void WorkspaceLibrary::clearHistory() {
  context_.runQuietly([](OrvelStore& store) { store.clearHistory(); });
  setAlways(historyEntries_, std::vector<QueryHistoryEntry>(), WorkspaceProperty::historyEntries);
  setOnChange(hasMoreHistory_, false, WorkspaceProperty::hasMoreHistory);
}

std::vector<SavedQuery> WorkspaceLibrary::loadSavedQueries() const {
  if (!context_.store()) return {};
  try {
    return context_.store()->savedQueries(connection_.activeProfileID());
  } catch (...) {
    return {};
  }
}

// A failed read arrives here as an empty list and replaces the one held before.
void WorkspaceLibrary::refreshSavedQueries() {
  setAlways(savedQueries_, loadSavedQueries(), WorkspaceProperty::savedQueries);
}

// The focus request is set before the tab is added, so it is already there when the tab becomes
// visible. The tab must be added before setActiveTab, which works by id alone.
void WorkspaceLibrary::openScriptTab(std::shared_ptr<ScriptTabState> state, WorkspaceTab tab) {
  state->pendingFocus = true;
  tabs_.appendTab(tab);
  tabs_.setActiveTab(tab.id());
}

// A query that is already open in a linked tab is brought to the front with the text it has there,
// edits included, instead of being opened twice.
void WorkspaceLibrary::openSavedQuery(const SavedQuery& query) {
  for (const auto& t : tabs_.tabs()) {
    if (auto script = t.script(); script && script->savedQueryID == query.id) return tabs_.setActiveTab(t.id());
  }
  Uuid id = Uuid::random();
  // Without a data source session the query opens in an SQL editor, also when nothing is
  // connected.
  if (!connection_.dataSourceSession()) {
    auto document = EditorDocument::make(id, query.name, unicode::toUTF16(query.sql));
    document->savedQueryID = query.id;
    openScriptTab(document, document);
    tabs_.persistEditor(*document);
    return;
  }
  // Held twice because the link is set through the common state type while the tab is built from
  // the concrete one. Every case must fill both: they are dereferenced after the switch.
  std::shared_ptr<DataSourceScriptTabState> state;
  std::optional<WorkspaceTab> tab;
  switch (connection_.dataSourceSession()->kind) {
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
  // Linked before the tab is added, so a second openSavedQuery for the same query finds this tab.
  state->savedQueryID = query.id;
  openScriptTab(state, *tab);
}

// Changes name and update time of the stored query and then the title of the tabs linked to it. A
// query that is not among those of the active profile is left alone, and so are its tabs.
void WorkspaceLibrary::renameSavedQuery(const Uuid& id, const std::string& name) {
  if (!context_.store()) return;
  std::vector<SavedQuery> queries;
  try {
    queries = context_.store()->savedQueries(connection_.activeProfileID());
  } catch (...) {
    return;
  }
  auto it = std::find_if(queries.begin(), queries.end(), [&](const SavedQuery& q) { return q.id == id; });
  if (it == queries.end()) return;
  auto query = *it;
  query.name = name;
  query.updatedAt = now();
  context_.runQuietly([&](OrvelStore& store) { store.saveSavedQuery(query); });
  for (const auto& t : tabs_.tabs()) {
    auto script = t.script();
    if (!script || script->savedQueryID != id) continue;
    if (script->title != name) {
      script->title = name;
      script->changed.emit();
    }
    // Persisted even when the title already matched, so the stored editor and the shown one agree.
    if (auto editor = t.editor()) tabs_.persistEditor(*editor);
  }
  context_.changed.emit(WorkspaceProperty::tabs);
}

// Tabs linked to the query keep the id. Once the query is gone, updateLinkedSavedQuery no longer
// finds it and returns false. The list in savedQueries_ stays as it is until refreshSavedQueries.
void WorkspaceLibrary::deleteSavedQuery(const Uuid& id) {
  context_.runQuietly([&](OrvelStore& store) { store.deleteSavedQuery(id); });
}

// Saves by name: the first query with exactly this title lends its id, folder and creation time,
// so saving "Report" twice writes to one query and not two. A failed read counts as no match. No
// tab is linked here.
void WorkspaceLibrary::saveScriptAsQuery(const std::string& title, const std::string& sql) {
  std::optional<SavedQuery> existing;
  if (context_.store()) {
    try {
      for (const auto& q : context_.store()->savedQueries(connection_.activeProfileID())) {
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
  query.profileID = existing && existing->profileID ? existing->profileID : connection_.activeProfileID();
  query.name = title;
  query.sql = sql;
  query.folder = existing ? existing->folder : std::nullopt;
  query.createdAt = existing ? existing->createdAt : now();
  query.updatedAt = now();
  context_.runQuietly([&](OrvelStore& store) { store.saveSavedQuery(query); });
}

// Tries the linked query first and the title second. The order matters after a rename: a tab
// linked to "A" and now titled "B" renames its query to "B", where a search by title would miss it
// and create another.
void WorkspaceLibrary::saveActiveDataSourceQuery(WorkspaceTab::Kind kind) {
  auto active = tabs_.activeTab();
  if (!active || active->kind() != kind) return;
  // Used without a check, so `kind` must be one whose tabs carry a data source script, as with
  // both callers below.
  auto state = active->dataSourceScript();
  if (trimmed(state->scriptText).empty()) return;
  if (updateLinkedSavedQuery()) return;
  std::optional<SavedQuery> existing;
  if (context_.store()) {
    try {
      for (const auto& q : context_.store()->savedQueries(connection_.activeProfileID())) {
        if (q.name == state->title) {
          existing = q;
          break;
        }
      }
    } catch (...) {
    }
  }
  // The id is chosen before the write so that tab and query share it, and the next save goes
  // through updateLinkedSavedQuery.
  state->savedQueryID = existing ? existing->id : Uuid::random();
  state->changed.emit();
  SavedQuery query;
  query.id = *state->savedQueryID;
  query.profileID = existing && existing->profileID ? existing->profileID : connection_.activeProfileID();
  query.name = state->title;
  query.sql = state->scriptText;
  query.folder = existing ? existing->folder : std::nullopt;
  query.createdAt = existing ? existing->createdAt : now();
  query.updatedAt = now();
  context_.runQuietly([&](OrvelStore& store) { store.saveSavedQuery(query); });
  state->savedScriptText = state->scriptText;
}

void WorkspaceLibrary::saveActiveQdrantQuery() { saveActiveDataSourceQuery(WorkspaceTab::Kind::qdrantQuery); }
void WorkspaceLibrary::saveActiveElasticsearchQuery() {
  saveActiveDataSourceQuery(WorkspaceTab::Kind::elasticsearchQuery);
}

// Blank text is not saved. The query is found again by the tab's title, not by its link.
void WorkspaceLibrary::saveCurrentSQL() {
  auto document = tabs_.activeEditor();
  if (!document) return;
  auto sql = document->script();
  if (trimmed(sql).empty()) return;
  saveScriptAsQuery(document->title, sql);
}

std::optional<std::string> WorkspaceLibrary::activeEditorSQL() const {
  if (auto document = tabs_.activeEditor()) return document->script();
  return std::nullopt;
}

// Answers for any active tab with a script, data source tabs included, whereas activeEditorSQL
// covers SQL editors only.
std::optional<Uuid> WorkspaceLibrary::activeEditorSavedQueryID() const {
  if (auto t = tabs_.activeTab(); t && t->script()) return t->script()->savedQueryID;
  return std::nullopt;
}

}  // namespace orvel
