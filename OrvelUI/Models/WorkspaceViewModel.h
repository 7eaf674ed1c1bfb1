#pragma once
// The observable model of one main window (main actor). Every view of the window reads
// and changes the window's state only through it: the open session of one driver family,
// the schema objects or collections, the tabs and the panes that show them, history,
// saved queries, artifacts and backups.
//
// Every change happens on the main actor and is announced by `changed` with the property
// that changed; a property assigned the value it already holds announces nothing, except
// sessions, tab and pane lists, the saved queries and the history entries, which always
// announce. Work that blocks (connecting, statements, the keychain, catalogue reads, file
// listings) runs off the main actor; its result comes back through MainActor::post. The
// operations that do such work return at once and take an optional completion, called
// on the main actor when the model has taken the result.
#include <filesystem>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "OrvelCore/CSVImporter.h"
#include "OrvelCore/ConnectionManager.h"
#include "OrvelCore/SchemaCatalog.h"
#include "OrvelCore/TableAlteration.h"
#include "OrvelCore/TransactionController.h"
#include "OrvelCore/UserDesign.h"
#include "OrvelGraph/DailyReview.h"
#include "OrvelGraph/ImpactSimulator.h"
#include "OrvelGraph/Insight.h"
#include "OrvelGraph/QueryReplayComparator.h"
#include "OrvelGraph/TimeMachine.h"
#include "OrvelUI/Models/TableGraphOverview.h"
#include "OrvelPlatform/Signal.h"
#include "OrvelStore/OrvelStore.h"
#include "OrvelUI/Models/ArtifactMentionItem.h"
#include "OrvelUI/Models/AssistantSnapshots.h"
#include "OrvelCore/BackupService.h"
#include "OrvelUI/Models/BackupProgress.h"
#include "OrvelUI/Models/BackupsFolder.h"
#include "OrvelUI/Models/WorkspaceServices.h"
#include "OrvelUI/Models/WorkspaceTab.h"
#include "OrvelUI/Models/WorkspaceTypes.h"

namespace orvel {

struct ConnectionGroup {
  std::optional<std::string> name;  // none: the profiles without a group
  std::vector<ConnectionProfile> profiles;
};

// The model's own error for a missing key-value session.
class KeyValueViewModelError : public std::exception {
 public:
  const char* what() const noexcept override { return "No connection"; }
  std::string description() const { return "No connection"; }
  bool operator==(const KeyValueViewModelError&) const { return true; }
};

class WorkspaceViewModel : public std::enable_shared_from_this<WorkspaceViewModel> {
 public:
  using Done = std::function<void()>;
  using TextDone = std::function<void(std::optional<std::string>)>;
  template <class T>
  using Handler = std::function<void(T)>;

  static constexpr int historyPageSize = 100;

  // ---- State and lifetime -------------------------------------------------------------
  // A model over the default store; a store that cannot be opened or read leaves
  // `storeError` set and the window usable.
  static std::shared_ptr<WorkspaceViewModel> make(WorkspaceServices services = {});
  // A model over the store at `storePath`; throws StoreError when it cannot be opened or read.
  static std::shared_ptr<WorkspaceViewModel> make(const std::string& storePath, WorkspaceServices services = {});

  Signal<WorkspaceProperty> changed;

  // The one confirmer asked before every data-source write (process-wide). None: a safe
  // write goes ahead and every dangerous one is declined.
  static std::shared_ptr<DataSourceWriteConfirming> dataSourceWriteConfirmer();
  static void setDataSourceWriteConfirmer(std::shared_ptr<DataSourceWriteConfirming> confirmer);
  // The native command text shown before a data-source write (process-wide).
  static void setDataSourceCommandPreviewer(DataSourceCommandPreviewer previewer);
  static std::string dataSourceCommandPreview(const DataSourceChangeSet& change, DataSourceKind kind);

