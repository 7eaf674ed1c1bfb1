#pragma once
// One daily review of a profile's schema insights; reviews are only ever added.
#include <string>
#include <string_view>

#include "OrvelPlatform/Uuid.h"
#include "OrvelStore/RecordMapping.h"
#include "OrvelStore/StoredValue.h"

namespace orvel {

struct DailyReviewRecord {
  static constexpr std::string_view tableName = "daily_review";

  Uuid id;
  Uuid profileID;
  StoreDate generatedAt{};
  std::string summaryJSON;  // opaque to the store

  StoreColumns columns() const;
  static DailyReviewRecord fromRow(const StoreRow& row);
  bool operator==(const DailyReviewRecord&) const = default;
};

}  // namespace orvel
