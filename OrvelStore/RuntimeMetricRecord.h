#pragma once
// One sample of a named runtime measurement of a profile.
#include <string>
#include <string_view>

#include "OrvelPlatform/Uuid.h"
#include "OrvelStore/RecordMapping.h"
#include "OrvelStore/StoredValue.h"

namespace orvel {

struct RuntimeMetricRecord {
  static constexpr std::string_view tableName = "runtime_metric";

  Uuid id;
  Uuid profileID;
  StoreDate ts{};
  std::string metric;  // compared case-sensitively
  double value = 0;

  StoreColumns columns() const;
  static RuntimeMetricRecord fromRow(const StoreRow& row);
  bool operator==(const RuntimeMetricRecord&) const = default;
};

}  // namespace orvel
