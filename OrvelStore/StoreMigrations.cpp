/*
 * Brings a store file to the current schema by running the migrations it has not yet recorded. The
 * list is built once, in code order, and each entry pairs an identifier with a function that
 * changes the database. The migrate functions compare that list with the identifiers in the
 * bookkeeping table, return early when nothing is pending, and otherwise apply the rest and record
 * each one inside a single transaction. Because identifiers alone decide what runs, editing the
 * script of a recorded migration has no effect on files that already have it; a schema change
 * needs a new entry at the end of the list.
 */
#include "OrvelStore/StoreMigrations.h"

#include <algorithm>

#include "OrvelStore/StoreDatabase.h"
#include "OrvelStore/StoreError.h"

namespace orvel {

namespace {

// A migration that is one SQL script.
StoreMigration script(std::string identifier, std::string sql) {
  // The lambda owns the SQL text, since it runs long after this function has returned. One string
  // may hold several statements, so execute has to run them all, not just the first.
  return {std::move(identifier), [sql = std::move(sql)](StoreDatabase& db) { db.execute(sql); }};
}

// Every existing conversation becomes one straight chain, root first, its last message
// the active leaf.
void backfillMessageTree(StoreDatabase& db) {
  // Threads come from ai_message, so one without messages is not visited and its
  // activeLeafMessageID stays NULL.
  for (const auto& threadRow : db.query("SELECT DISTINCT threadID FROM ai_message")) {
    auto threadID = decodeStored<Uuid>(threadRow.at(0), "threadID");
    std::optional<Uuid> previous;
    // Order by seq is what makes the chain right: messages A, B, C with seq 1, 2, 3 get the
    // parents NULL, A, B, and C becomes the leaf. UNIQUE (threadID, seq) rules out ties.
    for (const auto& messageRow :
         db.query("SELECT id FROM ai_message WHERE threadID = ? ORDER BY seq ASC", {storedValue(threadID)})) {
      auto id = decodeStored<Uuid>(messageRow.at(0), "id");
      db.execute("UPDATE ai_message SET parentID = ? WHERE id = ?", {storedValue(previous), storedValue(id)});
      previous = id;
    }
    // After the loop, previous holds the id of the message with the highest seq.
    if (previous)
      db.execute("UPDATE ai_thread SET activeLeafMessageID = ? WHERE id = ?",
                 {storedValue(*previous), storedValue(threadID)});
  }
}

// Registration order is execution order, and later entries build on tables and columns of earlier
// ones, so entries must not be reordered. None of the scripts declares a foreign key: columns such
// as profileID or threadID are plain values, and SQLite itself neither checks them nor cascades a
// delete.
std::vector<StoreMigration> buildMigrations() {
  std::vector<StoreMigration> m;
  m.push_back(script("v1-connection-profile", R"(
CREATE TABLE "connection_profile" (
  "id" TEXT PRIMARY KEY NOT NULL,
  "driverID" TEXT NOT NULL,
  "name" TEXT NOT NULL,
  "groupName" TEXT,
  "envColor" TEXT,
  "sortOrder" INTEGER NOT NULL DEFAULT 0,
  "filePath" TEXT,
  "host" TEXT,
  "port" INTEGER,
  "username" TEXT,
  "database" TEXT,
  "createdAt" DATETIME NOT NULL
);)"));
  // SQLite accepts a NOT NULL column in ADD COLUMN only with a default that is not NULL. Profiles
  // already stored take that default: 'prefer' for tlsMode and 0 for sshEnabled.
  m.push_back(script("v2-tls-ssh", R"(
ALTER TABLE "connection_profile" ADD COLUMN "tlsMode" TEXT NOT NULL DEFAULT 'prefer';
ALTER TABLE "connection_profile" ADD COLUMN "sshEnabled" BOOLEAN NOT NULL DEFAULT 0;
ALTER TABLE "connection_profile" ADD COLUMN "sshHost" TEXT;
ALTER TABLE "connection_profile" ADD COLUMN "sshPort" INTEGER;
ALTER TABLE "connection_profile" ADD COLUMN "sshUsername" TEXT;
ALTER TABLE "connection_profile" ADD COLUMN "sshKeyPath" TEXT;)"));
  // profileID may be NULL here, so a query that has to match such rows must use IS, as the history
  // trim does; "= NULL" matches no row.
  m.push_back(script("v3-history-snapshot", R"(
CREATE TABLE "query_history" (
  "id" BLOB PRIMARY KEY NOT NULL,
  "profileID" BLOB,
  "sql" TEXT NOT NULL,
  "startedAt" DATETIME NOT NULL,
  "durationMS" INTEGER NOT NULL,
  "status" TEXT NOT NULL,
  "rowCount" INTEGER,
  "errorMessage" TEXT
);
CREATE INDEX "query_history_on_profileID" ON "query_history"("profileID");
CREATE INDEX "query_history_on_startedAt" ON "query_history"("startedAt");
CREATE TABLE "schema_snapshot" (
  "id" BLOB PRIMARY KEY NOT NULL,
  "profileID" BLOB,
  "takenAt" DATETIME NOT NULL,
  "digest" TEXT NOT NULL,
  "payload" TEXT NOT NULL
);
CREATE INDEX "schema_snapshot_on_profileID" ON "schema_snapshot"("profileID");)"));
  m.push_back(script("v4-editor-session", R"(
CREATE TABLE "editor_session" (
  "id" BLOB PRIMARY KEY NOT NULL,
  "profileID" BLOB,
  "title" TEXT NOT NULL,
  "text" TEXT NOT NULL,
  "updatedAt" DATETIME NOT NULL
);
CREATE INDEX "editor_session_on_profileID" ON "editor_session"("profileID");)"));
  m.push_back(script("v5-saved-query", R"(
CREATE TABLE "saved_query" (
  "id" BLOB PRIMARY KEY NOT NULL,
  "profileID" BLOB,
  "name" TEXT NOT NULL,
  "sql" TEXT NOT NULL,
  "folder" TEXT,
  "createdAt" DATETIME NOT NULL,
  "updatedAt" DATETIME NOT NULL
);
CREATE INDEX "saved_query_on_profileID" ON "saved_query"("profileID");)"));
  // profileID is the primary key, so a profile has at most one row of settings. A row inserted
  // without the flags gets AI, sample rows and consent off, but autoApproveSelects on.
  m.push_back(script("v6-ai-connection-setting", R"(
CREATE TABLE "ai_connection_setting" (
  "profileID" BLOB PRIMARY KEY NOT NULL,
  "aiEnabled" BOOLEAN NOT NULL DEFAULT 0,
  "allowSampleRows" BOOLEAN NOT NULL DEFAULT 0,
  "autoApproveSelects" BOOLEAN NOT NULL DEFAULT 1,
  "consentGiven" BOOLEAN NOT NULL DEFAULT 0,
  "updatedAt" DATETIME NOT NULL
);)"));
  // The composite keys keep one row per node and profile, and one per edge and kind: the same src
  // and dst may be linked twice if the kinds differ, but not twice with the same kind. Equal
  // nodeIDs in two profiles do not collide.
  m.push_back(script("v7-database-intelligence-graph", R"(
CREATE TABLE "graph_node" (
  "profileID" BLOB NOT NULL,
  "nodeID" TEXT NOT NULL,
  "kind" TEXT NOT NULL,
  "name" TEXT NOT NULL,
  "database" TEXT,
  "attrs" TEXT NOT NULL DEFAULT '{}',
  "firstSeen" DATETIME NOT NULL,
  "lastSeen" DATETIME NOT NULL,
  PRIMARY KEY ("profileID", "nodeID")
);
CREATE INDEX "graph_node_on_lastSeen" ON "graph_node"("lastSeen");
CREATE TABLE "graph_edge" (
  "profileID" BLOB NOT NULL,
  "src" TEXT NOT NULL,
  "dst" TEXT NOT NULL,
  "kind" TEXT NOT NULL,
  "weight" DOUBLE NOT NULL DEFAULT 1,
  "attrs" TEXT NOT NULL DEFAULT '{}',
  "firstSeen" DATETIME NOT NULL,
  "lastSeen" DATETIME NOT NULL,
  PRIMARY KEY ("profileID", "src", "dst", "kind")
);
CREATE INDEX "graph_edge_on_lastSeen" ON "graph_edge"("lastSeen");
CREATE TABLE "graph_snapshot" (
  "id" BLOB PRIMARY KEY NOT NULL,
  "profileID" BLOB NOT NULL,
  "takenAt" DATETIME NOT NULL,
  "nodeCount" INTEGER NOT NULL,
  "edgeCount" INTEGER NOT NULL,
  "digest" TEXT NOT NULL
);
CREATE INDEX "graph_snapshot_on_profileID" ON "graph_snapshot"("profileID");)"));
  // The default of 1 leaves history switched on for profiles stored before this column existed.
  m.push_back(script("v8-history-toggle", R"(
ALTER TABLE "connection_profile" ADD COLUMN "historyEnabled" BOOLEAN NOT NULL DEFAULT 1;)"));
  m.push_back(script("v9-tls-ca-cert", R"(
ALTER TABLE "connection_profile" ADD COLUMN "tlsCACertPath" TEXT;)"));
  m.push_back(script("v10-tls-client-cert", R"(
ALTER TABLE "connection_profile" ADD COLUMN "tlsClientCertPath" TEXT;
ALTER TABLE "connection_profile" ADD COLUMN "tlsClientKeyPath" TEXT;)"));
  // The default '[]' gives existing rows an empty JSON array, so readers of these two columns meet
  // no NULL.
  m.push_back(script("v11-mcp-servers", R"(
ALTER TABLE "ai_connection_setting" ADD COLUMN "enabledMcpServers" TEXT NOT NULL DEFAULT '[]';
ALTER TABLE "ai_connection_setting" ADD COLUMN "trustedMcpServers" TEXT NOT NULL DEFAULT '[]';)"));
  m.push_back(script("v12-mongo-replica-set", R"(
ALTER TABLE "connection_profile" ADD COLUMN "mongoAdditionalHosts" TEXT;
ALTER TABLE "connection_profile" ADD COLUMN "mongoReplicaSet" TEXT;)"));
  m.push_back(script("v13-recommendation-feedback", R"(
CREATE TABLE "recommendation_feedback" (
  "id" BLOB PRIMARY KEY NOT NULL,
  "profileID" BLOB NOT NULL,
  "insightID" TEXT NOT NULL,
  "action" TEXT NOT NULL,
  "ts" DATETIME NOT NULL
);
CREATE INDEX "recommendation_feedback_on_profileID" ON "recommendation_feedback"("profileID");)"));
  m.push_back(script("v14-query-replay", R"(
CREATE TABLE "query_replay" (
  "id" BLOB PRIMARY KEY NOT NULL,
  "profileID" BLOB NOT NULL,
  "queryHash" TEXT NOT NULL,
  "sql" TEXT NOT NULL,
  "ts" DATETIME NOT NULL,
  "durationMS" DOUBLE NOT NULL
);
CREATE INDEX "query_replay_on_profileID" ON "query_replay"("profileID");
CREATE INDEX "query_replay_on_queryHash" ON "query_replay"("queryHash");)"));
  m.push_back(script("v15-daily-review", R"(
CREATE TABLE "daily_review" (
  "id" BLOB PRIMARY KEY NOT NULL,
  "profileID" BLOB NOT NULL,
  "generatedAt" DATETIME NOT NULL,
  "summaryJSON" TEXT NOT NULL
);
CREATE INDEX "daily_review_on_profileID" ON "daily_review"("profileID");)"));
  m.push_back(script("v16-runtime-metric", R"(
CREATE TABLE "runtime_metric" (
  "id" BLOB PRIMARY KEY NOT NULL,
  "profileID" BLOB NOT NULL,
  "ts" DATETIME NOT NULL,
  "metric" TEXT NOT NULL,
  "value" DOUBLE NOT NULL
);
CREATE INDEX "runtime_metric_on_profileID" ON "runtime_metric"("profileID");)"));
  // vec0 is the virtual table module of sqlite-vec and must be registered on the connection before
  // this migration runs. Without it the CREATE fails, and every migration of the same run is
  // rolled back with it. The declared vector length is fixed: storing embeddings of another length
  // takes a new table.
  m.push_back(script("v17-ai-thread-message", R"(
CREATE TABLE "ai_thread" (
  "id" BLOB PRIMARY KEY NOT NULL,
  "dialect" TEXT NOT NULL,
  "title" TEXT,
  "summary" TEXT,
  "createdAt" DATETIME NOT NULL,
  "updatedAt" DATETIME NOT NULL
);
CREATE INDEX "ai_thread_on_updatedAt" ON "ai_thread"("updatedAt");
CREATE TABLE "ai_message" (
  "id" BLOB PRIMARY KEY NOT NULL,
  "threadID" BLOB NOT NULL,
  "seq" INTEGER NOT NULL,
  "role" TEXT NOT NULL,
  "content" TEXT NOT NULL,
  "toolCalls" TEXT,
  "toolCallID" TEXT,
  "createdAt" DATETIME NOT NULL,
  UNIQUE ("threadID", "seq")
);
CREATE INDEX "ai_message_on_threadID" ON "ai_message"("threadID");
CREATE VIRTUAL TABLE "ai_message_embedding" USING vec0(messageKey TEXT PRIMARY KEY, embedding FLOAT[1536]);)"));
  // NULL in threads that existed before, so a reader has to tell "no value" from a seq.
  m.push_back(script("v18-ai-thread-summary-cursor", R"(
ALTER TABLE "ai_thread" ADD COLUMN "summaryThroughSeq" INTEGER;)"));
  // ON CONFLICT REPLACE on threadID keeps one interaction per thread: inserting a second one with
  // a new id deletes the first instead of failing, unless the statement names its own conflict
  // rule.
  m.push_back(script("v19-ai-pending-interaction", R"(
CREATE TABLE "ai_pending_interaction" (
  "id" TEXT PRIMARY KEY NOT NULL,
  "threadID" BLOB NOT NULL UNIQUE ON CONFLICT REPLACE,
  "kind" TEXT NOT NULL,
  "argsJSON" TEXT NOT NULL,
  "resumeToken" TEXT NOT NULL,
  "origin" TEXT NOT NULL,
  "originThreadID" TEXT NOT NULL,
  "originPath" TEXT NOT NULL,
  "parentThreadID" TEXT NOT NULL,
  "expiresAtUnix" INTEGER NOT NULL,
  "registryVersion" TEXT NOT NULL,
  "toolVersion" TEXT NOT NULL,
  "schemaVersion" TEXT NOT NULL,
  "allowedActionsJSON" TEXT NOT NULL,
  "state" TEXT NOT NULL DEFAULT 'pending',
  "selectedAction" TEXT,
  "responseText" TEXT,
  "clientRequestID" TEXT,
  "requestDigest" TEXT,
  "createdAt" DATETIME NOT NULL
);
CREATE INDEX "ai_pending_interaction_on_expiresAtUnix" ON "ai_pending_interaction"("expiresAtUnix");)"));
  // With threadID as the primary key there is no separate id column, which is why
  // savePendingReportDraft names the key column itself.
  m.push_back(script("v20-ai-pending-report-draft", R"(
CREATE TABLE "ai_pending_report_draft" (
  "threadID" BLOB PRIMARY KEY NOT NULL,
  "text" TEXT NOT NULL,
  "attachContext" BOOLEAN NOT NULL DEFAULT 1,
  "createdAt" DATETIME NOT NULL
);)"));
  // The id is a BLOB key, so the table keeps SQLite's implicit rowid, which the queries of the
  // action log use to break ties. Declaring it WITHOUT ROWID would make those queries fail.
  m.push_back(script("v21-workspace-action", R"(
CREATE TABLE "workspace_action" (
  "id" BLOB PRIMARY KEY NOT NULL,
  "profileID" BLOB,
  "kind" TEXT NOT NULL,
  "description" TEXT NOT NULL,
  "createdAt" DATETIME NOT NULL
);
CREATE INDEX "workspace_action_on_profileID" ON "workspace_action"("profileID");
CREATE INDEX "workspace_action_on_createdAt" ON "workspace_action"("createdAt");)"));
  // Needs the vec0 module too, like ai_message_embedding.
  m.push_back(script("v22-schema-object-embedding", R"(
CREATE VIRTUAL TABLE "schema_object_embedding" USING vec0(objectKey TEXT PRIMARY KEY, embedding FLOAT[1536]);)"));
  m.push_back(script("v23-query-replay-plan", R"(
ALTER TABLE "query_replay" ADD COLUMN "planJSON" TEXT;)"));
  // Versions are numbered per artifact: UNIQUE lets two artifacts both have version 1 but refuses
  // a second version 1 of the same one.
  m.push_back(script("v24-artifact", R"(
CREATE TABLE "artifact" (
  "id" BLOB PRIMARY KEY NOT NULL,
  "profileID" BLOB NOT NULL,
  "kind" TEXT NOT NULL,
  "title" TEXT NOT NULL,
  "objectRef" TEXT,
  "sourceThreadID" BLOB,
  "sourceMessageID" BLOB,
  "createdAt" DATETIME NOT NULL,
  "updatedAt" DATETIME NOT NULL
);
CREATE INDEX "artifact_on_profileID" ON "artifact"("profileID");
CREATE TABLE "artifact_version" (
  "id" BLOB PRIMARY KEY NOT NULL,
  "artifactID" BLOB NOT NULL,
  "versionNumber" INTEGER NOT NULL,
  "payload" TEXT NOT NULL,
  "resultSnapshotJSON" TEXT,
  "createdAt" DATETIME NOT NULL,
  UNIQUE ("artifactID", "versionNumber")
);
CREATE INDEX "artifact_version_on_artifactID" ON "artifact_version"("artifactID");)"));
  // Both links may be NULL, and they are not cleared when the saved query or artifact they name is
  // deleted.
  m.push_back(script("v25-editor-session-links", R"(
ALTER TABLE "editor_session" ADD COLUMN "savedQueryID" BLOB;
ALTER TABLE "editor_session" ADD COLUMN "artifactID" BLOB;)"));
  m.push_back(script("v26-ai-message-artifacts", R"(
ALTER TABLE "ai_message" ADD COLUMN "artifactsJSON" TEXT;)"));
  m.push_back(script("v27-elasticsearch-auth-mode", R"(
ALTER TABLE "connection_profile" ADD COLUMN "elasticsearchAPIKeyEnabled" BOOLEAN NOT NULL DEFAULT 0;)"));
  m.push_back(script("v28-ai-thread-connection-key", R"(
ALTER TABLE "ai_thread" ADD COLUMN "connectionKey" TEXT;)"));
  // Written out rather than passed to script() because it also moves data, which one fixed SQL
  // text does not do here.
  m.push_back({"v29-ai-message-tree", [](StoreDatabase& db) {
                 db.execute(R"(
ALTER TABLE "ai_message" ADD COLUMN "parentID" BLOB;
CREATE INDEX "ai_message_on_parentID" ON "ai_message"("parentID");
ALTER TABLE "ai_thread" ADD COLUMN "activeLeafMessageID" BLOB;)");
                 // Has to follow the ALTER statements, since it fills parentID and
                 // activeLeafMessageID. An error here also undoes the new columns, as both steps
                 // share the transaction of migrate.
                 backfillMessageTree(db);
               }});
  m.push_back(script("v30-mongo-auth-source", R"(
ALTER TABLE "connection_profile" ADD COLUMN "mongoAuthSource" TEXT;)"));
  // Tabs reopen in the order they were shown, not in the order they were last changed;
  // the sessions already stored keep that order among themselves (the tie is broken by
  // the time of the last change).
  m.push_back(script("v31-editor-session-position", R"(
ALTER TABLE "editor_session" ADD COLUMN "position" INTEGER NOT NULL DEFAULT 0;)"));
  m.push_back(script("v32-ai-pending-message", R"(
CREATE TABLE "ai_pending_message" (
  "id" BLOB PRIMARY KEY NOT NULL,
  "threadID" BLOB NOT NULL,
  "position" INTEGER NOT NULL,
  "text" TEXT NOT NULL,
  "state" TEXT NOT NULL,
  "problem" TEXT,
  "partialAnswer" TEXT,
  "createdAt" DATETIME NOT NULL
);
CREATE INDEX "ai_pending_message_on_threadID" ON "ai_pending_message"("threadID");)"));
  // The user's own text beside a history statement that carries the window's row limit.
  m.push_back(script("v33-history-typed-sql", R"(
ALTER TABLE "query_history" ADD COLUMN "typedSQL" TEXT;)"));
  return m;
}

}  // namespace

const std::vector<StoreMigration>& StoreMigrator::migrations() {
  // Initialised on the first call, thread-safe by the language, and kept until the program ends,
  // so the returned reference and pointers to its elements stay valid.
  static const std::vector<StoreMigration> all = buildMigrations();
  return all;
}

// The bookkeeping table must already exist, so migrate checks for it or creates it first. The
// rowid order is insertion order; ordering by the text would put "v10" before "v2".
std::vector<std::string> StoreMigrator::appliedIdentifiers(StoreDatabase& db) {
  std::vector<std::string> ids;
  for (const auto& row :
       db.query(std::string("SELECT identifier FROM ") + quoteStoreIdentifier(bookkeepingTable) + " ORDER BY rowid"))
    ids.push_back(decodeStored<std::string>(row.at(0), "identifier"));
  return ids;
}

namespace {

// Looks in the schema table instead of creating anything, which lets a brand-new file be
// recognised without a write.
bool bookkeepingTableExists(StoreDatabase& db) {
  return !db.query("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?",
                   {storedValue(std::string(StoreMigrator::bookkeepingTable))})
              .empty();
}

// The migrations of `list` up to `upTo` that are not among `applied`, in order.
std::vector<const StoreMigration*> pendingMigrations(const std::vector<StoreMigration>& list,
                                                     const std::vector<std::string>& applied,
                                                     const std::optional<std::string>& upTo) {
  // The pointers refer to elements of `list`, which must outlive the result and not be resized
  // meanwhile; `applied` may be a temporary.
  std::vector<const StoreMigration*> pending;
  for (const auto& migration : list) {
    // Membership counts, not position: with v1 and v3 applied out of v1 to v3, v2 is still pending
    // and would run after v3.
    if (std::find(applied.begin(), applied.end(), migration.identifier) == applied.end())
      pending.push_back(&migration);
    // Tested after the push, so `upTo` itself is included, and the loop stops there even if it was
    // already applied. An identifier that is not in the list never matches, and everything pending
    // is returned.
    if (upTo && migration.identifier == *upTo) break;
  }
  return pending;
}

}  // namespace

void StoreMigrator::migrate(StoreDatabase& db, const std::optional<std::string>& upTo) {
  migrate(db, migrations(), upTo);
}

// Leaves foreign keys on whenever it gets past the early return, whatever their setting was
// before; the early return does not touch the setting.
void StoreMigrator::migrate(StoreDatabase& db, const std::vector<StoreMigration>& list,
                            const std::optional<std::string>& upTo) {
  // A store that is up to date is only read: a warm start writes nothing.
  if (bookkeepingTableExists(db) && pendingMigrations(list, appliedIdentifiers(db), upTo).empty()) return;

  // Everything pending goes in one transaction: a new store costs one commit (one disk sync)
  // rather than one per migration, and a failure anywhere leaves the file as it was.
  // Table rebuilds need the foreign-key checks off, which SQLite only allows outside a transaction.
  db.execute("PRAGMA foreign_keys = OFF");
  // Two nested blocks: the inner one undoes the transaction, the outer one turns foreign keys back
  // on, also when BEGIN itself fails and there is nothing to roll back.
  try {
    // IMMEDIATE takes the write lock at once, so no other connection can migrate the file between
    // the second reading of the identifiers and the commit.
    db.execute("BEGIN IMMEDIATE TRANSACTION");
    try {
      db.execute("CREATE TABLE IF NOT EXISTS " + quoteStoreIdentifier(bookkeepingTable) +
                 " (identifier TEXT NOT NULL PRIMARY KEY)");
      // Read again under the write lock: another store object on the same file may have
      // migrated it meanwhile.
      for (const auto* migration : pendingMigrations(list, appliedIdentifiers(db), upTo)) {
        // Applied first and recorded next, both before the commit, so a file never holds a change
        // without its identifier or the reverse.
        migration->apply(db);
        db.execute("INSERT INTO " + quoteStoreIdentifier(bookkeepingTable) + " (identifier) VALUES (?)",
                   {storedValue(migration->identifier)});
      }
      db.execute("COMMIT TRANSACTION");
    } catch (...) {
      db.rollbackQuietly();
      throw;
    }
  } catch (...) {
    db.execute("PRAGMA foreign_keys = ON");
    throw;
  }
  db.execute("PRAGMA foreign_keys = ON");
}

}  // namespace orvel
