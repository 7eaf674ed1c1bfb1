// The migrations: a fresh file, reopening, files of earlier levels, a failing migration.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <stdlib.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <sstream>

#include "ExpectedSchema.h"
#include "OrvelStore/OrvelStore.h"
#include "OrvelStore/StoreMigrations.h"
#include "OrvelStore/Vec0Extension.h"
#include "TestSupport.h"
#include "OrvelPlatform/testing/ScopedEnvironment.h"

namespace orvel {
namespace {

using test::dateAt;
using test::queryRaw;
using test::TempDir;

// The order counts: applied identifiers are compared with this list entry by entry, so a new
// migration goes at the end. The test of the failing migration also relies on the first 22 entries
// ending with v22.
const std::vector<std::string> kMigrationNames = {
    "v1-connection-profile",        "v2-tls-ssh",
    "v3-history-snapshot",          "v4-editor-session",
    "v5-saved-query",               "v6-ai-connection-setting",
    "v7-database-intelligence-graph", "v8-history-toggle",
    "v9-tls-ca-cert",               "v10-tls-client-cert",
    "v11-mcp-servers",              "v12-mongo-replica-set",
    "v13-recommendation-feedback",  "v14-query-replay",
    "v15-daily-review",             "v16-runtime-metric",
    "v17-ai-thread-message",        "v18-ai-thread-summary-cursor",
    "v19-ai-pending-interaction",   "v20-ai-pending-report-draft",
    "v21-workspace-action",         "v22-schema-object-embedding",
    "v23-query-replay-plan",        "v24-artifact",
    "v25-editor-session-links",     "v26-ai-message-artifacts",
    "v27-elasticsearch-auth-mode",  "v28-ai-thread-connection-key",
    "v29-ai-message-tree",          "v30-mongo-auth-source",
    "v31-editor-session-position",  "v32-ai-pending-message",
    "v33-history-typed-sql",
};

// Blank lines are dropped, so the expected text may begin or end with a line break.
std::vector<std::string> lines(const char* text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    if (!line.empty()) out.push_back(line);
  return out;
}

std::string text(const DatabaseValue& v) {
  if (isNull(v)) return "";
  if (auto i = std::get_if<std::int64_t>(&v)) return std::to_string(*i);
  return decodeStored<std::string>(v, "pragma");
}

// The schema as lines of text that can be compared directly. A column reads
// table|name|type|notnull|default|pk, an index table|origin|unique|columns|name.
struct Schema {
  std::vector<std::string> columns;  // grouped by table (sorted by name), in column order
  std::vector<std::string> indexes;  // sorted
  std::vector<std::string> virtualTables;
};

Schema readSchema(OrvelStore& store) {
  Schema schema;
  auto tables = queryRaw(store, "SELECT name, sql FROM sqlite_master WHERE type = 'table' ORDER BY name");
  std::vector<std::string> plain;
  for (const auto& t : tables) {
    auto name = t.get<std::string>("name");
    // rfind with position 0 tests for a prefix: the stored SQL is the only thing in sqlite_master
    // that tells a virtual table from an ordinary one, as both have the type 'table'.
    if (t.get<std::string>("sql").rfind("CREATE VIRTUAL TABLE", 0) == 0) schema.virtualTables.push_back(name);
  }
  for (const auto& t : tables) {
    auto name = t.get<std::string>("name");
    // A virtual table's module keeps its data in ordinary tables named after it: for a virtual
    // table v they are called v_something. They belong to the extension, so they are left out, as
    // is the virtual table itself. An ordinary table whose name began the same way would be hidden
    // too.
    bool shadow = std::any_of(schema.virtualTables.begin(), schema.virtualTables.end(),
                              [&](const std::string& v) { return name == v || name.rfind(v + "_", 0) == 0; });
    // Names starting with sqlite_ are reserved for SQLite's own tables, such as its statistics.
    if (!shadow && name.rfind("sqlite_", 0) != 0) plain.push_back(name);
  }
  for (const auto& table : plain) {
    for (const auto& c : queryRaw(store, "PRAGMA table_info(" + quoteStoreIdentifier(table) + ")"))
      schema.columns.push_back(table + "|" + text(c["name"]) + "|" + text(c["type"]) + "|" + text(c["notnull"]) + "|" +
                               text(c["dflt_value"]) + "|" + text(c["pk"]));
    for (const auto& i : queryRaw(store, "PRAGMA index_list(" + quoteStoreIdentifier(table) + ")")) {
      auto indexName = text(i["name"]);
      std::string columns;
      // The columns are joined in the index's key order, so an index on a,b differs from one on
      // b,a.
      for (const auto& ic : queryRaw(store, "PRAGMA index_info(" + quoteStoreIdentifier(indexName) + ")"))
        columns += (columns.empty() ? "" : ",") + text(ic["name"]);
      // Origin "c" marks an index made by CREATE INDEX. Those behind UNIQUE and PRIMARY KEY
      // constraints get names generated by SQLite, so for them the name is left empty and only the
      // table, uniqueness and columns are compared.
      auto origin = text(i["origin"]);
      schema.indexes.push_back(table + "|" + origin + "|" + text(i["unique"]) + "|" + columns + "|" +
                               (origin == "c" ? indexName : ""));
    }
  }
  std::sort(schema.indexes.begin(), schema.indexes.end());
  return schema;
}

std::vector<std::string> expectedColumns() {
  auto all = lines(test::kExpectedColumns);
  // Sorts by table name alone, and stably: the lines of one table keep their order, which is the
  // column order readSchema reports.
  std::stable_sort(all.begin(), all.end(), [](const std::string& a, const std::string& b) {
    return a.substr(0, a.find('|')) < b.substr(0, b.find('|'));
  });
  return all;
}

std::vector<std::string> appliedNames(OrvelStore& store) {
  return store.dbQueue().withoutTransaction([](StoreDatabase& db) { return StoreMigrator::appliedIdentifiers(db); });
}

// A file migrated only up to `level`, with `seed` run on it.
void buildFileAtLevel(const std::string& path, const std::string& level, const std::string& seed,
                      const StoreArguments& arguments = {}) {
  // The connection closes when the function returns, so the caller can then open the same file as
  // a store.
  StoreDatabase db(path);
  // Must come before migrating: SQLite can create a vec0 virtual table only on a connection where
  // that module is registered.
  loadVec0Extension(db);
  // The level is included: with "v1-connection-profile" the profile table already exists when the
  // seed runs.
  StoreMigrator::migrate(db, level);
  if (!seed.empty()) db.execute(seed, arguments);
}

TEST(Migrations, AFreshFileHoldsEveryMigrationAndTheWholeSchema) {
  TempDir dir;
  // A real file is needed here, because an in-memory database cannot use WAL and the journal mode
  // is checked at the end.
  OrvelStore store(dir.file("store.sqlite"));
  EXPECT_EQ(appliedNames(store), kMigrationNames);
  auto schema = readSchema(store);
  EXPECT_EQ(schema.columns, expectedColumns());
  auto indexes = lines(test::kExpectedIndexes);
  std::sort(indexes.begin(), indexes.end());
  EXPECT_EQ(schema.indexes, indexes);
  EXPECT_EQ(schema.virtualTables, std::vector<std::string>(std::begin(test::kExpectedVirtualTables),
                                                          std::end(test::kExpectedVirtualTables)));
  // Several store objects share the file: it is in WAL mode.
  EXPECT_EQ(queryRaw(store, "PRAGMA journal_mode").at(0).get<std::string>("journal_mode"), "wal");
}

TEST(Migrations, InMemoryStoreIsMigratedAndEmpty) {
  OrvelStore store(":memory:");
  EXPECT_EQ(appliedNames(store), kMigrationNames);
  EXPECT_EQ(readSchema(store).columns, expectedColumns());
  EXPECT_TRUE(store.allProfiles().empty());
  EXPECT_TRUE(store.history(std::nullopt, std::nullopt, std::nullopt, std::nullopt, 10).empty());
}

TEST(Migrations, ReopeningRunsNothing) {
  TempDir dir;
  auto path = dir.file("store.sqlite");
  std::int64_t schemaVersion = 0;
  {
    OrvelStore store(path);
    // SQLite raises schema_version with every schema change, so an equal number after the second
    // opening proves that no table was created or altered again. The block closes the first store
    // before that.
    schemaVersion = queryRaw(store, "PRAGMA schema_version").at(0).get<std::int64_t>("schema_version");
  }
  OrvelStore again(path);
  EXPECT_EQ(queryRaw(again, "PRAGMA schema_version").at(0).get<std::int64_t>("schema_version"), schemaVersion);
  EXPECT_EQ(appliedNames(again), kMigrationNames);
}

TEST(Migrations, UnknownIdentifiersOfALaterVersionAreIgnored) {
  TempDir dir;
  auto path = dir.file("store.sqlite");
  { OrvelStore store(path); test::executeRaw(store, "INSERT INTO store_migrations VALUES ('v30-from-the-future')"); }
  OrvelStore again(path);
  // The added identifier shares the number v30 with a real migration, so identifiers count as
  // whole strings. The unknown one stays in the table, making one entry more than the list.
  EXPECT_EQ(appliedNames(again).size(), kMigrationNames.size() + 1);
}

TEST(Migrations, AProfileFromTheFirstLevelTakesTheLaterDefaults) {
  TempDir dir;
  auto path = dir.file("store.sqlite");
  auto id = Uuid::random();
  // The insert names only columns that exist at the first level, so all the TLS, SSH, history and
  // other later values checked below come from the migrations run when the store opens.
  buildFileAtLevel(path, "v1-connection-profile",
                   "INSERT INTO connection_profile (id, driverID, name, sortOrder, host, port, createdAt) "
                   "VALUES (?, 'postgres', 'Old', 3, 'db.local', 5432, '2023-01-02 03:04:05.678')",
                   {storedValue(id)});
  OrvelStore store(path);
  auto profiles = store.allProfiles();
  ASSERT_EQ(profiles.size(), 1u);
  const auto& p = profiles[0];
  EXPECT_EQ(p.id, id);
  EXPECT_EQ(p.name, "Old");
  EXPECT_EQ(p.host, "db.local");
  EXPECT_EQ(p.port, 5432);
  EXPECT_EQ(p.tlsMode, "prefer");
  EXPECT_FALSE(p.sshEnabled);
  EXPECT_TRUE(p.historyEnabled);
  EXPECT_FALSE(p.elasticsearchAPIKeyEnabled);
  EXPECT_EQ(p.mongoReplicaSet, std::nullopt);
  // The date is turned back into text to show that the milliseconds survive the reading.
  EXPECT_EQ(storedDateText(p.createdAt), "2023-01-02 03:04:05.678");
}

// Tabs stored before their places were kept open with the store and keep the order they
// had: the oldest change first.
TEST(Migrations, EditorSessionsOfTheLevelBeforePositionsKeepTheirOrder) {
  TempDir dir;
  auto path = dir.file("store.sqlite");
  auto profile = Uuid::random();
  // v30 is the last level before v31 adds the position column, so these rows are written without
  // one.
  buildFileAtLevel(path, "v30-mongo-auth-source", "");
  {
    StoreDatabase db(path);
    // Inserted as second, first, third, so the expected order can come only from updatedAt and not
    // from the order of insertion.
    for (auto [title, at] : {std::pair{"second", "2024-01-02 00:00:00.000"}, std::pair{"first", "2024-01-01 00:00:00.000"},
                             std::pair{"third", "2024-01-03 00:00:00.000"}})
      db.execute("INSERT INTO editor_session (id, profileID, title, text, updatedAt) VALUES (?, ?, ?, 'SELECT 1', ?)",
                 {storedValue(Uuid::random()), storedValue(profile), storedValue(std::string(title)),
                  storedValue(std::string(at))});
  }
  OrvelStore store(path);
  std::vector<std::string> titles;
  for (const auto& session : store.editorSessions(profile)) {
    titles.push_back(session.title);
    // The migration gives every old tab position 0. With all positions equal, the listing has to
    // fall back to the oldest change first.
    EXPECT_EQ(session.position, 0);
  }
  EXPECT_EQ(titles, (std::vector<std::string>{"first", "second", "third"}));
}

TEST(Migrations, TheMessageTreeBackfillChainsExistingConversations) {
  TempDir dir;
  auto path = dir.file("store.sqlite");
  auto thread = Uuid::random(), empty = Uuid::random();
  Uuid messages[3] = {Uuid::random(), Uuid::random(), Uuid::random()};
  {
    // v28 is the level just before the message tree, so parentID and activeLeafMessageID are
    // filled in by the migration alone.
    buildFileAtLevel(path, "v28-ai-thread-connection-key", "");
    StoreDatabase db(path);
    const char* insertThread =
        "INSERT INTO ai_thread (id, dialect, createdAt, updatedAt) VALUES (?, 'postgres', '2024-01-01', '2024-01-01')";
    db.execute(insertThread, {storedValue(thread)});
    db.execute(insertThread, {storedValue(empty)});
    // Inserted out of order: the chain follows seq.
    for (int seq : {3, 1, 2})
      db.execute(
          "INSERT INTO ai_message (id, threadID, seq, role, content, createdAt) VALUES (?, ?, ?, 'user', 'hi', "
          "'2024-01-01')",
          {storedValue(messages[seq - 1]), storedValue(thread), storedValue(seq)});
  }
  OrvelStore store(path);
  // The chain to expect: message 1 has no parent, 2 points to 1, 3 points to 2, and the thread's
  // active leaf is 3.
  auto rows = queryRaw(store, "SELECT id, parentID FROM ai_message ORDER BY seq");
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].get<std::optional<Uuid>>("parentID"), std::nullopt);
  EXPECT_EQ(rows[1].get<std::optional<Uuid>>("parentID"), messages[0]);
  EXPECT_EQ(rows[2].get<std::optional<Uuid>>("parentID"), messages[1]);
  auto leaf = [&](const Uuid& id) {
    return queryRaw(store, "SELECT activeLeafMessageID FROM ai_thread WHERE id = ?", {storedValue(id)})
        .at(0)
        .get<std::optional<Uuid>>("activeLeafMessageID");
  };
  EXPECT_EQ(leaf(thread), messages[2]);
  // A thread without messages has nothing to point to, so its leaf stays null and the migration
  // must cope with that.
  EXPECT_EQ(leaf(empty), std::nullopt);
}

