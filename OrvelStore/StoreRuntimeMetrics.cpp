// Runtime metric samples: batches written whole, the newest of one metric read back.
#include "OrvelStore/OrvelStore.h"

namespace orvel {

void OrvelStore::saveRuntimeMetrics(const std::vector<RuntimeMetricRecord>& samples) {
  // An empty batch returns before the queue is used, so it costs no write.
  if (samples.empty()) return;
  dbQueue_->write([&](StoreDatabase& db) {
    // The whole batch shares one write call instead of one for each sample.
    for (const auto& sample : samples) insertRecord(db, sample);
  });
}

std::vector<RuntimeMetricRecord> OrvelStore::runtimeMetrics(const Uuid& profileID, const std::string& metric,
                                                            int limit) {
  return dbQueue_->read([&](StoreDatabase& db) {
    // Newest first, so LIMIT cuts off the oldest samples. SQLite reads a negative limit as no
    // limit, and 0 returns nothing.
    return fetchRecords<RuntimeMetricRecord>(
        db, "SELECT * FROM runtime_metric WHERE profileID = ? AND metric = ? ORDER BY ts DESC LIMIT ?",
        {storedValue(profileID), storedValue(metric), storedValue(limit)});
  });
}

}  // namespace orvel
