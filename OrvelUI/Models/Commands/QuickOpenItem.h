#pragma once
// One candidate of the go-to sheet: a schema object of the SQL connection or a collection
// of the document, search or vector connection, with its identity and icon, and the filter
// over all candidates.
#include <string>
#include <variant>
#include <vector>

#include "OrvelDataSourceKit/DataSourceModel.h"
#include "OrvelDriverKit/SchemaModel.h"

namespace orvel {

struct QuickOpenItem {
  std::variant<SchemaObject, CollectionRef> target;

  const SchemaObject* object() const { return std::get_if<SchemaObject>(&target); }
  const CollectionRef* collection() const { return std::get_if<CollectionRef>(&target); }
  // "object:" or "collection:" followed by the target's id.
  std::string id() const;
  const std::string& name() const;
  // The system symbol name of its icon.
  std::string systemImage() const;
  bool operator==(const QuickOpenItem&) const = default;

  // Objects, then collections, whose name contains the query (trimmed of spaces and tabs)
  // without regard to letter case, each in input order; an empty query keeps all.
  static std::vector<QuickOpenItem> filter(const std::vector<SchemaObject>& objects,
                                           const std::vector<CollectionRef>& collections, const std::string& query);
};

}  // namespace orvel