// A conversation stored before unanswered messages were kept opens as it was, with none
// waiting; the list saved then replaces the thread's whole list, and goes with the thread.
TEST(Migrations, AConversationStoredBeforePendingMessagesOpensAndKeepsItsPendingOnes) {
  TempDir dir;
  auto path = dir.file("store.sqlite");
  auto thread = Uuid::random(), message = Uuid::random();
  {
    buildFileAtLevel(path, "v31-editor-session-position", "");
    StoreDatabase db(path);
    // At v31 the tree backfill has already run, before this thread existed, so the active leaf is
    // set by hand.
    db.execute("INSERT INTO ai_thread (id, dialect, createdAt, updatedAt, activeLeafMessageID) VALUES (?, 'postgres', "
               "'2024-01-01', '2024-01-01', ?)",
               {storedValue(thread), storedValue(message)});
    db.execute("INSERT INTO ai_message (id, threadID, seq, role, content, createdAt) VALUES (?, ?, 0, 'user', 'hi', "
               "'2024-01-01')",
               {storedValue(message), storedValue(thread)});
  }
  OrvelStore store(path);
  auto active = store.activeAIMessages(thread);
  ASSERT_EQ(active.size(), 1u);
  EXPECT_EQ(active[0].content, "hi");
  EXPECT_TRUE(store.pendingAIMessages(thread).empty());

  auto pending = [&](const char* text, std::int64_t position) {
    AIPendingMessageRecord record{Uuid::random(), thread, position, text, "failed", "refused", std::nullopt, dateAt(1)};
    return record;
  };
  // get() waits for the save and passes on its error, so the second save is certain to start after
  // the first has finished.
  store.savePendingAIMessagesAsync(thread, {pending("one", 0), pending("two", 1)}).get();
  store.savePendingAIMessagesAsync(thread, {pending("two", 0)}).get();
  // Saving one message after two leaves one row: the list is replaced, not merged. A merge would
  // still hold "one".
  auto stored = store.pendingAIMessages(thread);
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(stored[0].text, "two");
  EXPECT_EQ(stored[0].problem, "refused");
  store.deleteAIThread(thread);
  EXPECT_TRUE(store.pendingAIMessages(thread).empty());
}

