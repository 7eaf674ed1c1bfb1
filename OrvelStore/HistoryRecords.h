#pragma once
// The two append-only logs of the store: executed statements and workspace actions.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "OrvelPlatform/Uuid.h"
#include "OrvelStore/RecordMapping.h"
#include "OrvelStore/StoredValue.h"

namespace orvel {

struct QueryHistoryEntry {
  static constexpr std::string_view tableName = "query_history";

  Uuid id;
  std::optional<Uuid> profileID;
  std::string sql;
  StoreDate startedAt{};
  std::int64_t durationMS = 0;
  std::string status;  // "success", "failed" or "cancelled"
  std::optional<std::int64_t> rowCount;
  std::optional<std::string> errorMessage;
  // The statement as the user wrote it, when `sql` carries the row limit the window added.
  std::optional<std::string> typedSQL;

  StoreColumns columns() const;
  static QueryHistoryEntry fromRow(const StoreRow& row);
  bool operator==(const QueryHistoryEntry&) const = default;
};

struct WorkspaceActionRecord {
  static constexpr std::string_view tableName = "workspace_action";

  Uuid id;
  std::optional<Uuid> profileID;
  std::string kind;  // "tab_opened", "tab_closed", "pane_split"
  std::string description;
  StoreDate createdAt{};

  StoreColumns columns() const;
  static WorkspaceActionRecord fromRow(const StoreRow& row);
  bool operator==(const WorkspaceActionRecord&) const = default;
};

}  // namespace orvel
