/*
 * Routes a tool call by its name to the private method that carries it out, handing over the named
 * arguments as optional text, so a missing one reaches the method as an empty optional. The same
 * lease travels on to the methods that wait for a database, the user or a callback. Options and
 * counters are read and written under mutex_, since calls may overlap.
 */
#include "OrvelAI/QueryToolExecutor.h"

#include "OrvelAI/AIText.h"
#include "OrvelAI/ToolJSON.h"

namespace orvel {

using tooljson::argument;

// setup_ is declared before options_ in the class, so it is already filled when options_ copies
// its starting value. setup_ is const: later changes through setOptions show in options_ and not
// in setup_.options.
QueryToolExecutor::QueryToolExecutor(Setup setup) : setup_(std::move(setup)), options_(setup_.options) {}

QueryToolExecutor::~QueryToolExecutor() = default;

// Returns a copy taken under the lock, so both flags come from the same setOptions call.
QueryToolExecutor::Options QueryToolExecutor::options() const {
  std::lock_guard lock(mutex_);
  return options_;
}

void QueryToolExecutor::setOptions(Options options) {
  std::lock_guard lock(mutex_);
  options_ = options;
}

int QueryToolExecutor::overviewFetchCount() const {
  std::lock_guard lock(mutex_);
  return overviewFetchCount_;
}

int QueryToolExecutor::overviewBuildCount() const {
  std::lock_guard lock(mutex_);
  return overviewBuildCount_;
}

ToolOutcome QueryToolExecutor::execute(const AIToolCall& call) { return execute(call, AIExecutionLease::alwaysValid()); }

ToolOutcome QueryToolExecutor::execute(const AIToolCall& call, const Lease& lease) {
  // A null lease is refused here, which lets the methods below dereference it unchecked.
  if (!lease || !lease->isValid()) return ToolOutcome::denied();
  const std::string& name = call.name;
  if (name == "get_schema") return getSchema(argument(call, "tables"), argument(call, "mode"), lease);
  if (name == "propose_sql" || name == "propose_query") {
    // Either tool name accepts either argument: "sql" is read when "query" is absent.
    auto text = argument(call, "query");
    return propose(text ? text : argument(call, "sql"), lease);
  }
  if (name == "run_sql") return runSQL(argument(call, "sql"), lease);
  if (name == "get_sample_rows") return sampleRows(argument(call, "table"), lease);
  if (name == "read_current_tab") return readCurrentTab();
  if (name == "get_open_tabs") return openTabsList();
  if (name == "run_tab_statements") return runTabStatements(argument(call, "which"), lease);
  // Anything but the exact text "true", a missing argument included, means a plain EXPLAIN.
  if (name == "explain_query") return explainQuery(argument(call, "analyze") == std::optional<std::string>("true"), lease);
  if (name == "create_debug_tab") return createDebugTabTool(argument(call, "sql"), argument(call, "title"), lease);
  if (name == "open_mermaid_tab") return openMermaidTabTool(argument(call, "diagram"), argument(call, "title"), lease);
  if (name == "get_artifact")
    return getArtifact(argument(call, "artifact_id"), argument(call, "version_number"), false);
  if (name == "get_artifact_overview")
    return getArtifact(argument(call, "artifact_id"), argument(call, "version_number"), true);
  if (name == "read_artifact_chunk")
    return readArtifactChunk(argument(call, "artifact_id"), argument(call, "version_number"),
                             argument(call, "chunk_index"));
  // An unknown name is answered as a failed outcome, not thrown.
  return ToolOutcome::failed(tooljson::unknownTool(name));
}

}  // namespace orvel
