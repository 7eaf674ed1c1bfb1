/*
 * Hands each tool call to one of several executors and joins what they advertise into one list.
 * Both forms of execute find their target through route, so a call goes to the same executor with
 * or without a lease. The members are const once built, which is why no method takes a lock.
 */
#include "OrvelAI/ToolRouter.h"

#include <algorithm>
#include <set>

#include "OrvelAI/ToolJSON.h"

namespace orvel {

ToolRouter::ToolRouter(std::map<std::string, std::shared_ptr<AIToolExecutor>> routes,
                       std::vector<PrefixRoute> prefixRoutes, std::shared_ptr<AIToolExecutor> fallback)
    : routes_(std::move(routes)), prefixRoutes_(std::move(prefixRoutes)), fallback_(std::move(fallback)) {}

// The order of prefixRoutes_ decides between overlapping prefixes: with "db_" listed before
// "db_admin_", the name "db_admin_x" goes to "db_". The pointer is borrowed; the router's
// shared_ptr keeps the executor alive.
AIToolExecutor* ToolRouter::route(const std::string& name) const {
  if (auto exact = routes_.find(name); exact != routes_.end()) return exact->second.get();
  for (const auto& [prefix, executor] : prefixRoutes_)
    if (name.starts_with(prefix)) return executor.get();
  return fallback_.get();
}

ToolOutcome ToolRouter::execute(const AIToolCall& call) {
  auto* executor = route(call.name);
  return executor ? executor->execute(call) : ToolOutcome::failed(tooljson::unknownTool(call.name));
}

ToolOutcome ToolRouter::execute(const AIToolCall& call, const std::shared_ptr<AIExecutionLease>& lease) {
  // Tested before routing, so a call without a valid lease is denied even when its name is
  // unknown.
  if (!lease || !lease->isValid()) return ToolOutcome::denied();
  auto* executor = route(call.name);
  return executor ? executor->execute(call, lease) : ToolOutcome::failed(tooljson::unknownTool(call.name));
}

std::vector<AIToolSpec> ToolRouter::toolSpecs() const {
  std::vector<AIToolSpec> merged;
  std::set<std::string> seen;
  auto add = [&](const std::vector<AIToolSpec>& specs) {
    // insert reports false for a name already seen, which drops the later spec.
    for (const auto& spec : specs)
      if (seen.insert(spec.name).second) merged.push_back(spec);
  };
  if (fallback_) add(fallback_->toolSpecs());
  for (const auto& [name, executor] : routes_) add(executor->toolSpecs());
  for (const auto& [prefix, executor] : prefixRoutes_) add(executor->toolSpecs());
  return merged;
}

void ToolRouter::streamPropose(const std::string& partialText) {
  if (fallback_) fallback_->streamPropose(partialText);
}

std::string ToolRouter::capabilityGeneration() const {
  std::vector<std::string> exact, prefixed;
  for (const auto& [name, executor] : routes_) exact.push_back(name + "=" + executor->capabilityGeneration());
  for (const auto& [prefix, executor] : prefixRoutes_) prefixed.push_back(prefix + "=" + executor->capabilityGeneration());
  std::sort(exact.begin(), exact.end());
  // Sorting makes the text independent of the order in which the prefix routes were given.
  std::sort(prefixed.begin(), prefixed.end());
  std::string text = "router";
  for (const auto& entry : exact) text += "|" + entry;
  for (const auto& entry : prefixed) text += "|" + entry;
  text += "|fallback=" + (fallback_ ? fallback_->capabilityGeneration() : std::string("none"));
  return text;
}

}  // namespace orvel