  const std::shared_ptr<OrvelStore>& store() const { return store_; }
  const std::vector<ConnectionProfile>& profiles() const { return profiles_; }
  const std::optional<std::string>& storeError() const { return storeError_; }
  const std::optional<Session>& session() const { return session_; }
  const std::optional<Uuid>& activeProfileID() const { return activeProfileID_; }
  const std::shared_ptr<SchemaCatalog>& catalog() const { return catalog_; }
  const std::shared_ptr<TransactionController>& transaction() const { return transaction_; }
  const std::vector<SchemaObject>& objects() const { return objects_; }
  const std::set<std::string>& selectedObjectIDs() const { return selectedObjectIDs_; }
  void setSelectedObjectIDs(std::set<std::string> ids);
  const std::optional<std::string>& selectedObjectID() const { return selectedObjectID_; }
  const std::optional<std::string>& errorMessage() const { return errorMessage_; }
  bool isConnecting() const { return isConnecting_; }
  const std::optional<DataSourceSession>& dataSourceSession() const { return dataSourceSession_; }
  const std::vector<CollectionRef>& collections() const { return collections_; }
  const std::optional<KeyValueSession>& keyValueSession() const { return keyValueSession_; }
  const std::optional<std::string>& selectedCollectionID() const { return selectedCollectionID_; }
  const std::optional<std::string>& quickActionError() const { return quickActionError_; }
  void setQuickActionError(std::optional<std::string> text);
  int editorCounter() const { return editorCounter_; }

  // ---- Connection lifecycle -----------------------------------------------------------
  // Marks the start of an attempt; false when one is already running.
  bool beginConnect();
  // Ends the running attempt's claim on the window at once: the window is idle, and the
  // attempt, whenever it completes, closes what it opened and changes nothing here.
  void abandonConnect();
  // Connects to a stored profile by driver family. With `alreadyBegun` false it refuses
  // (doing nothing) while another attempt runs.
  void connect(const ConnectionProfile& profile, bool alreadyBegun, Done done = nullptr);
  void connectDataSource(const ConnectionProfile& profile, bool alreadyBegun, Done done = nullptr);
  void connectKeyValue(const ConnectionProfile& profile, bool alreadyBegun, Done done = nullptr);
  // Opens a SQLite file without a profile.
  void openSQLiteFile(const std::filesystem::path& file, bool alreadyBegun, Done done = nullptr);
  // Tests a configuration without touching the window's state: document, search, vector
  // and key-value engines through their registries, the others through the connection manager.
  void testConnection(const ConnectionConfig& config, Handler<ConnectionTestReport> done);
  // Tests a profile as the connection sheet built it: a blank secret falls back to the one
  // stored for the profile.
  void testProfile(const ConnectionProfile& profile, const ConnectionSecrets& typed, Handler<ConnectionTestReport> done);
  const std::optional<HostKeyChange>& hostKeyChange() const { return hostKeyChange_; }
  void dismissHostKeyChange();
  // Trusts the presented key and hands back the profile to connect again.
  std::optional<ConnectionProfile> admitTrustChangedHostKey();
  void trustChangedHostKeyAndReconnect(Done done = nullptr);
  // Closes the open connection and every tab and pane at once; the closing work runs after.
  void disconnect();
  // Asks the running statement to stop.
  void cancelCurrentQuery();
  bool isProductionSession() const;
  std::string connectionTitle() const;
  // Reload the objects of the SQL session or the collections of the data source; the
  // handler receives the failure's text, none on success.
  void refreshObjects(TextDone done = nullptr);
  void refreshCollections(TextDone done = nullptr);

  // ---- Profiles -----------------------------------------------------------------------
  std::vector<ConnectionGroup> connectionGroups() const;
  // The keychain writes run off the main actor; `done` follows the reload.
  void save(const ConnectionProfile& profile, const ConnectionSecrets& secrets, Done done = nullptr);
  // The same, reporting the failure: none once the profile and every typed secret are
  // stored, else the store's or the keychain's text (a store failure writes no secret).
  void save(const ConnectionProfile& profile, const ConnectionSecrets& secrets, TextDone done);
  void duplicate(const ConnectionProfile& profile);
  void deleteProfile(const ConnectionProfile& profile, Done done = nullptr);
  void moveProfiles(const std::optional<std::string>& group, const std::set<std::size_t>& from, std::size_t to);
  void reloadProfiles();
  // Whether the secrets of a freshly duplicated profile are still being copied.
  bool isCopyingSecrets(const Uuid& profileID) const { return pendingSecretClones_.count(profileID) > 0; }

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
  const std::set<std::string>& detachedTabIDs() const { return detachedTabIDs_; }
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
  void toggleCommentFocusedEditor();