TEST(Migrations, AFailingMigrationLeavesTheFileAsItWasAndIsRetriedNextTime) {
  TempDir dir;
  auto path = dir.file("store.sqlite");
  // Something already holds the name the second pending migration creates.
  buildFileAtLevel(path, "v22-schema-object-embedding", "CREATE TABLE artifact (x); INSERT INTO artifact VALUES (42);");
  // The file stands at v22, so v23 is the first pending migration and v24 the second. v23 succeeds
  // before v24 fails on the existing table, which is what makes the rollback of both worth
  // checking.
  try {
    OrvelStore store(path);
    FAIL() << "the conflicting migration succeeded";
  } catch (const StoreError& e) {
    // Result code 1 is SQLite's generic SQLITE_ERROR.
    EXPECT_EQ(e.primaryResultCode(), 1);
    EXPECT_EQ(e.message(), "table \"artifact\" already exists");
    // Only the beginning of the text is compared, so the rest of the CREATE statement may change
    // without breaking the test.
    EXPECT_EQ(e.description().rfind("SQLite error 1: table \"artifact\" already exists - while executing `CREATE TABLE", 0), 0u)
        << e.description();
  }
  {
    // Opened as a plain database, because opening it as a store would start the migrations again.
    StoreDatabase db(path);
    auto applied = StoreMigrator::appliedIdentifiers(db);
    // The list ends with v22: v23 ran without an error but is not recorded as applied either.
    EXPECT_EQ(applied, std::vector<std::string>(kMigrationNames.begin(), kMigrationNames.begin() + 22));
    // The pending migration before the failing one is rolled back with it.
    bool hasPlanColumn = false;
    // planJSON is the column v23 adds, so finding it would mean that the migration had been kept.
    for (const auto& c : db.query("PRAGMA table_info(query_replay)"))
      hasPlanColumn = hasPlanColumn || c.get<std::string>("name") == "planJSON";
    EXPECT_FALSE(hasPlanColumn);
    EXPECT_TRUE(db.query("SELECT name FROM sqlite_master WHERE name = 'artifact_version'").empty());
    EXPECT_EQ(db.query("SELECT x FROM artifact").at(0).get<std::int64_t>("x"), 42);
    // Removes the conflict, so that opening the store once more can run everything from v23 on.
    // The value 42 was checked first to show that the user's table was left alone.
    db.execute("DROP TABLE artifact");
  }
  OrvelStore store(path);
  EXPECT_EQ(appliedNames(store), kMigrationNames);
}

