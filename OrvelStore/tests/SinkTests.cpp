// The history and snapshot sinks over a real store.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "OrvelStore/OrvelStore.h"
#include "OrvelStore/StoreSinks.h"
#include "TestSupport.h"

namespace orvel {
namespace {

using namespace std::chrono;
using test::dateAt;

// The SQL keeps its outer blanks and its semicolon so that a test can tell whether the sink stores
// the text untouched. Row count and error text are left for the caller to set, and the profile ID
// is new on each call.
ExecutedStatement statement(nanoseconds duration, ExecutedStatement::Status status = ExecutedStatement::Status::success) {
  ExecutedStatement s;
  s.profileID = Uuid::random();
  s.sql = "  select 1;  ";
  s.startedAt = dateAt(42);
  s.duration = duration;
  s.status = status;
  return s;
}

TEST(StoreHistorySink, DurationIsTruncatedToWholeMilliseconds) {
  struct Case {
    nanoseconds duration;
    std::int64_t ms;
  };
  // Rounding would fail here: 999,900 µs is 999.9 ms and must give 999, and 2 s plus 1,500 µs is
  // 2001.5 ms and must give 2001.
  const Case cases[] = {{microseconds(400), 0}, {microseconds(999'900), 999}, {seconds(2) + microseconds(1500), 2001},
                        {nanoseconds(0), 0}};
  for (const auto& c : cases) EXPECT_EQ(StoreHistorySink::makeEntry(statement(c.duration)).durationMS, c.ms);
}

TEST(StoreHistorySink, EachStatementBecomesOneRowAsGiven) {
  auto store = std::make_shared<OrvelStore>(":memory:");
  StoreHistorySink sink(store);
  auto ok = statement(milliseconds(5));
  ok.rowCount = 12;
  auto refused = statement(milliseconds(0), ExecutedStatement::Status::cancelled);
  // A statement without a profile must come back without one, which the cancelled row checks
  // below.
  refused.profileID.reset();
  auto failed = statement(milliseconds(1), ExecutedStatement::Status::failed);
  failed.errorMessage = "Query failed: boom";
  for (const auto& s : {ok, refused, failed}) sink.record(s);

  auto rows = store->history(std::nullopt, std::nullopt, std::nullopt, std::nullopt, 10);
  ASSERT_EQ(rows.size(), 3u);
  // The three rows share one start time, so the test does not rely on their order and finds each
  // by its status instead.
  std::map<std::string, QueryHistoryEntry> byStatus;
  for (const auto& r : rows) byStatus[r.status] = r;
  EXPECT_EQ(byStatus["success"].profileID, ok.profileID);
  EXPECT_EQ(byStatus["success"].sql, "  select 1;  ");
  EXPECT_EQ(byStatus["success"].startedAt, dateAt(42));
  EXPECT_EQ(byStatus["success"].rowCount, 12);
  EXPECT_EQ(byStatus["cancelled"].profileID, std::nullopt);
  EXPECT_EQ(byStatus["cancelled"].rowCount, std::nullopt);
  EXPECT_EQ(byStatus["cancelled"].errorMessage, std::nullopt);
  EXPECT_EQ(byStatus["failed"].errorMessage, "Query failed: boom");
  // Each row needs an id of its own, because query_history.id is unique and a repeated id would be
  // refused.
  EXPECT_NE(byStatus["success"].id, byStatus["failed"].id);
}

TEST(StoreSinks, StoreErrorsAreSwallowed) {
  auto store = std::make_shared<OrvelStore>(":memory:");
  // With the tables gone the inserts fail inside SQLite itself, so the sinks meet a real store
  // error and not a simulated one.
  test::executeRaw(*store, "DROP TABLE query_history; DROP TABLE schema_snapshot;");
  StoreHistorySink history(store);
  StoreSnapshotSink snapshots(store);
  EXPECT_NO_THROW(history.record(statement(milliseconds(1))));
  EXPECT_NO_THROW(snapshots.recordSnapshot(Uuid::random(), {}));
}

// The objects are deliberately out of sorted order. They also cover a named database, none at all
// and an empty name; the last two give the same digest line form and the same payload value.
std::vector<SchemaObject> objects() {
  return {{SchemaObjectKind::view, "v1", "shop"}, {SchemaObjectKind::table, "orders", std::nullopt},
          {SchemaObjectKind::index, "ix", ""}};
}

// Each line is kind|database|name, joined by newlines with none at the end. A missing database
// leaves its field empty, as in "table||orders".
TEST(StoreSnapshotSink, DigestIsTheSHA256OfTheSortedLines) {
  // printf 'index||ix\ntable||orders\nview|shop|v1' | sha256sum
  EXPECT_EQ(StoreSnapshotSink::digest(objects()), "50683aefd71dd36feb5c02fd48a58f427cde97aaee0751aca24a63733748a3ba");
  auto reversed = objects();
  std::reverse(reversed.begin(), reversed.end());
  EXPECT_EQ(StoreSnapshotSink::digest(reversed), StoreSnapshotSink::digest(objects()));
  // No objects means no lines, yet an empty schema still has a digest and can be compared like
  // another.
  EXPECT_EQ(StoreSnapshotSink::digest({}), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
}

// Unlike the digest, the payload does not sort the objects; just the keys inside each one are
// alphabetical: database, kind, name.
TEST(StoreSnapshotSink, PayloadKeepsTheGivenOrderWithSortedKeys) {
  auto snapshot = StoreSnapshotSink::makeSnapshot(std::nullopt, objects());
  ASSERT_TRUE(snapshot);
  EXPECT_EQ(snapshot->payload,
            R"([{"database":"shop","kind":"view","name":"v1"},{"database":"","kind":"table","name":"orders"},)"
            R"({"database":"","kind":"index","name":"ix"}])");
  EXPECT_EQ(StoreSnapshotSink::makeSnapshot(std::nullopt, {})->payload, "[]");
  // These two bytes are not valid UTF-8, so the name cannot go into JSON and no snapshot is made.
  EXPECT_FALSE(StoreSnapshotSink::makeSnapshot(std::nullopt, {{SchemaObjectKind::table, "\xff\xfe", std::nullopt}}));
}

TEST(StoreSnapshotSink, StoresOnlyWhenTheSchemaChanged) {
  auto store = std::make_shared<OrvelStore>(":memory:");
  StoreSnapshotSink sink(store);
  auto a = Uuid::random(), b = Uuid::random();
  auto first = objects();
  auto reordered = first;
  std::reverse(reordered.begin(), reordered.end());
  auto renamed = first;
  // Element 1 is the table "orders". One changed name changes one digest line and so the whole
  // digest.
  renamed[1].name = "orders2";

  sink.recordSnapshot(a, first);
  sink.recordSnapshot(a, reordered);  // same schema: nothing new
  EXPECT_EQ(store->snapshots(a, 10).size(), 1u);
  sink.recordSnapshot(a, renamed);
  sink.recordSnapshot(a, first);  // back again: only the newest is compared
  EXPECT_EQ(store->snapshots(a, 10).size(), 3u);
  sink.recordSnapshot(b, first);  // another profile's digest does not count
  sink.recordSnapshot(std::nullopt, first);
  EXPECT_EQ(store->snapshots(b, 10).size(), 1u);
  // A null profile selects the snapshots stored without a profile, not those of every profile:
  // five rows exist by now, and one is expected.
  ASSERT_EQ(store->snapshots(std::nullopt, 10).size(), 1u);
  // A limit of 0 returns nothing, while a negative one means no limit, as with LIMIT in SQLite.
  EXPECT_TRUE(store->snapshots(a, 0).empty());
  EXPECT_EQ(store->snapshots(a, -1).size(), 3u);
  // The newest snapshot comes first, so the front row holds the schema recorded last for this
  // profile.
  EXPECT_EQ(store->snapshots(a, 10).front().payload, StoreSnapshotSink::makeSnapshot(a, first)->payload);
}

// The dates are equal, so time alone cannot tell which row is newest. If the third record were
// compared with the first "d1", it would be dropped and two rows would remain.
TEST(SchemaSnapshots, SnapshotsOfOneMillisecondAreComparedInTheOrderTheyCame) {
  OrvelStore store(":memory:");
  for (const char* digest : {"d1", "d2", "d1"})
    store.recordSnapshotIfChanged({Uuid::random(), std::nullopt, dateAt(0), digest, "[]"});
  auto rows = store.snapshots(std::nullopt, 10);
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows.front().digest, "d1");
}

TEST(SchemaSnapshots, ADuplicateIdWithANewDigestFails) {
  OrvelStore store(":memory:");
  SchemaSnapshotRecord r{Uuid::random(), std::nullopt, dateAt(0), "d1", "[]"};
  store.recordSnapshotIfChanged(r);
  // The digest has to change for the insert to be tried at all: with "d1" again the record counts
  // as unchanged and its repeated id would go unnoticed.
  r.digest = "d2";
  EXPECT_THROW(store.recordSnapshotIfChanged(r), StoreError);
  EXPECT_EQ(store.snapshots(std::nullopt, 10).size(), 1u);
}

}  // namespace
}  // namespace orvel