  // ---- Schema object actions ----------------------------------------------------------
  void refreshSchema(Done done = nullptr);
  void ddl(const SchemaObject& object, Handler<std::optional<std::string>> done);
  void tableStats(const SchemaObject& object, Handler<std::optional<TableStats>> done);
  void tableDesign(const SchemaObject& object, Handler<std::optional<TableDesign>> done);
  std::vector<SchemaObject> importableTables() const;
  std::vector<std::string> relationalTableNames() const;
  void columns(const SchemaObject& object, Handler<std::vector<std::string>> done);
  void columns(const std::string& tableName, Handler<std::vector<std::string>> done);
  bool processListSupported() const;
  bool userManagementSupported() const;
  void select(const SchemaObject& object);
  void selectObject(const std::string& id);
  void revealObject(const std::string& name);
  void jumpToReference(const ForeignKeyInfo& key, const OrvelValue& value);
  void openRoutineTab(const SchemaObject& object, Done done = nullptr);
  void openAlterTable(const TableDesign& design);
  std::vector<std::string> alterStatements(const TableDesign& original, const TableDesign& edited) const;
  std::vector<std::string> alterWarnings(const TableDesign& original, const TableDesign& edited) const;
  void applyAlteration(const TableDesign& original, const TableDesign& edited, TextDone done);
  std::vector<std::string> designPreview(const TableDesign& design) const;
  void applyTableDesign(const TableDesign& design, TextDone done);
  void runImport(const std::vector<CSVParser::Record>& records, const SchemaObject& table,
                 const std::vector<CSVImporter::ColumnMapping>& mapping, long long batchSize,
                 Handler<std::string> done);
  // A drop of each selected object (quoted and qualified by the dialect), in `objects` order;
  // objects the engine cannot drop by their listed name are left out.
  std::vector<std::string> dropStatementsForSelection() const;
  void dropSelectedObjects(Done done = nullptr);
  void runDestructiveStatements(const std::vector<std::string>& statements, Done onCompleted = nullptr);
  // Runs EXPLAIN ANALYZE of `sql` off the main actor; the plan tree as JSON, none when
  // it cannot be had.
  static void explainAnalyzePlanJSON(const std::string& sql, const std::optional<Session>& session,
                                     Handler<std::optional<std::string>> done);

  // ---- Schema intelligence ---------------------------------------------------------------
  // Harvests the SQL session's schema graph into the store off the main actor (never for
  // a production session); `done` runs on the main actor when it has ended.
  void harvestGraphNow(Done done = nullptr);
  // The connection's insights, computed off the main actor: empty without a SQL session.
  void analyzeInsights(Handler<std::vector<Insight>> done);
  std::optional<DailyReviewSummary> latestDailyReview() const;
  void recordInsightApplied(const std::string& insightID);
  void recordInsightDismissed(const std::string& insightID);
  // The table names of the latest stored graph, sorted.
  std::vector<std::string> harvestedTableNames() const;
  TableGraphOverview graphOverview(const std::string& table) const;
  std::optional<ImpactSimulator::Report> simulateImpact(const std::string& table) const;
  // The profile's graph snapshots, newest first.
  std::vector<GraphSnapshotRecord> timelineSnapshots() const;
  std::vector<TimelineChange> timelineChanges(StoreDate from, StoreDate to) const;
  // Records a timed run of `sql` with its plan (EXPLAIN without ANALYZE unless it is a
  // single read, so a write never runs again) and compares it with the previous run.
  void saveQueryReplay(const std::string& sql, double durationMS,
                       Handler<std::optional<QueryReplayComparator::Comparison>> done);
  // What the migration preview predicts for an edited table design; empty without a
  // session or a stored graph.
  std::vector<Insight> migrationPreview(const TableDesign& editing) const;

