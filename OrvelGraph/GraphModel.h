#pragma once
// The values of the schema graph: node and edge kinds, nodes, edges and node ids. Kinds
// are stored and coded as their case names; JSON coding goes through nlohmann's
// to_json/from_json, and decoding a malformed value throws nlohmann::json::exception.
#include <array>
#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <nlohmann/json.hpp>

#include "OrvelPlatform/RawEnum.h"

namespace orvel {

enum class NodeKind {
  database, schema, table, column, index, constraint, view, trigger, function,
  query, plan, migration, pane, tab, action
};

template <>
struct RawEnumCases<NodeKind> {
  static constexpr std::array<std::pair<NodeKind, std::string_view>, 15> table{{
      {NodeKind::database, "database"},
      {NodeKind::schema, "schema"},
      {NodeKind::table, "table"},
      {NodeKind::column, "column"},
      {NodeKind::index, "index"},
      {NodeKind::constraint, "constraint"},
      {NodeKind::view, "view"},
      {NodeKind::trigger, "trigger"},
      {NodeKind::function, "function"},
      {NodeKind::query, "query"},
      {NodeKind::plan, "plan"},
      {NodeKind::migration, "migration"},
      {NodeKind::pane, "pane"},
      {NodeKind::tab, "tab"},
      {NodeKind::action, "action"},
  }};
};

// An edge points from the owning or referring object to the owned or referred one.
enum class EdgeKind { hasColumn, hasIndex, references, derivesFrom, joins, reads, writes, usesIndex, migratedBy, hasTab };

template <>
struct RawEnumCases<EdgeKind> {
  static constexpr std::array<std::pair<EdgeKind, std::string_view>, 10> table{{
      {EdgeKind::hasColumn, "hasColumn"},
      {EdgeKind::hasIndex, "hasIndex"},
      {EdgeKind::references, "references"},
      {EdgeKind::derivesFrom, "derivesFrom"},
      {EdgeKind::joins, "joins"},
      {EdgeKind::reads, "reads"},
      {EdgeKind::writes, "writes"},
      {EdgeKind::usesIndex, "usesIndex"},
      {EdgeKind::migratedBy, "migratedBy"},
      {EdgeKind::hasTab, "hasTab"},
  }};
};

// Free attributes of nodes and edges; every value is text ("true", "false", decimals).
using GraphAttributes = std::map<std::string, std::string>;

struct GraphNode {
  std::string id;  // unique within its graph
  NodeKind kind = NodeKind::table;
  std::string name;  // the object's own, unqualified name
  std::optional<std::string> database;
  GraphAttributes attrs;

  bool operator==(const GraphNode&) const = default;
};

// Edges have no identity of their own: equality takes weight and attributes too.
struct GraphEdge {
  std::string src;
  std::string dst;
  EdgeKind kind = EdgeKind::references;
  double weight = 1.0;
  GraphAttributes attrs;

  bool operator==(const GraphEdge&) const = default;
};

std::size_t hashValue(const GraphNode& node);
std::size_t hashValue(const GraphEdge& edge);

struct GraphID {
  GraphID() = delete;
  // kind ":" database ["." parent] "." name, nothing escaped; an absent database leaves
  // nothing between the colon and the first dot (table:.orders).
  static std::string node(NodeKind kind, const std::optional<std::string>& database, std::string_view name,
                          const std::optional<std::string>& parent = std::nullopt);
};

void to_json(nlohmann::json& j, NodeKind kind);
void from_json(const nlohmann::json& j, NodeKind& kind);
void to_json(nlohmann::json& j, EdgeKind kind);
void from_json(const nlohmann::json& j, EdgeKind& kind);
// "database" is left out when absent and may be missing or null when read.
void to_json(nlohmann::json& j, const GraphNode& node);
void from_json(const nlohmann::json& j, GraphNode& node);
void to_json(nlohmann::json& j, const GraphEdge& edge);
void from_json(const nlohmann::json& j, GraphEdge& edge);

}  // namespace orvel

template <>
struct std::hash<orvel::GraphNode> {
  std::size_t operator()(const orvel::GraphNode& v) const noexcept { return orvel::hashValue(v); }
};
template <>
struct std::hash<orvel::GraphEdge> {
  std::size_t operator()(const orvel::GraphEdge& v) const noexcept { return orvel::hashValue(v); }
};
