#pragma once
// The application's own SQLite file: profiles, history, editor sessions, saved queries and
// the rest. Every operation runs in one read or write transaction on the object's serial
// database queue and throws StoreError. The operations are synchronous, except those whose
// name ends in Async: they queue the same work and return at once with a std::future that
// becomes ready (or holds the StoreError) when the queue has run it. Store objects are not
// shared: each window and each assistant panel opens its own on the same file.
#include <cstdint>
#include <filesystem>
#include <future>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "OrvelPlatform/Uuid.h"
#include "OrvelStore/AISettingRecord.h"
#include "OrvelStore/AIThreadRecords.h"
#include "OrvelStore/ArtifactRecords.h"
#include "OrvelStore/ConnectionProfile.h"
#include "OrvelStore/DailyReviewRecord.h"
#include "OrvelStore/DatabaseQueue.h"
#include "OrvelStore/EditorRecords.h"
#include "OrvelStore/EmbeddingRecords.h"
#include "OrvelStore/GraphRecords.h"
#include "OrvelStore/HistoryRecords.h"
#include "OrvelStore/PendingAIRecords.h"
#include "OrvelStore/QueryReplayRecords.h"
#include "OrvelStore/RecommendationFeedbackRecord.h"
#include "OrvelStore/RuntimeMetricRecord.h"
#include "OrvelStore/SchemaSnapshotRecord.h"
#include "OrvelStore/StoreError.h"

namespace orvel {

class OrvelStore {
 public:
  static constexpr int historyCapPerProfile = 10000;
  static constexpr int workspaceActionCapPerProfile = 50;
  // The FLOAT[1536] of the two vector tables.
  static constexpr std::size_t aiMessageEmbeddingDimension = 1536;
  static constexpr std::size_t schemaObjectEmbeddingDimension = 1536;

  // $XDG_DATA_HOME/DizuvAD/store.sqlite; creates the folder (not the file). Throws the
  // file system's error.
  static std::filesystem::path defaultStorePath();
  // A store on the default file: one opened ahead for that file, when there is one left
  // (with its error, when opening it failed), else one opened now.
  static std::shared_ptr<OrvelStore> open();
  // Starts opening `count` stores on the default file on a thread of their own, one after
  // the other, for the next calls of open() to take: a program's start goes on with its
  // window while the file is opened (and, for a new store, made, with its disk syncs).
  // Stores opened ahead for a file that is no longer the default are not handed out.
  static void openAhead(int count);
  // Waits until every store opened ahead is open (or has failed to open).
  static void waitForOpenedAhead();
  // Waits for the stores still being opened ahead and closes those not taken.
  static void dropOpenedAhead();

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
  // Gives stored sessions new positions, all in one write; ids not stored are passed over.
  void saveEditorSessionPositions(const std::vector<std::pair<Uuid, std::int64_t>>& positions);
  // By position, then oldest save first; `profileID` none lists only the sessions without
  // a profile.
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

  // Embeddings. Keys are the owner's UUID in upper case, "#", then the message's seq or
  // the object's name. Saving a vector of another length than 1536 throws SQLite's
  // mismatch error (20) and writes nothing; a save replaces the key's earlier vector.
  static std::string embeddingKeyPrefix(const Uuid& owner);
  static std::string aiMessageEmbeddingKey(const Uuid& threadID, std::int64_t seq);
  static std::string schemaObjectEmbeddingKey(const Uuid& profileID, const std::string& name);
  void saveAIMessageEmbedding(const Uuid& threadID, std::int64_t seq, const std::vector<float>& vector);
  // False, without error, for a wrong length or when the thread has no message `seq`.
  bool saveAIMessageEmbeddingIfMessageExists(const Uuid& threadID, std::int64_t seq, const std::vector<float>& vector);
  // Messages of the active branch, root first, without a vector (and below `beforeSeq`).
  std::vector<AIMessageRecord> aiMessagesMissingEmbeddings(const Uuid& threadID,
                                                           const std::optional<std::int64_t>& beforeSeq);
  // The nearest vectors of this thread only (and below `beforeSeq`), nearest first, at
  // most `limit`. Empty for a wrong length or limit <= 0.
  std::vector<NearestAIMessage> nearestAIMessages(const Uuid& threadID, const std::vector<float>& query, int limit,
                                                  const std::optional<std::int64_t>& beforeSeq);
  void saveSchemaObjectEmbedding(const Uuid& profileID, const std::string& name, const std::vector<float>& vector);
  // The candidates without a vector, in their order (a repeated missing name twice).
  std::vector<std::string> schemaObjectNamesMissingEmbeddings(const Uuid& profileID,
                                                              const std::vector<std::string>& candidateNames);
  // The nearest vectors of this profile only, nearest first, at most `limit`.
  std::vector<NearestSchemaObject> nearestSchemaObjects(const Uuid& profileID, const std::vector<float>& query,
                                                        int limit);

