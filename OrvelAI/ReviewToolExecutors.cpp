/*
 * Answers three tools by turning what injected closures return into compact JSON. For each
 * executor, the overload with a lease refuses a null or withdrawn one and then delegates to the
 * plain overload, which checks the tool name, reads the arguments and calls the closure. An unset
 * closure is handled as if it had returned nothing. The executors share no state and hold only
 * their closures, so whatever a closure captures must stay valid as long as its executor is used.
 */
#include "OrvelAI/ReviewToolExecutors.h"

#include <algorithm>

#include "OrvelAI/ToolJSON.h"

namespace orvel {

using json = nlohmann::json;

// Either closure may be empty; `execute` tests each before calling it.
GetDailyReviewToolExecutor::GetDailyReviewToolExecutor(
    std::function<void()> maybeGenerateDailyReview, std::function<std::optional<DailyReviewSummary>()> latestDailyReview)
    : maybeGenerateDailyReview_(std::move(maybeGenerateDailyReview)), latestDailyReview_(std::move(latestDailyReview)) {}

// The name given here must equal the one `execute` compares with, or calls made from this spec
// would come back as an unknown tool. The same holds for the other two executors.
std::vector<AIToolSpec> GetDailyReviewToolExecutor::toolSpecs() const {
  return {{"get_daily_review",
           "Read today's Daily Review digest — critical/warning/info counts and the top findings, refreshed at most "
           "once a day. Generates one now if none exists yet or today's is overdue. Read-only, local metadata only.",
           R"({"type":"object","properties":{}})"}};
}

// The lease is tested on both sides of the work because generating a review may outlast it. A late
// withdrawal discards the answer but does not undo a review already generated.
ToolOutcome GetDailyReviewToolExecutor::execute(const AIToolCall& call,
                                                const std::shared_ptr<AIExecutionLease>& lease) {
  if (!lease || !lease->isValid()) return ToolOutcome::denied();
  auto outcome = execute(call);
  return lease->isValid() ? outcome : ToolOutcome::denied();
}

ToolOutcome GetDailyReviewToolExecutor::execute(const AIToolCall& call) {
  if (call.name != "get_daily_review") return ToolOutcome::failed(tooljson::unknownTool(call.name));
  // Must precede the read below: a digest generated now is returned by this call only if the
  // closure has made it available by the time it returns.
  if (maybeGenerateDailyReview_) maybeGenerateDailyReview_();
  auto review = latestDailyReview_ ? latestDailyReview_() : std::nullopt;
  const char* unavailable = R"({"available":false})";
  // Having no review is a normal answer, `available` false, and not a failed call.
  if (!review) return ToolOutcome::ok(unavailable);
  return ToolOutcome::ok(tooljson::compact(json{{"available", true},
                                                {"critical_count", review->criticalCount},
                                                {"warning_count", review->warningCount},
                                                {"info_count", review->infoCount},
                                                {"top_insight_titles", review->topInsightTitles}},
                                           unavailable));
}

GetSlowQueriesToolExecutor::GetSlowQueriesToolExecutor(std::function<std::vector<QueryHistoryEntry>(int)> slowestQueries)
    : slowestQueries_(std::move(slowestQueries)) {}

std::vector<AIToolSpec> GetSlowQueriesToolExecutor::toolSpecs() const {
  return {{"get_slow_queries",
           "Return the slowest recent successful queries from local history, ranked by duration. Read-only, local "
           "metadata only.",
           R"({"type":"object","properties":{"limit":{"type":"integer","description":"How many to return, default 10."}}})"}};
}

// Tests the lease once, before the history is read; a withdrawal during the read does not change
// the answer.
ToolOutcome GetSlowQueriesToolExecutor::execute(const AIToolCall& call,
                                                const std::shared_ptr<AIExecutionLease>& lease) {
  if (!lease || !lease->isValid()) return ToolOutcome::denied();
  return execute(call);
}

ToolOutcome GetSlowQueriesToolExecutor::execute(const AIToolCall& call) {
  if (call.name != "get_slow_queries") return ToolOutcome::failed(tooljson::unknownTool(call.name));
  int limit = 10;
  // A missing limit, or one `strictInteger` rejects, leaves 10. Numbers are held to 1 through 50,
  // so 0 becomes 1 and 500 becomes 50. Clamping happens on the 64-bit value, before the cast, so a
  // huge number cannot wrap around in `int`.
  if (auto text = tooljson::argument(call, "limit"))
    if (auto number = tooljson::strictInteger(*text)) limit = static_cast<int>(std::clamp<std::int64_t>(*number, 1, 50));
  json queries = json::array();
  // Entries keep the order the closure gave them; nothing is sorted or cut here, so the closure
  // has to honour the limit. An unknown row count is reported as 0, the same as a statement with
  // no rows.
  for (const auto& entry : slowestQueries_ ? slowestQueries_(limit) : std::vector<QueryHistoryEntry>{})
    queries.push_back({{"sql", entry.sql}, {"duration_ms", entry.durationMS}, {"row_count", entry.rowCount.value_or(0)}});
  return ToolOutcome::ok(tooljson::compact(json{{"queries", queries}}, R"({"queries":[]})"));
}

SimulateImpactToolExecutor::SimulateImpactToolExecutor(
    std::function<std::optional<ImpactSimulator::Report>(const std::string&)> simulateImpact)
    : simulateImpact_(std::move(simulateImpact)) {}

std::vector<AIToolSpec> SimulateImpactToolExecutor::toolSpecs() const {
  return {{"simulate_impact",
           "Estimate the impact of changing a table — quantifies blast radius (tables reachable via FK/derived "
           "dependencies) against real recent query workload (which queries touch it, how often). Never touches the "
           "database.",
           R"({"type":"object","properties":{"table":{"type":"string"}},"required":["table"]})"}};
}

// As with slow queries, the lease is tested only before the simulation starts.
ToolOutcome SimulateImpactToolExecutor::execute(const AIToolCall& call,
                                                const std::shared_ptr<AIExecutionLease>& lease) {
  if (!lease || !lease->isValid()) return ToolOutcome::denied();
  return execute(call);
}

ToolOutcome SimulateImpactToolExecutor::execute(const AIToolCall& call) {
  if (call.name != "simulate_impact") return ToolOutcome::failed(tooljson::unknownTool(call.name));
  auto table = tooljson::argument(call, "table");
  // An empty name is refused here, so the closure is never asked about one.
  if (!table || table->empty()) return ToolOutcome::failed("Missing 'table'");
  auto report = simulateImpact_ ? simulateImpact_(*table) : std::nullopt;
  // No report is a failure, unlike a missing daily review, so it cannot be mistaken for a change
  // that affects nothing.
  if (!report)
    return ToolOutcome::failed("Impact simulation isn't available right now (a harvested schema is required)");
  json queries = json::array();
  for (const auto& query : report->affectedQueries) queries.push_back({{"sql", query.sql}, {"frequency", query.frequency}});
  return ToolOutcome::ok(tooljson::compact(
      json{{"affected_tables", report->affectedTables},
           {"affected_queries", queries},
           {"total_call_count", report->totalCallCount()}},
      R"({"affected_tables":[],"affected_queries":[],"total_call_count":0})"));
}

}  // namespace orvel
