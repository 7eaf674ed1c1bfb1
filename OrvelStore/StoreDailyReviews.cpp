// Daily reviews: a history per profile of which only the newest is read back.
#include "OrvelStore/OrvelStore.h"

namespace orvel {

void OrvelStore::saveDailyReview(const DailyReviewRecord& review) {
  dbQueue_->write([&](StoreDatabase& db) { insertRecord(db, review); });
}

std::optional<DailyReviewRecord> OrvelStore::latestDailyReview(const Uuid& profileID) {
  return dbQueue_->read([&](StoreDatabase& db) {
    return fetchOneRecord<DailyReviewRecord>(
        db, "SELECT * FROM daily_review WHERE profileID = ? ORDER BY generatedAt DESC LIMIT 1", {storedValue(profileID)});
  });
}

}  // namespace orvel