  // ---- Data sources and key-value operations -----------------------------------------
  void openCollection(const CollectionRef& ref);
  void createCollection(const CollectionRef& ref, const OrvelDocument& options, TextDone done);
  void applyDataSourceWriteOutcome(const DataSourceChangeSet& change, Handler<DataSourceWriteOutcome> done);
  void applyDataSourceWrite(const DataSourceChangeSet& change, TextDone done);
  // applyDataSourceWriteOutcome as a function the tabs keep; it holds the model weakly
  // and answers "No connection" once the model is gone.
  std::function<void(const DataSourceChangeSet&, Handler<DataSourceWriteOutcome>)> dataSourceWritePath();
  void loadDataSourceUsers(Handler<std::vector<DataSourceUserInfo>> done, Handler<std::exception_ptr> failed);
  void dropDataSourceUser(const std::string& username, TextDone done);
  void createDataSourceUser(const std::string& username, const std::string& password,
                            const std::vector<std::string>& roles, TextDone done);
  void scanKeys(const std::string& pattern, const std::optional<std::string>& cursor, Handler<KeyValueScanPage> done,
                Handler<std::exception_ptr> failed);
  void getKeyValue(const std::string& key, Handler<KeyValueValue> done, Handler<std::exception_ptr> failed);
  void keyTTL(const std::string& key, Handler<std::optional<double>> done);
  void writeKeyValue(const KeyValueChangeSet& change, TextDone done);
  void selectKeyValueDatabase(int number, TextDone done);

  // ---- Editor persistence, history and saved queries ----------------------------------
  void persistEditor(const EditorDocument& document);
  // None when stored; otherwise why not (no store, or the store's error).
  std::optional<std::string> saveSavedQuery(const std::string& name, const std::string& sql,
                                            const std::optional<std::string>& folder, bool global);
  bool updateLinkedSavedQuery();
  std::optional<Uuid> artifactID(const std::string& tabID) const;
  void setArtifactID(const Uuid& artifactID, const std::string& tabID);
  const std::vector<QueryHistoryEntry>& historyEntries() const { return historyEntries_; }
  bool hasMoreHistory() const { return hasMoreHistory_; }
  bool isLoadingHistory() const { return isLoadingHistory_; }
  const std::string& historySearch() const { return historySearch_; }
  void refreshHistory(const std::string& search);
  void loadMoreHistory();
  void openQueryFromHistory(const std::string& text);
  void clearHistory();
  const std::vector<SavedQuery>& savedQueries() const { return savedQueries_; }
  void refreshSavedQueries();
  std::vector<SavedQuery> loadSavedQueries() const;
  void openSavedQuery(const SavedQuery& query);
  void renameSavedQuery(const Uuid& id, const std::string& name);
  void deleteSavedQuery(const Uuid& id);
  void saveActiveQdrantQuery();
  void saveActiveElasticsearchQuery();
  void saveCurrentSQL();
  std::optional<std::string> activeEditorSQL() const;
  std::optional<Uuid> activeEditorSavedQueryID() const;

  // ---- Artifacts ----------------------------------------------------------------------
  const std::vector<Artifact>& artifacts() const { return artifacts_; }
  void refreshArtifacts();
  std::optional<std::string> activeArtifactPayload() const;
  std::optional<Artifact> saveArtifact(const std::string& title);
  void deleteArtifact(const Uuid& id);
  void openArtifact(const Artifact& artifact);
  void openArtifact(const Uuid& id);
  static std::vector<ResultSnapshot> parseResultSnapshots(const std::string& json, const std::string& fallbackSQL);

