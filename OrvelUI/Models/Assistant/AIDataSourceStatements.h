#pragma once
// The assistant's statements on a document, search or vector source: how one is judged
// before the user approves it, and the runner that carries it out once approved. A
// statement is MongoDB shell text on a document source, and the JSON operation of the
// query tabs on a search or vector source.
//
// Only the first command of a statement's text runs, so the judgement covers that command
// alone: whether it reads, how dangerous its writes are (the data-source danger guard) and
// the commands the store will be sent, for the approval card. A read is counted in
// documents, keeps a few sample documents each shortened to a bounded text, and is stopped
// at its time-out; a write is applied change set by change set with the lease checked
// before each and after the last. Blocking, on the tool's own thread; never throws.
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "OrvelAI/QueryToolExecutor.h"
#include "OrvelAI/StatementApproval.h"
#include "OrvelCore/DataSourceSession.h"

namespace orvel::AIDataSourceStatements {

struct Limits {
  std::size_t sampleDocuments = 10;
  std::size_t sampleCharacters = 2000;  // of one sample document's text
  std::chrono::milliseconds timeout = std::chrono::seconds(90);
};

// What the approval card shows and whether the statement may run without asking; on a
// production source every write is judged as one.
ScriptAssessment assess(const std::string& statement, DataSourceKind kind, bool isProduction = false);

AIDirectStatementResult run(const std::string& statement, const DataSourceSession& session,
                            const std::shared_ptr<AIExecutionLease>& lease, const Limits& limits,
                            const std::function<void()>& onRefreshSchema);

}  // namespace orvel::AIDataSourceStatements
