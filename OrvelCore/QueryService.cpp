#include "OrvelCore/QueryService.h"

#include "OrvelCore/ReadEffects.h"

#include "OrvelCore/SecretMasking.h"
#include "OrvelCore/SessionUnit.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <limits>
#include <mutex>
#include <stop_token>
#include <thread>

#include "OrvelCore/ConnectionManager.h"
#include "OrvelCore/SQLLexer.h"

namespace orvel {

namespace {

struct Hooks {
  std::mutex lock;
  std::shared_ptr<QueryHistorySink> historySink;
  std::shared_ptr<DangerConfirmer> dangerConfirmer;
  bool confirmsDataDeletion = true;
  DangerClassifier classifier;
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

// Statements a trailing limit clause would break or change the meaning of.
bool limitWouldBreak(const std::vector<SQLToken>& tokens) {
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

// Where the server reads the connection's text in another character set than the UTF-8 the
// window sends (SET NAMES sjis ..), a byte past ASCII may be part of a character that takes
// in a quote or a backslash after it: such a text could run other than every check read
// it. Plain ASCII reads alike in every set the server takes from a client.
std::optional<std::string> foreignReadingRefusal(const std::string& sql, const Session& session) {
  const auto set = session.sqlMode().nonUTF8CharacterSet;
  if (!set || set->empty()) return std::nullopt;
  // Line comments before the statement (a restored file's header) end at a line break,
  // which no character of any client set takes in, so only the text after them counts.
  std::size_t from = 0;
  for (;;) {
    while (from < sql.size() && std::isspace(static_cast<unsigned char>(sql[from]))) ++from;
    const bool dashes = sql.compare(from, 2, "--") == 0 &&
                        (from + 2 == sql.size() || std::isspace(static_cast<unsigned char>(sql[from + 2])));
    if (!dashes && (from >= sql.size() || sql[from] != '#')) break;
    const auto end = sql.find('\n', from);
    if (end == std::string::npos) return std::nullopt;  // comments alone
    from = end + 1;
  }
  if (std::none_of(sql.begin() + static_cast<std::ptrdiff_t>(from), sql.end(),
                   [](char c) { return static_cast<unsigned char>(c) >= 0x80; }))
    return std::nullopt;
  return "The server reads this connection's text as " + *set +
         ", but this window sends UTF-8: a statement with characters beyond ASCII could run other than it is "
         "written. Run SET NAMES utf8mb4 first.";
}

// A line that starts with DELIMITER inside a MariaDB statement: the command-line client
// joins it to the next line, so the text a script means there is not the text written here.
std::optional<std::string> clientJoinedLineRefusal(const LexedStatement& statement) {
  for (const SQLReading& reading : statement.readings)
    for (const SQLStatementSpan& span : reading.spans)
      if (span.clientJoinsLine)
        return std::string("A line that starts with DELIMITER stands inside this statement, where the command-line "
                           "client joins it to the next line: end the statement before the DELIMITER line.");
  return std::nullopt;
}

// Whether the engine would cut the statement into the same statements as the danger check
// did; true when the engine cannot tell without running the text.
bool engineAgreesOnStatements(const LexedStatement& statement, const Session& session) {
  if (!session.dialect) return true;
  const std::string& sql = statement.sql;
  const std::string_view text = std::string_view(sql).substr(0, sql.find('\0'));
  const auto engineEnds = session.dialect->statementEnds(text);
  if (!engineEnds) return true;
  std::vector<std::size_t> ends;
  // The first reading is the session's, as the check cut it; a text cut short at a NUL
  // is read again.
  const auto spans = text.size() == sql.size() ? statement.readings.front().spans
                                                : sqlStatementSpans(text, statement.readings.front().rules);
  for (const auto& span : spans)
    if (span.terminated) ends.push_back(span.end + 1);
  return ends == *engineEnds;
}

void record(const Session& session, const std::string& sql, std::chrono::system_clock::time_point startedAt,
            std::chrono::steady_clock::time_point start, ExecutedStatement::Status status,
            std::optional<long long> rowCount, std::optional<std::string> errorMessage, const std::string& typedSQL) {
  auto sink = QueryService::historySink();
  if (!sink) return;
  ExecutedStatement statement;
  statement.profileID = session.profileID;
  // Account statements are kept with their password masked.
  statement.sql = maskedSecrets(sql);
  if (!typedSQL.empty()) statement.typedSQL = maskedSecrets(typedSQL);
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
void QueryService::setDangerClassifier(DangerClassifier classifier) {
  std::lock_guard lock(hooks().lock);
  hooks().classifier = std::move(classifier);
}

namespace {

// Whether a limit may follow the one statement of `reading`, by its words: a SELECT (or
// WITH) at the top level that names no limit and that a trailing clause would not break.
bool limitFits(const SQLReading& reading, bool& ordered) {
  const auto& spans = reading.spans;
  std::size_t codeSpans = 0, ends = 0;
  for (const auto& span : spans) {
    if (span.afterDelimiterCommand) return false;
    codeSpans += span.hasCode;
    ends += span.terminated;
  }
  // One statement, first in the text, ended by at most one ";".
  if (codeSpans != 1 || spans.empty() || !spans.front().hasCode || ends > 1) return false;
  for (const auto& other : reading.asStatements)
    if (!limitFits(other, ordered)) return false;
  const auto& tokens = reading.tokens;
  if (tokens.empty() || tokens.front().quoted || tokens.front().depth != 0) return false;
  const std::string first = upperASCII(tokens.front().text);
  if (first != "SELECT" && first != "WITH") return false;
  for (std::size_t i = 0; i < tokens.size(); ++i) {
    if (tokens[i].quoted) continue;
    const std::string word = upperASCII(tokens[i].text);
    if (word == "LIMIT") return false;
    if (word == "ORDER" && i + 1 < tokens.size() && !tokens[i + 1].quoted && upperASCII(tokens[i + 1].text) == "BY")
      ordered = true;
  }
  return !limitWouldBreak(tokens);
}

// The limit applied to the statement read as `readings` (the first is the session's):
// none when any reading of it says it does not fit. The clause goes after the statement's
// last code, before the comments that end it, so that the engine reads it.
std::string autoLimited(const std::string& sql, const SQLDialect& dialect, std::optional<long long> limit,
                        const std::vector<SQLReading>& readings) {
  if (!limit || readings.empty()) return sql;
  bool ordered = false;
  for (const auto& reading : readings)
    if (!limitFits(reading, ordered)) return sql;
  const SQLReading& reading = readings.front();
  const SQLStatementSpan& span = reading.spans.front();
  const std::string_view body = std::string_view(sql).substr(span.begin, span.end - span.begin);
  // A text that begins with anything but its first word is left alone.
  const std::size_t start = sql.find_first_not_of(" \t\r\n\f\v");
  if (reading.tokens.front().offset != start) return sql;
  const bool commented = body.find("--") != std::string_view::npos || body.find("/*") != std::string_view::npos ||
                         (reading.rules.hashComments && body.find('#') != std::string_view::npos);
  const bool semicolon = body.find(';') != std::string_view::npos;
  // A ";" inside the statement (in a string or a name) is left to the user.
  if (semicolon && !commented) return sql;
  std::size_t codeEnd = span.end;
  if (commented) {
    // Only a text with comments is read again, to find where its code ends.
    for (const auto& lexeme : sqlLexemes(sql, reading.rules)) {
      if (lexeme.begin >= span.end) break;
      if (lexeme.kind == SQLLexeme::Kind::blank || lexeme.kind == SQLLexeme::Kind::comment) continue;
      if (semicolon && sql.find(';', lexeme.begin) < lexeme.end) return sql;
      codeEnd = lexeme.end;
    }
  }
  const std::string head = trimmed(std::string_view(sql).substr(0, codeEnd));
  std::string rest = trimmed(std::string_view(sql).substr(codeEnd, span.end - codeEnd));
  if (span.terminated) {
    const std::string after = trimmed(std::string_view(sql).substr(span.end + 1));
    if (!after.empty()) rest += (rest.empty() ? "" : " ") + after;
  }
  std::string order;
  if (dialect.requiresOrderByForLimit() && !ordered) order = " ORDER BY (SELECT NULL)";
  std::string out = head + order + " " + dialect.limitClause(*limit) + (span.terminated ? ";" : "");
  if (!rest.empty()) out += (rest.find('\n') == std::string::npos && !span.terminated ? " " : "\n") + rest;
  return out;
}

}  // namespace

std::string QueryService::applyAutoLimitIfNeeded(const std::string& sql, const SQLDialect& dialect,
                                                 std::optional<long long> limit, std::optional<DriverID> engine) {
  return autoLimited(sql, dialect, limit, {sqlReading(sql, SQLLexerRules::forEngine(engine))});
}

namespace {

DangerLevel classify(const LexedStatement& statement, const Session& session) {
  DangerClassifier classifier;
  {
    std::lock_guard lock(hooks().lock);
    classifier = hooks().classifier;
  }
  if (classifier) return classifier(statement.sql, session.isProduction, session.config.driver);
  return DangerGuard::classify(statement, session.isProduction);
}

LexedStatement lexedInSession(std::string sql, const Session& session) {
  return LexedStatement::lex(std::move(sql), session.config.driver, session.sqlMode());
}

// One run of a statement behind a pulling stream: the consumer's thread asks, starts the
// statement and reads the driver's stream; a cancel from any thread ends the driver's.
// A connection through an SSH tunnel names the profile's server, not the tunnel's local
// end, and one that broke because the tunnel under it closed says so: the driver alone
// only sees its server go away.
DriverError throughTunnel(const Session& session, const DriverError& error) {
  if (!session.tunnel) return error;
  return ConnectionManager::throughTunnel(error, *session.tunnel, session.config);
}

// True once no stopped statement holds the connection; false when one still does a grace
// after its stop (the server is not answering); true at once when the caller stops.
bool stoppedStatementEnded(const DriverConnection& connection, const std::stop_token& stop) {
  using namespace std::chrono_literals;
  for (;;) {
    const auto since = connection.stopPendingSince();
    if (!since || stop.stop_requested()) return true;
    if (std::chrono::steady_clock::now() - *since >= QueryService::stopAnswerGrace) return false;
    std::this_thread::sleep_for(20ms);
  }
}

class StatementRun {
 public:
  StatementRun(std::string sql, Session session, bool recordHistory, DangerLevel level,
               std::optional<long long> rowCap, bool rowCapInText, bool readOnly,
               std::shared_ptr<const LexedStatement> lexed, std::string historySQL, bool vouched,
               std::string typedSQL, std::optional<SQLDialect::ExplainMode> mode)
      : historySQL_(std::move(historySQL)),
        typedSQL_(std::move(typedSQL)),
        sql_(std::move(sql)),
        session_(std::move(session)),
        recordHistory_(recordHistory),
        level_(std::move(level)),
        rowCap_(rowCap),
        rowCapInText_(rowCapInText),
        readOnly_(readOnly),
        vouched_(vouched),
        mode_(std::move(mode)),
        lexed_(std::move(lexed)) {}

  // Consumer's thread.
  std::optional<ResultEvent> next(const std::stop_token& stop) {
    pulling_ = true;
    auto event = pull(stop);
    pulling_ = false;
    // A cancel that came while this pull was running left the record to it.
    if (event && stop.stop_requested()) end(ExecutedStatement::Status::cancelled, std::nullopt);
    return event;
  }

  // Any thread: the consumer bounded the stream; the driver's stream is bounded alike.
  void setCapacity(std::size_t events) {
    std::lock_guard lock(mutex_);
    capacity_ = events;
    if (inner_.isValid()) inner_.setCapacity(events);
  }

  // Any thread: what the consumer hands back goes on to the driver's stream, whose producer
  // allocated what the work frees.
  bool handBack(std::function<void()>& work) {
    std::lock_guard lock(mutex_);
    return inner_.isValid() && inner_.handBack(work);
  }

  // Any thread: the consumer ended the stream; the driver's stream ends too, which
  // interrupts the engine. Between two pulls, the run is recorded here.
  void cancelled() {
    std::lock_guard lock(mutex_);
    if (inner_.isValid()) inner_.cancel();
    if (!pulling_ && inner_.isValid()) end(ExecutedStatement::Status::cancelled, std::nullopt);
    if (starting_) starting_->release();
  }

 private:
  std::optional<ResultEvent> pull(const std::stop_token& stop) {
    using Status = ExecutedStatement::Status;
    if (!started_) {
      started_ = true;
      startedAt_ = std::chrono::system_clock::now();
      start_ = std::chrono::steady_clock::now();
      // The tokens the danger check judged, when they are of this text as the session
      // reads it now (an earlier statement may have changed its settings).
      bool readAnew = false;
      if (!lexed_ || lexed_->sql != sql_ || lexed_->engine != session_.config.driver ||
          lexed_->mode != session_.sqlMode()) {
        lexed_ = std::make_shared<const LexedStatement>(lexedInSession(sql_, session_));
        readAnew = true;
      }
      if (const auto refusal = clientJoinedLineRefusal(*lexed_)) {
        end(Status::failed, *refusal);
        throw DriverError::queryFailed(*refusal);
      }
      if (const auto refusal = foreignReadingRefusal(sql_, session_)) {
        end(Status::failed, *refusal);
        throw DriverError::queryFailed(*refusal);
      }
      if (!engineAgreesOnStatements(*lexed_, session_)) {
        // Running it could reach a statement the danger check never saw.
        std::string message = "The statements in this text cannot be told apart safely; run them one at a time.";
        end(Status::failed, message);
        throw DriverError::queryFailed(std::move(message));
      }
      // EXPLAIN [ANALYZE] is judged by what it explains.
      const auto target = explainedStatement(*lexed_);
      // What an EXPLAIN explains is another text, read in the same session.
      const auto explained = target.size() == sql_.size()
                                 ? lexed_
                                 : std::make_shared<const LexedStatement>(lexedInSession(std::string(target), session_));
      const auto kind = readStatementKind(*explained);
      changesSchema_ = kind == ReadStatementKind::notARead;
      // Read anew, as the server now reads it (a statement before it changed sql_mode or
      // standard_conforming_strings): judged anew too, and the verdict that asks more stands.
      DangerLevel level = readAnew ? DangerGuard::moreSevere(level_, classify(*lexed_, session_)) : level_;
      // On production a read runs unasked only when no function or view it reaches can
      // act where a rollback does not undo it; the catalogue says so (read here, off the
      // main thread, once per connection).
      std::optional<ProvenRead> proven;
      if (vouched_ || (session_.isProduction && level.isSafe() && kind == ReadStatementKind::plainRead)) {
        proven = ReadEffects::prove(*explained, session_);
        if (!proven && vouched_) {
          std::string message = "The read was not run unasked: the read check no longer vouches for it";
          end(Status::failed, message);
          throw DriverError::refusedAsWrite(std::move(message));
        }
        if (!proven) level = DangerLevel::confirm({DangerReason::Kind::writeOnProduction});
      }
      if (!level.isSafe()) {
        if (auto confirmer = QueryService::dangerConfirmer(); confirmer && !confirmer->confirm(level, sql_)) {
          end(Status::cancelled, std::nullopt);
          throw DriverError::cancelled();
        }
      }
      if (!stoppedStatementEnded(*session_.connection, stop)) {
        auto broken = DriverError::connectionLost(QueryService::brokenSessionReason);
        end(Status::failed, broken.description());
        throw broken;
      }
      // A unit of another thread on the connection (a generated run's transaction) ends
      // first: this statement must not run inside it.
      auto starting = SessionUnit::starting(*session_.connection, stop);
      std::lock_guard lock(mutex_);
      if (!starting || stop.stop_requested()) {
        end(Status::cancelled, std::nullopt);
        return std::nullopt;
      }
      starting_ = std::move(starting);
      // The plan mode, the statement and the mode off again hold the connection together.
      if (mode_) {
        inner_ = session_.connection->executeBetween(mode_->on, sql_, mode_->off);
      } else if (proven && proven->check) {
        // Another client may replace a view between the proof and the run: the run checks
        // it again in one unit with the statement.
        auto check = *proven->check;
        check.mayJoinOpenTransaction = !readOnly_;
        inner_ = session_.connection->executeProven(sql_, std::move(check));
        askIfRefused_ = !readOnly_;
        proven_ = explained;
      } else {
        inner_ = readOnly_ ? session_.connection->executeReadOnly(sql_) : session_.connection->execute(sql_);
      }
      if (capacity_ != 0) inner_.setCapacity(capacity_);
    }
    if (recorded_) return std::nullopt;
    try {
      if (capReached_) return cutEnd();
      auto event = proven_ ? firstOrAsked(stop) : inner_.next();
      // The statement has reached the server: a unit may begin behind it.
      doneStarting();
      if (!event) {
        // A run its consumer abandoned did not succeed, whatever the inner stream says.
        end(stop.stop_requested() ? Status::cancelled : Status::success, std::nullopt);
        return std::nullopt;
      }
      if (event->kind() == ResultEvent::Kind::rows && rowCap_) {
        // Only a row past the limit cuts: a batch that ends at it may be the last.
        const long long room = *rowCap_ - std::max(rowCount_.load(), 0LL);
        if (static_cast<long long>(event->rowCount()) > room) {
          event->keepFirstRows(static_cast<std::size_t>(std::max(room, 0LL)));
          capReached_ = true;
          if (!rowCapInText_) {
            std::lock_guard lock(mutex_);
            inner_.cancel();  // nothing more is fetched
          }
          if (event->rowCount() == 0) return cutEnd();  // nothing of it is shown
        }
      }
      if (event->kind() == ResultEvent::Kind::rows)
        rowCount_ = std::max(rowCount_.load(), 0LL) + static_cast<long long>(event->rowCount());
      return event;
    } catch (const DriverError& caught) {
      doneStarting();
      const DriverError error = throughTunnel(session_, caught);
      if (error.kind() == DriverError::Kind::cancelled)
        end(Status::cancelled, std::nullopt);
      else
        end(Status::failed, error.description());
      throw error;
    } catch (const std::exception& error) {
      doneStarting();
      end(Status::failed, std::string(error.what()));
      throw;
    }
  }

  void doneStarting() {
    std::lock_guard lock(mutex_);
    if (starting_) starting_->release();
  }

  // The first event of a proven read on the editor's road. Its proof refused at the run (a
  // definition it reaches changed, or what it reads could not be held): asked as a read
  // the check does not vouch for, then run as it stands.
  // Such a refusal may be another session's change between the proof and the run to what
  // the proof relied on (a definition it followed, a relation its name now finds first; on
  // MariaDB anything that moves the catalogue's fingerprint): the read is proven again
  // over the catalogue as it now is, and checked and run again as one unit, up to
  // kProofAttempts times before it counts as refused. A replacement that acts fails the
  // new proof. A catalogue that could not be read for the new proof (a relation it read
  // dropped meanwhile, a server too busy to answer in time) is read again, each try an
  // attempt. A quiet catalogue takes one attempt. The server's own refusal (it took the
  // statement for a write) or an open transaction that cannot take the check would only
  // come again: asked at once.
  std::optional<ResultEvent> firstOrAsked(const std::stop_token& stop) {
    const bool ask = askIfRefused_;
    const auto explained = std::move(proven_);
    askIfRefused_ = false;
    for (int attempt = 1;; ++attempt) {
      try {
        return inner_.next();
      } catch (const DriverError& refusal) {
        if (refusal.kind() != DriverError::Kind::refusedAsWrite) throw;
        std::optional<ProvenRead> again;
        for (bool unread = refusal.isStaleProof(); unread && attempt < kProofAttempts && !again;) {
          again = ReadEffects::prove(*explained, session_, &unread);
          if (!again && unread) ++attempt;
        }
        if (!again || !again->check) {
          if (!ask) throw;
          break;
        }
        auto check = *again->check;
        check.mayJoinOpenTransaction = !readOnly_;
        std::lock_guard lock(mutex_);
        inner_ = session_.connection->executeProven(sql_, std::move(check));
        if (capacity_ != 0) inner_.setCapacity(capacity_);
      }
    }
    // No unit waits behind the question: the statement starts again once it is answered.
    doneStarting();
    const auto level = DangerLevel::confirm({DangerReason::Kind::writeOnProduction});
    if (auto confirmer = QueryService::dangerConfirmer(); confirmer && !confirmer->confirm(level, sql_))
      throw DriverError::cancelled();
    auto starting = SessionUnit::starting(*session_.connection, stop);
    if (!starting) throw DriverError::cancelled();
    {
      std::lock_guard lock(mutex_);
      starting_ = std::move(starting);
      inner_ = session_.connection->execute(sql_);
      if (capacity_ != 0) inner_.setCapacity(capacity_);
    }
    return inner_.next();
  }

  // The automatic limit held rows back: the statement ends here, complete. A text that
  // carries the limit has at most the row held back left, read to its end so that the
  // connection is free; the rows of any other are never fetched.
  ResultEvent cutEnd() {
    if (rowCapInText_)
      while (inner_.next()) {
      }
    end(ExecutedStatement::Status::success, std::nullopt);
    return ResultEvent::complete({std::nullopt, std::chrono::steady_clock::now() - start_, true});
  }

  std::optional<long long> rows() const {
    auto n = rowCount_.load();
    return n < 0 ? std::nullopt : std::optional<long long>(n);
  }
  // Records the run once, whichever thread ends it first.
  void end(ExecutedStatement::Status status, std::optional<std::string> error) {
    if (recorded_.exchange(true)) return;
    // What the catalogue said may no longer hold after a statement that is no read.
    if (changesSchema_ && session_.connection) ReadEffects::forget(*session_.connection);
    if (recordHistory_)
      record(session_, historySQL_.empty() ? sql_ : historySQL_, startedAt_, start_, status, rows(), std::move(error),
             typedSQL_);
  }

  const std::string historySQL_;
  const std::string typedSQL_;
  const std::string sql_;
  const Session session_;
  const bool recordHistory_;
  const DangerLevel level_;
  // The rows after this many are not passed on (the automatic limit); capReached_ once a
  // row past them came. rowCapInText_: the text's own limit ends its rows.
  const std::optional<long long> rowCap_;
  const bool rowCapInText_;
  const bool readOnly_;
  const bool vouched_;
  const std::optional<SQLDialect::ExplainMode> mode_;
  // A proven read run on the editor's own road: a refusal of its proof at the run is
  // asked, as a read the check does not vouch for; until its first event.
  bool askIfRefused_ = false;
  // The statement a proven run's proof judged, while its first event may still be refused.
  std::shared_ptr<const LexedStatement> proven_;
  static constexpr int kProofAttempts = 10;
  std::shared_ptr<const LexedStatement> lexed_;  // read and set by the consumer's thread before the start
  bool capReached_ = false;
  std::atomic<bool> changesSchema_ = false;  // set before the statement starts
  // Set by the consumer's thread before the statement starts; inner_ under the lock.
  bool started_ = false;
  std::chrono::system_clock::time_point startedAt_;
  std::chrono::steady_clock::time_point start_;
  std::atomic<long long> rowCount_{-1};  // -1: no rows event yet
  std::atomic<bool> pulling_{false};
  std::atomic<bool> recorded_{false};
  std::mutex mutex_;
  Stream<ResultEvent> inner_;
  std::size_t capacity_ = 0;  // under the lock
  // From the statement's start until it has reached the server; under the lock.
  std::unique_ptr<SessionUnit::Start> starting_;
};

}  // namespace

bool QueryService::isBroken(const Session& session) {
  if (!session.connection) return false;
  const auto since = session.connection->stopPendingSince();
  return since && std::chrono::steady_clock::now() - *since >= stopAnswerGrace;
}

PlannedStatement QueryService::plan(const std::string& sql, const Session& session, std::optional<long long> autoLimit) {
  return plan(lexedInSession(sql, session), session, autoLimit);
}

PlannedStatement QueryService::plan(LexedStatement statement, const Session& session, std::optional<long long> autoLimit) {
  // The statement asks for one row more than the limit, which the run holds back: whether
  // it comes tells a result the limit cut from one that has exactly as many rows.
  std::optional<long long> asked;
  if (autoLimit) asked = *autoLimit < std::numeric_limits<long long>::max() ? *autoLimit + 1 : *autoLimit;
  std::string text = autoLimited(statement.sql, *session.dialect, asked, statement.readings);
  std::optional<long long> rowCap;
  bool rowCapInText = false;
  if (text != statement.sql) {
    rowCap = autoLimit;
    rowCapInText = !session.dialect->limitClause(*asked).empty();
    // A dialect without a limit clause (PartiQL) cannot say it in the statement: the rows
    // beyond the limit are then not read.
    if (!rowCapInText) text = statement.sql;
  }
  // The history keeps the statement with the tab's limit, as a run from there reads it.
  std::string historySQL, typedSQL;
  if (rowCapInText && asked != autoLimit) historySQL = autoLimited(statement.sql, *session.dialect, autoLimit, statement.readings);
  if (rowCapInText) typedSQL = statement.sql;
  // The limit made another text: that one runs, and is what the checks read.
  auto lexed = std::make_shared<const LexedStatement>(text == statement.sql ? std::move(statement)
                                                                            : lexedInSession(text, session));
  DangerLevel level = classify(*lexed, session);
  return {std::move(text),       std::move(level),       rowCap, false, std::move(lexed),
          rowCapInText,          std::move(historySQL), false,  std::move(typedSQL)};
}

Stream<ResultEvent> QueryService::execute(PlannedStatement statement, const Session& session, bool recordHistory,
                                          bool dangerPreconfirmed) {
  DangerLevel level = std::move(statement.level);
  if (level.kind == DangerLevel::Kind::confirm && level.reason.isSoftDataDeletion() &&
      (dangerPreconfirmed || !confirmsDataDeletion()))
    level = DangerLevel::safe();
  return instrumented(std::move(statement.sql), session, recordHistory && session.recordHistory, level,
                      statement.rowCap, statement.rowCapInText, statement.readOnly, std::move(statement.lexed),
                      std::move(statement.historySQL), statement.vouched, std::move(statement.typedSQL),
                      std::move(statement.mode));
}

Stream<ResultEvent> QueryService::execute(std::string sql, const Session& session, std::optional<long long> autoLimit,
                                          bool recordHistory, bool dangerPreconfirmed) {
  return execute(plan(sql, session, autoLimit), session, recordHistory, dangerPreconfirmed);
}

Stream<ResultEvent> QueryService::selectAll(const TableRef& table, const Session& session,
                                            const std::optional<std::string>& whereClause,
                                            const std::vector<OrderBy>& orderBy, long long limit,
                                            long long offset) {
  std::string text = session.dialect->select(table, whereClause, orderBy, limit, offset);
  auto lexed = std::make_shared<const LexedStatement>(lexedInSession(text, session));
  DangerLevel level = classify(*lexed, session);
  return execute(PlannedStatement{std::move(text), std::move(level), std::nullopt, false, std::move(lexed)}, session,
                 true, false);
}


Stream<ResultEvent> QueryService::instrumented(std::string sql, const Session& session, bool recordHistory,
                                               DangerLevel level, std::optional<long long> rowCap, bool rowCapInText,
                                               bool readOnly, std::shared_ptr<const LexedStatement> lexed,
                                               std::string historySQL, bool vouched, std::string typedSQL,
                                               std::optional<SQLDialect::ExplainMode> mode) {
  auto run = std::make_shared<StatementRun>(std::move(sql), session, recordHistory, std::move(level), rowCap,
                                            rowCapInText, readOnly, std::move(lexed), std::move(historySQL),
                                            vouched, std::move(typedSQL), std::move(mode));
  return Stream<ResultEvent>::pulling([run](const std::stop_token& stop) { return run->next(stop); },
                                      [run](StreamTermination reason) {
                                        if (reason == StreamTermination::cancelled) run->cancelled();
                                      },
                                      [run](std::size_t events) { run->setCapacity(events); },
                                      [run](std::function<void()>& work) { return run->handBack(work); });
}

}  // namespace orvel
