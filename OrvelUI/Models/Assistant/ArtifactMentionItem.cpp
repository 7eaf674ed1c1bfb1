/*
 * Gives stored artifacts and schema objects one face for the mention list, and picks the
 * candidates for a query. An item holds exactly one of the two, so the accessors ask for the
 * artifact first and otherwise read the object without a further check. filter builds the items in
 * the order they are offered: matching artifacts, then matching tables and views.
 */
#include "OrvelUI/Models/Assistant/ArtifactMentionItem.h"

#include "OrvelCore/EditingText.h"

namespace orvel {
namespace {

std::string artifactSymbol(Artifact::Kind kind) {
  switch (kind) {
    case Artifact::Kind::editorTab: return "terminal";
    case Artifact::Kind::mongoShell: return "leaf";
    case Artifact::Kind::qdrantQuery: return "point.3.filled.connected.trianglepath.dotted";
    case Artifact::Kind::elasticsearchQuery: return "magnifyingglass";
    case Artifact::Kind::table: return "tablecells";
    case Artifact::Kind::view: return "eye";
    case Artifact::Kind::trigger: return "bolt";
    case Artifact::Kind::function: return "function";
    case Artifact::Kind::other: return "shippingbox";
  }
  // Reached only by a value outside the listed kinds.
  return "shippingbox";
}

std::string objectSymbol(SchemaObjectKind kind) {
  switch (kind) {
    case SchemaObjectKind::table: return "tablecells";
    case SchemaObjectKind::view: return "eye";
    case SchemaObjectKind::function: return "function";
    case SchemaObjectKind::procedure: return "gearshape";
    case SchemaObjectKind::trigger: return "bolt";
    case SchemaObjectKind::index: return "list.bullet.indent";
  }
  return "shippingbox";
}

}  // namespace

std::string ArtifactMentionItem::id() const {
  if (auto artifact = artifactValue()) return "artifact:" + artifact->id.uppercaseString();
  return "object:" + objectValue()->id();
}

std::string ArtifactMentionItem::name() const {
  if (auto artifact = artifactValue()) return artifact->title;
  return objectValue()->qualifiedName();
}

std::optional<StoreDate> ArtifactMentionItem::subtitleDate() const {
  if (auto artifact = artifactValue()) return artifact->updatedAt;
  return std::nullopt;
}

std::string ArtifactMentionItem::iconName() const {
  if (auto artifact = artifactValue()) return artifactSymbol(artifact->kind);
  return objectSymbol(objectValue()->kind);
}

bool ArtifactMentionItem::operator==(const ArtifactMentionItem& other) const {
  // Once both sides are known to hold the same alternative, the pointers dereferenced below cannot
  // be null.
  if (value_.index() != other.value_.index()) return false;
  if (auto artifact = artifactValue()) return *artifact == *other.artifactValue();
  const auto& a = *objectValue();
  const auto& b = *other.objectValue();
  // Objects are the same mention when kind, name and database agree; differences in their other
  // fields are ignored, unlike artifacts, which are compared with their own operator.
  return a.kind == b.kind && a.name == b.name && a.database == b.database;
}

std::vector<ArtifactMentionItem> ArtifactMentionItem::filter(const std::vector<Artifact>& artifacts,
                                                             const std::vector<SchemaObject>& objects,
                                                             const std::string& query) {
  // An empty needle matches everything, so a bare "@" offers the first items of both lists.
  const std::string needle = editing::lowercased(editing::trimSpacesAndTabs(query));
  auto contains = [&](const std::string& text) {
    return needle.empty() || editing::lowercased(text).find(needle) != std::string::npos;
  };
  std::vector<ArtifactMentionItem> items;
  for (const auto& artifact : artifacts) {
    // The limit is shared, and artifacts fill it first: with 20 matching titles no table or view
    // is offered.
    if (items.size() == maximumCandidates) return items;
    if (contains(artifact.title)) items.push_back(ArtifactMentionItem::artifact(artifact));
  }
  for (const auto& object : objects) {
    if (items.size() == maximumCandidates) return items;
    if (object.kind != SchemaObjectKind::table && object.kind != SchemaObjectKind::view) continue;
    // A needle that spans the qualifier and the name matches only when the qualified name is typed
    // in full.
    if (contains(object.name) || editing::lowercased(object.qualifiedName()) == needle)
      items.push_back(ArtifactMentionItem::object(object));
  }
  return items;
}

}  // namespace orvel
