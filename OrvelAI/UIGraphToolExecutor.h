#pragma once
// get_ui_state and query_ui_graph: the window's panes and tabs and the recent workspace
// actions, as the workspace reports them, walked as a small graph. Only reads.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "OrvelAI/AIToolExecutor.h"
#include "OrvelGraph/SchemaGraph.h"
#include "OrvelStore/OrvelStore.h"

namespace orvel {

struct UIGraphSnapshot {
  struct Pane {
    std::string id;
    int number = 0;  // 1-based position
    bool focused = false;
    std::vector<std::string> tabIDs;
  };
  struct Tab {
    std::string id;
    std::string kind;  // "editor", "table", ...
    std::string title;
  };
  std::vector<Pane> panes;
  std::vector<Tab> tabs;
  std::optional<std::string> activeTabID;
};

class UIGraphToolExecutor : public AIToolExecutor {
 public:
  UIGraphToolExecutor(std::shared_ptr<OrvelStore> store, std::optional<Uuid> profileID,
                      std::function<std::optional<UIGraphSnapshot>()> snapshot);

  ToolOutcome execute(const AIToolCall& call) override;
  ToolOutcome execute(const AIToolCall& call, const std::shared_ptr<AIExecutionLease>& lease) override;
  std::vector<AIToolSpec> toolSpecs() const override;

  SchemaGraph buildGraph() const;

 private:
  ToolOutcome uiState(const SchemaGraph& graph) const;

  std::shared_ptr<OrvelStore> store_;
  std::optional<Uuid> profileID_;
  std::function<std::optional<UIGraphSnapshot>()> snapshot_;
};

}  // namespace orvel
