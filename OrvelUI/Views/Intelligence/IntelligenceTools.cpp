/*
 * Builds the widget for a tool kind and wires its operations to the workspace model. The views
 * receive plain callbacks and know nothing of the model, so this is where a button click or a data
 * request turns into a call on the tabs, schema or intelligence part.
 */
#include "OrvelUI/Views/Intelligence/IntelligenceTools.h"

#include "OrvelUI/Views/Intelligence/GraphExplorerView.h"
#include "OrvelUI/Views/Intelligence/InsightPanelView.h"
#include "OrvelUI/Views/Intelligence/TimeMachineView.h"

namespace orvel {

// The callbacks capture copies of the model handle and the ids, not the window reference, because
// they run long after this function has returned.
QWidget* intelligenceTool(const WindowContext& window, WorkspaceToolKind kind, const std::string& groupID,
                          QWidget* parent) {
  auto model = window.model;
  // The id is built from the kind's raw value, and closeTab gets it together with the group, so
  // Close acts on this tool's tab in that group.
  std::string tabID = "tool:" + std::string(rawValue(kind));
  auto onClose = [model, tabID, groupID] { model->tabs().closeTab(tabID, groupID); };
  auto reveal = [model](const std::string& name) { model->schema().revealObject(name); };
  switch (kind) {
    case WorkspaceToolKind::insights: {
      InsightPanelView::Operations ops;
      // The view's callback is passed straight on; the model reports the insights through it.
      ops.load = [model](auto done) { model->intelligence().analyzeInsights(done); };
      ops.dailyReview = [model] { return model->intelligence().latestDailyReview(); };
      ops.onReveal = reveal;
      ops.onOpenSQL = [model](const std::string& sql) { model->tabs().newEditorTab(sql); };
      ops.onApply = [model](const std::string& id) { model->intelligence().recordInsightApplied(id); };
      ops.onDismissInsight = [model](const std::string& id) { model->intelligence().recordInsightDismissed(id); };
      ops.onClose = onClose;
      return new InsightPanelView(std::move(ops), parent);
    }
    case WorkspaceToolKind::graphExplorer: {
      GraphExplorerView::Operations ops;
      ops.tables = [model] { return model->intelligence().harvestedTableNames(); };
      ops.overview = [model](const std::string& table) { return model->intelligence().graphOverview(table); };
      ops.simulateImpact = [model](const std::string& table) { return model->intelligence().simulateImpact(table); };
      ops.onReveal = reveal;
      ops.onClose = onClose;
      return new GraphExplorerView(std::move(ops), parent);
    }
    case WorkspaceToolKind::timeline: {
      TimeMachineView::Operations ops;
      ops.snapshots = [model] { return model->intelligence().timelineSnapshots(); };
      ops.changes = [model](StoreDate from, StoreDate to) { return model->intelligence().timelineChanges(from, to); };
      ops.onReveal = reveal;
      ops.onClose = onClose;
      return new TimeMachineView(std::move(ops), parent);
    }
    // Callers must be ready for a null widget here.
    default: return nullptr;
  }
}

}  // namespace orvel
