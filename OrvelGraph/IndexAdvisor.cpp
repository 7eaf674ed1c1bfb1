/*
 * Turns statistics held as text in node attributes into findings, by two independent rules. One
 * walks the index nodes and looks up each one's table through the graph, as both the wording and
 * the DROP INDEX statement may need it. The other walks the table nodes and compares their scan
 * counters with fixed thresholds. Both take nodes in name order, so the output order follows from
 * the graph. Missing or unreadable statistics lead to no finding rather than an error.
 */
#include "OrvelGraph/IndexAdvisor.h"

#include <algorithm>
#include <memory>

#include "OrvelDriverKit/DriverRegistry.h"
#include "OrvelGraph/GraphText.h"

namespace orvel {

namespace {

// Both limits are inclusive: a table with exactly 1000 rows and 100 sequential scans can still be
// reported.
constexpr long long kMinimumSequentialScans = 100;
constexpr long long kMinimumRows = 1000;

// The result points at nodes instead of copying them, so it is valid only while the graph lives
// unchanged. Nodes of equal name keep the order in which the graph lists them.
std::vector<const GraphNode*> nodesOfKindByName(const SchemaGraph& graph, NodeKind kind) {
  std::vector<const GraphNode*> nodes;
  for (const auto& [id, node] : graph.nodes())
    if (node.kind == kind) nodes.push_back(&node);
  std::stable_sort(nodes.begin(), nodes.end(),
                   [](const GraphNode* a, const GraphNode* b) { return graphtext::ordinalLess(a->name, b->name); });
  return nodes;
}

// An exact text match: "True" or "1" does not count as "true", and a missing attribute matches
// nothing.
bool attributeIs(const GraphNode& node, const std::string& key, std::string_view value) {
  auto it = node.attrs.find(key);
  return it != node.attrs.end() && it->second == value;
}

// None covers both a missing attribute and text that is no integer, so each caller decides whether
// that means zero or unknown.
std::optional<long long> integerAttribute(const GraphNode& node, const std::string& key) {
  auto it = node.attrs.find(key);
  if (it == node.attrs.end()) return std::nullopt;
  return graphtext::parseInteger(it->second);
}

// The name of the first node that holds this index over a hasIndex edge.
std::optional<std::string> tableOf(const GraphNode& index, const SchemaGraph& graph) {
  for (const auto& id : graph.neighbors(index.id, SchemaGraph::Direction::incoming, std::set{EdgeKind::hasIndex}))
    if (const GraphNode* table = graph.node(id)) return table->name;
  return std::nullopt;
}

// The index is named with its schema (PostgreSQL) or its table with its database
// (MySQL, SQL Server), so the statement drops that index and no namesake elsewhere.
std::optional<std::string> dropIndexSQL(DriverID engine, const std::string& index,
                                        const std::optional<std::string>& table,
                                        const std::optional<std::string>& database) {
  bool namesTable = false;
  // There is no default branch, so a newly added engine has to be placed here by hand; left out,
  // it would fall through to the form without a table.
  switch (engine) {
    case DriverID::sqlite:
    case DriverID::postgres:
      break;
    case DriverID::mysql:
    case DriverID::sqlserver:
      // These engines need an ON clause, so without a table no valid statement can be built.
      if (!table) return std::nullopt;
      namesTable = true;
      break;
    case DriverID::redis:
    case DriverID::dynamodb:
    case DriverID::mongodb:
    case DriverID::qdrant:
    case DriverID::elasticsearch:
      return std::nullopt;
  }
  auto driver = DriverRegistry::driverType(engine);
  if (!driver) return std::nullopt;
  const SQLDialect& dialect = driver->dialect();
  auto qualified = [&](const std::string& name) {
    if (!database || database->empty()) return dialect.quoteIdentifier(name);
    return dialect.quoteIdentifier(*database) + "." + dialect.quoteIdentifier(name);
  };
  // Exactly one of the two names carries the database. For index ix on table t in database d,
  // quoting aside, this gives DROP INDEX d.ix; for PostgreSQL and DROP INDEX ix ON d.t; for MySQL.
  std::string sql = "DROP INDEX " + (namesTable ? dialect.quoteIdentifier(index) : qualified(index));
  if (namesTable) sql += " ON " + qualified(*table);
  return sql + ";";
}

}  // namespace

std::vector<Insight> IndexAdvisor::analyze(const SchemaGraph& graph, DriverID dialect) {
  auto insights = unusedIndexes(graph, dialect);
  auto scans = sequentialScanHeavy(graph);
  insights.insert(insights.end(), std::make_move_iterator(scans.begin()), std::make_move_iterator(scans.end()));
  return insights;
}

std::vector<Insight> IndexAdvisor::unusedIndexes(const SchemaGraph& graph, DriverID dialect) {
  std::vector<Insight> insights;
  for (const GraphNode* index : nodesOfKindByName(graph, NodeKind::index)) {
    // A unique index enforces its constraint even if no query ever scans it, so it is not offered
    // for dropping.
    if (!attributeIs(*index, "unused", "true") || attributeIs(*index, "unique", "true")) continue;
    auto table = tableOf(*index, graph);
    std::string detail = index->name;
    if (table) detail += " on " + *table;
    detail += " has 0 scans since stats were ";
    detail += "last reset; it only adds write overhead. Confirm it isn't reserved for a rare ";
    detail += "job before dropping.";
    // The target node is the index itself while the target name is its table. The finding stands
    // even when no table or no statement could be determined.
    insights.push_back({"index.unused." + index->name, Insight::Severity::warning, Insight::Category::index,
                        "Unused index " + index->name, std::move(detail), index->id, table,
                        dropIndexSQL(dialect, index->name, table, index->database)});
  }
  return insights;
}

std::vector<Insight> IndexAdvisor::sequentialScanHeavy(const SchemaGraph& graph) {
  std::vector<Insight> insights;
  for (const GraphNode* table : nodesOfKindByName(graph, NodeKind::table)) {
    // The row count stays optional because an unknown size must not pass as a small or large
    // table. Missing scan counters read as 0, so a table without seq_scan falls below the minimum
    // and is skipped.
    auto rows = integerAttribute(*table, "rows");
    long long sequentialScans = integerAttribute(*table, "seq_scan").value_or(0);
    long long indexScans = integerAttribute(*table, "idx_scan").value_or(0);
    // With 5000 rows, 300 sequential and 40 index scans a table is reported; at 300 against 300 it
    // is not, since sequential scans must strictly outnumber index scans.
    if (!rows || *rows < kMinimumRows || sequentialScans < kMinimumSequentialScans || indexScans >= sequentialScans)
      continue;
    std::string detail = table->name + " has " + std::to_string(sequentialScans) + " sequential scans vs " +
                         std::to_string(indexScans) + " index scans over ~" + std::to_string(*rows) + " " +
                         "rows; a query-driven index may help. Check the workload (EXPLAIN) before adding one.";
    // No statement is suggested, since the counters do not tell which columns the queries filter
    // on.
    insights.push_back({"index.seq_scan." + table->name, Insight::Severity::info, Insight::Category::index,
                        "Frequent sequential scans on " + table->name, std::move(detail), table->id, table->name,
                        std::nullopt});
  }
  return insights;
}

}  // namespace orvel
