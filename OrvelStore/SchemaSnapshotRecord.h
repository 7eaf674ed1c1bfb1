#pragma once
// One stored snapshot of a profile's schema object list with its digest.
#include <optional>
#include <string>
#include <string_view>

#include "OrvelPlatform/Uuid.h"
#include "OrvelStore/RecordMapping.h"
#include "OrvelStore/StoredValue.h"

namespace orvel {

struct SchemaSnapshotRecord {
  static constexpr std::string_view tableName = "schema_snapshot";

  Uuid id;
  std::optional<Uuid> profileID;
  StoreDate takenAt{};
  std::string digest;
  std::string payload;  // JSON text, stored as given

  StoreColumns columns() const;
  static SchemaSnapshotRecord fromRow(const StoreRow& row);
  bool operator==(const SchemaSnapshotRecord&) const = default;
};

}  // namespace orvel
