#pragma once
// The per-profile graph of database objects as a plain value: nodes by id, edges in
// insertion order, and adjacency lists of edge positions by source and by destination.
// Edges need not join nodes of the graph; duplicates and self-loops are kept.
#include <cstddef>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "OrvelGraph/GraphModel.h"

namespace orvel {

struct GraphDiff;

// No set lets every edge kind pass; an empty set lets none.
using EdgeKindFilter = std::optional<std::set<EdgeKind>>;

class SchemaGraph {
 public:
  enum class Direction { outgoing, incoming };

  SchemaGraph() = default;

  const std::map<std::string, GraphNode>& nodes() const { return nodes_; }
  const std::vector<GraphEdge>& edges() const { return edges_; }
  std::size_t nodeCount() const { return nodes_.size(); }
  std::size_t edgeCount() const { return edges_.size(); }
  // The node with that id, or null.
  const GraphNode* node(const std::string& id) const;

  // Replaces a node with the same id whole; edges are not touched.
  void addNode(GraphNode node);
  // Appends without any check.
  void addEdge(GraphEdge edge);

  // The ids one edge away (the destination of outgoing edges, the source of incoming
  // ones), in edge order, once per edge.
  std::vector<std::string> neighbors(const std::string& id, Direction direction,
                                     const EdgeKindFilter& kinds = std::nullopt) const;
  // Every id reached in one or more steps, breadth first; never the start itself.
  std::unordered_set<std::string> reachable(const std::string& from, Direction direction,
                                            const EdgeKindFilter& kinds = std::nullopt) const;

  // What changed from this (earlier) graph to `later`.
  GraphDiff diff(const SchemaGraph& later) const;

 private:
  std::map<std::string, GraphNode> nodes_;
  std::vector<GraphEdge> edges_;
  std::unordered_map<std::string, std::vector<std::size_t>> outAdjacency_;
  std::unordered_map<std::string, std::vector<std::size_t>> inAdjacency_;
};

}  // namespace orvel
