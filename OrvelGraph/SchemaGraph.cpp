#include "OrvelGraph/SchemaGraph.h"

#include <algorithm>

#include "OrvelGraph/GraphText.h"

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

void SchemaGraph::removeNode(const std::string& id) {
  if (nodes_.erase(id) == 0) return;
  std::erase_if(edges_, [&](const GraphEdge& edge) { return edge.src == id || edge.dst == id; });
  rebuildAdjacency();
}

void SchemaGraph::removeEdges(const std::string& from, EdgeKind kind) {
  std::erase_if(edges_, [&](const GraphEdge& edge) { return edge.src == from && edge.kind == kind; });
  rebuildAdjacency();
}

void SchemaGraph::rebuildAdjacency() {
  outAdjacency_.clear();
  inAdjacency_.clear();
  for (std::size_t position = 0; position < edges_.size(); ++position) {
    outAdjacency_[edges_[position].src].push_back(position);
    inAdjacency_[edges_[position].dst].push_back(position);
  }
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

std::optional<std::vector<std::string>> SchemaGraph::shortestPath(const std::string& from, const std::string& to,
                                                                  Direction direction,
                                                                  const EdgeKindFilter& kinds) const {
  if (from == to) return std::vector<std::string>{from};
  std::unordered_map<std::string, std::string> predecessor;
  std::unordered_set<std::string> visited{from};
  std::vector<std::string> queue{from};
  for (std::size_t read = 0; read < queue.size(); ++read) {
    const std::string current = queue[read];
    for (auto& next : neighbors(current, direction, kinds)) {
      if (!visited.insert(next).second) continue;
      predecessor.emplace(next, current);
      if (next == to) {
        std::vector<std::string> path{to};
        for (auto it = predecessor.find(to); it != predecessor.end(); it = predecessor.find(it->second))
          path.push_back(it->second);
        std::reverse(path.begin(), path.end());
        return path;
      }
      queue.push_back(std::move(next));
    }
  }
  return std::nullopt;
}

std::size_t SchemaGraph::passingEdgeCount(const std::unordered_map<std::string, std::vector<std::size_t>>& adjacency,
                                          const std::string& id, const EdgeKindFilter& kinds) const {
  auto it = adjacency.find(id);
  if (it == adjacency.end()) return 0;
  if (!kinds) return it->second.size();
  return static_cast<std::size_t>(std::count_if(it->second.begin(), it->second.end(), [&](std::size_t position) {
    return kinds->contains(edges_[position].kind);
  }));
}

std::map<std::string, SchemaGraph::Degree> SchemaGraph::degreeCentrality(const EdgeKindFilter& kinds) const {
  std::map<std::string, Degree> degrees;
  for (const auto& [id, node] : nodes_)
    degrees.emplace(id, Degree{passingEdgeCount(inAdjacency_, id, kinds), passingEdgeCount(outAdjacency_, id, kinds)});
  return degrees;
}

std::vector<std::pair<std::string, std::size_t>> SchemaGraph::topByInDegree(std::size_t count,
                                                                            const EdgeKindFilter& kinds) const {
  std::vector<std::pair<std::string, std::size_t>> ranked;
  ranked.reserve(nodes_.size());
  for (const auto& [id, node] : nodes_) ranked.emplace_back(id, passingEdgeCount(inAdjacency_, id, kinds));
  std::stable_sort(ranked.begin(), ranked.end(), [](const auto& a, const auto& b) {
    if (a.second != b.second) return a.second > b.second;
    return graphtext::ordinalLess(a.first, b.first);
  });
  if (ranked.size() > count) ranked.resize(count);
  return ranked;
}

std::vector<std::vector<std::string>> SchemaGraph::stronglyConnectedComponents(const EdgeKindFilter& kinds) const {
  struct Frame {
    std::string id;
    std::size_t next = 0;
  };
  std::size_t counter = 0;
  std::unordered_map<std::string, std::size_t> index, lowLink;
  std::vector<std::string> stack;
  std::unordered_set<std::string> onStack;
  std::unordered_map<std::string, std::vector<std::string>> successorCache;
  std::vector<std::vector<std::string>> components;

  auto successors = [&](const std::string& id) -> const std::vector<std::string>& {
    auto it = successorCache.find(id);
    if (it == successorCache.end()) it = successorCache.emplace(id, neighbors(id, Direction::outgoing, kinds)).first;
    return it->second;
  };
  auto visit = [&](const std::string& id, std::vector<Frame>& work) {
    index[id] = lowLink[id] = counter++;
    stack.push_back(id);
    onStack.insert(id);
    work.push_back({id, 0});
  };

  for (const auto& [start, node] : nodes_) {
    if (index.contains(start)) continue;
    std::vector<Frame> work;
    visit(start, work);
    while (!work.empty()) {
      // Copied: visiting a successor grows `work` and may move the top frame.
      const std::string v = work.back().id;
      const auto& next = successors(v);
      if (std::size_t k = work.back().next; k < next.size()) {
        work.back().next = k + 1;
        const std::string& w = next[k];
        if (!index.contains(w))
          visit(w, work);
        else if (onStack.contains(w))
          lowLink[v] = std::min(lowLink[v], index[w]);
        continue;
      }
      if (lowLink[v] == index[v]) {
        std::vector<std::string> component;
        while (true) {
          std::string popped = std::move(stack.back());
          stack.pop_back();
          onStack.erase(popped);
          bool done = popped == v;
          component.push_back(std::move(popped));
          if (done) break;
        }
        components.push_back(std::move(component));
      }
      work.pop_back();
      if (!work.empty()) {
        auto& parent = lowLink[work.back().id];
        parent = std::min(parent, lowLink[v]);
      }
    }
  }
  return components;
}

std::vector<std::vector<std::string>> SchemaGraph::circularDependencies() const {
  auto components = stronglyConnectedComponents(std::set{EdgeKind::references});
  std::erase_if(components, [](const std::vector<std::string>& component) { return component.size() < 2; });
  return components;
}

std::unordered_set<std::string> SchemaGraph::blastRadius(const std::string& id, const std::set<EdgeKind>& kinds) const {
  return reachable(id, Direction::incoming, kinds);
}

}  // namespace orvel