std::int64_t objectCount(StoreDatabase& db) {
  // The column has no alias, so SQLite names it after the expression itself, "count(*)".
  return db.query("SELECT count(*) FROM sqlite_master").at(0).get<std::int64_t>("count(*)");
}

TEST(Migrations, ANewStoreIsMigratedInOneTransaction) {
  TempDir dir;
  auto path = dir.file("store.sqlite");
  StoreDatabase db(path);
  // In WAL mode a second connection can read the last committed state while the first is still
  // inside its write transaction, which the probe below depends on.
  db.query("PRAGMA journal_mode = WAL");
  loadVec0Extension(db);
  // A last migration looks at the file from a second connection: nothing of the
  // earlier migrations may be committed yet.
  auto list = StoreMigrator::migrations();
  // Starts out empty, so a probe that never ran fails the comparison with 0 instead of passing by
  // accident.
  std::optional<std::int64_t> seenFromOutside;
  list.push_back({"probe", [&](StoreDatabase&) {
                    StoreDatabase other(path);
                    seenFromOutside = objectCount(other);
                  }});
  // Passes the list with the probe at its end, so by the time it looks, every regular migration
  // has already run on db.
  StoreMigrator::migrate(db, list);
  EXPECT_EQ(seenFromOutside, 0);
  auto expected = kMigrationNames;
  expected.push_back("probe");
  EXPECT_EQ(StoreMigrator::appliedIdentifiers(db), expected);
  StoreDatabase other(path);
  // Once migrate has returned, the outside connection sees as many objects as the migrating one,
  // so the whole schema has been committed.
  EXPECT_EQ(objectCount(other), objectCount(db));
}

