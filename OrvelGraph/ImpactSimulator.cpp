/*
 * Works out which tables a change reaches, then counts the workload statements that mention one of
 * them. The graph walk yields a set of table names, and from there on only names matter:
 * statements are matched by text, not parsed. With no names, the workload is not looked at.
 * Everything is computed from the arguments, with no state between calls.
 */
#include "OrvelGraph/ImpactSimulator.h"

#include <algorithm>
#include <map>

#include "OrvelGraph/GraphText.h"

namespace orvel {

int ImpactSimulator::Report::totalCallCount() const {
  int total = 0;
  for (const auto& query : affectedQueries) total += query.frequency;
  return total;
}

std::set<std::string> ImpactSimulator::blastRadiusTableNames(const std::string& id, const SchemaGraph& graph) {
  const GraphNode* changed = graph.node(id);
  if (!changed) return {};
  std::string start = id;
  // An index has no dependants of its own to follow, so the walk starts at the first node holding
  // it. An index without one stays the start.
  if (changed->kind == NodeKind::index) {
    auto tables = graph.neighbors(id, SchemaGraph::Direction::incoming, std::set{EdgeKind::hasIndex});
    if (!tables.empty()) start = tables.front();
  }
  // References point from the dependent table to the one it needs, so dependants are found against
  // the edges: if orders references users, a change to users reaches orders.
  auto collected = graph.reachable(start, SchemaGraph::Direction::incoming,
                                   std::set{EdgeKind::references, EdgeKind::derivesFrom});
  collected.insert(start);
  std::set<std::string> names;
  for (const auto& collectedID : collected) {
    const GraphNode* node = graph.node(collectedID);
    if (node && node->kind == NodeKind::table) names.insert(node->name);
  }
  return names;
}

ImpactSimulator::Report ImpactSimulator::simulate(const std::string& id, const SchemaGraph& graph,
                                                  const std::vector<std::string>& workload) {
  auto tables = blastRadiusTableNames(id, graph);
  if (tables.empty()) return {};

  // Keyed by the collapsed text, so statements that differ only in spacing or line breaks share
  // one count.
  std::map<std::string, int> counts;
  for (const auto& statement : workload) {
    auto normalised = graphtext::collapseWhitespace(statement);
    if (normalised.empty()) continue;
    for (const auto& table : tables) {
      // An empty name would leave an expression of boundaries alone, which can match between two
      // punctuation marks.
      if (table.empty()) continue;
      // The statement itself is searched, not its collapsed form.
      if (graphtext::containsWholeWord(statement, table).value_or(false)) {
        ++counts[normalised];
        // One hit is enough: a statement naming two affected tables still counts once, which keeps
        // the total equal to the number of matching statements.
        break;
      }
    }
  }

  Report report;
  for (auto& [sql, frequency] : counts) report.affectedQueries.push_back({sql, frequency});
  std::stable_sort(report.affectedQueries.begin(), report.affectedQueries.end(),
                   [](const AffectedQuery& a, const AffectedQuery& b) {
                     if (a.frequency != b.frequency) return a.frequency > b.frequency;
                     return graphtext::ordinalLess(a.sql, b.sql);
                   });
  report.affectedTables.assign(tables.begin(), tables.end());
  std::stable_sort(report.affectedTables.begin(), report.affectedTables.end(),
                   [](const std::string& a, const std::string& b) { return graphtext::ordinalLess(a, b); });
  return report;
}

}  // namespace orvel
