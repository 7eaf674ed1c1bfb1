#pragma once
// User texts that outlive their window: editor tabs and saved queries.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "OrvelPlatform/Uuid.h"
#include "OrvelStore/RecordMapping.h"
#include "OrvelStore/StoredValue.h"

namespace orvel {

struct EditorSessionRecord {
  static constexpr std::string_view tableName = "editor_session";

  Uuid id;  // the editor tab document's id
  std::optional<Uuid> profileID;
  std::string title;
  std::string text;
  StoreDate updatedAt{};
  std::optional<Uuid> savedQueryID;
  std::optional<Uuid> artifactID;
  // The tab's place among the profile's editor tabs, from 0, as the window showed them;
  // sessions stored before places were kept are all at 0.
  std::int64_t position = 0;

  StoreColumns columns() const;
  static EditorSessionRecord fromRow(const StoreRow& row);
  bool operator==(const EditorSessionRecord&) const = default;
};

struct SavedQuery {
  static constexpr std::string_view tableName = "saved_query";

  Uuid id;
  std::optional<Uuid> profileID;  // none: a global query, listed with every profile
  std::string name;
  std::string sql;
  std::optional<std::string> folder;
  StoreDate createdAt{};
  StoreDate updatedAt{};

  StoreColumns columns() const;
  static SavedQuery fromRow(const StoreRow& row);
  bool operator==(const SavedQuery&) const = default;
};

}  // namespace orvel
