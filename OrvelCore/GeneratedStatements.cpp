/*
 * Sends generated SQL through QueryService one text at a time, with run() as the single path to
 * the server. The string overload of runAll wraps its texts and hands them to the main one, which
 * holds a SessionUnit from before BEGIN until after COMMIT or ROLLBACK. Errors leave as
 * exceptions; only runIgnoringFailure, used for ROLLBACK, swallows them.
 */
#include "OrvelCore/GeneratedStatements.h"

#include <optional>

#include "OrvelCore/QueryService.h"
#include "OrvelCore/SessionUnit.h"

namespace orvel {

void GeneratedStatements::run(const std::string& sql, const Session& session, bool recordHistory,
                              bool dangerPreconfirmed) {
  auto stream = QueryService::execute(sql, session, std::nullopt, recordHistory, dangerPreconfirmed);
  while (stream.next()) {
  }
}

void GeneratedStatements::runIgnoringFailure(const std::string& sql, const Session& session, bool recordHistory) {
  try {
    run(sql, session, recordHistory, true);
  } catch (...) {
  }
}

std::int64_t GeneratedStatements::runAll(const std::vector<GeneratedStatement>& statements, const Session& session,
                                         bool dangerPreconfirmed, const std::function<void()>& beforeCommit,
                                         std::size_t* completed) {
  // Reset before the empty-list return, so the caller does not read a stale count.
  if (completed) *completed = 0;
  if (statements.empty()) return 0;
  const bool transactional = session.capabilities.transactions;
  // No other tab's statement runs between BEGIN and COMMIT, inside this transaction.
  std::optional<SessionUnit> unit;
  if (transactional) unit.emplace(session);
  // The transaction around the statements is the program's own: only the statements
  // themselves go into the history.
  if (transactional) run(session.dialect->beginTransactionSQL(), session, false, dangerPreconfirmed);
  // BEGIN stays outside the try, so its failure sends no ROLLBACK; COMMIT is inside, so its
  // failure does.
  try {
    for (const auto& statement : statements) {
      run(statement.sql, session, statement.recordHistory, dangerPreconfirmed);
      // Counted only after the stream has ended: if the third of five statements fails, this stays
      // 2, even after ROLLBACK.
      if (completed) ++*completed;
    }
    // Also called without transactions, where a throw reaches the caller but undoes nothing.
    if (beforeCommit) beforeCommit();
    if (transactional) run("COMMIT", session, false, dangerPreconfirmed);
  } catch (...) {
    if (transactional) runIgnoringFailure("ROLLBACK", session, false);
    throw;
  }
  return static_cast<std::int64_t>(statements.size());
}

std::int64_t GeneratedStatements::runAll(const std::vector<std::string>& statements, const Session& session,
                                         bool dangerPreconfirmed, const std::function<void()>& beforeCommit,
                                         std::size_t* completed) {
  std::vector<GeneratedStatement> plain;
  plain.reserve(statements.size());
  // These texts all ask for a history entry; one that must stay out needs the GeneratedStatement
  // overload.
  for (const auto& sql : statements) plain.push_back({sql, true});
  return runAll(plain, session, dangerPreconfirmed, beforeCommit, completed);
}


}  // namespace orvel
