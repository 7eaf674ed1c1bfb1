#pragma once
// Turns what the schema catalogue knows into a graph: a node per table and view, a node
// per column and index of every table whose structure was read, and the edges from a
// table to its columns, its indexes and the tables it references. Runs no query.
#include <unordered_map>
#include <vector>

#include "OrvelDriverKit/SchemaModel.h"
#include "OrvelGraph/SchemaGraph.h"

namespace orvel {

using TableDetails = std::unordered_map<TableRef, TableDetail>;

struct SchemaGraphBuilder {
  SchemaGraphBuilder() = delete;

  // Tables and views of `objects` (a later object with the same id replaces an earlier
  // one), then per entry of `details`, keyed by the map's TableRef (the detail's own ref
  // is not read): its columns, indexes and references. A referenced table is looked for
  // in the referencing table's database and gets a bare node when it has none.
  static SchemaGraph build(const std::vector<SchemaObject>& objects, const TableDetails& details);

  // The attributes of column and index nodes, as every producer of the graph writes them:
  // "type", "nullable", "primaryKey"; "unique", "columns" (joined by "," without spaces).
  static GraphAttributes columnAttributes(const std::string& type, bool isNullable, bool isPrimaryKey);
  static GraphAttributes indexAttributes(bool isUnique, const std::vector<std::string>& columns);
};

}  // namespace orvel