  // Artifacts and their versions.
  void saveArtifact(const Artifact& artifact);
  std::optional<Artifact> artifact(const Uuid& id);
  std::vector<Artifact> artifacts(const Uuid& profileID);  // newest updatedAt first
  void deleteArtifact(const Uuid& id);                      // with every version
  // The next version (1 when there is none), numbered and stored in one transaction; the
  // artifact row is neither checked nor touched.
  ArtifactVersion appendArtifactVersion(const Uuid& artifactID, const std::string& payload,
                                        const std::optional<std::string>& resultSnapshotJSON);
  std::vector<ArtifactVersion> artifactVersions(const Uuid& artifactID);  // by number
  std::optional<ArtifactVersion> latestArtifactVersion(const Uuid& artifactID);
  std::optional<ArtifactVersion> artifactVersion(const Uuid& artifactID, std::int64_t versionNumber);

  // The assistant's per-profile settings.
  std::optional<AIConnectionSetting> aiSetting(const Uuid& profileID);
  void saveAISetting(const AIConnectionSetting& setting);

  // Daily reviews: plain inserts (a stored id fails); the newest by generatedAt.
  void saveDailyReview(const DailyReviewRecord& review);
  std::optional<DailyReviewRecord> latestDailyReview(const Uuid& profileID);

  // Schema graph: upserts every node and edge (keeping firstSeen), then adds a snapshot
  // unless the profile's newest one has the same digest; all in one transaction. Returns
  // the profile's newest snapshot after the write (the one kept or the one added).
  GraphSnapshotRecord saveGraph(const Uuid& profileID, const std::vector<GraphNodeRecord>& nodes,
                                const std::vector<GraphEdgeRecord>& edges, StoreDate takenAt,
                                const std::string& digest);
  // The rows alive at `asOf`: firstSeen <= asOf <= lastSeen. No defined order.
  std::vector<GraphNodeRecord> graphNodes(const Uuid& profileID, StoreDate asOf);
  std::vector<GraphEdgeRecord> graphEdges(const Uuid& profileID, StoreDate asOf);
  // Of the rows alive at some moment from `from` to `to` (firstSeen <= to, lastSeen >=
  // from), the edges of `edgeKind`, and the nodes of `nodeKind` together with the nodes
  // those edges start from: a part of several graphs read in one pass, without the rest of
  // their rows. No defined order.
  std::vector<GraphEdgeRecord> graphEdgesOfKind(const Uuid& profileID, StoreDate from, StoreDate to,
                                                const std::string& edgeKind);
  std::vector<GraphNodeRecord> graphNodesOfKindOrSources(const Uuid& profileID, StoreDate from, StoreDate to,
                                                         const std::string& nodeKind, const std::string& edgeKind);
  std::optional<GraphSnapshotRecord> latestGraphSnapshot(const Uuid& profileID);
  // Whether a node or edge of the profile was last seen later than `at`.
  bool graphSeenAfter(const Uuid& profileID, StoreDate at);
  std::vector<GraphSnapshotRecord> graphSnapshots(const Uuid& profileID);  // newest first

  // Runtime metrics: a batch is stored whole or not at all.
  void saveRuntimeMetrics(const std::vector<RuntimeMetricRecord>& samples);
  // Newest first; a negative limit returns every row.
  std::vector<RuntimeMetricRecord> runtimeMetrics(const Uuid& profileID, const std::string& metric, int limit);

  // Query replay snapshots: plain inserts; a statement's runs newest first.
  void saveQueryReplaySnapshot(const QueryReplaySnapshotRecord& snapshot);
  std::vector<QueryReplaySnapshotRecord> queryReplaySnapshots(const Uuid& profileID, const std::string& queryHash);

  // Recommendation feedback: plain inserts; one "dismissed" row hides an insight for good.
  void recordRecommendationFeedback(const RecommendationFeedbackRecord& feedback);
  std::vector<RecommendationFeedbackRecord> recommendationFeedback(const Uuid& profileID,
                                                                   const std::string& insightID);  // newest first
  std::set<std::string> dismissedInsightIDs(const Uuid& profileID);

