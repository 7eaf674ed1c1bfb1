#pragma once
// Artifacts: named pieces of work of a profile, with their numbered versions.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "OrvelPlatform/RawEnum.h"
#include "OrvelPlatform/Uuid.h"
#include "OrvelStore/RecordMapping.h"
#include "OrvelStore/StoredValue.h"

namespace orvel {

struct Artifact {
  static constexpr std::string_view tableName = "artifact";

  // What the content is; stored as its raw text.
  enum class Kind { editorTab, mongoShell, qdrantQuery, elasticsearchQuery, table, view, trigger, function, other };

  Uuid id;
  Uuid profileID;
  Kind kind = Kind::other;
  std::string title;
  std::optional<std::string> objectRef;  // the schema object's id text, for table/view/trigger/function
  std::optional<Uuid> sourceThreadID;
  std::optional<Uuid> sourceMessageID;
  StoreDate createdAt{};
  StoreDate updatedAt{};  // set by the writer; lists are ordered by it

  StoreColumns columns() const;
  // Throws StoreError::decoding for a `kind` text outside the nine cases.
  static Artifact fromRow(const StoreRow& row);
  bool operator==(const Artifact&) const = default;
};

template <>
struct RawEnumCases<Artifact::Kind> {
  static constexpr std::array<std::pair<Artifact::Kind, std::string_view>, 9> table{{
      {Artifact::Kind::editorTab, "editorTab"},
      {Artifact::Kind::mongoShell, "mongoShell"},
      {Artifact::Kind::qdrantQuery, "qdrantQuery"},
      {Artifact::Kind::elasticsearchQuery, "elasticsearchQuery"},
      {Artifact::Kind::table, "table"},
      {Artifact::Kind::view, "view"},
      {Artifact::Kind::trigger, "trigger"},
      {Artifact::Kind::function, "function"},
      {Artifact::Kind::other, "other"},
  }};
};

// One version of an artifact: the whole content at that point. Never changed; removed
// only with its artifact.
struct ArtifactVersion {
  static constexpr std::string_view tableName = "artifact_version";

  Uuid id;
  Uuid artifactID;
  std::int64_t versionNumber = 0;  // 1, 2, 3, ... per artifact
  std::string payload;
  std::optional<std::string> resultSnapshotJSON;  // results that came with an assistant run
  StoreDate createdAt{};

  StoreColumns columns() const;
  static ArtifactVersion fromRow(const StoreRow& row);
  bool operator==(const ArtifactVersion&) const = default;
};

}  // namespace orvel
