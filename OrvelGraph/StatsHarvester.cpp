#include "OrvelGraph/StatsHarvester.h"

#include "OrvelGraph/StatementRows.h"

namespace orvel {

namespace {

std::optional<std::string> cell(const TextRow& row, const std::string& name) {
  auto it = row.find(name);
  if (it == row.end()) return std::nullopt;
  return it->second;
}

}  // namespace

SchemaGraph StatsHarvester::enrich(SchemaGraph graph, const Session& session) {
  switch (session.config.driver) {
    case DriverID::postgres: enrichPostgres(graph, session); break;
    case DriverID::mysql: enrichMySQL(graph, session); break;
    default: break;
  }
  return graph;
}

StatsHarvester::NodeIndex StatsHarvester::indexByName(const SchemaGraph& graph) {
  NodeIndex index;
  for (const auto& [id, node] : graph.nodes()) index[{node.kind, node.name}].push_back(id);
  return index;
}

void StatsHarvester::merge(SchemaGraph& graph, NodeKind kind, const std::string& name,
                           const std::map<std::string, std::optional<std::string>>& attributes,
                           const std::optional<std::string>& database) {
  merge(graph, indexByName(graph), kind, name, attributes, database);
}

void StatsHarvester::merge(SchemaGraph& graph, const NodeIndex& index, NodeKind kind, const std::string& name,
                           const std::map<std::string, std::optional<std::string>>& attributes,
                           const std::optional<std::string>& database) {
  auto candidates = index.find({kind, name});
  if (candidates == index.end()) return;
  const GraphNode* found = nullptr;
  for (const auto& id : candidates->second) {
    const GraphNode* node = graph.node(id);
    if (!node) continue;
    bool sameDatabase = !database || !node->database || node->database->empty() || *node->database == *database;
    if (sameDatabase) {
      found = node;
      break;
    }
  }
  if (!found) return;
  GraphNode updated = *found;
  for (const auto& [key, value] : attributes)
    if (value) updated.attrs.insert_or_assign(key, *value);
  graph.addNode(std::move(updated));
}

void StatsHarvester::enrichPostgres(SchemaGraph& graph, const Session& session) {
  auto byName = indexByName(graph);
  for (const auto& row : StatementRows::read(postgresTableStatistics, session)) {
    auto table = cell(row, "relname");
    if (!table) continue;
    merge(graph, byName, NodeKind::table, *table,
          {{"rows", cell(row, "n_live_tup")},
           {"seq_scan", cell(row, "seq_scan")},
           {"idx_scan", cell(row, "idx_scan")},
           {"size_bytes", cell(row, "size_bytes")}},
          cell(row, "schemaname"));
  }
  for (const auto& row : StatementRows::read(postgresIndexStatistics, session)) {
    auto index = cell(row, "indexrelname");
    auto scans = cell(row, "idx_scan");
    if (!index || !scans) continue;
    merge(graph, byName, NodeKind::index, *index, {{"idx_scan", scans}, {"unused", *scans == "0" ? "true" : "false"}},
          cell(row, "schemaname"));
  }
}

void StatsHarvester::enrichMySQL(SchemaGraph& graph, const Session& session) {
  auto byName = indexByName(graph);
  for (const auto& row : StatementRows::read(mysqlTableStatistics, session)) {
    auto table = cell(row, "name");
    if (!table) continue;
    merge(graph, byName, NodeKind::table, *table, {{"rows", cell(row, "n_rows")}, {"size_bytes", cell(row, "size_bytes")}},
          cell(row, "db"));
  }
}

}  // namespace orvel
