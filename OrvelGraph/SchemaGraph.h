#pragma once
// The per-profile graph of database objects as a plain value: nodes by id, edges in
// insertion order, and adjacency lists of edge positions by source and by destination.
// Edges need not join nodes of the graph; duplicates and self-loops are kept. Ids are
// compared as exact texts.
#include <cstddef>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "OrvelGraph/GraphModel.h"

namespace orvel {

struct GraphDiff;

// No set lets every edge kind pass; an empty set lets none.
using EdgeKindFilter = std::optional<std::set<EdgeKind>>;

class SchemaGraph {
 public:
  enum class Direction { outgoing, incoming };

  // Edges counted, not distinct neighbours: a parallel edge counts again, a self-loop
  // once on each side.
  struct Degree {
    std::size_t inDegree = 0;
    std::size_t outDegree = 0;
    bool operator==(const Degree&) const = default;
  };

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
  // Removes the node and every edge that starts or ends at it; an id that is not a node
  // changes nothing, even when edges name it.
  void removeNode(const std::string& id);
  // Removes the edges of that source and kind; the others keep their order.
  void removeEdges(const std::string& from, EdgeKind kind);

  // The ids one edge away (the destination of outgoing edges, the source of incoming
  // ones), in edge order, once per edge.
  std::vector<std::string> neighbors(const std::string& id, Direction direction,
                                     const EdgeKindFilter& kinds = std::nullopt) const;
  // Every id reached in one or more steps, breadth first; never the start itself.
  std::unordered_set<std::string> reachable(const std::string& from, Direction direction,
                                            const EdgeKindFilter& kinds = std::nullopt) const;

  // The fewest-edges path, both ends included; [from] when from equals to (node or
  // not); none when `to` cannot be reached. Ties go to the path discovered first.
  std::optional<std::vector<std::string>> shortestPath(const std::string& from, const std::string& to,
                                                       Direction direction,
                                                       const EdgeKindFilter& kinds = std::nullopt) const;
  // Every node (and only nodes) with the edges that pass, whatever their other end.
  std::map<std::string, Degree> degreeCentrality(const EdgeKindFilter& kinds = std::nullopt) const;
  // At most `count` nodes by in-degree, highest first, equal ones by id in code-point
  // order; nodes without incoming edges fill up the list when there are too few others.
  std::vector<std::pair<std::string, std::size_t>> topByInDegree(std::size_t count,
                                                                 const EdgeKindFilter& kinds = std::nullopt) const;
  // Tarjan's components over outgoing edges that pass, without recursion. Started from
  // the nodes in id order; successors that are not nodes are visited too. A component
  // comes after every component it reaches; within one, the last visited id comes first.
  std::vector<std::vector<std::string>> stronglyConnectedComponents(const EdgeKindFilter& kinds = std::nullopt) const;
  // The components of two or more ids over references edges; a table that references
  // only itself is no cycle.
  std::vector<std::vector<std::string>> circularDependencies() const;
  // Every id that depends on `id` along the given edge kinds, directly or through others.
  std::unordered_set<std::string> blastRadius(const std::string& id, const std::set<EdgeKind>& kinds) const;

  // What changed from this (earlier) graph to `later`.
  GraphDiff diff(const SchemaGraph& later) const;

 private:
  void rebuildAdjacency();
  std::size_t passingEdgeCount(const std::unordered_map<std::string, std::vector<std::size_t>>& adjacency,
                               const std::string& id, const EdgeKindFilter& kinds) const;

  std::map<std::string, GraphNode> nodes_;
  std::vector<GraphEdge> edges_;
  std::unordered_map<std::string, std::vector<std::size_t>> outAdjacency_;
  std::unordered_map<std::string, std::vector<std::size_t>> inAdjacency_;
};

}  // namespace orvel
