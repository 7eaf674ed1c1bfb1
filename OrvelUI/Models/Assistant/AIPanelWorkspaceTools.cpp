// The tools over what the workspace already knows of the connection (its slow-query
// history, schema graph, daily review and migration preview), shared by the chat's
// router and the palette's. Each holds the controller weakly and reaches the workspace
// on the main actor when it is called.
#include "OrvelAI/ReviewToolExecutors.h"
#include "OrvelAI/WorkspaceActionTools.h"
#include "OrvelPlatform/MainActor.h"
#include "OrvelUI/Models/Assistant/AIPanelController.h"

namespace orvel {

void AIPanelController::addWorkspaceTools(ToolRoutes& routes, ToolSet set) {
  std::weak_ptr<AIPanelController> weak = weak_from_this();
  routes["get_slow_queries"] = std::make_shared<GetSlowQueriesToolExecutor>(
      onMainActor(weak, [](const std::shared_ptr<AIPanelController>& c, int limit) -> std::vector<QueryHistoryEntry> {
        if (!c || !c->callbacks_.slowestQueries) return {};
        return c->callbacks_.slowestQueries(limit);
      }));

  // The graph tools need a SQL connection whose graph the workspace can build.
  if (dataSourceSession_ || !currentProfileID_ || !callbacks_.makeGraphExecutor) return;
  auto graph = callbacks_.makeGraphExecutor(*currentProfileID_);
  if (!graph) return;
  routes["graph_query"] = routes["get_stats"] = graph;

  // The preview reads the table's design off the main actor, so the tool waits for it.
  using Insights = std::optional<std::vector<Insight>>;
  routes["preview_migration"] = std::make_shared<PreviewMigrationToolExecutor>(
      [weak](const std::string& table, const ColumnDesign& column) {
        return MainActor::await<Insights>([weak, table, column](std::function<void(Insights)> done) {
          auto c = weak.lock();
          if (!c || !c->callbacks_.previewNewColumn) return done(std::nullopt);
          c->callbacks_.previewNewColumn(table, column, done);
        });
      });

  routes["simulate_impact"] = std::make_shared<SimulateImpactToolExecutor>(
      onMainActor(weak, [](const std::shared_ptr<AIPanelController>& c,
                           const std::string& table) -> std::optional<ImpactSimulator::Report> {
        if (!c || !c->callbacks_.simulateImpact) return std::nullopt;
        return c->callbacks_.simulateImpact(table);
      }));
  if (set == ToolSet::chat) {
    routes["get_daily_review"] = std::make_shared<GetDailyReviewToolExecutor>(
        [weak] {
          MainActor::await<bool>([weak](std::function<void(bool)> done) {
            auto c = weak.lock();
            if (!c || !c->callbacks_.maybeGenerateDailyReview) return done(false);
            c->callbacks_.maybeGenerateDailyReview([done] { done(true); });
          });
        },
        onMainActor(weak, [](const std::shared_ptr<AIPanelController>& c) -> std::optional<DailyReviewSummary> {
          if (!c || !c->callbacks_.latestDailyReview) return std::nullopt;
          return c->callbacks_.latestDailyReview();
        }));
  }
}

}  // namespace orvel
