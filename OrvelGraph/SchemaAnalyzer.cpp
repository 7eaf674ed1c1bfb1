/*
 * Runs four independent rules over a schema graph and joins their findings into one list. The
 * cycle rule takes its groups from the graph's own component search; the other three walk the
 * tables in name order and look at the column nodes behind each one. Nodes are handled as pointers
 * into the graph, so the graph must outlive a run and stay unchanged during it. The findings own
 * copies of their texts and can be kept after the graph is gone.
 */
#include "OrvelGraph/SchemaAnalyzer.h"

#include <algorithm>
#include <map>
#include <unordered_map>
#include <unordered_set>

#include "OrvelGraph/GraphText.h"

namespace orvel {

namespace {

// A missing attribute counts as no match. A column without "primaryKey" is therefore not a key,
// and one without "nullable" is not taken as nullable.
bool attributeIs(const GraphNode& node, const char* key, std::string_view value) {
  auto it = node.attrs.find(key);
  return it != node.attrs.end() && it->second == value;
}

std::string joined(const std::vector<std::string>& parts, std::string_view separator) {
  std::string text;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) text += separator;
    text += parts[i];
  }
  return text;
}

// Moves the elements out of the given container even when it is a named variable, so pass only
// lists that are no longer needed, such as the temporaries in analyze.
template <class Container>
void append(std::vector<Insight>& into, Container&& more) {
  into.insert(into.end(), std::make_move_iterator(more.begin()), std::make_move_iterator(more.end()));
}

}  // namespace

std::vector<const GraphNode*> SchemaAnalyzer::tables(const SchemaGraph& graph) {
  std::vector<const GraphNode*> found;
  for (const auto& [id, node] : graph.nodes())
    if (node.kind == NodeKind::table) found.push_back(&node);
  // The nodes arrive in id order and the sort is stable, so tables of the same name, for instance
  // in two databases, stay in id order and the findings come out the same on every run.
  std::stable_sort(found.begin(), found.end(),
                   [](const GraphNode* a, const GraphNode* b) { return graphtext::ordinalLess(a->name, b->name); });
  return found;
}

std::vector<const GraphNode*> SchemaAnalyzer::columns(const GraphNode& table, const SchemaGraph& graph) {
  std::vector<const GraphNode*> found;
  // An edge may point at an id that has no node; such a column is left out, so callers never meet
  // a null pointer.
  for (const auto& id : graph.neighbors(table.id, SchemaGraph::Direction::outgoing, std::set{EdgeKind::hasColumn}))
    if (const GraphNode* column = graph.node(id)) found.push_back(column);
  return found;
}

std::vector<Insight> SchemaAnalyzer::analyze(const SchemaGraph& graph) {
  auto insights = circularDependencies(graph);
  append(insights, missingPrimaryKeys(graph));
  append(insights, hiddenForeignKeys(graph));
  append(insights, allNullableTables(graph));
  return insights;
}

std::vector<Insight> SchemaAnalyzer::circularDependencies(const SchemaGraph& graph) {
  std::vector<Insight> insights;
  for (const auto& cycle : graph.circularDependencies()) {
    std::vector<std::string> names;
    for (const auto& id : cycle)
      if (const GraphNode* node = graph.node(id)) names.push_back(node->name);
    // The component lists its ids in the order the walk closed them. Sorting the names makes the
    // finding's id depend only on which tables take part: orders and users give
    // "schema.cycle.orders-users" whichever was visited first.
    std::sort(names.begin(), names.end(),
              [](const std::string& a, const std::string& b) { return graphtext::ordinalLess(a, b); });
    // The front exists because circularDependencies returns only groups of two or more ids. The
    // node may still be null, since edges can name ids without a node; the finding then carries
    // the id but no table name.
    const GraphNode* first = graph.node(cycle.front());
    insights.push_back({"schema.cycle." + joined(names, "-"), Insight::Severity::warning, Insight::Category::schema,
                        "Circular foreign-key dependency",
                        "Tables form a reference cycle: " + joined(names, " \u2192 ") + ". " +
                            "Cycles complicate inserts, deletes, and migration ordering.",
                        cycle.front(), first ? std::optional(first->name) : std::nullopt, std::nullopt});
  }
  return insights;
}

