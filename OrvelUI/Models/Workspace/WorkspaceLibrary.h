/*
 * Reads and writes go through the context's store for the profile the connection names as active,
 * and results are kept in fields that the window reads through const getters. Changes are
 * announced as workspace properties, so the fields are replaced through setOnChange and setAlways
 * or followed by an emit. History is paged: refreshHistory sets the search and the first page,
 * loadMoreHistory appends to it. Saved queries are tied to tabs by id, which lets a later save,
 * rename or open find the right tab or query.
 */
#pragma once
// What the window keeps of its work: the query history, the saved queries and the
// artifacts of the open profile, and the links from tabs to them.
#include <optional>
#include <string>
#include <vector>

#include "OrvelStore/OrvelStore.h"
#include "OrvelUI/Models/Workspace/WorkspaceTab.h"
#include "OrvelUI/Models/Workspace/WorkspaceContext.h"

namespace orvel {

class WorkspaceConnection;
class WorkspaceTabs;
class WorkspaceSchemaActions;
class WorkspaceDataSources;

// Holds references only to its collaborators, so the context, connection, tabs, schema actions and
// data sources must outlive it.
class WorkspaceLibrary {
 public:
  using Done = WorkspaceContext::Done;
  using TextDone = WorkspaceContext::TextDone;
  template <class T>
  using Handler = WorkspaceContext::Handler<T>;

  // Opens what it lists in `tabs`, through `schema` for objects and `dataSources` for collections.
  WorkspaceLibrary(WorkspaceContext& context, const WorkspaceConnection& connection, WorkspaceTabs& tabs,
                   WorkspaceSchemaActions& schema, WorkspaceDataSources& dataSources);
  WorkspaceLibrary(const WorkspaceLibrary&) = delete;
  WorkspaceLibrary& operator=(const WorkspaceLibrary&) = delete;

  // Also the measure for whether more history exists: a page with fewer entries is the last one.
  static constexpr int historyPageSize = 100;

  // ---- Saved queries and links --------------------------------------------------------
  // None when stored; otherwise why not (no store, or the store's error).
  std::optional<std::string> saveSavedQuery(const std::string& name, const std::string& sql,
                                            const std::optional<std::string>& folder, bool global);
  // True only if the active tab was linked to a query that still exists and the store accepted the
  // new text.
  bool updateLinkedSavedQuery();
  std::optional<Uuid> artifactID(const std::string& tabID) const;
  void setArtifactID(const Uuid& artifactID, const std::string& tabID);
  const std::vector<SavedQuery>& savedQueries() const { return savedQueries_; }
  void refreshSavedQueries();
  // Reads the store afresh and leaves the list behind savedQueries() unchanged;
  // refreshSavedQueries is what replaces that list.
  std::vector<SavedQuery> loadSavedQueries() const;
  void openSavedQuery(const SavedQuery& query);
  void renameSavedQuery(const Uuid& id, const std::string& name);
  void deleteSavedQuery(const Uuid& id);
  void saveActiveQdrantQuery();
  void saveActiveElasticsearchQuery();
  void saveCurrentSQL();
  std::optional<std::string> activeEditorSQL() const;
  std::optional<Uuid> activeEditorSavedQueryID() const;

  // ---- History ------------------------------------------------------------------------
  const std::vector<QueryHistoryEntry>& historyEntries() const { return historyEntries_; }
  bool hasMoreHistory() const { return hasMoreHistory_; }
  bool isLoadingHistory() const { return isLoadingHistory_; }
  const std::string& historySearch() const { return historySearch_; }
  void refreshHistory(const std::string& search);
  void loadMoreHistory();
  void openQueryFromHistory(const std::string& text);
  void clearHistory();

  // ---- Artifacts ----------------------------------------------------------------------
  const std::vector<Artifact>& artifacts() const { return artifacts_; }
  void refreshArtifacts();
  std::optional<std::string> activeArtifactPayload() const;
  std::optional<Artifact> saveArtifact(const std::string& title);
  void deleteArtifact(const Uuid& id);
  void openArtifact(const Artifact& artifact);
  void openArtifact(const Uuid& id);
  static std::vector<ResultSnapshot> parseResultSnapshots(const std::string& json, const std::string& fallbackSQL);

 private:
  std::vector<QueryHistoryEntry> fetchHistoryPage(const std::optional<QueryHistoryEntry>& before) const;
  void saveActiveDataSourceQuery(WorkspaceTab::Kind kind);
  void saveScriptAsQuery(const std::string& title, const std::string& sql);
  // `tab` must wrap the same `state`, or the focus request would go to a state that no tab shows.
  void openScriptTab(std::shared_ptr<ScriptTabState> state, WorkspaceTab tab);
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
  WorkspaceTabs& tabs_;
  WorkspaceSchemaActions& schema_;
  WorkspaceDataSources& dataSources_;
  std::vector<SavedQuery> savedQueries_;
  std::vector<Artifact> artifacts_;
  std::vector<QueryHistoryEntry> historyEntries_;
  // Starts true before anything is read; loadMoreHistory still does nothing until refreshHistory
  // has brought in entries.
  bool hasMoreHistory_ = true;
  bool isLoadingHistory_ = false;
  // The search of the last refreshHistory. It belongs to the pages already in historyEntries_, so
  // changing it without a new first page would mix two searches in one list.
  std::string historySearch_;
};

}  // namespace orvel
