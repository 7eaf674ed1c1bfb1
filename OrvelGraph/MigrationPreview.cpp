/*
 * Runs the insight engine on the graph as it is and on a copy with the edited table, then keeps
 * the findings whose ids appear only in the second run. The copy is made by clearing the table's
 * columns, indexes and references and rebuilding them from the design, so whatever the design
 * drops is gone. The risk level is a separate step over a list of findings.
 */
#include "OrvelGraph/MigrationPreview.h"

#include <unordered_set>

#include "OrvelGraph/GraphText.h"
#include "OrvelGraph/InsightEngine.h"
#include "OrvelGraph/SchemaGraphBuilder.h"

namespace orvel {

namespace {

bool isBlank(const std::string& text) { return graphtext::trimSpacesAndTabs(text).empty(); }

}  // namespace

std::vector<Insight> MigrationPreviewAnalyzer::preview(const SchemaGraph& current, const TableDesign& editing,
                                                       DriverID dialect) {
  // Findings are matched by id alone, so one that keeps its id but changes its severity or text
  // does not count as new.
  std::unordered_set<std::string> before;
  for (const auto& insight : InsightEngine::analyze(current, dialect)) before.insert(insight.id);
  std::vector<Insight> raised;
  for (auto& insight : InsightEngine::analyze(applying(editing, current), dialect))
    if (!before.contains(insight.id)) raised.push_back(std::move(insight));
  return raised;
}

// A critical finding settles the answer at once, while a warning is only remembered, because a
// critical one may follow: warning then critical gives high. An empty list gives low.
MigrationPreviewAnalyzer::RiskLevel MigrationPreviewAnalyzer::riskLevel(const std::vector<Insight>& insights) {
  bool warning = false;
  for (const auto& insight : insights) {
    if (insight.severity == Insight::Severity::critical) return RiskLevel::high;
    warning = warning || insight.severity == Insight::Severity::warning;
  }
  return warning ? RiskLevel::medium : RiskLevel::low;
}

SchemaGraph MigrationPreviewAnalyzer::applying(const TableDesign& design, const SchemaGraph& graph) {
  SchemaGraph copy = graph;
  const auto& database = design.database;
  const auto tableID = GraphID::node(NodeKind::table, database, design.name);
  // A table that the graph lacks is a new one; it needs its node before any edge can start from
  // it.
  if (!copy.node(tableID)) copy.addNode({tableID, NodeKind::table, design.name, database, {}});

  for (const auto& id :
       copy.neighbors(tableID, SchemaGraph::Direction::outgoing, std::set{EdgeKind::hasColumn, EdgeKind::hasIndex}))
    copy.removeNode(id);
  // Referenced tables are nodes of their own and must stay, so here only the edges go.
  copy.removeEdges(tableID, EdgeKind::references);

  for (const auto& column : design.columns) {
    if (isBlank(column.name)) continue;
    auto id = GraphID::node(NodeKind::column, database, column.name, design.name);
    // The node takes a copy of the id and the edge below takes the id itself by move, so the node
    // has to be added first.
    copy.addNode({id, NodeKind::column, column.name, database,
                  SchemaGraphBuilder::columnAttributes(column.type, column.isNullable, column.isPrimaryKey)});
    copy.addEdge({tableID, std::move(id), EdgeKind::hasColumn, 1.0, {}});
  }
  for (const auto& index : design.indexes) {
    if (isBlank(index.name)) continue;
    auto id = GraphID::node(NodeKind::index, database, index.name, design.name);
    copy.addNode({id, NodeKind::index, index.name, database,
                  SchemaGraphBuilder::indexAttributes(index.isUnique, index.columns)});
    copy.addEdge({tableID, std::move(id), EdgeKind::hasIndex, 1.0, {}});
  }
  for (const auto& key : design.foreignKeys) {
    // A blank referenced column does not skip the key; the edge then carries that blank text.
    if (isBlank(key.column) || isBlank(key.referencedTable)) continue;
    auto target = GraphID::node(NodeKind::table, database, key.referencedTable);
    // An existing target keeps its node and attributes. A table that refers to itself finds its
    // own node, which is present by now.
    if (!copy.node(target)) copy.addNode({target, NodeKind::table, key.referencedTable, database, {}});
    copy.addEdge({tableID, std::move(target), EdgeKind::references, 1.0,
                  {{"column", key.column}, {"referencedColumn", key.referencedColumn}}});
  }
  return copy;
}

}  // namespace orvel