std::vector<Insight> SchemaAnalyzer::missingPrimaryKeys(const SchemaGraph& graph) {
  std::vector<Insight> insights;
  for (const GraphNode* table : tables(graph)) {
    auto found = columns(*table, graph);
    // A table without column nodes may be a bare one, added only because a foreign key names it.
    // Nothing is known about its keys, so it is not reported.
    if (found.empty()) continue;
    if (std::any_of(found.begin(), found.end(),
                    [](const GraphNode* column) { return attributeIs(*column, "primaryKey", "true"); }))
      continue;
    insights.push_back({"schema.missing_pk." + table->name, Insight::Severity::warning, Insight::Category::schema,
                        "Table " + table->name + " has no primary key",
                        table->name + " has no primary-key column. A primary key is needed for reliable " +
                            "row identity, replication, and safe edits.",
                        table->id, table->name, std::nullopt});
  }
  return insights;
}

std::vector<Insight> SchemaAnalyzer::hiddenForeignKeys(const SchemaGraph& graph) {
  auto sorted = tables(graph);
  std::unordered_map<std::string, const GraphNode*> byLowerName;
  // try_emplace keeps the first table for each lower-case name. "Users" sorts before "users" in
  // code-point order, so it is the one that stands for both.
  for (const GraphNode* table : sorted) byLowerName.try_emplace(graphtext::lowercased(table->name), table);

  // Table id to the columns that already have a foreign key. The names keep their exact spelling
  // and are compared below with the column's own name, not the lower-case one.
  std::unordered_map<std::string, std::unordered_set<std::string>> constrained;
  for (const auto& edge : graph.edges()) {
    if (edge.kind != EdgeKind::references) continue;
    if (auto column = edge.attrs.find("column"); column != edge.attrs.end())
      constrained[edge.src].insert(column->second);
  }

  std::vector<Insight> insights;
  for (const GraphNode* table : sorted) {
    const auto keys = constrained.find(table->id);
    for (const GraphNode* column : columns(*table, graph)) {
      const std::string lower = graphtext::lowercased(column->name);
      if (!lower.ends_with("_id")) continue;
      if (keys != constrained.end() && keys->second.contains(column->name)) continue;
      // Cuts the three characters of "_id": "user_id" leaves "user". A column named just "_id"
      // leaves nothing to look up and is skipped.
      const std::string base = lower.substr(0, lower.size() - 3);
      if (base.empty()) continue;
      const GraphNode* target = nullptr;
      // The bare name is tried before its plurals, and the first hit wins: "box_id" looks for
      // "box", "boxs" and then "boxes".
      for (const auto& candidate : {base, base + "s", base + "es"}) {
        auto hit = byLowerName.find(candidate);
        // A table is not suggested as its own target. For "user_id" in table "user" the first
        // candidate is passed over, but the search goes on and can still find "users".
        if (hit != byLowerName.end() && hit->second->name != table->name) {
          target = hit->second;
          break;
        }
      }
      if (!target) continue;
      const std::string qualified = table->name + "." + column->name;
      insights.push_back({"schema.hidden_fk." + qualified, Insight::Severity::info, Insight::Category::schema,
                          "Possible missing foreign key: " + qualified,
                          column->name + " looks like it references " + target->name + ", but no foreign key " +
                              "enforces it. An unconstrained relationship allows orphaned rows.",
                          table->id, table->name, std::nullopt});
    }
  }
  return insights;
}

std::vector<Insight> SchemaAnalyzer::allNullableTables(const SchemaGraph& graph) {
  std::vector<Insight> insights;
  for (const GraphNode* table : tables(graph)) {
    auto found = columns(*table, graph);
    // Needs at least two columns. This also keeps out tables without known columns, for which
    // all_of would be true.
    if (found.size() < 2) continue;
    if (!std::all_of(found.begin(), found.end(),
                     [](const GraphNode* column) { return attributeIs(*column, "nullable", "true"); }))
      continue;
    insights.push_back({"schema.all_nullable." + table->name, Insight::Severity::info, Insight::Category::schema,
                        "Table " + table->name + " has no NOT NULL columns",
                        "Every column in " + table->name + " is nullable; required fields left nullable let " +
                            "incomplete rows through.",
                        table->id, table->name, std::nullopt});
  }
  return insights;
}

}  // namespace orvel
