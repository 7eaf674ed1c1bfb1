// The editor tab tools and the proposal tool: they read the workspace's tab snapshots and
// act through its callbacks, never on the workspace itself.
#include <unicode/regex.h>
#include <unicode/unistr.h>

#include <memory>

#include "OrvelAI/AIText.h"
#include "OrvelAI/QueryToolExecutor.h"
#include "OrvelAI/ToolJSON.h"

namespace orvel {

using json = nlohmann::json;

// A non-blank explicit title wins, trimmed. Otherwise the title is the first name that follows
// `from`, `into`, `update` or `table` in any letter case, with its double quotes removed: `SELECT
// * FROM public."Orders"` gives `public.Orders`. `SELECT 1` has no such name and gives no title.
std::optional<std::string> QueryToolExecutor::tabTitle(const std::optional<std::string>& explicitTitle,
                                                       const std::string& sql) {
  if (explicitTitle && !aitext::isBlank(*explicitTitle)) return std::string(aitext::trimmed(*explicitTitle));
  UErrorCode status = U_ZERO_ERROR;
  UParseError parseError;
  // Compiled on the first call and shared by later ones, which ICU permits because a compiled
  // pattern is immutable. The matcher holds per-search state and is therefore made anew for each
  // call.
  static const std::unique_ptr<icu::RegexPattern> pattern(icu::RegexPattern::compile(
      icu::UnicodeString::fromUTF8(R"((?i)\b(?:from|into|update|table)\s+([a-z_][\w."]*))"), 0, parseError, status));
  if (!pattern) return std::nullopt;
  status = U_ZERO_ERROR;
  // The matcher refers to this string and does not copy it, so `subject` has to outlive `matcher`;
  // keep the two declarations in this order.
  icu::UnicodeString subject = icu::UnicodeString::fromUTF8(sql);
  std::unique_ptr<icu::RegexMatcher> matcher(pattern->matcher(subject, status));
  // ICU calls do nothing when handed a status that already failed, so the null test has to come
  // before `find`, and the status is read again after it.
  if (U_FAILURE(status) || !matcher || !matcher->find(0, status) || U_FAILURE(status)) return std::nullopt;
  std::string name;
  matcher->group(1, status).toUTF8String(name);
  if (U_FAILURE(status)) return std::nullopt;
  std::string title;
  for (char c : name)
    if (c != '"') title.push_back(c);
  return title;
}

ToolOutcome QueryToolExecutor::readCurrentTab() {
  // An unset callback is treated like an absent active tab: both end in the failure below.
  auto tab = setup_.readActiveTab ? setup_.readActiveTab() : std::nullopt;
  if (!tab) return ToolOutcome::failed("No SQL editor tab is currently active");
  json result = {{"tab_id", tab->tabID},
                 {"tab_title", tab->tabTitle},
                 {"text", tab->text},
                 {"cursor_location", tab->cursorLocation},
                 {"selected_range", {{"location", tab->selectedRange.location}, {"length", tab->selectedRange.length}}}};
  // The `pane` key is left out when the tab has no pane number, so its absence differs from any
  // number.
  if (tab->pane) result["pane"] = *tab->pane;
  return ToolOutcome::ok(tooljson::compact(result));
}

ToolOutcome QueryToolExecutor::openTabsList() {
  auto snapshot = setup_.readOpenTabs ? setup_.readOpenTabs() : std::nullopt;
  // Without a snapshot the list is empty and the call still succeeds, with `pane_count` 0 and
  // `focused_pane` 0.
  const auto panes = snapshot ? snapshot->panes : std::vector<OpenTabsSnapshot::Pane>{};
  json list = json::array();
  int focusedPane = 0;
  for (const auto& pane : panes) {
    json entry = {{"tab_id", pane.id}, {"pane", pane.number}, {"focused", pane.focused}, {"kind", pane.kind},
                  {"title", pane.title}};
    if (pane.sql) entry["sql"] = *pane.sql;
    list.push_back(std::move(entry));
    // The first focused pane wins if several are flagged; 0 stays when none is.
    if (pane.focused && focusedPane == 0) focusedPane = pane.number;
  }
  return ToolOutcome::ok(tooljson::compact(
      json{{"pane_count", panes.size()}, {"focused_pane", focusedPane}, {"panes", std::move(list)}}));
}

// Runs the statements in order, each with its own approval, and stops at the first that is denied,
// yields no sample or throws. Of three statements with the second denied, the answer is an ok
// outcome listing one result, with `stopped_early` true and `statements_run` 1. If the second
// throws instead while the lease holds, its error entry is listed too and the count is 2.
ToolOutcome QueryToolExecutor::runTabStatements(const std::optional<std::string>& which, const Lease& lease) {
  const std::string mode = which.value_or("all");
  const auto statements = setup_.activeTabStatements ? setup_.activeTabStatements(mode) : std::vector<std::string>{};
  if (statements.empty()) return ToolOutcome::failed("No statements found for run mode '" + mode + "'");

  std::vector<json> results;
  bool stoppedEarly = false;
  // A run withdrawn after some statements ran is denied, and still says which ran.
  auto interrupted = [&] {
    // With no result collected there is nothing to report, so the plain denial is enough.
    if (results.empty()) return ToolOutcome::denied();
    return ToolOutcome{"denied", tooljson::compact(json{
                                     {"statements", results}, {"stopped_early", true}, {"statements_run", results.size()}})};
  };
  for (const auto& statement : statements) {
    const auto approval = approve(statement);
    if (approval == Approval::denied) {
      stoppedEarly = true;
      break;
    }
    // The lease can be withdrawn while `approve` is running, so it is tested again before the
    // statement is executed.
    if (!lease->isValid()) return interrupted();
    try {
      auto sample = runApproved(statement, approval, lease);
      if (!sample) {
        stoppedEarly = true;
        break;
      }
      json result = std::move(*sample);
      result["sql"] = statement;
      results.push_back(std::move(result));
    } catch (const Cancelled&) {
      // Cancellation has its own handler ahead of the general one, so it ends as a denial and not
      // as an error entry.
      return interrupted();
    } catch (const std::exception& error) {
      // An exception that arrives once the lease is gone counts as the withdrawal; its text is not
      // reported.
      if (!lease->isValid()) return interrupted();
      results.push_back({{"sql", statement}, {"error", tooljson::errorText(error)}});
      stoppedEarly = true;
      break;
    }
  }
  // Statements that ran before a stop stay run: the answer says which ones they were.
  json result = {{"statements", results}, {"stopped_early", stoppedEarly}};
  if (stoppedEarly) result["statements_run"] = results.size();
  // Reached on a full run and on an early stop, but not through `interrupted`, which returns
  // before it. It gets the full statement list as well as the results, so the two can differ in
  // length.
  recordRunTabStatementsArtifact(statements, results, result);
  return ToolOutcome::ok(tooljson::compact(result));
}

// Arguments are tested before the lease, so blank SQL is reported as a failure even after a
// withdrawal. The lease is dereferenced without a null test: callers must pass one. `propose` and
// `openMermaidTabTool` keep the same order and precondition.
ToolOutcome QueryToolExecutor::createDebugTabTool(const std::optional<std::string>& sql,
                                                  const std::optional<std::string>& title, const Lease& lease) {
  if (!sql || aitext::isBlank(*sql)) return ToolOutcome::failed("create_debug_tab requires 'sql'");
  if (!lease->isValid()) return ToolOutcome::denied();
  if (setup_.createDebugTab) setup_.createDebugTab(*sql, tabTitle(title, *sql));
  return ToolOutcome::ok(tooljson::compact(tabResultPayload({{"created", true}})));
}

ToolOutcome QueryToolExecutor::openMermaidTabTool(const std::optional<std::string>& diagram,
                                                  const std::optional<std::string>& title, const Lease& lease) {
  if (!diagram || aitext::isBlank(*diagram)) return ToolOutcome::failed("open_mermaid_tab requires 'diagram'");
  if (!lease->isValid()) return ToolOutcome::denied();
  std::optional<std::string> trimmedTitle;
  // A blank title becomes none; unlike SQL tabs, no title is derived from the diagram.
  if (title && !aitext::isBlank(*title)) trimmedTitle = std::string(aitext::trimmed(*title));
  if (setup_.openMermaidTab) setup_.openMermaidTab(*diagram, trimmedTitle);
  return ToolOutcome::ok(R"({"created":true})");
}

ToolOutcome QueryToolExecutor::propose(const std::optional<std::string>& text, const Lease& lease) {
  if (!text || aitext::isBlank(*text)) return ToolOutcome::failed("propose_sql requires 'sql'");
  if (!lease->isValid()) return ToolOutcome::denied();
  if (setup_.onPropose) setup_.onPropose(*text, tabTitle(std::nullopt, *text));
  return ToolOutcome::ok(tooljson::compact(tabResultPayload({{"proposed", true}})));
}

// Passes no title, because `tabTitle` on a partial text such as `SELECT * FROM inv` would return a
// name that may still be growing. Blank fragments are dropped.
void QueryToolExecutor::streamPropose(const std::string& partialText) {
  if (aitext::isBlank(partialText) || !setup_.onPropose) return;
  setup_.onPropose(partialText, std::nullopt);
}

}  // namespace orvel
