#pragma once
// An execution plan as an outline (ExplainTreeView): one row per plan node under its
// parent, the branch symbol on nodes with children and a plain line symbol on leaves,
// the plan text unchanged in a monospaced font. No row is expanded by itself.
#include <vector>

#include <QTreeWidget>

#include "OrvelCore/ExplainTreeParser.h"

namespace orvel {

class ExplainTreeView : public QTreeWidget {
  Q_OBJECT
 public:
  explicit ExplainTreeView(std::vector<PlanNode> nodes, QWidget* parent = nullptr);
  const std::vector<PlanNode>& nodes() const { return nodes_; }

 private:
  std::vector<PlanNode> nodes_;
};

}  // namespace orvel
