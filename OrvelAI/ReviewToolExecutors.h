#pragma once
// Read-only tools over what the application already knows of the connection: the daily
// review digest (refreshed first when due), the slowest recent statements of the history,
// and the impact of changing a table. Each is built over closures the panel supplies.
#include <functional>
#include <optional>
#include <vector>

#include "OrvelAI/AIToolExecutor.h"
#include "OrvelGraph/DailyReview.h"
#include "OrvelGraph/ImpactSimulator.h"
#include "OrvelStore/HistoryRecords.h"

namespace orvel {

class GetDailyReviewToolExecutor : public AIToolExecutor {
 public:
  GetDailyReviewToolExecutor(std::function<void()> maybeGenerateDailyReview,
                             std::function<std::optional<DailyReviewSummary>()> latestDailyReview);
  ToolOutcome execute(const AIToolCall& call) override;
  ToolOutcome execute(const AIToolCall& call, const std::shared_ptr<AIExecutionLease>& lease) override;
  std::vector<AIToolSpec> toolSpecs() const override;

 private:
  std::function<void()> maybeGenerateDailyReview_;
  std::function<std::optional<DailyReviewSummary>()> latestDailyReview_;
};

class GetSlowQueriesToolExecutor : public AIToolExecutor {
 public:
  // The slowest successful entries, at most the limit, slowest first.
  explicit GetSlowQueriesToolExecutor(std::function<std::vector<QueryHistoryEntry>(int limit)> slowestQueries);
  ToolOutcome execute(const AIToolCall& call) override;
  ToolOutcome execute(const AIToolCall& call, const std::shared_ptr<AIExecutionLease>& lease) override;
  std::vector<AIToolSpec> toolSpecs() const override;

 private:
  std::function<std::vector<QueryHistoryEntry>(int)> slowestQueries_;
};

class SimulateImpactToolExecutor : public AIToolExecutor {
 public:
  // None when the connection has no harvested schema graph.
  explicit SimulateImpactToolExecutor(
      std::function<std::optional<ImpactSimulator::Report>(const std::string& table)> simulateImpact);
  ToolOutcome execute(const AIToolCall& call) override;
  ToolOutcome execute(const AIToolCall& call, const std::shared_ptr<AIExecutionLease>& lease) override;
  std::vector<AIToolSpec> toolSpecs() const override;

 private:
  std::function<std::optional<ImpactSimulator::Report>(const std::string&)> simulateImpact_;
};

}  // namespace orvel
