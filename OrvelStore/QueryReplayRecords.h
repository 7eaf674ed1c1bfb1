#pragma once
// Timed runs of statements, found again by a hash of the statement's normalised text.
#include <optional>
#include <string>
#include <string_view>

#include "OrvelPlatform/Uuid.h"
#include "OrvelStore/RecordMapping.h"
#include "OrvelStore/StoredValue.h"

namespace orvel {

struct QueryReplaySnapshotRecord {
  static constexpr std::string_view tableName = "query_replay";

  Uuid id;
  Uuid profileID;
  std::string queryHash;  // QueryReplayRecord::hash(sql)
  std::string sql;        // as run, not normalised
  StoreDate ts{};
  double durationMS = 0;
  std::optional<std::string> planJSON;

  StoreColumns columns() const;
  static QueryReplaySnapshotRecord fromRow(const StoreRow& row);
  bool operator==(const QueryReplaySnapshotRecord&) const = default;
};

struct QueryReplayRecord {
  QueryReplayRecord() = delete;

  // 16 lower-case hex digits: 64-bit FNV-1a of the UTF-8 of `sql` trimmed, its words
  // (split at spaces, tabs and line breaks) joined by single spaces, and lower-cased by
  // Unicode's default mapping. Text that is not UTF-8 is read with U+FFFD for bad bytes.
  static std::string hash(std::string_view sql);
};

}  // namespace orvel
