#pragma once
// The schema rules of relational engines: reference cycles, missing primary keys, hidden
// foreign keys and all-nullable tables, as findings of category schema. They only read
// the graph (the "primaryKey", "nullable" and references "column" attributes).
#include <vector>

#include "OrvelGraph/Insight.h"
#include "OrvelGraph/SchemaGraph.h"

namespace orvel {

struct SchemaAnalyzer {
  SchemaAnalyzer() = delete;
  // Cycles first, then missing primary keys, hidden foreign keys, all-nullable tables;
  // within a rule by table name (code-point order), then column order. Not sorted or
  // de-duplicated further.
  static std::vector<Insight> analyze(const SchemaGraph& graph);

 private:
  static std::vector<Insight> circularDependencies(const SchemaGraph& graph);
  static std::vector<Insight> missingPrimaryKeys(const SchemaGraph& graph);
  static std::vector<Insight> hiddenForeignKeys(const SchemaGraph& graph);
  static std::vector<Insight> allNullableTables(const SchemaGraph& graph);

  // Table nodes by name (stable).
  static std::vector<const GraphNode*> tables(const SchemaGraph& graph);
  // The nodes at the end of the table's hasColumn edges, in edge order.
  static std::vector<const GraphNode*> columns(const GraphNode& table, const SchemaGraph& graph);
};

}  // namespace orvel