  // Pending AI interactions (at most one per thread) and report drafts.
  void savePendingAIInteraction(const AIPendingInteractionRecord& interaction);
  std::optional<AIPendingInteractionRecord> pendingAIInteraction(const Uuid& threadID);  // even when expired
  // Sets state "resolving" and the four answer columns whatever the state was; true when
  // the row exists.
  bool markPendingAIInteractionResolving(const std::string& id, const std::string& action,
                                         const std::string& responseText, const std::string& clientRequestID,
                                         const std::string& requestDigest);
  // Back to "pending", keeping the answer columns.
  void resetPendingAIInteraction(const std::string& id);
  bool deletePendingAIInteraction(const std::string& id);
  // Deletes the rows with expiresAtUnix <= nowUnix, in any state; returns how many.
  int deleteExpiredPendingAIInteractions(std::int64_t nowUnix);
  void savePendingReportDraft(const AIPendingReportDraftRecord& draft);
  std::optional<AIPendingReportDraftRecord> pendingReportDraft(const Uuid& threadID);
  bool deletePendingReportDraft(const Uuid& threadID);
  // The thread's messages without a full answer, in the order written; saving replaces
  // the thread's whole list.
  std::vector<AIPendingMessageRecord> pendingAIMessages(const Uuid& threadID);
  std::future<void> savePendingAIMessagesAsync(Uuid threadID, std::vector<AIPendingMessageRecord> messages);

  // AI threads and messages. "Marked" messages (toolCalls exactly "local:interaction")
  // are left out of the recent and since forms.
  void saveAIThread(const AIThreadRecord& thread);
  std::future<void> saveAIThreadAsync(AIThreadRecord thread);
  // The threads of one connection key (none: only those stored without a key), of one
  // dialect when given, newest updatedAt first.
  std::vector<AIThreadRecord> aiThreads(const std::optional<std::string>& dialect,
                                        const std::optional<std::string>& connectionKey);
  std::optional<AIThreadRecord> aiThread(const Uuid& id);
  std::future<std::optional<AIThreadRecord>> aiThreadAsync(const Uuid& id);
  // The thread with its pending interaction, report draft, message vectors and messages.
  void deleteAIThread(const Uuid& id);
  // A plain insert: a stored id or a (threadID, seq) the thread has fails.
  void appendAIMessage(const AIMessageRecord& message);
  std::future<void> appendAIMessageAsync(AIMessageRecord message);
  std::vector<AIMessageRecord> aiMessages(const Uuid& threadID);  // every branch, by seq
  std::future<std::vector<AIMessageRecord>> aiMessagesAsync(const Uuid& threadID);
  // The last `limit` unmarked messages of every branch, oldest first; empty for limit <= 0.
  std::future<std::vector<AIMessageRecord>> aiRecentMessagesAsync(const Uuid& threadID, int limit);
  // The unmarked messages of every branch after `sinceSeq`, by seq.
  std::future<std::vector<AIMessageRecord>> aiMessagesAsync(const Uuid& threadID, std::int64_t sinceSeq);
  std::optional<AIMessageRecord> aiMessage(const Uuid& id);

  // The message tree. The active branch runs from a root to the thread's active leaf
  // through the parent links, root first; empty without thread or leaf. Walks stop at a
  // missing parent and at a link that comes round again.
  std::vector<AIMessageRecord> activeAIMessages(const Uuid& threadID);
  std::future<std::vector<AIMessageRecord>> activeAIMessagesAsync(const Uuid& threadID);
  // The last `limit` unmarked messages of the active branch, root-most first.
  std::future<std::vector<AIMessageRecord>> activeAIRecentMessagesAsync(const Uuid& threadID, int limit);
  // The unmarked messages of the active branch after `sinceSeq`.
  std::future<std::vector<AIMessageRecord>> activeAIMessagesAsync(const Uuid& threadID, std::int64_t sinceSeq);
  // Stores the id unchecked; an unknown thread changes nothing.
  void setActiveLeafMessage(const Uuid& threadID, const std::optional<Uuid>& messageID);
  // The leaf reached from `from` by stepping to the newest child again and again.
  Uuid resolveTip(const Uuid& threadID, const Uuid& from);
  // For each parent (none for roots), its user children in order of creation.
  std::map<std::optional<Uuid>, std::vector<Uuid>> siblingGroups(const Uuid& threadID);

  // The queue itself, for the operations of other record kinds.
  DatabaseQueue& dbQueue() { return *dbQueue_; }

 private:
  // The branch that ends at `leafID`, root first, inside the caller's transaction.
  static std::vector<AIMessageRecord> walkActivePath(StoreDatabase& db, const Uuid& threadID,
                                                     const std::optional<Uuid>& leafID);
  static std::vector<AIMessageRecord> readActiveBranch(StoreDatabase& db, const Uuid& threadID);

  std::unique_ptr<DatabaseQueue> dbQueue_;
};

// `text` with backslash, "%" and "_" escaped by a backslash, for LIKE ... ESCAPE '\'.
std::string escapeLikePattern(const std::string& text);

}  // namespace orvel
