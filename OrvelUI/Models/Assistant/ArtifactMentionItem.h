#pragma once
// Something the user can mention in the assistant's composer with "@": a stored artifact
// of the connection's profile or a table or view of the connected database. The filter
// turns both lists into the candidates for what was typed after the "@".
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "OrvelDriverKit/SchemaModel.h"
#include "OrvelStore/ArtifactRecords.h"

namespace orvel {

class ArtifactMentionItem {
 public:
  static constexpr std::size_t maximumCandidates = 20;

  static ArtifactMentionItem artifact(Artifact artifact) { return ArtifactMentionItem(std::move(artifact)); }
  static ArtifactMentionItem object(SchemaObject object) { return ArtifactMentionItem(std::move(object)); }

  const Artifact* artifactValue() const { return std::get_if<Artifact>(&value_); }
  const SchemaObject* objectValue() const { return std::get_if<SchemaObject>(&value_); }

  // "artifact:" and the upper-case UUID, or "object:" and the object's id.
  std::string id() const;
  // The artifact's title, or the object's qualified name: what a mention token holds.
  std::string name() const;
  // The artifact's last change; none for schema objects.
  std::optional<StoreDate> subtitleDate() const;
  // The symbol name of the item's kind.
  std::string iconName() const;
  // "@{" + name + "} ", the token the composer inserts.
  std::string token() const { return "@{" + name() + "} "; }

  bool operator==(const ArtifactMentionItem& other) const;

  // Artifacts whose title contains the query, then tables and views whose name contains
  // it or whose qualified name is it, without regard to letter case; the query is trimmed
  // of spaces and tabs, and at most `maximumCandidates` items are returned.
  static std::vector<ArtifactMentionItem> filter(const std::vector<Artifact>& artifacts,
                                                 const std::vector<SchemaObject>& objects, const std::string& query);

 private:
  template <class T>
  explicit ArtifactMentionItem(T value) : value_(std::move(value)) {}
  std::variant<Artifact, SchemaObject> value_;
};

}  // namespace orvel
