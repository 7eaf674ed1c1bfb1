// The replay half of BackupService: a script file run statement by statement.
#include <algorithm>
#include <functional>
#include <fstream>
#include <iterator>
#include <map>
#include <stdexcept>
#include <system_error>

#include "OrvelCore/BackupService.h"
#include "OrvelCore/GeneratedStatements.h"
#include "OrvelCore/QueryService.h"
#include "OrvelCore/SessionReadingKept.h"
#include "OrvelCore/SessionUnit.h"
#include "OrvelCore/SQLLexer.h"
#include "OrvelCore/StatementSplitter.h"
#include "OrvelPlatform/Error.h"
#include "OrvelPlatform/Unicode.h"

namespace orvel {

namespace {

std::string readUTF8File(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in)
    throw std::filesystem::filesystem_error("Cannot read the file", path,
                                            std::make_error_code(std::errc::no_such_file_or_directory));
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad())
    throw std::filesystem::filesystem_error("Cannot read the file", path, std::make_error_code(std::errc::io_error));
  if (!unicode::isValidUTF8(text))
    throw std::filesystem::filesystem_error("The file is not UTF-8 text", path,
                                            std::make_error_code(std::errc::illegal_byte_sequence));
  if (text.starts_with("\xEF\xBB\xBF")) text.erase(0, 3);  // a byte-order mark is no part of the first statement
  return text;
}

// The one-row statements of an INSERT of several rows written as a backup writes them
// ("INSERT INTO t (a, b) VALUES\n  (..),\n  (..)"), each with the comments the statement
// opens with left out; none for any other text, or a text whose rows cannot be told apart.
std::vector<std::string> rowByRow(std::string_view sql, const SQLLexerRules& rules) {
  const auto tokens = sqlTokens(sql, rules);
  if (tokens.empty() || tokens.front().quoted || upperASCII(tokens.front().text) != "INSERT") return {};
  const auto values = std::find_if(tokens.begin(), tokens.end(), [](const SQLToken& token) {
    return !token.quoted && token.depth == 0 && upperASCII(token.text) == "VALUES";
  });
  if (values == tokens.end()) return {};
  const std::size_t head = values->offset + values->text.size();
  const std::string prefix(sql.substr(tokens.front().offset, head - tokens.front().offset));
  // The rows hold literals only (strings, quoted names, words and numbers), read as the
  // lexer reads them; between them only commas and blanks.
  std::vector<std::string> rows;
  std::size_t start = 0;
  int depth = 0;
  for (const SQLLexeme& lexeme : sqlLexemes(sql, rules)) {
    if (lexeme.begin < head) continue;
    const std::string_view text = sql.substr(lexeme.begin, lexeme.end - lexeme.begin);
    if (text == "(" && lexeme.kind == SQLLexeme::Kind::symbol) {
      if (depth++ == 0) start = lexeme.begin;
    } else if (text == ")" && lexeme.kind == SQLLexeme::Kind::symbol) {
      if (depth == 0) return {};
      if (--depth == 0) rows.push_back(prefix + " " + std::string(sql.substr(start, lexeme.end - start)));
    } else if (depth == 0 && lexeme.kind != SQLLexeme::Kind::blank && text != ",") {
      return {};  // anything after the rows (ON CONFLICT, RETURNING) belongs to every row
    }
  }
  if (depth != 0 || rows.size() < 2) return {};
  return rows;
}

// A name as the engine reads it: a quoted one without its quotes, a doubled closing
// quote inside read as one.
std::string unquoted(const SQLToken& token) {
  if (!token.quoted || token.text.size() < 2) return token.text;
  const char close = token.text.front() == '[' ? ']' : token.text.front();
  std::string out;
  for (std::size_t i = 1; i + 1 < token.text.size(); ++i) {
    out.push_back(token.text[i]);
    if (token.text[i] == close && token.text[i + 1] == close) ++i;
  }
  return out;
}

// The table an INSERT writes into ("INSERT INTO [db.]t ..."); none for other statements.
std::optional<TableRef> insertTarget(std::string_view sql, const SQLLexerRules& rules) {
  const auto tokens = sqlTokens(sql, rules);
  if (tokens.size() < 3 || tokens[0].quoted || upperASCII(tokens[0].text) != "INSERT" || tokens[1].quoted ||
      upperASCII(tokens[1].text) != "INTO")
    return std::nullopt;
  if (tokens.size() >= 5 && tokens[3].text == "." && !tokens[3].quoted)
    return TableRef{unquoted(tokens[2]), unquoted(tokens[4])};
  return TableRef{std::nullopt, unquoted(tokens[2])};
}

