/*
 * Reads table and index statistics from the server as text rows, then copies them into the
 * attributes of nodes the graph already has. The two halves share only the Statistics value: read
 * needs the session but no graph, so it can run while the graph is being built, and apply needs
 * the finished graph but sends nothing. Rows find their nodes by kind, plain name and database,
 * through an index built once before the rows are walked.
 */
#include "OrvelGraph/StatsHarvester.h"

namespace orvel {

namespace {

std::optional<std::string> cell(const TextRow& row, const std::string& name) {
  auto it = row.find(name);
  if (it == row.end()) return std::nullopt;
  return it->second;
}

}  // namespace

SchemaGraph StatsHarvester::enrich(SchemaGraph graph, const Session& session) {
  apply(graph, read(session));
  return graph;
}

// The two PostgreSQL statements fail independently: if the index statement yields no rows, the
// table rows are still returned and applied.
StatsHarvester::Statistics StatsHarvester::read(const Session& session) {
  Statistics statistics;
  switch (session.config.driver) {
    case DriverID::postgres:
      statistics.engine = DriverID::postgres;
      statistics.tables = StatementRows::read(postgresTableStatistics, session);
      statistics.indexes = StatementRows::read(postgresIndexStatistics, session);
      break;
    case DriverID::mysql:
      statistics.engine = DriverID::mysql;
      statistics.tables = StatementRows::read(mysqlTableStatistics, session);
      break;
    default: break;
  }
  return statistics;
}

// Without an engine both comparisons are false and the graph stays as it is.
void StatsHarvester::apply(SchemaGraph& graph, const Statistics& statistics) {
  if (statistics.engine == DriverID::postgres) applyPostgres(graph, statistics);
  if (statistics.engine == DriverID::mysql) applyMySQL(graph, statistics);
}

StatsHarvester::NodeIndex StatsHarvester::indexByName(const SchemaGraph& graph) {
  NodeIndex index;
  for (const auto& [id, node] : graph.nodes()) index[{node.kind, node.name}].push_back(id);
  return index;
}

// Indexes the whole graph for this single call. Code with many rows should build the index once
// and use the overload that takes it.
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
  // Works on a copy because addNode replaces the whole node with that id, so the attributes not
  // set here must come along. Id, kind and name stay the same, which keeps the caller's index
  // valid for the next row.
  GraphNode updated = *found;
  // A missing value leaves the old one: a NULL n_live_tup does not clear an existing "rows".
  for (const auto& [key, value] : attributes)
    if (value) updated.attrs.insert_or_assign(key, *value);
  graph.addNode(std::move(updated));
}

void StatsHarvester::applyPostgres(SchemaGraph& graph, const Statistics& statistics) {
  auto byName = indexByName(graph);
  for (const auto& row : statistics.tables) {
    auto table = cell(row, "relname");
    if (!table) continue;
    merge(graph, byName, NodeKind::table, *table,
          {{"rows", cell(row, "n_live_tup")},
           {"seq_scan", cell(row, "seq_scan")},
           {"idx_scan", cell(row, "idx_scan")},
           {"size_bytes", cell(row, "size_bytes")}},
          cell(row, "schemaname"));
  }
  // PostgreSQL keeps index names unique within a schema, so schema and name are enough to find the
  // node without its table.
  for (const auto& row : statistics.indexes) {
    auto index = cell(row, "indexrelname");
    auto scans = cell(row, "idx_scan");
    if (!index || !scans) continue;
    // The count is compared as text: "0" gives unused "true", "12" gives "false".
    merge(graph, byName, NodeKind::index, *index, {{"idx_scan", scans}, {"unused", *scans == "0" ? "true" : "false"}},
          cell(row, "schemaname"));
  }
}

void StatsHarvester::applyMySQL(SchemaGraph& graph, const Statistics& statistics) {
  auto byName = indexByName(graph);
  for (const auto& row : statistics.tables) {
    auto table = cell(row, "name");
    if (!table) continue;
    merge(graph, byName, NodeKind::table, *table, {{"rows", cell(row, "n_rows")}, {"size_bytes", cell(row, "size_bytes")}},
          cell(row, "db"));
  }
}

}  // namespace orvel
