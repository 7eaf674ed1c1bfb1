/*
 * Compares the index nodes of a schema graph with the name built from their table and first
 * column, and turns those that differ into info findings. judgedIndexes gathers the indexes, and
 * both the vote on whether the convention holds and the list of mismatches start from its result,
 * so an index it skips is neither counted nor reported. namingMismatches takes the vote first and
 * returns nothing when it fails.
 */
#include "OrvelGraph/ConventionMemory.h"

#include <algorithm>

#include "OrvelGraph/GraphText.h"

namespace orvel {

namespace {

// The first piece between commas that is not blank once trimmed: " , email,id" gives email, and a
// text of commas and blanks alone gives none.
std::optional<std::string> firstColumn(const std::string& columns) {
  std::size_t start = 0;
  // A start equal to the size is still valid for substr and yields an empty piece. After the last
  // piece start is size + 1, which ends the loop.
  while (start <= columns.size()) {
    std::size_t comma = columns.find(',', start);
    if (comma == std::string::npos) comma = columns.size();
    auto piece = graphtext::trimSpacesAndTabs(std::string_view(columns).substr(start, comma - start));
    if (!piece.empty()) return piece;
    start = comma + 1;
  }
  return std::nullopt;
}

}  // namespace

std::string ConventionMemory::suggestedIndexName(std::string_view table, std::string_view column) {
  return graphtext::lowercased("idx_" + std::string(table) + "_" + std::string(column));
}

std::vector<ConventionMemory::JudgedIndex> ConventionMemory::judgedIndexes(const SchemaGraph& graph) {
  std::vector<const GraphNode*> indexes;
  for (const auto& [id, node] : graph.nodes())
    if (node.kind == NodeKind::index) indexes.push_back(&node);
  // Sets the order of the findings by name; indexes that share a name stay in the order nodes()
  // gave them.
  std::stable_sort(indexes.begin(), indexes.end(),
                   [](const GraphNode* a, const GraphNode* b) { return graphtext::ordinalLess(a->name, b->name); });

  std::vector<JudgedIndex> judged;
  for (const GraphNode* index : indexes) {
    const GraphNode* table = nullptr;
    // Follows hasIndex edges backwards to the owner and stops at the first source that has a node
    // in the graph.
    for (const auto& id : graph.neighbors(index->id, SchemaGraph::Direction::incoming, std::set{EdgeKind::hasIndex})) {
      if ((table = graph.node(id))) break;
    }
    if (!table) continue;
    auto columns = index->attrs.find("columns");
    if (columns == index->attrs.end()) continue;
    auto column = firstColumn(columns->second);
    if (!column) continue;
    // The suggested name is lower-cased already, so the index's own name must be too:
    // IDX_Orders_Email on orders counts as following.
    bool follows = graphtext::lowercased(index->name) == suggestedIndexName(table->name, *column);
    // The entry points into the graph, so the graph must outlive the result.
    judged.push_back({index, table->name, std::move(*column), follows});
  }
  return judged;
}

bool ConventionMemory::hasIndexNamingConvention(const SchemaGraph& graph) {
  auto judged = judgedIndexes(graph);
  auto following = static_cast<std::size_t>(
      std::count_if(judged.begin(), judged.end(), [](const JudgedIndex& index) { return index.followsConvention; }));
  // Half or more without a division: 2 of 4 passes, 2 of 5 does not.
  return judged.size() >= 2 && following >= 2 && 2 * following >= judged.size();
}

bool ConventionMemory::hasEstablishedIndexNamingConvention(const SchemaGraph& current,
                                                           const std::vector<SchemaGraph>& history) {
  std::size_t graphs = 1 + history.size();
  std::size_t having = hasIndexNamingConvention(current) ? 1 : 0;
  for (const auto& earlier : history)
    if (hasIndexNamingConvention(earlier)) ++having;
  // Strictly more than half: with one earlier graph both must have the convention, with two
  // earlier ones 2 of 3 are enough.
  return 2 * having > graphs;
}

std::vector<Insight> ConventionMemory::namingMismatches(const SchemaGraph& graph, const std::vector<SchemaGraph>& history) {
  bool counts = history.empty() ? hasIndexNamingConvention(graph) : hasEstablishedIndexNamingConvention(graph, history);
  // With history the current graph may lack the convention itself and still be reported on, when
  // enough earlier graphs have it.
  if (!counts) return {};
  std::vector<Insight> insights;
  for (const auto& index : judgedIndexes(graph)) {
    if (index.followsConvention) continue;
    const std::string& name = index.node->name;
    auto suggested = suggestedIndexName(index.table, index.firstColumn);
    insights.push_back({"schema.naming_convention." + name, Insight::Severity::info, Insight::Category::schema,
                        "Index " + name + " does not follow naming convention",
                        "Index " + name + " on table " + index.table + " should be named " + suggested +
                            " to match the established convention.",
                        index.node->id, index.table, std::nullopt});
  }
  return insights;
}

}  // namespace orvel