bool isKind(const std::exception_ptr& error, DriverError::Kind kind) {
  try {
    std::rethrow_exception(error);
  } catch (const DriverError& driverError) {
    return driverError.kind() == kind;
  } catch (...) {
    return false;
  }
}

// Whether what failed leaves the session unable to run the next statement: the
// connection is gone, or held by a stopped statement the server never answered.
bool connectionGone(const std::exception_ptr& error, const Session& session) {
  return isKind(error, DriverError::Kind::connectionLost) || isKind(error, DriverError::Kind::notConnected) ||
         QueryService::isBroken(session);
}

// Runs one statement to its end; stopping `stop` stops it on the server.
void runStoppable(const std::string& sql, const Session& session, const std::stop_token& stop) {
  auto stream = QueryService::execute(sql, session, std::nullopt, false, true);
  std::stop_callback cancel(stop, [&stream] { stream.cancel(); });
  while (stream.next()) {
  }
}

// What psql does with the lines of its own commands a statement opens with ("\restrict
// KEY" before a pg_dump file's first statement, "\unrestrict KEY" after its last): the
// statement without them (the comment lines among them kept) and the commands this
// restore cannot pass over. Those it passes over guard a replay against commands hidden
// in the file's data, or print or set psql's own variables: nothing the statements do
// depends on them.
struct PsqlCommands {
  std::string sql;
  std::vector<std::string> notRun;
};
PsqlCommands withoutPsqlCommands(std::string_view statement) {
  static const char* const passedOver[] = {"RESTRICT", "UNRESTRICT", "SET", "UNSET", "ECHO", "QECHO", "WARN", "TIMING",
                                           "PSET"};
  PsqlCommands out;
  std::string kept;
  bool commands = false;
  std::size_t at = 0;
  while (at < statement.size()) {
    std::size_t end = statement.find('\n', at);
    const std::size_t next = end == std::string_view::npos ? statement.size() : end + 1;
    const std::string_view line = statement.substr(at, next - at);
    const std::size_t first = line.find_first_not_of(" \t\r\n");
    if (first != std::string_view::npos && line[first] == '\\') {
      commands = true;
      std::string command(line.substr(first + 1));
      while (!command.empty() && (command.back() == '\n' || command.back() == '\r')) command.pop_back();
      const std::string name = upperASCII(command.substr(0, command.find_first_of(" \t")));
      if (std::none_of(std::begin(passedOver), std::end(passedOver), [&](const char* n) { return name == n; }))
        out.notRun.push_back("\\" + command);
    } else if (first == std::string_view::npos || line.substr(first).starts_with("--")) {
      kept += line;
    } else {
      break;  // the statement itself
    }
    at = next;
  }
  if (!commands) {
    out.sql = std::string(statement);
    return out;
  }
  // Only comments and blanks left: nothing for the server.
  const std::string rest(statement.substr(at));
  out.sql = rest.find_first_not_of(" \t\r\n") == std::string::npos ? std::string() : kept + rest;
  return out;
}

// Whether `sql` may set a sequence's position (PostgreSQL's and MariaDB's setval): a word
// looked for first, the lexer's reading only where it is there.
bool setsPositions(std::string_view sql, const SQLLexerRules& rules) {
  if (upperASCII(sql).find("SETVAL") == std::string::npos) return false;
  const auto tokens = sqlTokens(sql, rules);
  return std::any_of(tokens.begin(), tokens.end(), [](const SQLToken& token) {
    const std::string name = upperASCII(token.text);  // "pg_catalog.setval" is one word
    return !token.quoted && token.call && (name == "SETVAL" || name.ends_with(".SETVAL"));
  });
}

}  // namespace

