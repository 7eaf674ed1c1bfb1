/*
 * Compares two graphs by node ids and edge identities and collects what only one of them holds.
 * SchemaGraph::diff is called on the earlier graph and given the later one; it indexes the edges
 * of both by a text key and takes the difference in each direction.
 */
#include "OrvelGraph/GraphDiff.h"

#include <unordered_map>

namespace orvel {

namespace {

// The first edge of each identity; later duplicates in the same list are dropped.
std::unordered_map<std::string, const GraphEdge*> edgesByIdentity(const std::vector<GraphEdge>& edges) {
  std::unordered_map<std::string, const GraphEdge*> byKey;
  byKey.reserve(edges.size());
  for (const auto& edge : edges) {
    // The zero bytes keep the parts apart: without them an edge from ab to c and one from a to bc
    // would share a key.
    std::string key = edge.src;
    key += '\0';
    key += edge.dst;
    key += '\0';
    key += rawValue(edge.kind);
    byKey.try_emplace(std::move(key), &edge);
  }
  return byKey;
}

std::unordered_set<GraphEdge> edgesMissingFrom(const std::unordered_map<std::string, const GraphEdge*>& edges,
                                               const std::unordered_map<std::string, const GraphEdge*>& other) {
  std::unordered_set<GraphEdge> missing;
  // Copies the edge, so the result no longer depends on the graphs the map points into.
  for (const auto& [key, edge] : edges)
    if (!other.contains(key)) missing.insert(*edge);
  return missing;
}

}  // namespace

GraphDiff SchemaGraph::diff(const SchemaGraph& later) const {
  GraphDiff result;
  // Only ids are compared, so a node with a new name or new attributes under its old id is in
  // neither set.
  for (const auto& [id, node] : later.nodes())
    if (!nodes_.contains(id)) result.addedNodes.insert(id);
  for (const auto& [id, node] : nodes_)
    if (!later.nodes().contains(id)) result.removedNodes.insert(id);
  auto earlierEdges = edgesByIdentity(edges_);
  auto laterEdges = edgesByIdentity(later.edges());
  result.addedEdges = edgesMissingFrom(laterEdges, earlierEdges);
  result.removedEdges = edgesMissingFrom(earlierEdges, laterEdges);
  return result;
}

}  // namespace orvel
