#include "OrvelUI/Views/Intelligence/IntelligenceTools.h"

#include "OrvelUI/Views/Intelligence/GraphExplorerView.h"
#include "OrvelUI/Views/Intelligence/InsightPanelView.h"
#include "OrvelUI/Views/Intelligence/TimeMachineView.h"

namespace orvel {

QWidget* intelligenceTool(const WindowContext& window, WorkspaceToolKind kind, const std::string& groupID,
                          QWidget* parent) {
  auto model = window.model;
  std::string tabID = "tool:" + std::string(rawValue(kind));
  auto onClose = [model, tabID, groupID] { model->closeTab(tabID, groupID); };
  auto reveal = [model](const std::string& name) { model->revealObject(name); };
  switch (kind) {
    case WorkspaceToolKind::insights: {
      InsightPanelView::Operations ops;
      ops.load = [model](auto done) { model->analyzeInsights(done); };
      ops.dailyReview = [model] { return model->latestDailyReview(); };
      ops.onReveal = reveal;
      ops.onOpenSQL = [model](const std::string& sql) { model->newEditorTab(sql); };
      ops.onApply = [model](const std::string& id) { model->recordInsightApplied(id); };
      ops.onDismissInsight = [model](const std::string& id) { model->recordInsightDismissed(id); };
      ops.onClose = onClose;
      return new InsightPanelView(std::move(ops), parent);
    }
    case WorkspaceToolKind::graphExplorer: {
      GraphExplorerView::Operations ops;
      ops.tables = [model] { return model->harvestedTableNames(); };
      ops.overview = [model](const std::string& table) { return model->graphOverview(table); };
      ops.simulateImpact = [model](const std::string& table) { return model->simulateImpact(table); };
      ops.onReveal = reveal;
      ops.onClose = onClose;
      return new GraphExplorerView(std::move(ops), parent);
    }
    case WorkspaceToolKind::timeline: {
      TimeMachineView::Operations ops;
      ops.snapshots = [model] { return model->timelineSnapshots(); };
      ops.changes = [model](StoreDate from, StoreDate to) { return model->timelineChanges(from, to); };
      ops.onReveal = reveal;
      ops.onClose = onClose;
      return new TimeMachineView(std::move(ops), parent);
    }
    default: return nullptr;
  }
}

}  // namespace orvel
