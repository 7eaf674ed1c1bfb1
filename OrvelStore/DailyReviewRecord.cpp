/*
 * Maps a daily review to its store columns and back, field by field.
 */
#include "OrvelStore/DailyReviewRecord.h"

namespace orvel {

StoreColumns DailyReviewRecord::columns() const {
  return {
      {"id", storedValue(id)},
      {"profileID", storedValue(profileID)},
      {"generatedAt", storedValue(generatedAt)},
      {"summaryJSON", storedValue(summaryJSON)},
  };
}

// summaryJSON is taken as plain text and not parsed, so malformed JSON would go unnoticed here.
DailyReviewRecord DailyReviewRecord::fromRow(const StoreRow& row) {
  DailyReviewRecord r;
  r.id = row.get<Uuid>("id");
  r.profileID = row.get<Uuid>("profileID");
  r.generatedAt = row.get<StoreDate>("generatedAt");
  r.summaryJSON = row.get<std::string>("summaryJSON");
  return r;
}

}  // namespace orvel
