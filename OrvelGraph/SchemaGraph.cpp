/*
 * Stores the graph and answers questions about it: neighbours, reach, shortest paths, degrees and
 * cycles. The edge vector holds the edges themselves, while the two adjacency maps hold only
 * positions in it, so each change to the vector has to be matched in both maps. Adding an edge
 * extends them; removing edges shifts positions and rebuilds them from scratch. The path and reach
 * searches go through neighbors, whereas the degree and component code reads the adjacency lists
 * directly. Queries change nothing and return copies, except node, whose pointer refers to the
 * stored node.
 */
#include "OrvelGraph/SchemaGraph.h"

#include <algorithm>
#include <string_view>

#include "OrvelGraph/GraphText.h"

namespace orvel {

const GraphNode* SchemaGraph::node(const std::string& id) const {
  auto it = nodes_.find(id);
  return it == nodes_.end() ? nullptr : &it->second;
}

void SchemaGraph::addNode(GraphNode node) {
  // The id is copied rather than moved out of the node, because the stored node must keep its own
  // id beside the map key.
  auto id = node.id;
  nodes_.insert_or_assign(std::move(id), std::move(node));
}

void SchemaGraph::addEdge(GraphEdge edge) {
  // The position the edge is about to get. The lists are filled before the push because moving the
  // edge away would empty its source and destination texts.
  std::size_t position = edges_.size();
  outAdjacency_[edge.src].push_back(position);
  inAdjacency_[edge.dst].push_back(position);
  edges_.push_back(std::move(edge));
}

void SchemaGraph::removeNode(const std::string& id) {
  if (nodes_.erase(id) == 0) return;
  std::erase_if(edges_, [&](const GraphEdge& edge) { return edge.src == id || edge.dst == id; });
  // Erasing closes the gaps in the vector: if edge 1 of 0, 1, 2 goes, the old edge 2 is now at 1.
  // All stored positions may be stale, hence a full rebuild, whose cost grows with the number of
  // edges left.
  rebuildAdjacency();
}

void SchemaGraph::removeEdges(const std::string& from, EdgeKind kind) {
  std::erase_if(edges_, [&](const GraphEdge& edge) { return edge.src == from && edge.kind == kind; });
  rebuildAdjacency();
}

void SchemaGraph::rebuildAdjacency() {
  outAdjacency_.clear();
  inAdjacency_.clear();
  // Going through the positions in ascending order keeps each list in edge order, on which the
  // order of neighbors and the ties in shortestPath depend.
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
  // The vector serves as a queue with a read index, so nothing is removed from its front. Growing
  // it inside the loop is fine because neighbors has already returned its own list by then.
  for (std::size_t read = 0; read < queue.size(); ++read) {
    // Marking an id when it is queued, not when it is read, lets each id enter the queue once, so
    // cycles come to an end.
    for (auto& next : neighbors(queue[read], direction, kinds))
      if (visited.insert(next).second) queue.push_back(std::move(next));
  }
  // The start was put in only to stop the walk from queueing it again; it is taken out even when a
  // cycle leads back to it.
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
    // A copy, because pushing to the queue may move its elements while this id is still needed as
    // the predecessor of later neighbours.
    const std::string current = queue[read];
    for (auto& next : neighbors(current, direction, kinds)) {
      if (!visited.insert(next).second) continue;
      predecessor.emplace(next, current);
      if (next == to) {
        std::vector<std::string> path{to};
        // Follows the predecessors back from the target. The start has none, as it was marked
        // visited at the outset, so the loop ends there. For a to b to c it gathers c, b, a, which
        // is then reversed.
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
  // Without a filter the list length is the answer and no edge needs to be looked at.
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
  // Comparing ids after equal counts leaves no ties, so cutting the list to `count` always keeps
  // the same nodes.
  std::stable_sort(ranked.begin(), ranked.end(), [](const auto& a, const auto& b) {
    if (a.second != b.second) return a.second > b.second;
    return graphtext::ordinalLess(a.first, b.first);
  });
  if (ranked.size() > count) ranked.resize(count);
  return ranked;
}

std::vector<std::vector<std::string>> SchemaGraph::stronglyConnectedComponents(const EdgeKindFilter& kinds) const {
  // Ids are numbered as they are met (the nodes first, in id order), so that the walk
  // keeps its state in arrays rather than in tables keyed by text.
  constexpr std::size_t unvisited = static_cast<std::size_t>(-1);
  // Pointers and views into the node keys and edge destinations, not copies. They hold because the
  // graph does not change during this call.
  std::vector<const std::string*> ids;
  std::unordered_map<std::string_view, std::size_t> numbers;
  std::vector<std::size_t> index, lowLink;
  std::vector<char> onStack;
  std::vector<std::optional<std::vector<std::size_t>>> successorCache;
  auto numberOf = [&](const std::string& id) {
    auto [it, added] = numbers.try_emplace(id, ids.size());
    if (added) {
      ids.push_back(&id);
      index.push_back(unvisited);
      lowLink.push_back(unvisited);
      onStack.push_back(0);
      successorCache.emplace_back();
    }
    return it->second;
  };
  ids.reserve(nodes_.size());
  numbers.reserve(nodes_.size());
  // Gives the nodes the numbers 0 to nodes_.size() - 1, which the start loop below relies on. Ids
  // known only as edge destinations get higher numbers when first met.
  for (const auto& [id, node] : nodes_) numberOf(id);

  struct Frame {
    std::size_t id;
    std::size_t next = 0;
  };
  std::size_t counter = 0;
  std::vector<std::size_t> stack;
  std::vector<std::vector<std::string>> components;

  // The destinations of the outgoing edges that pass, in edge order, once per edge.
  auto successors = [&](std::size_t v) -> const std::vector<std::size_t>& {
    if (!successorCache[v]) {
      // Built in a local list and stored at the end, since numberOf may grow successorCache and
      // move its entries meanwhile. Caching matters because a frame asks for its successors again
      // after each step.
      std::vector<std::size_t> next;
      if (auto it = outAdjacency_.find(*ids[v]); it != outAdjacency_.end()) {
        for (std::size_t position : it->second) {
          const auto& edge = edges_[position];
          if (kinds && !kinds->contains(edge.kind)) continue;
          next.push_back(numberOf(edge.dst));
        }
      }
      successorCache[v] = std::move(next);
    }
    return *successorCache[v];
  };
  auto visit = [&](std::size_t id, std::vector<Frame>& work) {
    index[id] = lowLink[id] = counter++;
    stack.push_back(id);
    onStack[id] = 1;
    work.push_back({id, 0});
  };

  std::vector<Frame> work;
  for (std::size_t start = 0; start < nodes_.size(); ++start) {
    if (index[start] != unvisited) continue;
    visit(start, work);
    while (!work.empty()) {
      const std::size_t v = work.back().id;
      // Read before anything else runs: numbering new successors may move the lists.
      const auto& next = successors(v);
      if (std::size_t k = work.back().next; k < next.size()) {
        // The position is saved before visit pushes a new frame; after that, work.back() is the
        // child and no longer v.
        work.back().next = k + 1;
        const std::size_t w = next[k];
        if (index[w] == unvisited)
          visit(w, work);
        else if (onStack[w])
          lowLink[v] = std::min(lowLink[v], index[w]);
        continue;
      }
      // v reaches nothing older than itself, so it and everything above it on the stack form one
      // component. With a to b and b to a, a has index 0 and b index 1; b's link drops to 0, so
      // only a closes, giving b, a.
      if (lowLink[v] == index[v]) {
        std::vector<std::string> component;
        while (true) {
          const std::size_t popped = stack.back();
          stack.pop_back();
          onStack[popped] = 0;
          component.push_back(*ids[popped]);
          if (popped == v) break;
        }
        components.push_back(std::move(component));
      }
      work.pop_back();
      if (!work.empty()) {
        // Hands the finished child's link up to its parent, the step a recursive version would do
        // after the call returns.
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
  // An edge runs from the dependent object to the one it needs, so dependents are found against
  // the arrows: if orders references users, the radius of users contains orders.
  return reachable(id, Direction::incoming, kinds);
}

}  // namespace orvel
