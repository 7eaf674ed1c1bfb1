// Schema intelligence in the workspace: harvests, insights, the daily review, the graph
// overviews, the time machine, query replays and the migration preview. Reads of the
// store happen where the caller is; analyses that reach the server run off the main actor.
#include <algorithm>
#include <set>

#include "OrvelCore/ReadOnlyStatement.h"
#include "OrvelGraph/GraphStore.h"
#include "OrvelGraph/MigrationPreview.h"
#include "OrvelPlatform/MainActor.h"
#include "OrvelPlatform/Task.h"
#include "OrvelUI/Models/SchemaIntelligence.h"
#include "OrvelUI/Models/WorkspaceViewModel.h"

namespace orvel {
namespace {

// The cast is explicit because the system clock may tick finer than StoreDate, and a conversion
// that loses precision does not happen by itself.
StoreDate now() { return std::chrono::time_point_cast<StoreDate::duration>(std::chrono::system_clock::now()); }

// Walks through the graph that take this filter follow references and derivations only; edges of
// other kinds never count as dependencies.
const EdgeKindFilter dependencyEdges = std::set<EdgeKind>{EdgeKind::references, EdgeKind::derivesFrom};

// The set both sorts and removes duplicates, so two nodes that share a name give one entry. Ids
// the graph does not know are skipped.
std::vector<std::string> sortedNames(const SchemaGraph& graph, const auto& ids) {
  std::set<std::string> names;
  for (const auto& id : ids)
    if (const auto* node = graph.node(id)) names.insert(node->name);
  return {names.begin(), names.end()};
}

// Matches the exact name, case included, and takes the first hit in the order of nodes(). The
// pointer refers into the graph passed in, so it must not outlive that graph.
const GraphNode* tableNamed(const SchemaGraph& graph, const std::string& name) {
  for (const auto& [id, node] : graph.nodes())
    if (node.kind == NodeKind::table && node.name == name) return &node;
  return nullptr;
}

}  // namespace

// Does nothing on a production connection or when any needed part is missing, but still calls
// done, so a waiting caller is released either way.
void WorkspaceViewModel::harvestGraphNow(Done done) {
  auto intelligence = services_.schemaIntelligence;
  if (!intelligence || !session_ || !catalog_ || !activeProfileID_ || !store_ || session_->isProduction) {
    if (done) done();
    return;
  }
  // The worker gets its own copies, so a change of connection or profile during the harvest does
  // not alter what it reads or which profile it writes to.
  auto session = *session_;
  auto catalog = catalog_;
  auto store = store_;
  auto profileID = *activeProfileID_;
  offMain([intelligence, session, catalog, store, profileID, done]() -> std::function<void()> {
    intelligence->harvestGraph(session, *catalog, *store, profileID);
    return [done] {
      if (done) done();
    };
  });
}

// Only the session and the profile are required here; store_ is handed on as it is, even when
// null. Without them the empty result arrives before this call returns.
void WorkspaceViewModel::analyzeInsights(Handler<std::vector<Insight>> done) {
  if (!session_ || !activeProfileID_) return done({});
  auto session = *session_;
  auto store = store_;
  auto profileID = *activeProfileID_;
  offMain([session, store, profileID, done]() -> std::function<void()> {
    auto found = SchemaIntelligence::insights(session, store, profileID);
    return [found, done] { done(found); };
  });
}

// No store, no record, a failed read and a summary that cannot be decoded all give the same empty
// result.
std::optional<DailyReviewSummary> WorkspaceViewModel::latestDailyReview() const {
  if (!store_ || !activeProfileID_) return std::nullopt;
  try {
    auto record = store_->latestDailyReview(*activeProfileID_);
    if (!record) return std::nullopt;
    return DailyReviewBuilder::decode(record->summaryJSON);
  } catch (...) {
    return std::nullopt;
  }
}

// Each call writes a record of its own under a new random id; the insight is identified by
// insightID alone.
void WorkspaceViewModel::recordInsightApplied(const std::string& insightID) {
  if (!store_ || !activeProfileID_) return;
  try {
    store_->recordRecommendationFeedback(
        {Uuid::random(), *activeProfileID_, insightID, RecommendationAction::applied, now()});
  } catch (...) {
  }
}

void WorkspaceViewModel::recordInsightDismissed(const std::string& insightID) {
  if (!store_ || !activeProfileID_) return;
  try {
    store_->recordRecommendationFeedback(
        {Uuid::random(), *activeProfileID_, insightID, RecommendationAction::dismissed, now()});
  } catch (...) {
  }
}

// Unlike sortedNames this keeps duplicates: two tables of the same name in different places appear
// twice.
std::vector<std::string> WorkspaceViewModel::harvestedTableNames() const {
  if (!store_ || !activeProfileID_) return {};
  try {
    auto graph = GraphStore(store_).loadGraph(*activeProfileID_);
    std::vector<std::string> names;
    for (const auto& [id, node] : graph.nodes())
      if (node.kind == NodeKind::table) names.push_back(node.name);
    std::sort(names.begin(), names.end());
    return names;
  } catch (...) {
    return {};
  }
}

// The lists start empty and are filled one after another, so an unknown table gives its name with
// three empty lists, and an exception keeps those already filled.
TableGraphOverview WorkspaceViewModel::graphOverview(const std::string& table) const {
  TableGraphOverview overview{table, {}, {}, {}};
  if (!store_ || !activeProfileID_) return overview;
  try {
    auto graph = GraphStore(store_).loadGraph(*activeProfileID_);
    const auto* node = tableNamed(graph, table);
    if (!node) return overview;
    // Edges point from the dependent to what it needs. If orders references customers, customers
    // is in dependsOn of orders, and orders is in dependents of customers.
    overview.dependsOn = sortedNames(graph, graph.neighbors(node->id, SchemaGraph::Direction::outgoing, dependencyEdges));
    overview.dependents = sortedNames(graph, graph.neighbors(node->id, SchemaGraph::Direction::incoming, dependencyEdges));
    // The blast radius follows incoming edges through any number of steps, where dependents stops
    // after one. The table itself is removed, since a cycle or a self-reference can lead back to
    // it.
    auto reached = graph.reachable(node->id, SchemaGraph::Direction::incoming, dependencyEdges);
    reached.erase(node->id);
    overview.blastRadius = sortedNames(graph, reached);
  } catch (...) {
  }
  return overview;
}

// Without a snapshot there is no answer at all. With one, a table missing from the graph is still
// simulated, under an empty node id.
std::optional<ImpactSimulator::Report> WorkspaceViewModel::simulateImpact(const std::string& table) const {
  if (!store_ || !activeProfileID_) return std::nullopt;
  try {
    GraphStore graphs(store_);
    if (graphs.snapshots(*activeProfileID_).empty()) return std::nullopt;
    auto graph = graphs.loadGraph(*activeProfileID_);
    const auto* node = tableNamed(graph, table);
    auto workload = SchemaIntelligence::recentWorkload(*store_, *activeProfileID_, 200);
    return ImpactSimulator::simulate(node ? node->id : std::string(), graph, workload);
  } catch (...) {
    return std::nullopt;
  }
}

std::vector<GraphSnapshotRecord> WorkspaceViewModel::timelineSnapshots() const {
  if (!store_ || !activeProfileID_) return {};
  try {
    return GraphStore(store_).snapshots(*activeProfileID_);
  } catch (...) {
    return {};
  }
}

std::vector<TimelineChange> WorkspaceViewModel::timelineChanges(StoreDate from, StoreDate to) const {
  if (!store_ || !activeProfileID_) return {};
  try {
    return TimeMachine::changes(GraphStore(store_), *activeProfileID_, from, to);
  } catch (...) {
    return {};
  }
}

// Compares this run with an earlier one of the same statement, found by the hash of its text. A
// first run has nothing to compare with and gives no comparison, though it is saved.
void WorkspaceViewModel::saveQueryReplay(const std::string& sql, double durationMS,
                                         Handler<std::optional<QueryReplayComparator::Comparison>> done) {
  if (!store_ || !activeProfileID_) return done(std::nullopt);
  auto store = store_;
  auto profileID = *activeProfileID_;
  auto hash = QueryReplayRecord::hash(sql);
  // The earlier run must be read before the new one is saved, or the lookup could return the new
  // run and compare it with itself.
  std::optional<QueryReplaySnapshotRecord> previous;
  try {
    auto runs = store->queryReplaySnapshots(profileID, hash);
    if (!runs.empty()) previous = runs.front();
  } catch (...) {
  }
  explainAnalyzePlanJSON(sql, session_, [store, profileID, hash, sql, durationMS, previous, done](auto plan) {
    // The plan may be absent, when the connection cannot explain or the explain failed; the run is
    // stored with its duration all the same.
    QueryReplaySnapshotRecord run{Uuid::random(), profileID, hash, sql, now(), durationMS, plan};
    try {
      store->saveQueryReplaySnapshot(run);
    } catch (...) {
      return done(std::nullopt);
    }
    if (!previous) return done(std::nullopt);
    done(QueryReplayComparator::compare(*previous, run));
  });
}

// An empty list can mean that nothing was found, that no graph has been harvested or that the
// analysis failed.
std::vector<Insight> WorkspaceViewModel::migrationPreview(const TableDesign& editing) const {
  if (!session_ || !store_ || !activeProfileID_) return {};
  try {
    auto graph = GraphStore(store_).loadGraph(*activeProfileID_);
    if (graph.nodeCount() == 0) return {};
    return MigrationPreviewAnalyzer::preview(graph, editing, session_->config.driver);
  } catch (...) {
    return {};
  }
}

}  // namespace orvel
