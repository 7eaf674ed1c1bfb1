#pragma once
// get_stats and graph_query: the dependency structure and the harvested statistics of the
// connection's schema, answered from the profile's stored schema graph (read afresh on
// every call); the database itself is never touched.
#include "OrvelAI/AIToolExecutor.h"
#include "OrvelGraph/GraphStore.h"

namespace orvel {

class GraphToolExecutor : public AIToolExecutor {
 public:
  GraphToolExecutor(GraphStore store, Uuid profileID);

  ToolOutcome execute(const AIToolCall& call) override;
  ToolOutcome execute(const AIToolCall& call, const std::shared_ptr<AIExecutionLease>& lease) override;
  std::vector<AIToolSpec> toolSpecs() const override;

 private:
  GraphStore store_;
  Uuid profileID_;
};

}  // namespace orvel
