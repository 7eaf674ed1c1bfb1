#pragma once
// How statements the application generates (grid edits, designers, imports, backups) run:
// one at a time through the query service with no automatic limit, each result stream
// read to its end and its events dropped, and — when the engine has transactions —
// between the dialect's BEGIN and COMMIT, with ROLLBACK after the first failure.
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <string>
#include <vector>

#include "OrvelCore/Session.h"

namespace orvel {

struct GeneratedStatement {
  std::string sql;
  bool recordHistory = true;  // false for texts that carry a secret
};

class GeneratedStatements {
 public:
  GeneratedStatements() = delete;

  // Runs one text and reads its stream to the end; throws what ends the stream.
  static void run(const std::string& sql, const Session& session, bool recordHistory, bool dangerPreconfirmed);
  // As run(), swallowing every failure (ROLLBACK and the like).
  static void runIgnoringFailure(const std::string& sql, const Session& session, bool recordHistory);

  // Runs `statements` in order as one unit. Nothing is sent for an empty list. With
  // transactions: a failing BEGIN is thrown and nothing else runs; a failing statement or
  // COMMIT is followed by ROLLBACK (whose own failure is ignored) and its error thrown.
  // Without: the first failure is thrown and what ran before it stays. Returns the number
  // of statements run (BEGIN and COMMIT not counted). `beforeCommit`, when given, runs
  // after the last statement inside the transaction: what it throws rolls everything back.
  // With transactions the whole run is one SessionUnit: no statement of another thread
  // runs on the connection between BEGIN and COMMIT or ROLLBACK.
  // `completed`, when given, counts the statements that ran to their end, also when a later
  // one failed (what an engine that commits each DDL statement on its own kept).
  static std::int64_t runAll(const std::vector<GeneratedStatement>& statements, const Session& session,
                             bool dangerPreconfirmed, const std::function<void()>& beforeCommit = {},
                             std::size_t* completed = nullptr);
  static std::int64_t runAll(const std::vector<std::string>& statements, const Session& session,
                             bool dangerPreconfirmed, const std::function<void()>& beforeCommit = {},
                             std::size_t* completed = nullptr);

  // The user-visible text of a failure: a DriverError's description, else what().
  static std::string describe(const std::exception_ptr& error);
};

}  // namespace orvel
