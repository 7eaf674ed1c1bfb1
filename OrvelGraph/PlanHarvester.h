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

namespace orvel {

struct PlanHarvester {
  PlanHarvester() = delete;

  static constexpr std::size_t workspaceLimit = 30;

  static std::vector<Insight> analyze(const std::vector<std::string>& statements, const Session& session,
                                      std::size_t limit);

  // The statements that will be explained, trimmed, in input order: selects that name no
  // catalogue (pg_stat, pg_catalog, information_schema, sqlite_master), the first
  // spelling of each one as told apart by lower case and collapsed white space, at most
  // `limit` of them.
  static std::vector<std::string> candidates(const std::vector<std::string>& statements, std::size_t limit);
};

}  // namespace orvel
