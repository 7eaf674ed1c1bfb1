/*
 * Maps a feedback reaction to its table row and back by column name, with both directions listing
 * the same five names.
 */
#include "OrvelStore/RecommendationFeedbackRecord.h"

namespace orvel {

StoreColumns RecommendationFeedbackRecord::columns() const {
  return {
      {"id", storedValue(id)},
      {"profileID", storedValue(profileID)},
      {"insightID", storedValue(insightID)},
      {"action", storedValue(action)},
      {"ts", storedValue(ts)},
  };
}

RecommendationFeedbackRecord RecommendationFeedbackRecord::fromRow(const StoreRow& row) {
  RecommendationFeedbackRecord r;
  r.id = row.get<Uuid>("id");
  r.profileID = row.get<Uuid>("profileID");
  r.insightID = row.get<std::string>("insightID");
  // Read as plain text and not checked against RecommendationAction here, so other text passes
  // through.
  r.action = row.get<std::string>("action");
  r.ts = row.get<StoreDate>("ts");
  return r;
}

}  // namespace orvel
