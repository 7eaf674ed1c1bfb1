#pragma once
// The one road by which a statement of the user runs on a session: automatic row limit,
// danger classification (once per statement) and confirmation, the connection's event
// stream wrapped, and one history record per run.
//
// The returned stream has no thread of its own: the consumer's next() asks the danger
// confirmer (first call only), starts the statement and reads the driver's stream, so a
// statement crosses two threads on its way to a result buffer: the driver's and the
// buffer's reader.
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "OrvelCore/DangerGuard.h"
#include "OrvelCore/ExecutedStatement.h"
#include "OrvelCore/SQLLexer.h"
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

// Classifies one statement's danger; DangerGuard::classify unless replaced.
using DangerClassifier = std::function<DangerLevel(std::string_view sql, bool isProduction, DriverID engine)>;

// A statement as the query service will send it: the automatic limit applied and its
// danger classified.
struct PlannedStatement {
  std::string sql;
  DangerLevel level;
  // The automatic limit: the rows after this many are not passed on, and the completion
  // says whether there were any (QueryStats::rowsLeftOut).
  std::optional<long long> rowCap = std::nullopt;
  // Runs in the engine's read-only mode (DriverConnection::executeReadOnly): for what
  // runs without the user's approval.
  bool readOnly = false;
  // `sql` as the checks read it, carried on to the run's own checks; none (or another
  // text, or the session's settings changed since): the run lexes `sql` itself.
  std::shared_ptr<const LexedStatement> lexed = nullptr;
  // Whether `sql` carries the limit (one row more than rowCap, to tell whether rows were
  // left out): its rows end by themselves. Otherwise (a dialect without a limit clause)
  // those after the cap are never fetched.
  bool rowCapInText = false;
  // What the history keeps of the run when it is not `sql`: the statement as the user ran
  // it, with the tab's own limit rather than the one row more that tells a cut result.
  std::string historySQL = {};
  // Runs unasked because the read check vouched for it (readOnly too): runs only where the
  // check still holds, in one unit with it, and fails with refusedAsWrite before running
  // where it does not (DriverConnection::executeProven).
  bool vouched = false;
  // The statement as the user wrote it, when the history's text carries the window's limit.
  std::string typedSQL = {};
  // Runs between the session's plan mode turned on and off, as one unit on the connection
  // (DriverConnection::executeBetween): no other request lands inside the mode.
  std::optional<SQLDialect::ExplainMode> mode = std::nullopt;
  // Whether a confirmation of a whole batch that deletes data covers it.
  bool isSoftDataDeletion() const {
    return level.kind == DangerLevel::Kind::confirm && level.reason.isSoftDataDeletion();
  }
};

class QueryService {
 public:
  QueryService() = delete;

  static constexpr long long defaultAutoLimit = 1000;

  // Applies the limit and classifies; the one place a statement is classified.
  static PlannedStatement plan(const std::string& sql, const Session& session, std::optional<long long> autoLimit);
  // The same for a statement the splitter lexed in the session's mode: its tokens are
  // judged, and lexed anew only when the limit changes the text.
  static PlannedStatement plan(LexedStatement statement, const Session& session, std::optional<long long> autoLimit);
  // Never blocks and never throws: everything happens behind the returned stream.
  static Stream<ResultEvent> execute(PlannedStatement statement, const Session& session, bool recordHistory,
                                     bool dangerPreconfirmed);
  // plan() then execute().
  static Stream<ResultEvent> execute(std::string sql, const Session& session, std::optional<long long> autoLimit,
                                     bool recordHistory, bool dangerPreconfirmed);
  static Stream<ResultEvent> selectAll(const TableRef& table, const Session& session,
                                       const std::optional<std::string>& whereClause,
                                       const std::vector<OrderBy>& orderBy, long long limit,
                                       long long offset = 0);
  // The statement is read as `engine` reads it.
  static std::string applyAutoLimitIfNeeded(const std::string& sql, const SQLDialect& dialect,
                                            std::optional<long long> limit,
                                            std::optional<DriverID> engine = std::nullopt);

  // A statement that was stopped holds its connection until the server answers the stop.
  // The next statement waits this long after the stop for that; then the session is
  // broken: the statement fails at once with `brokenSessionReason` (connectionLost)
  // instead of waiting behind a server that may never answer.
  static constexpr std::chrono::milliseconds stopAnswerGrace{2000};
  static constexpr const char* brokenSessionReason =
      "the server has not answered since a statement was stopped; reconnect to go on";
  // Whether the session's connection is held by a stopped statement past the grace.
  static bool isBroken(const Session& session);

  // Process-wide hooks; each access copies under one lock.
  static std::shared_ptr<QueryHistorySink> historySink();
  static void setHistorySink(std::shared_ptr<QueryHistorySink> sink);
  static std::shared_ptr<DangerConfirmer> dangerConfirmer();
  static void setDangerConfirmer(std::shared_ptr<DangerConfirmer> confirmer);
  static bool confirmsDataDeletion();
  static void setConfirmsDataDeletion(bool confirms);
  // None restores DangerGuard::classify.
  static void setDangerClassifier(DangerClassifier classifier);

 private:
  // `rowCap`, `rowCapInText`, `historySQL`, `vouched`, `typedSQL` and `mode` as PlannedStatement says.
  static Stream<ResultEvent> instrumented(std::string sql, const Session& session, bool recordHistory,
                                          DangerLevel level, std::optional<long long> rowCap = std::nullopt,
                                          bool rowCapInText = false, bool readOnly = false,
                                          std::shared_ptr<const LexedStatement> lexed = nullptr,
                                          std::string historySQL = {}, bool vouched = false,
                                          std::string typedSQL = {},
                                          std::optional<SQLDialect::ExplainMode> mode = std::nullopt);
};

}  // namespace orvel