TEST(Migrations, AFailingMigrationLeavesANewStoreEmpty) {
  TempDir dir;
  auto path = dir.file("store.sqlite");
  {
    StoreDatabase db(path);
    loadVec0Extension(db);
    auto list = StoreMigrator::migrations();
    // Added last, so every real migration has succeeded by the time this one fails.
    list.push_back({"broken", [](StoreDatabase& d) { d.execute("INSERT INTO no_such_table VALUES (1)"); }});
    EXPECT_THROW(StoreMigrator::migrate(db, list), StoreError);
    // Not a single object is left, which includes the table that records the applied migrations.
    EXPECT_EQ(objectCount(db), 0);
  }
  // Nothing was recorded, so the next opening migrates the file in full.
  OrvelStore store(path);
  EXPECT_EQ(appliedNames(store), kMigrationNames);
}

TEST(Migrations, APendingInteractionOfTheSameThreadReplacesTheOldOne) {
  OrvelStore store(":memory:");
  auto thread = Uuid::random();
  // A plain INSERT without OR REPLACE, so the replacement must come from the schema itself. It
  // does not set state either, so "pending" is the column's default.
  const char* insert =
      "INSERT INTO ai_pending_interaction (id, threadID, kind, argsJSON, resumeToken, origin, originThreadID, "
      "originPath, parentThreadID, expiresAtUnix, registryVersion, toolVersion, schemaVersion, allowedActionsJSON, "
      "createdAt) VALUES (?, ?, 'k', '{}', 'r', 'o', 't', 'p', 'pt', 1, '1', '1', '1', '[]', '2024-01-01')";
  test::executeRaw(store, insert, {storedValue("first"), storedValue(thread)});
  test::executeRaw(store, insert, {storedValue("second"), storedValue(thread)});
  auto rows = queryRaw(store, "SELECT id, state FROM ai_pending_interaction");
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].get<std::string>("id"), "second");
  EXPECT_EQ(rows[0].get<std::string>("state"), "pending");
}

