#pragma once
// The one road by which a statement of the user runs on a session: automatic row limit,
// danger classification and confirmation, the connection's event stream passed on, and
// one history record per run.
#include <memory>
#include <optional>
#include <string>

#include "OrvelCore/DangerGuard.h"
#include "OrvelCore/ExecutedStatement.h"
#include "OrvelCore/Session.h"
#include "OrvelDriverKit/ResultEvent.h"
#include "OrvelPlatform/Stream.h"

namespace orvel {

class QueryHistorySink {
 public:
  virtual ~QueryHistorySink() = default;
  // Called from the statement's producing thread; must accept calls from any thread.
  virtual void record(const ExecutedStatement& statement) = 0;
};

class DangerConfirmer {
 public:
  virtual ~DangerConfirmer() = default;
  // Asks the user; blocks the calling (producing) thread until answered. True runs it.
  virtual bool confirm(const DangerLevel& level, const std::string& sql) = 0;
};

class QueryService {
 public:
  QueryService() = delete;

  static constexpr long long defaultAutoLimit = 1000;

  // Never blocks and never throws: everything happens behind the returned stream.
  static Stream<ResultEvent> execute(std::string sql, const Session& session, std::optional<long long> autoLimit,
                                     bool recordHistory, bool dangerPreconfirmed);
  static Stream<ResultEvent> selectAll(const TableRef& table, const Session& session,
                                       const std::optional<std::string>& whereClause,
                                       const std::optional<OrderBy>& orderBy, long long limit,
                                       long long offset = 0);
  static std::string applyAutoLimitIfNeeded(const std::string& sql, const SQLDialect& dialect,
                                            std::optional<long long> limit);

  // Process-wide hooks; each access copies under one lock.
  static std::shared_ptr<QueryHistorySink> historySink();
  static void setHistorySink(std::shared_ptr<QueryHistorySink> sink);
  static std::shared_ptr<DangerConfirmer> dangerConfirmer();
  static void setDangerConfirmer(std::shared_ptr<DangerConfirmer> confirmer);
  static bool confirmsDataDeletion();
  static void setConfirmsDataDeletion(bool confirms);

 private:
  static Stream<ResultEvent> instrumented(std::string sql, const Session& session, bool recordHistory,
                                          DangerLevel level);
};

}  // namespace orvel
