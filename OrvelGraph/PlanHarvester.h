#pragma once
// Explains a bounded number of the user's recent SELECT statements on the session and
// reports the tables their plans read without an index (the full-scan rule). Each
// EXPLAIN goes through the query service without history; one that fails contributes
// nothing. Blocking: call it off the main thread.
#include <cstddef>
#include <string>
#include <vector>

#include "OrvelCore/Session.h"
#include "OrvelGraph/Insight.h"
#include "OrvelGraph/SchemaGraph.h"

namespace orvel {

struct PlanHarvester {
  PlanHarvester() = delete;

  static constexpr std::size_t workspaceLimit = 30;

  // The statements the application itself sends (the session dialect's process and user
  // lists) are left out; with the schema graph, a scan an index would not change is too.
  static std::vector<Insight> analyze(const std::vector<std::string>& statements, const Session& session,
                                      std::size_t limit, const SchemaGraph* graph = nullptr);

  // The statements that will be explained, trimmed, in input order: selects that name no
  // catalogue (PostgreSQL's pg_ relations, information_schema, performance_schema, the
  // mysql and sys schemas, SQLite's sqlite_ tables) and are none of `ownStatements`, the
  // first spelling of each one as told apart by lower case and collapsed white space, at
  // most `limit` of them. Each is read as `engine` reads it.
  static std::vector<std::string> candidates(const std::vector<std::string>& statements, std::size_t limit,
                                             const std::vector<std::string>& ownStatements = {},
                                             std::optional<DriverID> engine = std::nullopt);
};

}  // namespace orvel
