#pragma once
// The application's own SQLite file: profiles, history, editor sessions, saved queries and
// the rest. Every operation is synchronous, runs in one read or write transaction on the
// object's serial database queue, and throws StoreError. Store objects are not shared:
// each window and each assistant panel opens its own on the same file.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "OrvelPlatform/Uuid.h"
#include "OrvelStore/ConnectionProfile.h"
#include "OrvelStore/DatabaseQueue.h"
#include "OrvelStore/EditorRecords.h"
#include "OrvelStore/HistoryRecords.h"
#include "OrvelStore/SchemaSnapshotRecord.h"
#include "OrvelStore/StoreError.h"

namespace orvel {

class OrvelStore {
 public:
  static constexpr int historyCapPerProfile = 10000;
  static constexpr int workspaceActionCapPerProfile = 50;

  // $XDG_DATA_HOME/DizuvAD/store.sqlite; creates the folder (not the file). Throws the
  // file system's error.
  static std::filesystem::path defaultStorePath();
  // A store on the default file.
  static std::shared_ptr<OrvelStore> open();

  // Opens (creating when missing) the file and applies the migrations; ":memory:" gives
  // a private empty store. Throws StoreError.
  explicit OrvelStore(const std::string& path);
  OrvelStore(const OrvelStore&) = delete;
  OrvelStore& operator=(const OrvelStore&) = delete;

  // Connection profiles.
  std::vector<ConnectionProfile> allProfiles();  // by sortOrder, then createdAt
  void save(const ConnectionProfile& profile);
  void deleteProfile(const Uuid& id);

  // Query history: insert plus trim to the newest historyCapPerProfile of its profile.
  void record(const QueryHistoryEntry& entry);
  // Newest first; `profileID` none lists every profile; `search` matches literally
  // anywhere in the SQL (ASCII case-insensitive); the page after (beforeStartedAt,
  // beforeID) when both are given.
  std::vector<QueryHistoryEntry> history(const std::optional<Uuid>& profileID, const std::optional<std::string>& search,
                                         const std::optional<StoreDate>& beforeStartedAt,
                                         const std::optional<Uuid>& beforeID, int limit);
  void clearHistory();

  // Workspace actions: insert plus trim to the newest workspaceActionCapPerProfile.
  void recordWorkspaceAction(const WorkspaceActionRecord& action);
  // Newest first; `profileID` none lists only the actions without a profile.
  std::vector<WorkspaceActionRecord> recentWorkspaceActions(const std::optional<Uuid>& profileID, int limit);

  // Editor sessions.
  void saveEditorSession(const EditorSessionRecord& session);
  // Oldest save first; `profileID` none lists only the sessions without a profile.
  std::vector<EditorSessionRecord> editorSessions(const std::optional<Uuid>& profileID);
  void deleteEditorSession(const Uuid& id);

  // Saved queries.
  void saveSavedQuery(const SavedQuery& query);
  // The profile's queries and the global ones (only global ones for none), by folder
  // (none first), then newest updatedAt first.
  std::vector<SavedQuery> savedQueries(const std::optional<Uuid>& profileID);
  void deleteSavedQuery(const Uuid& id);

  // Schema snapshots: inserted unless the profile's newest snapshot has the same digest.
  void recordSnapshotIfChanged(const SchemaSnapshotRecord& snapshot);
  std::vector<SchemaSnapshotRecord> snapshots(const std::optional<Uuid>& profileID, int limit);

  // The queue itself, for the operations of other record kinds.
  DatabaseQueue& dbQueue() { return *dbQueue_; }

 private:
  std::unique_ptr<DatabaseQueue> dbQueue_;
};

// `text` with backslash, "%" and "_" escaped by a backslash, for LIKE ... ESCAPE '\'.
std::string escapeLikePattern(const std::string& text);

}  // namespace orvel
