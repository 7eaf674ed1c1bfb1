// Schema intelligence in the workspace: harvests, insights, the daily review, the graph
// overviews, the time machine, query replays and the migration preview. Reads of the
// store happen where the caller is; analyses that reach the server run off the main actor.
#include <algorithm>
#include <set>

#include "OrvelCore/EditingText.h"
#include "OrvelCore/ReadOnlyStatement.h"
#include "OrvelGraph/GraphStore.h"
#include "OrvelGraph/MigrationPreview.h"
#include "OrvelPlatform/MainActor.h"
#include "OrvelPlatform/Task.h"
#include "OrvelUI/Models/Intelligence/SchemaIntelligence.h"
#include "OrvelUI/Models/Workspace/WorkspaceConnection.h"
#include "OrvelUI/Models/Workspace/WorkspaceIntelligence.h"
#include "OrvelUI/Models/Workspace/WorkspaceSchemaActions.h"

namespace orvel {
namespace {

// Answers questions about the active profile's schema from its stored graph and records, and
// starts the analyses that need the server. Store reads run directly and turn exceptions into an
// empty result, so a caller cannot tell missing data from a failed read. Harvests, insights and
// the daily review take the session, store and profile ID first and then work inside offMain, so a
// later profile switch does not change what they analyse. Query replays and new-column previews
// wait for a plan or table design from WorkspaceSchemaActions and finish in its callback.
StoreDate now() { return std::chrono::time_point_cast<StoreDate::duration>(std::chrono::system_clock::now()); }

// Only these two kinds of edge count as a dependency in graphOverview; edges of other kinds are
// not followed.
const EdgeKindFilter dependencyEdges = std::set<EdgeKind>{EdgeKind::references, EdgeKind::derivesFrom};

// Collecting into a set sorts the names and merges equal ones, so two nodes that share a name
// appear once. IDs the graph does not know are skipped.
std::vector<std::string> sortedNames(const SchemaGraph& graph, const auto& ids) {
  std::set<std::string> names;
  for (const auto& id : ids)
    if (const auto* node = graph.node(id)) names.insert(node->name);
  return {names.begin(), names.end()};
}

// Matches the exact spelling and returns the first table in the graph's own order if several share
// the name. The pointer refers into the graph, which must outlive it.
const GraphNode* tableNamed(const SchemaGraph& graph, const std::string& name) {
  for (const auto& [id, node] : graph.nodes())
    if (node.kind == NodeKind::table && node.name == name) return &node;
  return nullptr;
}

}  // namespace

WorkspaceIntelligence::WorkspaceIntelligence(WorkspaceContext& context, const WorkspaceConnection& connection,
                                             WorkspaceSchemaActions& schema)
    : context_(context), connection_(connection), schema_(schema) {}

void WorkspaceIntelligence::harvestGraphNow(Done done) {
  auto intelligence = context_.services().schemaIntelligence;
  // A production session is never harvested. The callback still runs when the harvest is skipped,
  // so its call does not prove that the graph was updated.
  if (!intelligence || !connection_.session() || !connection_.catalog() || !connection_.activeProfileID() ||
      !context_.store() || connection_.session()->isProduction) {
    if (done) done();
    return;
  }
  auto session = *connection_.session();
  auto catalog = connection_.catalog();
  auto store = context_.store();
  auto profileID = *connection_.activeProfileID();
  context_.offMain([intelligence, session, catalog, store, profileID, done]() -> std::function<void()> {
    intelligence->harvestGraph(session, *catalog, *store, profileID);
    return [done] {
      if (done) done();
    };
  });
}

void WorkspaceIntelligence::analyzeInsights(Handler<std::vector<Insight>> done) {
  if (!connection_.session() || !connection_.activeProfileID()) return done({});
  auto session = *connection_.session();
  auto store = context_.store();
  auto profileID = *connection_.activeProfileID();
  auto intelligence = context_.services().schemaIntelligence;
  context_.offMain([intelligence, session, store, profileID, done]() -> std::function<void()> {
    // Without the intelligence service the list comes from the static storedInsights instead.
    auto found = intelligence ? intelligence->insights(session, store, profileID)
                              : SchemaIntelligence::storedInsights(session, store, profileID);
    return [found, done] { done(found); };
  });
}

std::optional<DailyReviewSummary> WorkspaceIntelligence::latestDailyReview() const {
  if (!context_.store() || !connection_.activeProfileID()) return std::nullopt;
  try {
    auto record = context_.store()->latestDailyReview(*connection_.activeProfileID());
    if (!record) return std::nullopt;
    return DailyReviewBuilder::decode(record->summaryJSON);
  } catch (...) {
    return std::nullopt;
  }
}

void WorkspaceIntelligence::maybeGenerateDailyReview(Done done) {
  auto intelligence = context_.services().schemaIntelligence;
  auto store = context_.store();
  // The callback is called unchecked here and returned as the closure below, so unlike in
  // harvestGraphNow it must not be empty.
  if (!intelligence || !store || !connection_.session() || !connection_.activeProfileID()) return done();
  auto session = *connection_.session();
  auto profileID = *connection_.activeProfileID();
  context_.offMain([intelligence, session, store, profileID, done]() -> std::function<void()> {
    intelligence->maybeGenerateDailyReview(session, *store, profileID);
    return done;
  });
}

void WorkspaceIntelligence::recordInsightApplied(const std::string& insightID) {
  if (!context_.store() || !connection_.activeProfileID()) return;
  try {
    // Feedback is best effort: a failed save is swallowed and the caller is not told. Each call
    // carries a new ID, even for an insight recorded before.
    context_.store()->recordRecommendationFeedback(
        {Uuid::random(), *connection_.activeProfileID(), insightID, RecommendationAction::applied, now()});
  } catch (...) {
  }
}

void WorkspaceIntelligence::recordInsightDismissed(const std::string& insightID) {
  if (!context_.store() || !connection_.activeProfileID()) return;
  try {
    context_.store()->recordRecommendationFeedback(
        {Uuid::random(), *connection_.activeProfileID(), insightID, RecommendationAction::dismissed, now()});
  } catch (...) {
  }
}

std::vector<std::string> WorkspaceIntelligence::harvestedTableNames() const {
  if (!context_.store() || !connection_.activeProfileID()) return {};
  try {
    auto graph = GraphStore(context_.store()).loadGraph(*connection_.activeProfileID());
    std::vector<std::string> names;
    for (const auto& [id, node] : graph.nodes())
      if (node.kind == NodeKind::table) names.push_back(node.name);
    // Compares bytes, so Zebra sorts before apple. Equal names are kept, unlike in sortedNames.
    std::sort(names.begin(), names.end());
    return names;
  } catch (...) {
    return {};
  }
}

TableGraphOverview WorkspaceIntelligence::graphOverview(const std::string& table) const {
  TableGraphOverview overview{table, {}, {}, {}};
  if (!context_.store() || !connection_.activeProfileID()) return overview;
  try {
    auto graph = GraphStore(context_.store()).loadGraph(*connection_.activeProfileID());
    const auto* node = tableNamed(graph, table);
    // An unknown table gives an overview with its name and three empty lists, the same as a
    // missing store or profile.
    if (!node) return overview;
    // Outgoing edges lead to what this table needs, incoming ones to what needs it. If orders
    // references customers, the overview of customers lists orders under dependents.
    overview.dependsOn =
        sortedNames(graph, graph.neighbors(node->id, SchemaGraph::Direction::outgoing, dependencyEdges));
    overview.dependents =
        sortedNames(graph, graph.neighbors(node->id, SchemaGraph::Direction::incoming, dependencyEdges));
    // Follows incoming edges over any number of steps. With order_items referencing orders and
    // orders referencing customers, customers has orders as its dependent but both tables in its
    // blast radius.
    auto reached = graph.reachable(node->id, SchemaGraph::Direction::incoming, dependencyEdges);
    // A table in a reference cycle can be reached from itself and must not be listed as its own
    // dependent.
    reached.erase(node->id);
    overview.blastRadius = sortedNames(graph, reached);
  } catch (...) {
  }
  return overview;
}

std::optional<ImpactSimulator::Report> WorkspaceIntelligence::simulateImpact(const std::string& table) const {
  if (!context_.store() || !connection_.activeProfileID()) return std::nullopt;
  try {
    GraphStore graphs(context_.store());
    // No snapshot means no report at all, which keeps that case apart from a report that finds no
    // impact.
    if (graphs.snapshots(*connection_.activeProfileID()).empty()) return std::nullopt;
    auto graph = graphs.loadGraph(*connection_.activeProfileID());
    const auto* node = tableNamed(graph, table);
    auto workload = SchemaIntelligence::recentWorkload(*context_.store(), *connection_.activeProfileID(), 200);
    // A table missing from the graph does not end the call; the simulation runs with an empty node
    // ID.
    return ImpactSimulator::simulate(node ? node->id : std::string(), graph, workload);
  } catch (...) {
    return std::nullopt;
  }
}

std::vector<GraphSnapshotRecord> WorkspaceIntelligence::timelineSnapshots() const {
  if (!context_.store() || !connection_.activeProfileID()) return {};
  try {
    return GraphStore(context_.store()).snapshots(*connection_.activeProfileID());
  } catch (...) {
    return {};
  }
}

std::vector<TimelineChange> WorkspaceIntelligence::timelineChanges(StoreDate from, StoreDate to) const {
  if (!context_.store() || !connection_.activeProfileID()) return {};
  try {
    return TimeMachine::changes(GraphStore(context_.store()), *connection_.activeProfileID(), from, to);
  } catch (...) {
    return {};
  }
}

void WorkspaceIntelligence::saveQueryReplay(const std::string& sql, double durationMS,
                                         Handler<std::optional<QueryReplayComparator::Comparison>> done) {
  if (!context_.store() || !connection_.activeProfileID()) return done(std::nullopt);
  auto store = context_.store();
  auto profileID = *connection_.activeProfileID();
  auto hash = QueryReplayRecord::hash(sql);
  std::optional<QueryReplaySnapshotRecord> previous;
  try {
    auto runs = store->queryReplaySnapshots(profileID, hash);
    // Read before the new run is saved, or the run could be compared with itself. The first entry
    // is taken as the earlier run, so the result depends on the order in which the store returns
    // them.
    if (!runs.empty()) previous = runs.front();
  } catch (...) {
  }
  WorkspaceSchemaActions::explainAnalyzePlanJSON(
      sql, connection_.session(), [store, profileID, hash, sql, durationMS, previous, done](auto plan) {
        // The time is taken when the plan arrives, while the duration is the one the caller
        // measured.
        QueryReplaySnapshotRecord run{Uuid::random(), profileID, hash, sql, now(), durationMS, plan};
        try {
          store->saveQueryReplaySnapshot(run);
        } catch (...) {
          return done(std::nullopt);
        }
        // The run has been saved by now. No comparison is also the answer when the save failed or
        // the earlier runs could not be read.
        if (!previous) return done(std::nullopt);
        done(QueryReplayComparator::compare(*previous, run));
      });
}

std::vector<Insight> WorkspaceIntelligence::migrationPreview(const TableDesign& editing) const {
  if (!connection_.session() || !context_.store() || !connection_.activeProfileID()) return {};
  try {
    auto graph = GraphStore(context_.store()).loadGraph(*connection_.activeProfileID());
    // An empty graph offers nothing to check the design against, so no insights are returned.
    if (graph.nodeCount() == 0) return {};
    return MigrationPreviewAnalyzer::preview(graph, editing, connection_.session()->config.driver);
  } catch (...) {
    return {};
  }
}

void WorkspaceIntelligence::previewNewColumn(const std::string& table, const ColumnDesign& column,
                                             Handler<std::optional<std::vector<Insight>>> done) {
  const auto& objects = connection_.objects();
  // Ignores case, so a table typed as Orders finds orders; the listed spelling is then used to
  // read the design.
  auto found = std::find_if(objects.begin(), objects.end(), [&](const SchemaObject& o) {
    return o.kind == SchemaObjectKind::table && editing::equalIgnoringCase(o.name, table);
  });
  // No value means the table or its design was not found. An empty list means the preview step was
  // reached but returned no insights.
  if (found == objects.end()) return done(std::nullopt);
  // No database: the design is read from the connection's current one.
  SchemaObject object{SchemaObjectKind::table, found->name, std::nullopt};
  schema_.tableDesign(object, [this, column, done](std::optional<TableDesign> design) {
    if (!design) return done(std::nullopt);
    // Added only to the design this callback received, which is then analysed; nothing here sends
    // the column to the server.
    design->columns.push_back(column);
    done(migrationPreview(*design));
  });
}

}  // namespace orvel
