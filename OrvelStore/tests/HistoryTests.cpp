// Query history and workspace actions: trimming, search, keyset paging.
#include <gtest/gtest.h>

#include <set>

#include "OrvelStore/OrvelStore.h"
#include "TestSupport.h"

namespace orvel {
namespace {

using test::dateAt;
using test::idNumber;

// The id is random unless given. Tests that check the order of rows or map results back to their
// input pass a fixed one, because the id breaks ties between equal times.
QueryHistoryEntry entry(std::optional<Uuid> profile, std::int64_t ms, std::string sql = "select 1",
                        Uuid id = Uuid::random()) {
  return {id, profile, std::move(sql), dateAt(ms), 5, "success", std::nullopt, std::nullopt};
}

// No profile means no filter here, and the limit is far above the few rows its callers store, so
// this reads the whole table.
std::vector<QueryHistoryEntry> all(OrvelStore& store, std::optional<Uuid> profile = std::nullopt) {
  return store.history(profile, std::nullopt, std::nullopt, std::nullopt, 1'000'000);
}

// Many rows at once, without the per-insert trim.
void prefill(OrvelStore& store, std::optional<Uuid> profile, int count, std::int64_t firstMs) {
  store.dbQueue().write([&](StoreDatabase& db) {
    // Row i starts at firstMs + i, so the times are distinct and a test can tell exactly which row
    // a trim removed.
    for (int i = 0; i < count; ++i) insertRecord(db, entry(profile, firstMs + i));
  });
}

// `IS ?` matches rows without a profile when null is bound, where `= ?` would match nothing. The
// table name is joined into the text because SQL cannot bind identifiers.
std::int64_t countRows(OrvelStore& store, const std::string& table, std::optional<Uuid> profile) {
  return test::queryRaw(store, "SELECT count(*) AS n FROM " + table + " WHERE profileID IS ?", {storedValue(profile)})
      .at(0)
      .get<std::int64_t>("n");
}

TEST(History, RecordingKeepsTheNewestRowsOfTheProfileOnly) {
  OrvelStore store(":memory:");
  auto a = Uuid::random(), b = Uuid::random();
  prefill(store, a, OrvelStore::historyCapPerProfile, 0);
  prefill(store, b, 3, 0);
  prefill(store, std::nullopt, 2, 0);
  // The profile already holds its cap with times from 0 to cap - 1. This row makes one too many,
  // so the trim has to drop exactly one.
  store.record(entry(a, 1'000'000));
  EXPECT_EQ(countRows(store, "query_history", a), OrvelStore::historyCapPerProfile);
  EXPECT_EQ(countRows(store, "query_history", b), 3);
  EXPECT_EQ(countRows(store, "query_history", std::nullopt), 2);
  // History comes newest first, so with the cap as the limit the last row is the oldest one left.
  auto oldestLeft = store.history(a, {}, {}, {}, OrvelStore::historyCapPerProfile).back();
  EXPECT_EQ(oldestLeft.startedAt, dateAt(1));  // exactly the oldest (ms 0) went
}

TEST(History, EntriesWithoutAProfileAreCappedAsOneGroup) {
  OrvelStore store(":memory:");
  auto a = Uuid::random();
  prefill(store, std::nullopt, OrvelStore::historyCapPerProfile, 0);
  prefill(store, a, 2, 0);
  store.record(entry(std::nullopt, 1'000'000));
  EXPECT_EQ(countRows(store, "query_history", std::nullopt), OrvelStore::historyCapPerProfile);
  EXPECT_EQ(countRows(store, "query_history", a), 2);
  // Asked with SQL, because history() without a profile would return the rows of profile a as
  // well.
  EXPECT_EQ(test::queryRaw(store, "SELECT min(startedAt) AS m FROM query_history WHERE profileID IS NULL")
                .at(0)
                .get<StoreDate>("m"),
            dateAt(1));
}

TEST(History, ARecordedEntryReadsBackWholeAndADuplicateIdChangesNothing) {
  OrvelStore store(":memory:");
  auto e = entry(Uuid::random(), 7, "update t set a = 1");
  e.status = "failed";
  e.rowCount = 3;
  e.errorMessage = "boom";
  store.record(e);
  EXPECT_EQ(all(store), std::vector<QueryHistoryEntry>{e});
  // The copy shares the id but not the text: recording must throw rather than overwrite the stored
  // row.
  auto again = e;
  again.sql = "other";
  EXPECT_THROW(store.record(again), StoreError);
  EXPECT_EQ(all(store), std::vector<QueryHistoryEntry>{e});
}

// Without a profile, history() lists every row, including those of profiles.
// recentWorkspaceActions() differs: there, no profile selects just the actions that have none.
TEST(History, ProfileFilterNoneListsEveryRow) {
  OrvelStore store(":memory:");
  auto a = Uuid::random(), b = Uuid::random();
  store.record(entry(a, 1));
  store.record(entry(b, 2));
  store.record(entry(std::nullopt, 3));
  EXPECT_EQ(all(store).size(), 3u);
  ASSERT_EQ(all(store, a).size(), 1u);
  EXPECT_EQ(all(store, a)[0].profileID, a);
}

TEST(History, SearchMatchesTheTextLiterally) {
  OrvelStore store(":memory:");
  const std::vector<std::string> stored = {
      "SELECT * FROM orders",       // 0
      "select 100% done",           // 1
      "select a_b from t",          // 2
      "select axb from t",          // 3
      "select 'C:\\temp' as p",     // 4
      "SELECT 'Écrit'",             // 5
      "select 'écrit'",             // 6
      "select 10 from t",           // 7
  };
  // Each row's index becomes the last byte of its id, which is how the loop below turns found
  // entries back into indexes.
  for (std::size_t i = 0; i < stored.size(); ++i)
    store.record(entry(std::nullopt, static_cast<std::int64_t>(i), stored[i], idNumber(static_cast<std::uint8_t>(i))));
  struct Case {
    std::optional<std::string> search;
    std::set<std::size_t> matches;
  };
  // "0%" finds row 1 ("100%") but not row 7 ("10 from"), and "a_b" finds row 2 but not "axb", so
  // the LIKE wildcards count as plain characters. Letter case is ignored for ASCII only, as
  // SQLite's LIKE does by default: "ORDERS" finds "orders", but "É" and "é" stay apart. An empty
  // search filters nothing.
  const std::vector<Case> cases = {
      {"select", {0, 1, 2, 3, 4, 5, 6, 7}},
      {"ORDERS", {0}},
      {"%", {1}},
      {"0%", {1}},
      {"_", {2}},
      {"a_b", {2}},
      {"\\", {4}},
      {"C:\\t", {4}},
      {"É", {5}},
      {"é", {6}},
      {"", {0, 1, 2, 3, 4, 5, 6, 7}},
      {std::nullopt, {0, 1, 2, 3, 4, 5, 6, 7}},
      {"nothing like this", {}},
  };
  for (const auto& c : cases) {
    std::set<std::size_t> found;
    for (const auto& e : store.history(std::nullopt, c.search, std::nullopt, std::nullopt, 100)) found.insert(e.id.bytes[15]);
    EXPECT_EQ(found, c.matches) << "search: " << c.search.value_or("(none)");
  }
  // Without the C++ escapes, a\b%c_d becomes a\\b\%c\_d: the escape character itself is escaped
  // too, or a backslash in the search text would change the meaning of the character after it.
  EXPECT_EQ(escapeLikePattern("a\\b%c_d"), "a\\\\b\\%c\\_d");
}

TEST(History, KeysetPagesWalkRowsWithEqualTimesWithoutRepeatsOrGaps) {
  OrvelStore store(":memory:");
  auto profile = Uuid::random();
  store.record(entry(profile, 500, "newest", idNumber(9)));
  // Recorded in the order 2, 7, 4, which is neither rising nor falling, so a listing by insertion
  // order could not pass for one by id.
  for (std::uint8_t n : {2, 7, 4}) store.record(entry(profile, 100, "tie", idNumber(n)));
  store.record(entry(profile, 50, "oldest", idNumber(8)));
  store.record(entry(Uuid::random(), 100, "other profile", idNumber(5)));

  std::vector<std::uint8_t> order;
  std::optional<StoreDate> beforeAt;
  std::optional<Uuid> beforeID;
  // A page size of 1 puts every boundary between the tied rows to the test. Five rows and one
  // empty page need six rounds; the guard ends the loop if the cursor ever stops advancing.
  for (int guard = 0; guard < 10; ++guard) {
    auto page = store.history(profile, std::nullopt, beforeAt, beforeID, 1);
    if (page.empty()) break;
    order.push_back(page[0].id.bytes[15]);
    beforeAt = page[0].startedAt;
    beforeID = page[0].id;
  }
  // Time goes first and the id breaks ties, both descending: 9 at 500, then 7, 4, 2 at 100, then 8
  // at 50 in spite of its high id. Row 5 belongs to another profile and must not show up.
  EXPECT_EQ(order, (std::vector<std::uint8_t>{9, 7, 4, 2, 8}));

  // A search combines with the cursor (the cursor condition is bracketed).
  auto page = store.history(profile, std::string("tie"), dateAt(100), idNumber(7), 10);
  // The row "oldest" also lies beyond the cursor but does not match the search, so only the ties 4
  // and 2 are left although the limit is 10.
  ASSERT_EQ(page.size(), 2u);
  EXPECT_EQ(page[0].id, idNumber(4));
  EXPECT_EQ(page[1].id, idNumber(2));
}

TEST(History, AHalfCursorGivesTheFirstPageAndLimitZeroNothing) {
  OrvelStore store(":memory:");
  store.record(entry(std::nullopt, 1, "a", idNumber(1)));
  store.record(entry(std::nullopt, 2, "b", idNumber(2)));
  // A cursor needs both its time and its id. With one of them missing it is ignored, so both rows
  // come back, including the one it names.
  EXPECT_EQ(store.history(std::nullopt, {}, dateAt(2), std::nullopt, 10).size(), 2u);
  EXPECT_EQ(store.history(std::nullopt, {}, std::nullopt, idNumber(2), 10).size(), 2u);
  EXPECT_TRUE(store.history(std::nullopt, {}, {}, {}, 0).empty());
}

TEST(History, ClearingRemovesEveryProfilesHistoryButNoActions) {
  OrvelStore store(":memory:");
  store.record(entry(Uuid::random(), 1));
  store.record(entry(std::nullopt, 2));
  store.recordWorkspaceAction({Uuid::random(), std::nullopt, "tab_opened", "Opened SQL tab \"Q\"", dateAt(0)});
  store.clearHistory();
  EXPECT_TRUE(all(store).empty());
  EXPECT_EQ(store.recentWorkspaceActions(std::nullopt, 50).size(), 1u);
}

// The time is repeated in the description, so records made for different times can be told apart
// in a failure message.
WorkspaceActionRecord action(std::optional<Uuid> profile, std::int64_t ms) {
  return {Uuid::random(), profile, "pane_split", "Split pane created (pane " + std::to_string(ms) + ")", dateAt(ms)};
}

TEST(WorkspaceActions, KeepTheNewestFiftyPerProfile) {
  OrvelStore store(":memory:");
  auto a = Uuid::random();
  // One more than the cap: the times run from 0 to 50 and the trim drops 0, which leaves 50 at the
  // front and 1 at the back.
  for (int i = 0; i < OrvelStore::workspaceActionCapPerProfile + 1; ++i) store.recordWorkspaceAction(action(a, i));
  // Actions without a profile form a group of their own, so this one neither counts towards a's
  // cap nor is trimmed with it.
  store.recordWorkspaceAction(action(std::nullopt, 0));
  auto recent = store.recentWorkspaceActions(a, 100);
  ASSERT_EQ(recent.size(), 50u);
  EXPECT_EQ(recent.front().createdAt, dateAt(50));
  EXPECT_EQ(recent.back().createdAt, dateAt(1));
  EXPECT_EQ(countRows(store, "workspace_action", std::nullopt), 1);
}

TEST(WorkspaceActions, NoProfileListsOnlyActionsWithoutOneNewestFirst) {
  OrvelStore store(":memory:");
  auto a = Uuid::random();
  auto older = action(std::nullopt, 1), newer = action(std::nullopt, 2);
  store.recordWorkspaceAction(older);
  store.recordWorkspaceAction(action(a, 3));
  store.recordWorkspaceAction(newer);
  // The action of profile a is the newest of all but is left out: no profile here means "without a
  // profile", not "any profile".
  EXPECT_EQ(store.recentWorkspaceActions(std::nullopt, 10), (std::vector<WorkspaceActionRecord>{newer, older}));
  EXPECT_EQ(store.recentWorkspaceActions(std::nullopt, 1), std::vector<WorkspaceActionRecord>{newer});
  EXPECT_EQ(store.recentWorkspaceActions(a, 10).size(), 1u);
  // Recording the same id again throws and leaves the two stored rows alone.
  EXPECT_THROW(store.recordWorkspaceAction(newer), StoreError);
  EXPECT_EQ(store.recentWorkspaceActions(std::nullopt, 10).size(), 2u);
}

// Actions of the same instant (a tab opened and closed within a millisecond) read back in
// the order they were recorded, the last first; the trim keeps the last of them too.
TEST(WorkspaceActions, ActionsOfOneInstantReadBackLastRecordedFirst) {
  OrvelStore store(":memory:");
  auto a = Uuid::random();
  std::vector<std::string> recorded;
  for (int i = 0; i < OrvelStore::workspaceActionCapPerProfile + 5; ++i) {
    // Every action has the same time and a random id, so neither can give the order; only the
    // sequence of recording is left to decide it.
    auto record = action(a, 7);
    record.description = "action " + std::to_string(i);
    store.recordWorkspaceAction(record);
    // Inserting at the front keeps the expected list in reading order, the last recorded first.
    recorded.insert(recorded.begin(), record.description);
  }
  // Of the cap + 5 descriptions, the cut drops the five at the end, "action 4" down to "action 0",
  // which are the ones the trim should have removed.
  recorded.resize(OrvelStore::workspaceActionCapPerProfile);
  std::vector<std::string> read;
  for (const auto& record : store.recentWorkspaceActions(a, 100)) read.push_back(record.description);
  EXPECT_EQ(read, recorded);
}

}  // namespace
}  // namespace orvel
