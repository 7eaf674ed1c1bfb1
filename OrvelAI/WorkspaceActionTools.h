#pragma once
// Two small executors that reach the application rather than the database:
// perform_ui_action runs one of the actions the palette or menu offers right now, and
// preview_migration reviews a proposed new column against the harvested schema.
#include <atomic>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "OrvelAI/AIToolExecutor.h"
#include "OrvelCore/TableDesign.h"
#include "OrvelGraph/Insight.h"

namespace orvel {

struct UIActionEntry {
  std::string action;  // the id the agent names
  std::string title;   // as the user sees it
  bool isEnabled = true;
  std::function<void()> perform;
  // Asked just before `perform`; false refuses the action and nothing runs.
  std::function<bool()> approve = {};
};

class PerformUIActionToolExecutor : public AIToolExecutor {
 public:
  // Asked afresh for every call.
  explicit PerformUIActionToolExecutor(std::function<std::vector<UIActionEntry>()> currentEntries);

  ToolOutcome execute(const AIToolCall& call) override;
  ToolOutcome execute(const AIToolCall& call, const std::shared_ptr<AIExecutionLease>& lease) override;
  std::vector<AIToolSpec> toolSpecs() const override;
  // True once an action ran; never false again.
  bool didPerform() const { return didPerform_; }

 private:
  std::function<std::vector<UIActionEntry>()> currentEntries_;
  std::atomic<bool> didPerform_{false};
};

class PreviewMigrationToolExecutor : public AIToolExecutor {
 public:
  // None when the table is not in the harvested schema.
  using PreviewNewColumn = std::function<std::optional<std::vector<Insight>>(const std::string& table, const ColumnDesign&)>;
  explicit PreviewMigrationToolExecutor(PreviewNewColumn previewNewColumn);

  ToolOutcome execute(const AIToolCall& call) override;
  ToolOutcome execute(const AIToolCall& call, const std::shared_ptr<AIExecutionLease>& lease) override;
  std::vector<AIToolSpec> toolSpecs() const override;

 private:
  ToolOutcome preview(const AIToolCall& call, const std::shared_ptr<AIExecutionLease>& lease);
  PreviewNewColumn previewNewColumn_;
};

}  // namespace orvel
