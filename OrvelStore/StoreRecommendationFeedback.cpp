// Recommendation feedback and the dismissed insights it implies.
#include "OrvelStore/OrvelStore.h"

namespace orvel {

// Adds a row for each reaction and leaves earlier ones alone, so one insight can have several;
// dismissedInsightIDs depends on the old rows staying.
void OrvelStore::recordRecommendationFeedback(const RecommendationFeedbackRecord& feedback) {
  dbQueue_->write([&](StoreDatabase& db) { insertRecord(db, feedback); });
}

std::vector<RecommendationFeedbackRecord> OrvelStore::recommendationFeedback(const Uuid& profileID,
                                                                             const std::string& insightID) {
  return dbQueue_->read([&](StoreDatabase& db) {
    return fetchRecords<RecommendationFeedbackRecord>(
        db, "SELECT * FROM recommendation_feedback WHERE profileID = ? AND insightID = ? ORDER BY ts DESC",
        {storedValue(profileID), storedValue(insightID)});
  });
}

// One "dismissed" row is enough: later reactions never bring an insight back.
std::set<std::string> OrvelStore::dismissedInsightIDs(const Uuid& profileID) {
  return dbQueue_->read([&](StoreDatabase& db) {
    std::set<std::string> ids;
    // The action is compared as the text rawValue gives, so changing that text would stop matching
    // rows already stored. DISTINCT reduces three dismissals of one insight to one row.
    for (const auto& row : db.query("SELECT DISTINCT insightID FROM recommendation_feedback WHERE profileID = ? AND action = ?",
                                    {storedValue(profileID), storedValue(rawValue(RecommendationAction::dismissed))}))
      ids.insert(row.get<std::string>("insightID"));
    return ids;
  });
}

}  // namespace orvel
