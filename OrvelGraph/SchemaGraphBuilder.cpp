/*
 * Builds the graph in two passes. The first adds the listed tables and views; the second goes
 * through the table details and adds columns, indexes and references. Table nodes are only filled
 * in where absent during the second pass, so the order in which the unordered details come up does
 * not change which nodes exist, though it does decide the order of edges between tables.
 */
#include "OrvelGraph/SchemaGraphBuilder.h"

namespace orvel {

namespace {

// SchemaAnalyzer compares these attributes with the exact text "true", so the spelling must stay
// as it is.
std::string flag(bool value) { return value ? "true" : "false"; }

// Adds a bare table node unless a node already has the id.
void ensureTable(SchemaGraph& graph, const std::string& id, const std::string& name,
                 const std::optional<std::string>& database) {
  if (!graph.node(id)) graph.addNode({id, NodeKind::table, name, database, {}});
}

}  // namespace

GraphAttributes SchemaGraphBuilder::columnAttributes(const std::string& type, bool isNullable, bool isPrimaryKey) {
  return {{"type", type}, {"nullable", flag(isNullable)}, {"primaryKey", flag(isPrimaryKey)}};
}

GraphAttributes SchemaGraphBuilder::indexAttributes(bool isUnique, const std::vector<std::string>& columns) {
  std::string joined;
  for (const auto& column : columns) {
    if (!joined.empty()) joined += ',';
    joined += column;
  }
  return {{"unique", flag(isUnique)}, {"columns", std::move(joined)}};
}

SchemaGraph SchemaGraphBuilder::build(const std::vector<SchemaObject>& objects, const TableDetails& details) {
  SchemaGraph graph;
  for (const auto& object : objects) {
    NodeKind kind;
    if (object.kind == SchemaObjectKind::table)
      kind = NodeKind::table;
    else if (object.kind == SchemaObjectKind::view)
      kind = NodeKind::view;
    else
      continue;
    graph.addNode({GraphID::node(kind, object.database, object.name), kind, object.name, object.database, {}});
  }

  for (const auto& [ref, detail] : details) {
    const auto tableID = GraphID::node(NodeKind::table, ref.database, ref.name);
    // Details can name a table that the object list lacks; its edges would otherwise start at an
    // id without a node.
    ensureTable(graph, tableID, ref.name, ref.database);
    for (const auto& column : detail.columns) {
      auto id = GraphID::node(NodeKind::column, ref.database, column.name, ref.name);
      // The id is copied here and moved into the edge only afterwards; the other order would store
      // a node with an emptied id.
      graph.addNode({id, NodeKind::column, column.name, ref.database,
                     columnAttributes(column.declaredType, column.isNullable, column.isPrimaryKey)});
      graph.addEdge({tableID, std::move(id), EdgeKind::hasColumn, 1.0, {}});
    }
    for (const auto& index : detail.indexes) {
      auto id = GraphID::node(NodeKind::index, ref.database, index.name, ref.name);
      graph.addNode({id, NodeKind::index, index.name, ref.database, indexAttributes(index.isUnique, index.columns)});
      graph.addEdge({tableID, std::move(id), EdgeKind::hasIndex, 1.0, {}});
    }
    for (const auto& key : detail.foreignKeys) {
      auto target = GraphID::node(NodeKind::table, ref.database, key.referencedTable);
      ensureTable(graph, target, key.referencedTable, ref.database);
      // One edge per foreign-key entry, so two keys to the same table give two parallel edges,
      // each with its own "column". The hidden-key rule reads that attribute to tell which columns
      // are covered.
      graph.addEdge({tableID, std::move(target), EdgeKind::references, 1.0,
                     {{"column", key.column}, {"referencedColumn", key.referencedColumn}}});
    }
  }
  return graph;
}

}  // namespace orvel
