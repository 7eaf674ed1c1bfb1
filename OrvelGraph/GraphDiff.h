#pragma once
// What changed in the shape of a graph between two moments: node ids and edges that
// appeared or vanished. An edge is identified by source, target and kind; a change of
// weight or attributes alone is no change here.
#include <string>
#include <unordered_set>

#include "OrvelGraph/GraphModel.h"
#include "OrvelGraph/SchemaGraph.h"

namespace orvel {

struct GraphDiff {
  std::unordered_set<std::string> addedNodes;
  std::unordered_set<std::string> removedNodes;
  std::unordered_set<GraphEdge> addedEdges;    // as they stand in the later graph
  std::unordered_set<GraphEdge> removedEdges;  // as they stand in the earlier graph

  bool isEmpty() const {
    return addedNodes.empty() && removedNodes.empty() && addedEdges.empty() && removedEdges.empty();
  }
  bool operator==(const GraphDiff&) const = default;
};

}  // namespace orvel
