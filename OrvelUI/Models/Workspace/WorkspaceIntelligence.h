#pragma once
// Schema intelligence for the open profile: harvesting its schema graph, insights and
// daily reviews, the graph's overview and timeline, impact simulation, query replays and
// the migration preview of an edited table.
#include <optional>
#include <string>
#include <vector>

#include "OrvelCore/TableDesign.h"
#include "OrvelGraph/DailyReview.h"
#include "OrvelGraph/ImpactSimulator.h"
#include "OrvelGraph/Insight.h"
#include "OrvelGraph/QueryReplayComparator.h"
#include "OrvelGraph/TimeMachine.h"
#include "OrvelUI/Models/Intelligence/TableGraphOverview.h"
#include "OrvelUI/Models/Workspace/WorkspaceContext.h"

namespace orvel {

class WorkspaceConnection;
class WorkspaceSchemaActions;

class WorkspaceIntelligence {
 public:
  using Done = WorkspaceContext::Done;
  using TextDone = WorkspaceContext::TextDone;
  template <class T>
  using Handler = WorkspaceContext::Handler<T>;

  WorkspaceIntelligence(WorkspaceContext& context, const WorkspaceConnection& connection,
                        WorkspaceSchemaActions& schema);
  WorkspaceIntelligence(const WorkspaceIntelligence&) = delete;
  WorkspaceIntelligence& operator=(const WorkspaceIntelligence&) = delete;

  // Harvests the SQL session's schema graph into the store off the main actor (never for
  // a production session); `done` runs on the main actor when it has ended.
  void harvestGraphNow(Done done = nullptr);
  // The connection's insights, computed off the main actor: empty without a SQL session.
  void analyzeInsights(Handler<std::vector<Insight>> done);
  std::optional<DailyReviewSummary> latestDailyReview() const;
  // Stores a new daily review of the active profile when it has none or its latest is at
  // least 72,000 seconds old (store failures are dropped); `done` runs on the main actor
  // when that has ended, also when nothing was due.
  void maybeGenerateDailyReview(Done done);
  void recordInsightApplied(const std::string& insightID);
  void recordInsightDismissed(const std::string& insightID);
  // The table names of the latest stored graph, sorted.
  std::vector<std::string> harvestedTableNames() const;
  TableGraphOverview graphOverview(const std::string& table) const;
  std::optional<ImpactSimulator::Report> simulateImpact(const std::string& table) const;
  // The profile's graph snapshots, newest first.
  std::vector<GraphSnapshotRecord> timelineSnapshots() const;
  std::vector<TimelineChange> timelineChanges(StoreDate from, StoreDate to) const;
  // Records a timed run of `sql` with its plan (EXPLAIN without ANALYZE unless it is a
  // single read, so a write never runs again) and compares it with the previous run.
  void saveQueryReplay(const std::string& sql, double durationMS,
                       Handler<std::optional<QueryReplayComparator::Comparison>> done);
  // What the migration preview predicts for an edited table design; empty without a
  // session or a stored graph.
  std::vector<Insight> migrationPreview(const TableDesign& editing) const;
  // The migration preview of the listed table of that name (ignoring case) with `column`
  // added; none when no table has the name or its design cannot be read.
  void previewNewColumn(const std::string& table, const ColumnDesign& column,
                        Handler<std::optional<std::vector<Insight>>> done);

 private:
  WorkspaceContext& context_;
  const WorkspaceConnection& connection_;
  WorkspaceSchemaActions& schema_;
};

}  // namespace orvel