TEST(StoreOpening, FailsOnAMissingFolderOrAFileThatIsNoDatabase) {
  TempDir dir;
  try {
    OrvelStore store(dir.file("missing/store.sqlite"));
    FAIL();
  } catch (const StoreError& e) {
    // Code 14 is SQLITE_CANTOPEN: a missing parent folder is not created for a path the caller
    // gives. No statement had run, so the description has no "while executing" part.
    EXPECT_EQ(e.primaryResultCode(), 14);
    EXPECT_EQ(e.description(), "SQLite error 14: unable to open database file");
  }
  auto junk = dir.file("junk.sqlite");
  // The temporary stream is closed at the end of this statement, so the file is fully written
  // before the store opens it.
  std::ofstream(junk) << std::string(4096, 'x');
  try {
    OrvelStore store(junk);
    FAIL();
  } catch (const StoreError& e) {
    // Code 26 is SQLITE_NOTADB.
    EXPECT_EQ(e.primaryResultCode(), 26);
  }
}

TEST(StoreOpening, TheDefaultFileLivesInTheDataFolder) {
  TempDir dir;
  // Redirects the data folder for this scope, so the test does not touch the user's real store.
  const orvel::test::ScopedEnvironment dataHome("XDG_DATA_HOME", dir.path().string());
  auto path = OrvelStore::defaultStorePath();
  EXPECT_EQ(path, dir.path() / "DizuvAD" / "store.sqlite");
  EXPECT_TRUE(std::filesystem::is_directory(dir.path() / "DizuvAD"));
  // Asking for the path creates the folder but not the file; the file appears with open().
  EXPECT_FALSE(std::filesystem::exists(path));
  auto store = OrvelStore::open();
  EXPECT_TRUE(std::filesystem::exists(path));
  EXPECT_EQ(appliedNames(*store), kMigrationNames);
  EXPECT_EQ(OrvelStore::defaultStorePath(), path);  // an existing folder is no error
}

// The stores opened ahead are what the next calls of open() hand out: made before the store's
// files were deleted here, both still work on the file they opened, while the path stays
// free; after them a store is opened on the spot, which makes the file anew.
TEST(StoreOpening, OpenTakesTheStoresOpenedAheadInTurn) {
  TempDir dir;
  const orvel::test::ScopedEnvironment dataHome("XDG_DATA_HOME", dir.path().string());
  const auto path = OrvelStore::defaultStorePath();
  OrvelStore::openAhead(2);
  // Without waiting, the files could be removed while a store is still opening, and it might
  // create them again.
  OrvelStore::waitForOpenedAhead();
  // A removed file lives on, nameless, as long as a connection has it open, so the stores made
  // ahead go on working. Removing a file that is not there is no error.
  for (const char* suffix : {"", "-wal", "-shm"}) std::filesystem::remove(path.string() + suffix);
  for (int i = 0; i < 2; ++i) {
    auto store = OrvelStore::open();
    EXPECT_EQ(appliedNames(*store), kMigrationNames);
    SavedQuery query;
    query.id = Uuid::random();
    query.name = "q";
    query.sql = "SELECT 1";
    store->saveSavedQuery(query);
    // Each round adds one query and counts 1, then 2. The first store is closed by then, but the
    // second has held the same file open since before the removal, so the first query is still
    // there.
    EXPECT_EQ(store->savedQueries(std::nullopt).size(), i + 1u);  // both on the file opened ahead
    EXPECT_FALSE(std::filesystem::exists(path)) << "store " << i;
  }
  // Both stores made ahead are used up, so this one is opened on the spot and starts with an empty
  // file.
  auto opened = OrvelStore::open();
  EXPECT_TRUE(std::filesystem::exists(path));
  EXPECT_TRUE(opened->savedQueries(std::nullopt).empty());
}

