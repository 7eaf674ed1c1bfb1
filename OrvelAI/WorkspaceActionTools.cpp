/*
 * Each executor wraps a callback given at construction: it checks the tool name and arguments,
 * calls the callback and words the result as a ToolOutcome. The overloads with a lease deny the
 * call before any of this when the lease is missing or no longer valid. The only state that
 * changes between calls is didPerform_, which is atomic.
 */
#include "OrvelAI/WorkspaceActionTools.h"

#include <algorithm>

#include "OrvelAI/ToolJSON.h"
#include "OrvelPlatform/RawEnum.h"

namespace orvel {

using json = nlohmann::json;
using tooljson::argument;

PerformUIActionToolExecutor::PerformUIActionToolExecutor(std::function<std::vector<UIActionEntry>()> currentEntries)
    : currentEntries_(std::move(currentEntries)) {}

std::vector<AIToolSpec> PerformUIActionToolExecutor::toolSpecs() const {
  return {{"perform_ui_action",
           "Navigate the DizuvAD UI by intent instead of an exact menu item name — opens a panel/view or runs a quick "
           "action already reachable from the command palette (Cmd+K) or menu bar. Never reads or changes database "
           "data.",
           R"({"type":"object","properties":{"action":{"type":"string","description":"The action id to perform, from the list of currently available actions."}},"required":["action"]})"}};
}

// The lease is tested only before the action. A denial after perform has run would report an
// action as refused although it took place.
ToolOutcome PerformUIActionToolExecutor::execute(const AIToolCall& call, const std::shared_ptr<AIExecutionLease>& lease) {
  if (!lease || !lease->isValid()) return ToolOutcome::denied();
  return execute(call);
}

ToolOutcome PerformUIActionToolExecutor::execute(const AIToolCall& call) {
  if (call.name != "perform_ui_action") return ToolOutcome::failed(tooljson::unknownTool(call.name));
  auto action = argument(call, "action");
  if (!action || action->empty()) return ToolOutcome::failed("Missing 'action'");
  // Fetched once and held for the whole call, because entry points into this list until perform
  // returns. A missing callback counts as an empty list, so each id is then unknown.
  const auto entries = currentEntries_ ? currentEntries_() : std::vector<UIActionEntry>{};
  // Ids must match exactly, case included; among duplicates the first entry is taken.
  auto entry = std::find_if(entries.begin(), entries.end(), [&](const UIActionEntry& e) { return e.action == *action; });
  if (entry == entries.end()) return ToolOutcome::failed("Unknown action '" + *action + "'");
  // Tested ahead of approve, so no approval is asked for an action that is unavailable.
  if (!entry->isEnabled) return ToolOutcome::failed("'" + entry->title + "' isn't available right now");
  // An entry without approve needs no approval. A refusal is answered as denied, not as an error.
  if (entry->approve && !entry->approve()) return ToolOutcome::denied();
  if (entry->perform) entry->perform();
  // Set after perform returns; if perform throws, the flag keeps its earlier value.
  didPerform_ = true;
  return ToolOutcome::ok(R"({"performed":true})");
}

PreviewMigrationToolExecutor::PreviewMigrationToolExecutor(PreviewNewColumn previewNewColumn)
    : previewNewColumn_(std::move(previewNewColumn)) {}

std::vector<AIToolSpec> PreviewMigrationToolExecutor::toolSpecs() const {
  return {{"preview_migration",
           "Review a proposed new column on an existing table before it's executed — runs the same AI Schema Review "
           "analyzer the table designer uses, comparing the change against the table's current harvested schema. "
           "Never touches the database. Call get_schema first to confirm the table exists and see its current "
           "columns.",
           R"({"type":"object","properties":{"table":{"type":"string","description":"The existing table to add a column to."},"column_name":{"type":"string"},"column_type":{"type":"string","description":"SQL type, e.g. VARCHAR(255), INTEGER."},"nullable":{"type":"boolean","description":"Defaults to true."},"primary_key":{"type":"boolean","description":"Defaults to false."},"default_value":{"type":"string","description":"Optional SQL default expression."}},"required":["table","column_name","column_type"]})"}};
}

// A null lease tells preview that there is none to test. The overload below has already refused a
// null one, so the two cases cannot be confused.
ToolOutcome PreviewMigrationToolExecutor::execute(const AIToolCall& call) { return preview(call, nullptr); }

ToolOutcome PreviewMigrationToolExecutor::execute(const AIToolCall& call,
                                                  const std::shared_ptr<AIExecutionLease>& lease) {
  if (!lease || !lease->isValid()) return ToolOutcome::denied();
  return preview(call, lease);
}

ToolOutcome PreviewMigrationToolExecutor::preview(const AIToolCall& call,
                                                  const std::shared_ptr<AIExecutionLease>& lease) {
  if (call.name != "preview_migration") return ToolOutcome::failed(tooljson::unknownTool(call.name));
  auto table = argument(call, "table"), name = argument(call, "column_name"), type = argument(call, "column_type");
  if (!table || table->empty() || !name || name->empty() || !type || type->empty())
    return ToolOutcome::failed("Missing 'table', 'column_name', or 'column_type'");
  ColumnDesign design;
  design.id = Uuid::random();
  design.name = *name;
  design.type = *type;
  // Only the exact text "false" makes the column non-nullable: a missing argument is nullopt,
  // which differs from "false" and gives true. The primary key works the other way round, where
  // anything but "true" gives false.
  design.isNullable = argument(call, "nullable") != std::optional<std::string>("false");
  design.isPrimaryKey = argument(call, "primary_key") == std::optional<std::string>("true");
  design.defaultValue = argument(call, "default_value");
  auto insights = previewNewColumn_ ? previewNewColumn_(*table, design) : std::nullopt;
  // The lease can end while the callback runs. Testing it before the result is looked at makes the
  // denial win over both the findings and the missing-table error.
  if (lease && !lease->isValid()) return ToolOutcome::denied();
  // None and an empty list differ: none is the error for an unknown table, while an empty list is
  // a successful review without findings.
  if (!insights)
    return ToolOutcome::failed("'" + *table + "' isn't in the harvested schema yet — refresh the schema first");
  json findings = json::array();
  for (const auto& insight : *insights)
    findings.push_back({{"title", insight.title},
                        {"detail", insight.detail},
                        {"severity", std::string(label(insight.severity))},
                        {"category", std::string(rawValue(insight.category))}});
  return ToolOutcome::ok(tooljson::compact(json{{"findings", findings}}, R"({"findings":[]})"));
}

}  // namespace orvel
