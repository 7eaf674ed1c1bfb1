#include "OrvelGraph/SchemaGraph.h"

namespace orvel {

const GraphNode* SchemaGraph::node(const std::string& id) const {
  auto it = nodes_.find(id);
  return it == nodes_.end() ? nullptr : &it->second;
}

void SchemaGraph::addNode(GraphNode node) {
  auto id = node.id;
  nodes_.insert_or_assign(std::move(id), std::move(node));
}

void SchemaGraph::addEdge(GraphEdge edge) {
  std::size_t position = edges_.size();
  outAdjacency_[edge.src].push_back(position);
  inAdjacency_[edge.dst].push_back(position);
  edges_.push_back(std::move(edge));
}

std::vector<std::string> SchemaGraph::neighbors(const std::string& id, Direction direction,
                                                const EdgeKindFilter& kinds) const {
  const auto& adjacency = direction == Direction::outgoing ? outAdjacency_ : inAdjacency_;
  std::vector<std::string> result;
  auto it = adjacency.find(id);
  if (it == adjacency.end()) return result;
  for (std::size_t position : it->second) {
    const auto& edge = edges_[position];
    if (kinds && !kinds->contains(edge.kind)) continue;
    result.push_back(direction == Direction::outgoing ? edge.dst : edge.src);
  }
  return result;
}

std::unordered_set<std::string> SchemaGraph::reachable(const std::string& from, Direction direction,
                                                       const EdgeKindFilter& kinds) const {
  std::unordered_set<std::string> visited{from};
  std::vector<std::string> queue{from};
  for (std::size_t read = 0; read < queue.size(); ++read) {
    for (auto& next : neighbors(queue[read], direction, kinds))
      if (visited.insert(next).second) queue.push_back(std::move(next));
  }
  visited.erase(from);
  return visited;
}

}  // namespace orvel