std::string BackupService::restoreSummary(const RestoreResult& result) {
  const auto statements = [](std::int64_t n) { return std::to_string(n) + (n == 1 ? " statement" : " statements"); };
  std::string text = "Ran " + statements(result.executed) + ", " + std::to_string(result.failures.size()) + " failed.";
  if (result.stopReason) {
    text += " " + *result.stopReason + "; ";
    if (result.stoppedInFlight) text += std::string("1 statement ") + kStoppedInFlightNote + "; ";
    text += statements(result.notRun) + " of the file not run";
    if (result.positionsNotSet) text += "; the sequences' positions (set at the file's end) were not restored";
    text += ".";
  }
  // A statement that failed may hold much of the file (text the server read otherwise
  // than the file was cut): then most of what the file holds did not run. The one in
  // flight when the run stopped is said above.
  std::int64_t failedBytes = 0;
  for (const auto& failure : result.failures)
    if (failure.message.find(kInFlightNote) == std::string::npos)
      failedBytes += static_cast<std::int64_t>(failure.statement.size());
  if (result.statementBytes > 0 && failedBytes * 2 > result.statementBytes)
    text += " The statements that failed hold " + std::to_string(failedBytes * 100 / result.statementBytes) +
            "% of the file: most of it did not run.";
  return text;
}