  // ---- Server administration and backups ----------------------------------------------
  std::optional<std::string> userManagementInfoMessage() const;
  void loadProcessList(const std::shared_ptr<ResultBuffer>& buffer);
  void loadUsers(const std::shared_ptr<ResultBuffer>& buffer);
  void killSession(const std::string& id, TextDone done);
  void dropUser(const std::string& username, const std::optional<std::string>& host, TextDone done);
  std::vector<std::string> userDesignPreview(const UserDesign& design) const;
  void applyUserDesign(const UserDesign& design, TextDone done);
  std::string backupKey() const;
  std::filesystem::path backupDirectory() const;
  const std::vector<BackupFile>& backupFiles() const { return backupFiles_; }
  void refreshBackups(Done done = nullptr);
  // Removes a backup of this connection's folder (never anything outside it).
  void deleteBackup(const BackupFile& backup, Done done = nullptr);
  // Writes `name`.sql of the chosen objects into the backups folder. Progress reports
  // reach `progress` on the main actor; `done` gets none on success or the failure's text.
  void createSQLBackup(const std::string& name, const std::vector<SchemaObject>& objects,
                       const BackupService::SQLBackupOptions& options, std::shared_ptr<BackupProgress> progress,
                       TextDone done);
  // Writes the backup folder `name` of the chosen collections into the backups folder.
  void createDataSourceBackup(const std::string& name, const std::vector<std::string>& collections,
                              std::shared_ptr<BackupProgress> progress, TextDone done);
  // What a restore came to: the one-line status and, for a SQL backup, the statements
  // that failed with their messages.
  struct RestoreOutcome {
    std::string status;
    std::vector<BackupService::RestoreFailure> failures;
    bool succeeded = false;
  };
  // Restores a ".sql" file on the SQL session or a backup folder on the data-source
  // session (a backup of the other kind is refused with its reason), then re-reads the
  // schema unless the restore failed.
  void restoreBackup(const BackupFile& backup, std::shared_ptr<BackupProgress> progress,
                     Handler<RestoreOutcome> done);

  // ---- What the assistant reads -------------------------------------------------------
  std::optional<ActiveTabSnapshot> activeTabSnapshot() const;
  std::optional<OpenTabsSnapshot> openTabsSnapshot() const;
  std::optional<UIGraphSnapshot> uiGraphSnapshot() const;
  // "selection", "cursor" or anything else for all statements.
  std::vector<std::string> activeEditorStatements(const std::string& mode) const;
  std::vector<QueryHistoryEntry> slowestQueries(int limit) const;
  // The composer's "@" candidates: the active profile's artifacts, then tables and views.
  std::vector<ArtifactMentionItem> matchingArtifactMentions(const std::string& query) const;
  std::optional<AIConnectionSetting> loadAISetting(const Uuid& profileID) const;
  void saveAISetting(const AIConnectionSetting& setting);

  WorkspaceViewModel(const WorkspaceViewModel&) = delete;
  WorkspaceViewModel& operator=(const WorkspaceViewModel&) = delete;

 private:
  explicit WorkspaceViewModel(WorkspaceServices services);
  void wireSinks();
  void logWorkspaceAction(const std::string& kind, const std::string& description);

  template <class T>
  void setOnChange(T& field, T value, WorkspaceProperty property) {
    bool same = field == value;
    field = std::move(value);
    if (!same) changed.emit(property);
  }
  template <class T>
  void setAlways(T& field, T value, WorkspaceProperty property) {
    field = std::move(value);
    changed.emit(property);
  }
  // Runs `work` off the main actor; what it returns runs on the main actor afterwards
  // (with the model kept alive until then). `work` must not throw.
  void offMain(std::function<std::function<void()>()> work);

  // Connection internals.
  void open(const ConnectionConfig& config, std::optional<Uuid> profileID, bool isProduction, bool recordHistory,
            bool alreadyBegun, Done done);
  void applyOpenFailure(const std::string& message, const std::optional<DriverError>& error,
                        const std::optional<Uuid>& profileID);
  void restoreEditorSessions(const std::optional<Uuid>& profileID);
  void finishConnecting(const Done& done);
  // True once the attempt that began as `attempt` no longer speaks for the window.
  bool isAbandoned(std::uint64_t attempt) const { return attempt != connectAttempt_; }
  // What an abandoned attempt opened is nobody's: it is closed off the main thread.
  static void dropAbandoned(const std::optional<Session>& sql, const std::optional<DataSourceSession>& dataSource,
                            const std::optional<KeyValueSession>& keyValue, const Done& done);
  static void closeSessions(const std::optional<Session>& sql, const std::optional<DataSourceSession>& dataSource,
                            const std::optional<KeyValueSession>& keyValue);
  void resetTabsAndPanes();
  KnownHostsStore& knownHosts() const;
  // The copy of the profile's secrets still being written, if any (main actor).
  std::shared_future<void> pendingSecretCopy(const Uuid& profileID) const;
  // Off the main actor: waits for `pendingCopy`, then reads the profile's secrets into
  // its configuration.
  static ConnectionConfig profileConfig(const ConnectionProfile& profile, const std::shared_future<void>& pendingCopy,
                                        SecretsProvider& secrets);
  void startPostRefreshWork();