// Opening ahead fails as opening on the spot does, and open() reports that failure; a store
// opened ahead for another data folder is not handed out.
TEST(StoreOpening, AStoreOpenedAheadBringsItsErrorAndStaysWithItsFolder) {
  TempDir dir;
  {
    const orvel::test::ScopedEnvironment dataHome("XDG_DATA_HOME", dir.path().string());
    const auto path = OrvelStore::defaultStorePath();
    std::ofstream(path) << std::string(4096, 'x');
    OrvelStore::openAhead(1);
    OrvelStore::waitForOpenedAhead();
    // With the junk file gone, opening on the spot would succeed. Error 26 can therefore come only
    // from the store opened ahead.
    std::filesystem::remove(path);
    try {
      OrvelStore::open();
      FAIL() << "the junk file was opened";
    } catch (const StoreError& e) {
      EXPECT_EQ(e.primaryResultCode(), 26);
    }
    EXPECT_FALSE(std::filesystem::exists(path));
    // The failure is reported once and then forgotten: this call opens a new store.
    EXPECT_TRUE(OrvelStore::open());
    EXPECT_TRUE(std::filesystem::exists(path));
  }
  const orvel::test::ScopedEnvironment first("XDG_DATA_HOME", (dir.path() / "first").string());
  OrvelStore::openAhead(1);
  // Changes the folder while a store for the first one is waiting. The two overrides are undone in
  // reverse order at the end of the scope.
  const orvel::test::ScopedEnvironment second("XDG_DATA_HOME", (dir.path() / "second").string());
  auto store = OrvelStore::open();
  EXPECT_TRUE(std::filesystem::exists(dir.path() / "second" / "DizuvAD" / "store.sqlite"));
  // The store for the first folder was never handed out; dropping it keeps it from reaching a
  // later test. Its file must exist by now, which shows that the opening ahead did take place
  // there.
  OrvelStore::dropOpenedAhead();
  EXPECT_TRUE(std::filesystem::exists(dir.path() / "first" / "DizuvAD" / "store.sqlite"));
}

// The store and its write-ahead log (the query history) are the user's alone, in a folder
// only the user can enter.
TEST(StoreOpening, TheStoreItsLogAndItsFolderArePrivate) {
  TempDir dir;
  // The share folder does not exist yet, so the store's folder is newly created and gets its
  // permissions from the store.
  const orvel::test::ScopedEnvironment dataHome("XDG_DATA_HOME", (dir.path() / "share").string());
  auto store = OrvelStore::open();
  SavedQuery query;
  query.id = Uuid::random();
  query.name = "q";
  query.sql = "SELECT 1";
  // Writes something while the store stays open: SQLite normally deletes the -wal and -shm files
  // when the last connection closes, and they are checked below.
  store->saveSavedQuery(query);
  auto folder = dir.path() / "share" / "DizuvAD";
  auto mode = [](const std::filesystem::path& path) {
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    // The mask keeps the permission bits together with setuid, setgid and sticky, and drops the
    // file type.
    return st.st_mode & 07777;
  };
  // 0700 lets only the owner enter the folder, and 0600 lets only the owner read or write each
  // file.
  EXPECT_EQ(mode(folder), 0700u);
  for (const char* name : {"store.sqlite", "store.sqlite-wal", "store.sqlite-shm"})
    EXPECT_EQ(mode(folder / name), 0600u) << name;
}

}  // namespace
}  // namespace orvel