BackupService::RestoreResult BackupService::restoreSQL(const Session& session, const std::filesystem::path& path,
                                                       bool stopOnError, const Progress& progress,
                                                       std::stop_token stop) {
  const std::string script = readUTF8File(path);
  // Each statement keeps the comments before it; a piece of comments alone is sent too.
  // The file is cut in the session's reading, and what follows a statement that changed
  // the reading (a SET sql_mode) is cut again in the new one, as the server reads it.
  SQLSessionMode cutIn = session.sqlMode();
  auto statements = StatementSplitter::splitUTF8(script, session.config.driver, cutIn);
  RestoreResult result;
  auto total = static_cast<std::int64_t>(statements.size());
  std::int64_t step = total < 100 ? 1 : total / 100;
  auto countBytes = [&] {
    result.statementBytes = 0;
    for (const auto statement : statements) result.statementBytes += static_cast<std::int64_t>(statement.size());
  };
  countBytes();
  // Where the last cut began, and the delimiter its DELIMITER lines had set there.
  std::size_t cutFrom = 0;
  std::string cutDelimiter;
  auto cutRestAgain = [&](std::int64_t done) {
    const SQLSessionMode now = session.sqlMode();
    if (now == cutIn || done + 1 >= total) return;
    const std::string_view last = statements[static_cast<std::size_t>(done)];
    const auto end = static_cast<std::size_t>(last.data() - script.data()) + last.size();
    const auto engine = session.config.driver;
    cutDelimiter = StatementSplitter::delimiterAtEnd(std::string_view(script).substr(cutFrom, end - cutFrom),
                                                     cutDelimiter, engine, cutIn);
    cutFrom = end;
    auto rest = StatementSplitter::splitRestUTF8(script, end, cutDelimiter, engine, now);
    cutIn = now;
    statements.resize(static_cast<std::size_t>(done) + 1);
    statements.insert(statements.end(), rest.begin(), rest.end());
    total = static_cast<std::int64_t>(statements.size());
    step = total < 100 ? 1 : total / 100;
    countBytes();
  };
  // Row-by-row retries read a statement in the reading it was cut in.
  auto rulesNow = [&] { return SQLLexerRules::forSession(session.config.driver, cutIn); };
  // Whether each table an INSERT of several rows failed on undid what the INSERT wrote.
  std::map<std::pair<std::optional<std::string>, std::string>, bool> undoes;
  auto undoesFailures = [&](const std::string& sql) {
    const auto table = insertTarget(sql, rulesNow());
    if (!table) return true;
    const auto key = std::make_pair(table->database, table->name);
    if (auto found = undoes.find(key); found != undoes.end()) return found->second;
    bool answer = true;
    try {
      answer = session.connection->introspector()->undoesFailedStatements(*table);
    } catch (const std::exception&) {
      answer = false;  // not known: never send its rows twice
    }
    return undoes[key] = answer;
  };
  // Ends the run at statement `i`, whose failure (if any) was the last recorded, and
  // says whether the sequences' positions were left unset: by `inFlight`, stopped while
  // it ran, or by a statement after it.
  auto stopAt = [&](std::int64_t i, std::string reason, const std::string& inFlight = {}) {
    result.stopReason = std::move(reason);
    result.notRun = total - i - 1;
    result.positionsNotSet = setsPositions(inFlight, rulesNow());
    for (std::int64_t j = i + 1; j < total && !result.positionsNotSet; ++j)
      result.positionsNotSet = setsPositions(statements[static_cast<std::size_t>(j)], rulesNow());
  };
  // The statement the user's stop came to while it ran: it may have been applied or not.
  auto stoppedWhileRunning = [&](std::int64_t i, const std::string& sql) {
    result.stoppedInFlight = sql;
    stopAt(i, "Stopped", sql);
  };
  const bool psqlFile = session.config.driver == DriverID::postgres;
  // The file's settings and transactions are its own: no other tab's statement runs on the
  // connection until the file has run and the session's reading is set back.
  const SessionUnit unit(session);
  // The session's reading (search_path, standard strings, …) as the file found it.
  std::function<void()> setReadingBack;
  try {
    setReadingBack = session.connection->introspector()->keepReading();
  } catch (const std::exception&) {
    // A session that cannot say its reading now leaves it as the file sets it.
  }
  const SessionReadingKept kept(std::move(setReadingBack));
  auto reportDone = [&](std::int64_t i) {
    const std::int64_t done = i + 1;
    if (progress && (done % step == 0 || done == total)) progress(done, total, "");
  };
  for (std::int64_t i = 0; i < total; ++i) {
    if (stop.stop_requested()) {
      stopAt(i - 1, "Stopped");
      break;
    }
    std::string sql(statements[static_cast<std::size_t>(i)]);
    if (psqlFile) {
      auto read = withoutPsqlCommands(sql);
      for (const auto& command : read.notRun)
        result.failures.push_back({command, "psql's command, which only the psql client runs: not run"});
      if (read.sql.empty()) {
        reportDone(i);
        continue;
      }
      sql = std::move(read.sql);
    }
    try {
      runStoppable(sql, session, stop);
      if (stop.stop_requested()) {
        stoppedWhileRunning(i, sql);
        break;
      }
      ++result.executed;
    } catch (...) {
      const auto failure = std::current_exception();
      if (stop.stop_requested() || isKind(failure, DriverError::Kind::cancelled)) {
        stoppedWhileRunning(i, sql);
        break;
      }
      if (connectionGone(failure, session)) {
        // The server may have committed the statement before the connection went: it is
        // named once, not row by row, and nothing after it is tried.
        result.failures.push_back({sql, errorDescription(failure) + kInFlightNote});
        stopAt(i, "Stopped: the connection was lost");
        break;
      }
      // One row the table refuses does not take the rows sent with it: they are sent one
      // by one, and only those that fail are reported. A table that keeps the rows a
      // failed INSERT wrote before the refused one would get those twice: its statement
      // is reported whole instead.
      auto rows = stopOnError ? std::vector<std::string>{} : rowByRow(sql, rulesNow());
      if (!rows.empty() && !undoesFailures(sql)) {
        result.failures.push_back(
            {sql, errorDescription(failure) +
                      " (the table keeps what a failed statement wrote: the rows before the refused one may be "
                      "in, and none was sent again)"});
        rows.clear();
      } else if (rows.empty()) {
        result.failures.push_back({sql, errorDescription(failure)});
        if (stopOnError) return result;
      }
      bool gone = false;
      std::optional<std::string> stoppedRow;
      for (const auto& row : rows) {
        if (stop.stop_requested()) break;
        try {
          runStoppable(row, session, stop);
          if (stop.stop_requested()) {
            stoppedRow = row;
            break;
          }
          ++result.executed;
        } catch (...) {
          const auto rowFailure = std::current_exception();
          if (stop.stop_requested() || isKind(rowFailure, DriverError::Kind::cancelled)) {
            stoppedRow = row;
            break;
          }
          if (connectionGone(rowFailure, session)) {
            result.failures.push_back({row, errorDescription(rowFailure) + kInFlightNote});
            gone = true;
            break;
          }
          result.failures.push_back({row, errorDescription(rowFailure)});
        }
      }
      if (gone) {
        stopAt(i, "Stopped: the connection was lost");
        break;
      }
      if (stoppedRow) {
        stoppedWhileRunning(i, *stoppedRow);
        break;
      }
      if (stop.stop_requested()) {
        stopAt(i, "Stopped");
        break;
      }
    }
    reportDone(i);
    cutRestAgain(i);
  }
  return result;
}

}  // namespace orvel
