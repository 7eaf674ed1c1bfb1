// Runtime metric samples.
#include <gtest/gtest.h>

#include "OrvelStore/OrvelStore.h"
#include "TestSupport.h"

namespace orvel {
namespace {

using test::dateAt;

// Checks that metric samples are written in all-or-nothing batches and read back newest first for
// one profile and metric name. Rows are counted with raw SQL, which sees leftovers under any
// profile or name.
std::int64_t rows(OrvelStore& store) {
  return test::queryRaw(store, "SELECT count(*) AS n FROM runtime_metric").at(0).get<std::int64_t>("n");
}

TEST(RuntimeMetrics, ABatchIsStoredWholeOrNotAtAll) {
  OrvelStore store(":memory:");
  auto p = Uuid::random();
  EXPECT_NO_THROW(store.saveRuntimeMetrics({}));
  RuntimeMetricRecord first{Uuid::random(), p, dateAt(1), "qps", 1.5};
  RuntimeMetricRecord second{Uuid::random(), p, dateAt(1), "qps", 2.5};  // same time, other id: both kept
  // The copy keeps the id of first, so the batch fails at its last element, after two valid ones.
  auto repeat = first;
  repeat.value = 9;
  try {
    store.saveRuntimeMetrics({first, second, repeat});
    ADD_FAILURE() << "duplicate id accepted";
  } catch (const StoreError& e) {
    // 19 is SQLITE_CONSTRAINT.
    EXPECT_EQ(e.primaryResultCode(), 19);
  }
  EXPECT_EQ(rows(store), 0);
  // The same ids are accepted now, so the failed batch left nothing behind.
  store.saveRuntimeMetrics({first, second});
  EXPECT_EQ(rows(store), 2);
}

TEST(RuntimeMetrics, ReadsTheNewestOfOneMetricOfOneProfile) {
  OrvelStore store(":memory:");
  auto p = Uuid::random(), other = Uuid::random();
  std::vector<RuntimeMetricRecord> samples;
  for (int i = 0; i < 5; ++i) samples.push_back({Uuid::random(), p, dateAt(i), "latency", i * 1.25});
  // These three samples are newer than the wanted ones, so a missing filter on name, case or
  // profile would put one first.
  samples.push_back({Uuid::random(), p, dateAt(10), "Latency", 99});
  samples.push_back({Uuid::random(), p, dateAt(11), "qps", 99});
  samples.push_back({Uuid::random(), other, dateAt(12), "latency", 99});
  store.saveRuntimeMetrics(samples);
  struct Case {
    int limit;
    std::vector<RuntimeMetricRecord> expected;
  };
  // A limit of 0 gives nothing, and -1 gives all matches, as a negative LIMIT does in SQLite.
  const std::vector<Case> cases = {
      {2, {samples[4], samples[3]}},
      {0, {}},
      {-1, {samples[4], samples[3], samples[2], samples[1], samples[0]}},
  };
  for (const auto& c : cases) EXPECT_EQ(store.runtimeMetrics(p, "latency", c.limit), c.expected) << c.limit;
}

}  // namespace
}  // namespace orvel