  // Pane internals.
  void setActiveTab(const std::optional<std::string>& tabID);
  void ensureFocusedGroup();
  std::optional<std::pair<std::size_t, std::size_t>> position(const std::string& groupID) const;
  std::optional<std::size_t> groupIndex(const std::string& groupID) const;
  std::optional<EditorGroup> makeSplitGroup(const std::string& groupID);
  void split(const std::string& groupID, bool down);
  void removeTab(const std::string& tabID, std::size_t groupIndex);
  void pruneEmptyGroups();
  void publishPanes();

  // Tab internals.
  void appendTab(WorkspaceTab tab);
  void disposeTab(const std::string& tabID);
  void stopTabWork(const WorkspaceTab& tab, const std::optional<Session>& session);
  std::shared_ptr<EditorDocument> activeEditor() const;
  void openTableTab(const SchemaObject& object, const std::optional<std::string>& filter);

  // Persistence internals.
  std::vector<QueryHistoryEntry> fetchHistoryPage(const std::optional<QueryHistoryEntry>& before) const;
  void saveActiveDataSourceQuery(WorkspaceTab::Kind kind);
  void saveScriptAsQuery(const std::string& title, const std::string& sql);
  void openScriptTab(std::shared_ptr<ScriptTabState> state, WorkspaceTab tab);
  void runQuietly(const std::function<void(OrvelStore&)>& storeWork);

  WorkspaceServices services_;
  std::shared_ptr<SecretsProvider> secrets_;

  std::vector<ConnectionProfile> profiles_;
  std::optional<std::string> storeError_;
  std::optional<Session> session_;
  std::optional<Uuid> activeProfileID_;
  std::shared_ptr<SchemaCatalog> catalog_;
  std::shared_ptr<TransactionController> transaction_ = TransactionController::make();
  std::vector<SchemaObject> objects_;
  std::set<std::string> selectedObjectIDs_;
  std::optional<std::string> selectedObjectID_;
  std::optional<std::string> errorMessage_;
  bool isConnecting_ = false;
  std::uint64_t connectAttempt_ = 0;  // advanced by every begun or abandoned attempt
  std::optional<DataSourceSession> dataSourceSession_;
  std::vector<CollectionRef> collections_;
  std::optional<KeyValueSession> keyValueSession_;
  std::optional<std::string> selectedCollectionID_;
  std::vector<WorkspaceTab> tabs_;
  std::vector<EditorGroup> groups_;
  std::vector<EditorLayoutRow> layoutRows_;
  std::string focusedGroupID_;
  int editorCounter_ = 0;
  int mermaidDiagramCounter_ = 0;
  std::shared_ptr<OrvelStore> store_;
  std::shared_ptr<SchemaSnapshotSink> snapshotSink_;
  std::map<Uuid, std::shared_future<void>> pendingSecretClones_;
  std::optional<HostKeyChange> hostKeyChange_;
  std::optional<Uuid> retryProfileID_;
  std::optional<std::string> quickActionError_;
  std::set<std::string> detachedTabIDs_;
  std::vector<SavedQuery> savedQueries_;
  std::vector<BackupFile> backupFiles_;
  std::vector<Artifact> artifacts_;
  std::vector<QueryHistoryEntry> historyEntries_;
  bool hasMoreHistory_ = true;
  bool isLoadingHistory_ = false;
  std::string historySearch_;
};

}  // namespace orvel
