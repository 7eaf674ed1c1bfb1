// The normalising statement hash and the replay snapshots.
#include <gtest/gtest.h>

#include "OrvelStore/OrvelStore.h"
#include "TestSupport.h"

namespace orvel {
namespace {

using test::dateAt;

constexpr const char* kOffsetBasis = "cbf29ce484222325";

TEST(QueryReplayHash, EmptyAndBlankTextHashToTheOffsetBasis) {
  for (const char* text : {"", " ", "\t\n\r\n ", "\u2028\u00a0\u3000"}) EXPECT_EQ(QueryReplayRecord::hash(text), kOffsetBasis);
}

TEST(QueryReplayHash, KnownValues) {
  // FNV-1a 64 of the UTF-8 bytes after normalising.
  EXPECT_EQ(QueryReplayRecord::hash("a"), "af63dc4c8601ec8c");
  EXPECT_EQ(QueryReplayRecord::hash("foobar"), "85944171f73967e8");
  EXPECT_EQ(QueryReplayRecord::hash("  FOOBAR\n"), "85944171f73967e8");
}

TEST(QueryReplayHash, NormalisationCases) {
  struct Case {
    std::string a, b;
    bool same;
  };
  const std::vector<Case> cases = {
      {"select 1", "\n\n  select 1 \t\r\n", true},      // trimmed ends
      {"select  *\tfrom\r\nt", "select * from t", true},  // runs of separators
      {"select\u2028*\u2029from\u0085t\vx\fy", "select * from t x y", true},
      {"SELECT 'Abc' -- Note", "select 'abc' -- note", true},  // everything is lowered
      {"SELECT ÉTÉ", "select été", true},
      {"select\u00a0*", "select *", false},   // a no-break space inside is part of the word
      {"select  \u0301x", "select \u0301x", false},  // a space with a combining mark is no separator
      {"select 1", "select 2", false},
      {"ΟΔΟΣ", "οδοσ", true},  // scalar by scalar, no final-sigma rule
  };
  for (const auto& c : cases)
    EXPECT_EQ(QueryReplayRecord::hash(c.a) == QueryReplayRecord::hash(c.b), c.same) << c.a << " | " << c.b;
  EXPECT_EQ(QueryReplayRecord::hash("x").size(), 16u);
}

TEST(QueryReplay, SnapshotsOfOneStatementNewestFirst) {
  OrvelStore store(":memory:");
  auto p = Uuid::random();
  auto hash = QueryReplayRecord::hash("select 1");
  EXPECT_TRUE(store.queryReplaySnapshots(p, hash).empty());
  std::vector<QueryReplaySnapshotRecord> runs;
  for (int i = 0; i < 3; ++i)
    runs.push_back({Uuid::random(), p, hash, "SELECT 1", dateAt(i), 1.25 * i, std::nullopt});
  runs[1].planJSON = R"({"plan":[]})";
  for (const auto& r : runs) store.saveQueryReplaySnapshot(r);
  store.saveQueryReplaySnapshot({Uuid::random(), p, QueryReplayRecord::hash("select 2"), "select 2", dateAt(5), 1, {}});
  store.saveQueryReplaySnapshot({Uuid::random(), Uuid::random(), hash, "select 1", dateAt(6), 1, {}});
  EXPECT_EQ(store.queryReplaySnapshots(p, hash), (std::vector<QueryReplaySnapshotRecord>{runs[2], runs[1], runs[0]}));
  EXPECT_THROW(store.saveQueryReplaySnapshot(runs[0]), StoreError);
  EXPECT_EQ(store.queryReplaySnapshots(p, hash).size(), 3u);
}

}  // namespace
}  // namespace orvel
