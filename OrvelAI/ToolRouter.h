#pragma once
// The one executor the chat session sees for a bound connection: it sends each call to
// the executor registered under its exact name, else to the first prefix route that
// begins the name, else to the fallback. Built complete and never changed; thread-safe.
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "OrvelAI/AIToolExecutor.h"

namespace orvel {

class ToolRouter : public AIToolExecutor {
 public:
  using PrefixRoute = std::pair<std::string, std::shared_ptr<AIToolExecutor>>;

  ToolRouter(std::map<std::string, std::shared_ptr<AIToolExecutor>> routes, std::vector<PrefixRoute> prefixRoutes,
             std::shared_ptr<AIToolExecutor> fallback);

  ToolOutcome execute(const AIToolCall& call) override;
  ToolOutcome execute(const AIToolCall& call, const std::shared_ptr<AIExecutionLease>& lease) override;
  // The fallback's tools, then the exact routes', then the prefix routes'; the first spec
  // of each name wins.
  std::vector<AIToolSpec> toolSpecs() const override;
  // Partial proposals go to the fallback, the query tool executor that shows them.
  void streamPropose(const std::string& partialText) override;
  // "router|name=gen|...|prefix=gen|...|fallback=gen" (or "fallback=none").
  std::string capabilityGeneration() const override;

 private:
  AIToolExecutor* route(const std::string& name) const;

  const std::map<std::string, std::shared_ptr<AIToolExecutor>> routes_;
  const std::vector<PrefixRoute> prefixRoutes_;
  const std::shared_ptr<AIToolExecutor> fallback_;
};

}  // namespace orvel
