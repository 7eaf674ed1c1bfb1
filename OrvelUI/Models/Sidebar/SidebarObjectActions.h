#pragma once
// What the sidebar's object tree computes before it acts: the objects a section lists
// under the search, the skeleton statements behind its plus buttons, the truncate and
// drop statements of a row (names quoted and qualified by the session's dialect), the
// shell text for a collection and the collection tree's groups. Plain C++, pure.
#include <optional>
#include <string>
#include <vector>

#include "OrvelDataSourceKit/DataSourceModel.h"
#include "OrvelDriverKit/ConnectionConfig.h"
#include "OrvelDriverKit/SQLDialect.h"
#include "OrvelDriverKit/SchemaModel.h"

namespace orvel {

struct CreationTemplate {
  std::string title;  // the editor tab's title
  std::string text;
};

namespace CreationTemplates {
CreationTemplate view();
// For the engine of the open SQL session; none: no session.
CreationTemplate function(std::optional<DriverID> engine);
CreationTemplate procedure(std::optional<DriverID> engine);
CreationTemplate trigger(std::optional<DriverID> engine);
}  // namespace CreationTemplates

namespace SchemaObjectStatements {
// "DROP <KIND> IF EXISTS <qualified, quoted name>;", none when the engine cannot address
// the object by its listed name alone (a PostgreSQL trigger also needs its table).
std::optional<std::string> drop(const SchemaObject& object, DriverID engine, const SQLDialect& dialect);
std::string truncate(const SchemaObject& table, const SQLDialect& dialect);
}  // namespace SchemaObjectStatements

// The objects of `kind` whose name holds the search (trimmed, compared without regard to
// case), in the given order; indexes are never listed.
std::vector<SchemaObject> filteredObjects(const std::vector<SchemaObject>& objects, SchemaObjectKind kind,
                                          const std::string& search);

// A document-store shell line that finds every document of the collection, whatever
// characters its name holds.
std::string mongoShellFindAll(const std::string& collection);

struct DataSourceTreeGroup {
  std::string id;  // the database, or empty
  std::optional<std::string> database;
  std::vector<CollectionRef> collections;
};

namespace DataSourceTree {
// One group per database (those without one together), groups and their collections by name.
std::vector<DataSourceTreeGroup> group(const std::vector<CollectionRef>& collections);
}  // namespace DataSourceTree

}  // namespace orvel
