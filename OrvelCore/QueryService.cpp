#include "OrvelCore/QueryService.h"

#include "OrvelCore/SecretMasking.h"

#include <algorithm>
#include <mutex>
#include <stop_token>

#include "OrvelCore/SQLLexer.h"

namespace orvel {

namespace {

struct Hooks {
  std::mutex lock;
  std::shared_ptr<QueryHistorySink> historySink;
  std::shared_ptr<DangerConfirmer> dangerConfirmer;
  bool confirmsDataDeletion = true;
};

Hooks& hooks() {
  static auto* h = new Hooks;
  return *h;
}

std::string trimmed(std::string_view s) {
  auto isSpace = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
  std::size_t b = 0, e = s.size();
  while (b < e && isSpace(s[b])) ++b;
  while (e > b && isSpace(s[e - 1])) --e;
  return std::string(s.substr(b, e - b));
}

std::string lowerASCII(std::string_view s) {
  std::string out(s);
  for (auto& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// Statements a trailing limit clause would break or change the meaning of.
bool limitWouldBreak(const std::string& text) {
  auto tokens = sqlTokens(text);
  if (tokens.empty()) return true;
  auto word = [&](std::size_t i) { return tokens[i].quoted ? std::string() : upperASCII(tokens[i].text); };
  const std::string first = word(0);
  if (first == "WITH") {
    // The main statement is the first top-level statement word after the CTEs.
    for (std::size_t i = 1; i < tokens.size(); ++i) {
      if (tokens[i].depth != 0) continue;
      auto w = word(i);
      if (w == "SELECT") break;
      if (w == "INSERT" || w == "UPDATE" || w == "DELETE" || w == "MERGE" || w == "VALUES" || w == "TABLE")
        return true;
    }
  }
  if (first == "SELECT" && tokens.size() > 1 && word(1) == "TOP") return true;
  for (std::size_t i = 0; i < tokens.size(); ++i) {
    if (tokens[i].depth != 0) continue;
    auto w = word(i);
    if (w == "INTO") return true;  // SELECT ... INTO creates a table
    if (w == "FOR" && i + 1 < tokens.size()) {
      auto next = word(i + 1);
      if (next == "UPDATE" || next == "SHARE" || next == "NO" || next == "KEY") return true;  // locking clause
    }
    if (w == "LOCK" && i + 1 < tokens.size() && word(i + 1) == "IN") return true;  // LOCK IN SHARE MODE
  }
  return false;
}

// Whether the engine would cut `sql` into the same statements as the danger check did;
// true when the engine cannot tell without running the text.
bool engineAgreesOnStatements(const std::string& sql, const Session& session) {
  if (!session.dialect) return true;
  const std::string_view text = std::string_view(sql).substr(0, sql.find('\0'));
  const auto engineEnds = session.dialect->statementEnds(text);
  if (!engineEnds) return true;
  std::vector<std::size_t> ends;
  for (const auto& span : sqlStatementSpans(text, SQLLexerRules::forEngine(session.config.driver)))
    if (span.terminated) ends.push_back(span.end + 1);
  return ends == *engineEnds;
}

void record(const Session& session, const std::string& sql, std::chrono::system_clock::time_point startedAt,
            std::chrono::steady_clock::time_point start, ExecutedStatement::Status status,
            std::optional<long long> rowCount, std::optional<std::string> errorMessage) {
  auto sink = QueryService::historySink();
  if (!sink) return;
  ExecutedStatement statement;
  statement.profileID = session.profileID;
  // Account statements are kept with their password masked.
  statement.sql = maskedSecrets(sql);
  statement.startedAt = startedAt;
  statement.duration = std::chrono::steady_clock::now() - start;
  statement.status = status;
  statement.rowCount = rowCount;
  statement.errorMessage = std::move(errorMessage);
  sink->record(statement);
}

}  // namespace

std::shared_ptr<QueryHistorySink> QueryService::historySink() {
  std::lock_guard lock(hooks().lock);
  return hooks().historySink;
}
void QueryService::setHistorySink(std::shared_ptr<QueryHistorySink> sink) {
  std::lock_guard lock(hooks().lock);
  hooks().historySink = std::move(sink);
}
std::shared_ptr<DangerConfirmer> QueryService::dangerConfirmer() {
  std::lock_guard lock(hooks().lock);
  return hooks().dangerConfirmer;
}
void QueryService::setDangerConfirmer(std::shared_ptr<DangerConfirmer> confirmer) {
  std::lock_guard lock(hooks().lock);
  hooks().dangerConfirmer = std::move(confirmer);
}
bool QueryService::confirmsDataDeletion() {
  std::lock_guard lock(hooks().lock);
  return hooks().confirmsDataDeletion;
}
void QueryService::setConfirmsDataDeletion(bool confirms) {
  std::lock_guard lock(hooks().lock);
  hooks().confirmsDataDeletion = confirms;
}

std::string QueryService::applyAutoLimitIfNeeded(const std::string& sql, const SQLDialect& dialect,
                                                 std::optional<long long> limit) {
  if (!limit) return sql;
  std::string text = trimmed(sql);
  if (text.empty()) return sql;
  bool hadSemicolon = false;
  if (text.back() == ';') {
    hadSemicolon = true;
    text = trimmed(std::string_view(text).substr(0, text.size() - 1));
  }
  if (text.find(';') != std::string::npos) return sql;
  const std::string lower = lowerASCII(text);
  if (lower.rfind("select", 0) != 0 && lower.rfind("with", 0) != 0) return sql;
  std::string word;
  for (char c : lower + " ") {
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '(' || c == ')') {
      if (word == "limit") return sql;
      word.clear();
    } else {
      word.push_back(c);
    }
  }
  if (limitWouldBreak(text)) return sql;
  std::string order;
  if (dialect.requiresOrderByForLimit() && lower.find("order by") == std::string::npos) order = " ORDER BY (SELECT NULL)";
  return text + order + " " + dialect.limitClause(*limit) + (hadSemicolon ? ";" : "");
}

Stream<ResultEvent> QueryService::execute(std::string sql, const Session& session, std::optional<long long> autoLimit,
                                          bool recordHistory, bool dangerPreconfirmed) {
  std::string text = applyAutoLimitIfNeeded(sql, *session.dialect, autoLimit);
  bool recorded = recordHistory && session.recordHistory;
  DangerLevel level = DangerGuard::classify(text, session.isProduction, session.config.driver);
  if (level.kind == DangerLevel::Kind::confirm && level.reason.isSoftDataDeletion() &&
      (dangerPreconfirmed || !confirmsDataDeletion()))
    level = DangerLevel::safe();
  return instrumented(std::move(text), session, recorded, level);
}

Stream<ResultEvent> QueryService::selectAll(const TableRef& table, const Session& session,
                                            const std::optional<std::string>& whereClause,
                                            const std::optional<OrderBy>& orderBy, long long limit,
                                            long long offset) {
  std::string text = session.dialect->select(table, whereClause, orderBy, limit, offset);
  DangerLevel level = DangerGuard::classify(text, session.isProduction, session.config.driver);
  if (level.kind == DangerLevel::Kind::confirm && level.reason.isSoftDataDeletion() && !confirmsDataDeletion())
    level = DangerLevel::safe();
  return instrumented(std::move(text), session, session.recordHistory, level);
}

namespace {
// A connection that broke because the SSH tunnel under it closed says so: the driver
// alone only sees its server go away.
DriverError throughTunnel(const Session& session, const DriverError& error) {
  if (!session.tunnel) return error;
  if (error.kind() != DriverError::Kind::connectionLost && error.kind() != DriverError::Kind::queryFailed) return error;
  auto closed = session.tunnel->failure();
  if (!closed) return error;
  return DriverError::connectionLost(*closed + " (" + error.description() + ")");
}
}  // namespace

Stream<ResultEvent> QueryService::instrumented(std::string sql, const Session& session, bool recordHistory,
                                               DangerLevel level) {
  using Status = ExecutedStatement::Status;
  return Stream<ResultEvent>::make([sql = std::move(sql), session, recordHistory,
                                    level](const Stream<ResultEvent>::Continuation& out) {
    const auto startedAt = std::chrono::system_clock::now();
    const auto start = std::chrono::steady_clock::now();
    auto recordRun = [&](Status status, std::optional<long long> rows, std::optional<std::string> error) {
      if (recordHistory) record(session, sql, startedAt, start, status, rows, std::move(error));
    };

    if (!engineAgreesOnStatements(sql, session)) {
      // Running it could reach a statement the danger check never saw.
      std::string message = "The statements in this text cannot be told apart safely; run them one at a time.";
      recordRun(Status::failed, std::nullopt, message);
      out.fail(DriverError::queryFailed(std::move(message)));
      return;
    }
    if (!level.isSafe()) {
      if (auto confirmer = dangerConfirmer(); confirmer && !confirmer->confirm(level, sql)) {
        recordRun(Status::cancelled, std::nullopt, std::nullopt);
        out.fail(DriverError::cancelled());
        return;
      }
    }

    auto inner = session.connection->execute(sql);
    // The consumer ending our stream ends the connection's, which interrupts the engine.
    std::stop_callback stopInner(out.stopToken(), [&inner] { inner.cancel(); });
    std::optional<long long> rowCount;
    try {
      while (auto event = inner.next()) {
        if (event->kind() == ResultEvent::Kind::rows)
          rowCount = rowCount.value_or(0) + static_cast<long long>(event->rowBatch().size());
        out.yield(std::move(*event));
      }
    } catch (const DriverError& caught) {
      const DriverError error = throughTunnel(session, caught);
      if (error.kind() == DriverError::Kind::cancelled)
        recordRun(Status::cancelled, rowCount, std::nullopt);
      else
        recordRun(Status::failed, rowCount, error.description());
      out.fail(error);
      return;
    } catch (const std::exception& error) {
      recordRun(Status::failed, rowCount, std::string(error.what()));
      out.fail(std::current_exception());
      return;
    }
    // A run its consumer abandoned did not succeed, whatever the inner stream says.
    recordRun(out.stopToken().stop_requested() ? Status::cancelled : Status::success, rowCount, std::nullopt);
    out.finish();
  });
}

}  // namespace orvel
