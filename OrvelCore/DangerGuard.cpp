#include "OrvelCore/DangerGuard.h"

#include <array>
#include <set>

#include "OrvelCore/ReadOnlyStatement.h"
#include "OrvelCore/SQLLexer.h"
#include "OrvelCore/SQLServerStatementStarts.h"

namespace orvel {

bool DangerReason::isSoftDataDeletion() const {
  return kind == Kind::deleteBatch || kind == Kind::deleteData || kind == Kind::dropObject ||
         kind == Kind::truncateTable;
}

namespace {

using Tokens = std::vector<SQLToken>;
using R = DangerReason::Kind;

const std::set<std::string>& writeKeywords() {
  static const std::set<std::string> words{"INSERT", "UPDATE", "DELETE",   "REPLACE", "MERGE", "CREATE",
                                           "ALTER",  "DROP",   "TRUNCATE", "GRANT",   "REVOKE"};
  return words;
}

bool is(const SQLToken& t, std::string_view keyword) { return !t.quoted && upperASCII(t.text) == keyword; }

std::string objectName(const Tokens& tokens) {
  static const std::set<std::string> skip{"DROP",     "TRUNCATE", "TABLE",     "VIEW",    "INDEX",   "SCHEMA",
                                          "DATABASE", "FUNCTION", "PROCEDURE", "TRIGGER", "SEQUENCE", "IF",
                                          "EXISTS",   "CASCADE",  "RESTRICT",  "ONLY",    "MATERIALIZED"};
  for (std::size_t i = 1; i < tokens.size(); ++i) {
    if (skip.count(upperASCII(tokens[i].text))) continue;
    // A qualified name whose parts are quoted reads as several tokens ("s" . "t"): the
    // object is the last part of the whole chain, not of its first token.
    std::size_t last = i;
    while (last + 1 < tokens.size() && !tokens[last + 1].quoted && tokens[last + 1].text.front() == '.') {
      if (tokens[last + 1].text == "." && last + 2 < tokens.size())
        last += 2;
      else
        ++last;
    }
    std::string token = tokens[last].text;
    // A quoted last part is the name itself, dots and doubled quotes included.
    if (tokens[last].quoted && token.size() >= 2) {
      char close = token.front() == '[' ? ']' : token.front();
      std::string inner = token.substr(1, token.size() - 2), name;
      for (std::size_t c = 0; c < inner.size(); ++c) {
        name += inner[c];
        if (inner[c] == close && c + 1 < inner.size() && inner[c + 1] == close) ++c;
      }
      return name;
    }
    std::string piece;
    std::size_t begin = 0;
    for (;;) {
      std::size_t dot = token.find('.', begin);
      std::string part = token.substr(begin, dot == std::string::npos ? std::string::npos : dot - begin);
      if (!part.empty()) piece = part;
      if (dot == std::string::npos) break;
      begin = dot + 1;
    }
    std::string name = piece.empty() ? token : piece;
    auto isQuote = [](char c) { return c == '"' || c == '`' || c == '\'' || c == '[' || c == ']'; };
    while (!name.empty() && isQuote(name.front())) name.erase(name.begin());
    while (!name.empty() && isQuote(name.back())) name.pop_back();
    return name;
  }
  return {};
}

// A statement that holds statements of its own and runs them: MariaDB's BEGIN NOT ATOMIC
// .. END and its top-level IF, CASE, LOOP, WHILE, REPEAT and FOR, labelled or not; SQL
// Server's IF and WHILE. (A plain BEGIN starts a transaction.)
bool isCompoundStatement(const Tokens& tokens) {
  static const std::set<std::string> blockWords{"IF", "CASE", "LOOP", "WHILE", "REPEAT", "FOR"};
  if (tokens.empty() || tokens.front().quoted) return false;
  const std::string verb = upperASCII(tokens.front().text);
  if (blockWords.count(verb)) return true;
  if (verb == "BEGIN") return tokens.size() > 2 && is(tokens[1], "NOT") && is(tokens[2], "ATOMIC");
  // l: LOOP .. END LOOP l (the label's ":" is no token); XA BEGIN is XA's own, and
  // SELECT REPEAT('a', 2) a call.
  if (tokens.size() < 2 || verb == "XA" || tokens[1].call) return false;
  for (const char* labelled : {"BEGIN", "LOOP", "WHILE", "REPEAT", "FOR"})
    if (is(tokens[1], labelled)) return true;
  return false;
}

// Where the body of CREATE / ALTER EVENT .. DO body starts (after its DO), else 0.
std::size_t eventBody(const Tokens& tokens) {
  static const std::set<std::string> otherKinds{"TABLE",    "VIEW",   "INDEX", "UNIQUE", "PROCEDURE", "FUNCTION", "TRIGGER",
                                                "DATABASE", "SCHEMA", "USER",  "ROLE",   "SEQUENCE",  "SERVER",   "TEMPORARY"};
  std::size_t i = 1;
  for (; i < tokens.size() && i < 10 && !is(tokens[i], "EVENT"); ++i)
    if (!tokens[i].quoted && otherKinds.count(upperASCII(tokens[i].text))) return 0;
  if (i >= tokens.size() || !is(tokens[i], "EVENT")) return 0;
  for (++i; i < tokens.size(); ++i)
    if (tokens[i].depth == 0 && is(tokens[i], "DO")) return i + 1;
  return 0;
}

// Where each statement of a SQL Server batch starts, past the first.
std::vector<std::size_t> sqlServerStatementStarts(const Tokens& tokens) {
  std::vector<std::size_t> starts;
  for (std::size_t i = 1; i < tokens.size(); ++i)
    if (startsSQLServerStatement(tokens, i)) starts.push_back(i);
  return starts;
}

// One statement's level from its tokens; `scopedWhere` limits the WHERE search to the
// statement's own parenthesis level (used for a write inside a WITH).
DangerLevel classifyTokens(const Tokens& tokens, bool isProduction, bool scopedWhere) {
  if (tokens.empty()) return DangerLevel::safe();
  const std::string verb = tokens.front().quoted ? tokens.front().text : upperASCII(tokens.front().text);

  if (verb == "EXPLAIN") {
    // EXPLAIN ANALYZE runs the statement it explains; plain EXPLAIN runs nothing.
    std::size_t i = 1;
    bool analyze = false;
    while (i < tokens.size() && !tokens[i].quoted && isExplainOption(tokens[i].text)) {
      analyze = analyze || is(tokens[i], "ANALYZE") || is(tokens[i], "ANALYSE");
      ++i;
    }
    if (!analyze) return DangerLevel::safe();
    return classifyTokens(Tokens(tokens.begin() + static_cast<long>(i), tokens.end()), isProduction, scopedWhere);
  }
  if (verb == "ANALYZE") {
    // MariaDB's ANALYZE [FORMAT=JSON] DELETE ... runs the change it reports on.
    for (std::size_t i = 1; i < tokens.size() && i < 5; ++i)
      if (is(tokens[i], "DELETE") || is(tokens[i], "UPDATE") || is(tokens[i], "INSERT") || is(tokens[i], "REPLACE"))
        return classifyTokens(Tokens(tokens.begin() + static_cast<long>(i), tokens.end()), isProduction, scopedWhere);
  }
  if (verb == "WITH") {
    // A WITH is as dangerous as the first write it carries, in a CTE or as its main statement.
    for (std::size_t i = 1; i < tokens.size(); ++i) {
      // INSERT(s, p, n, t) is a function.
      // FOR UPDATE locks what a query reads (or names a cursor's rows).
      if (is(tokens[i], "UPDATE") && is(tokens[i - 1], "FOR")) continue;
      if ((is(tokens[i], "INSERT") || is(tokens[i], "UPDATE") || is(tokens[i], "DELETE") || is(tokens[i], "MERGE")) &&
          !tokens[i].call) {
        Tokens scope;
        for (std::size_t j = i; j < tokens.size() && tokens[j].depth >= tokens[i].depth; ++j) scope.push_back(tokens[j]);
        return classifyTokens(scope, isProduction, true);
      }
    }
    return DangerLevel::safe();
  }

  bool hasWhere = false;
  for (const auto& t : tokens)
    if (is(t, "WHERE") && (!scopedWhere || t.depth == tokens.front().depth)) hasWhere = true;

  // A compound statement (MariaDB's BEGIN NOT ATOMIC .. END, IF, CASE, LOOP, WHILE,
  // REPEAT, FOR; SQL Server's IF and WHILE) runs the statements it holds, and an event
  // runs its body on the server's schedule (at once for AT CURRENT_TIMESTAMP): as
  // dangerous as the worst of them (each from its verb on; their own ";" stay inside).
  const std::size_t body = isCompoundStatement(tokens) ? 1 : (verb == "CREATE" || verb == "ALTER") ? eventBody(tokens) : 0;
  if (body > 0) {
    DangerLevel worst = isProduction ? DangerLevel::confirm({R::writeOnProduction}) : DangerLevel::safe();
    for (std::size_t i = body; i < tokens.size(); ++i) {
      if (!(is(tokens[i], "DROP") || is(tokens[i], "TRUNCATE") || is(tokens[i], "DELETE") || is(tokens[i], "UPDATE")) ||
          tokens[i].call)  // TRUNCATE(x, d) is a function
        continue;
      // FOR UPDATE locks what a query reads (or names a cursor's rows): no statement.
      if (is(tokens[i], "UPDATE") && is(tokens[i - 1], "FOR")) continue;
      auto level = classifyTokens(Tokens(tokens.begin() + static_cast<long>(i), tokens.end()), isProduction, true);
      if (level.kind == DangerLevel::Kind::typedConfirm) return level;
      if (worst.isSafe() || (level.kind == DangerLevel::Kind::confirm && !level.reason.isSoftDataDeletion())) worst = level;
    }
    return worst;
  }
  static const std::array<std::string_view, 6> transactionVerbs{"BEGIN", "COMMIT", "ROLLBACK", "START", "SAVEPOINT",
                                                               "RELEASE"};
  for (auto v : transactionVerbs)
    if (verb == v) return DangerLevel::safe();

  if (isProduction) {
    if (verb == "DROP") return DangerLevel::typedConfirm(objectName(tokens), {R::dropOnProduction});
    if (verb == "TRUNCATE") return DangerLevel::typedConfirm(objectName(tokens), {R::truncateOnProduction});
    if (!writeKeywords().count(verb)) return DangerLevel::safe();
    if (verb == "UPDATE" && !hasWhere) return DangerLevel::confirm({R::updateWithoutWhere});
    if (verb == "DELETE" && !hasWhere) return DangerLevel::confirm({R::deleteWithoutWhere});
    return DangerLevel::confirm({R::writeOnProduction});
  }
  if (verb == "UPDATE" && !hasWhere) return DangerLevel::confirm({R::updateWithoutWhere});
  if (verb == "DELETE") return DangerLevel::confirm({hasWhere ? R::deleteData : R::deleteWithoutWhere});
  if (verb == "DROP") return DangerLevel::confirm({R::dropObject});
  if (verb == "TRUNCATE") return DangerLevel::confirm({R::truncateTable});
  return DangerLevel::safe();
}

// safe < a waivable confirmation < any other confirmation < typed confirmation.
int severity(const DangerLevel& level) {
  switch (level.kind) {
    case DangerLevel::Kind::safe: return 0;
    case DangerLevel::Kind::confirm: return level.reason.isSoftDataDeletion() ? 1 : 2;
    case DangerLevel::Kind::typedConfirm: return 3;
  }
  return 0;
}

// A SQL Server statement that starts with a transaction's or a block's word (BEGIN TRAN,
// BEGIN TRY, END CATCH, COMMIT, ELSE) is transaction control only as far as those words go:
// what stands between them runs, and must be a plain read for the whole to run unasked.
bool sqlServerControlAroundReads(std::string_view sql, const Tokens& tokens, const SQLLexerRules& rules) {
  static const std::set<std::string> controlWords{"BEGIN",       "END",  "TRY",    "CATCH", "TRAN",
                                                  "TRANSACTION", "WORK", "COMMIT", "ROLLBACK", "ELSE",
                                                  "DISTRIBUTED"};
  int cases = 0;  // CASE .. END inside a read closes the CASE, not a block
  std::size_t from = 0;
  const auto segmentIsRead = [&](std::size_t begin, std::size_t end) {
    if (begin >= end) return true;
    const auto first = tokens[begin].offset;
    const auto last = tokens[end - 1].offset + tokens[end - 1].length;
    return readStatementKind(sql.substr(first, last - first), DriverID::sqlserver, rules) == ReadStatementKind::plainRead;
  };
  for (std::size_t i = 0; i < tokens.size(); ++i) {
    const bool bare = !tokens[i].quoted && tokens[i].depth == tokens.front().depth;
    const std::string word = bare ? upperASCII(tokens[i].text) : std::string();
    if (word == "CASE") ++cases;
    if (word == "END" && cases > 0) {
      --cases;
      continue;
    }
    if (!controlWords.contains(word)) continue;
    if (!segmentIsRead(from, i)) return false;
    from = i + 1;
  }
  return segmentIsRead(from, tokens.size());
}

// PostgreSQL's COMMIT PREPARED 'gid' and ROLLBACK PREPARED 'gid' make or discard the
// writes another session prepared: no transaction's own statement.
bool endsPreparedTransaction(const Tokens& tokens, std::optional<DriverID> engine) {
  return engine == DriverID::postgres && tokens.size() >= 2 && (is(tokens[0], "COMMIT") || is(tokens[0], "ROLLBACK")) &&
         is(tokens[1], "PREPARED");
}

// A transaction's word that starts more than a transaction: SQLite's BEGIN IMMEDIATE and
// BEGIN EXCLUSIVE take the file's write lock at once, which shuts every other process out
// until it ends; START is a transaction's only as START TRANSACTION (MariaDB's START SLAVE,
// START REPLICA and START ALL SLAVES start replication).
bool startsMoreThanATransaction(const Tokens& tokens, std::optional<DriverID> engine) {
  if (tokens.empty()) return false;
  if (is(tokens.front(), "START")) return tokens.size() < 2 || !is(tokens[1], "TRANSACTION");
  return engine == DriverID::sqlite && is(tokens.front(), "BEGIN") && tokens.size() > 1 &&
         (is(tokens[1], "IMMEDIATE") || is(tokens[1], "EXCLUSIVE"));
}

// On production only reads run unasked: what is not a plain read by its words (nor a
// transaction's own statement) asks, whatever it is; a read that calls a function the
// check cannot vouch for asks too, as the editor runs it as it stands. EXPLAIN is judged
// by the statement it explains: a plan may evaluate parts of it (MariaDB runs derived
// tables, PostgreSQL folds immutable calls), and ANALYZE runs it.
bool runsUnaskedOnProduction(std::string_view sql, const SQLStatementSpan& span, const Tokens& tokens,
                             std::optional<DriverID> engine, const SQLReading& reading) {
  const SQLLexerRules& rules = reading.rules;
  static const std::set<std::string> transactionVerbs{"BEGIN", "COMMIT", "ROLLBACK", "START", "SAVEPOINT",
                                                      "RELEASE", "END"};
  if (tokens.empty()) return true;
  const std::string verb = tokens.front().quoted ? std::string() : upperASCII(tokens.front().text);
  // On SQL Server a transaction's statement is one only when nothing follows it.
  const bool more = engine == DriverID::sqlserver && !sqlServerStatementStarts(tokens).empty();
  const bool conversation = engine == DriverID::sqlserver && isSQLServerConversationStatement(tokens, 0);
  if (engine == DriverID::sqlserver && transactionVerbs.count(verb) && !conversation)
    return sqlServerControlAroundReads(sql, tokens, rules);
  if (endsPreparedTransaction(tokens, engine)) return false;
  if (transactionVerbs.count(verb) && !isCompoundStatement(tokens) && !more && !conversation &&
      !startsMoreThanATransaction(tokens, engine))
    return true;
  const auto text = sql.substr(span.begin, span.end - span.begin);
  if (verb == "EXPLAIN") {
    const auto explained = explainedStatement(text, engine);
    if (explained.empty() || explained.size() == text.size()) return false;
    // MySQL's EXPLAIN t describes the table; EXPLAIN FOR CONNECTION n shows another's plan.
    static const std::set<std::string> statementWords{"SELECT", "WITH",  "INSERT", "UPDATE",
                                                      "DELETE", "REPLACE", "TABLE", "VALUES"};
    const auto first = sqlTokens(explained, rules);
    if (engine == DriverID::mysql && !first.empty() && !first.front().quoted && explained.front() != '(' &&
        !statementWords.count(upperASCII(first.front().text)))
      return true;
    return readStatementKind(explained, engine, rules) == ReadStatementKind::plainRead;
  }
  // The statement is the whole text: the reading already made of it.
  const auto kind = text.size() == sql.size() ? readStatementKind(text, engine, reading)
                                              : readStatementKind(text, engine, rules);
  return kind == ReadStatementKind::plainRead;
}

DangerLevel classifyReading(std::string_view sql, bool isProduction, std::optional<DriverID> engine,
                            const SQLReading& reading) {
  const Tokens& tokens = reading.tokens;
  const auto& spans = reading.spans;
  DangerLevel worst = DangerLevel::safe();
  // Under sql_mode ORACLE the server reads another grammar: the text asks as a whole, and
  // at least as the statements its ";" would end elsewhere.
  if (reading.rules.wholeTextOneStatement && !tokens.empty()) {
    worst = classifyReading(sql, isProduction, engine, reading.asStatements.front());
    if (severity(worst) < severity(DangerLevel::confirm({R::writeOnProduction})))
      worst = DangerLevel::confirm({R::writeOnProduction});
  }
  std::size_t begin = 0;
  while (begin < tokens.size()) {
    std::size_t end = begin;
    while (end < tokens.size() && tokens[end].statement == tokens[begin].statement) ++end;
    const Tokens statement(tokens.begin() + static_cast<long>(begin), tokens.begin() + static_cast<long>(end));
    auto level = classifyTokens(statement, isProduction, false);
    // Each statement of a SQL Server batch is judged as if it stood alone.
    if (engine == DriverID::sqlserver) {
      const auto starts = sqlServerStatementStarts(statement);
      if (is(statement.front(), "UPDATE") || is(statement.front(), "DELETE")) {
        const auto end = sqlServerWriteEnd(statement, 0, starts.empty() ? statement.size() : starts.front());
        level = classifyTokens(Tokens(statement.begin(), statement.begin() + static_cast<long>(end)), isProduction,
                               false);
      }
      for (std::size_t k = 0; k < starts.size(); ++k) {
        std::size_t end = k + 1 < starts.size() ? starts[k + 1] : statement.size();
        if (is(statement[starts[k]], "UPDATE") || is(statement[starts[k]], "DELETE"))
          end = sqlServerWriteEnd(statement, starts[k], end);
        const auto from = statement.begin() + static_cast<long>(starts[k]);
        const auto part = classifyTokens(Tokens(from, statement.begin() + static_cast<long>(end)), isProduction, false);
        if (severity(part) > severity(level)) level = part;
      }
    }
    const std::size_t index = tokens[begin].statement;
    if (isProduction && level.isSafe() && index < spans.size() &&
        !runsUnaskedOnProduction(sql, spans[index], statement, engine, reading))
      level = DangerLevel::confirm({R::writeOnProduction});
    if (severity(level) > severity(worst)) worst = level;
    begin = end;
  }
  return worst;
}

}  // namespace

DangerLevel DangerGuard::classify(std::string_view sql, bool isProduction, std::optional<DriverID> engine,
                                  const SQLSessionMode& mode) {
  return classify(LexedStatement::lex(std::string(sql), engine, mode), isProduction);
}

DangerLevel DangerGuard::moreSevere(const DangerLevel& a, const DangerLevel& b) {
  return severity(a) > severity(b) ? a : b;
}

DangerLevel DangerGuard::classify(const LexedStatement& statement, bool isProduction) {
  DangerLevel worst = DangerLevel::safe();
  for (const SQLReading& reading : statement.readings) {
    auto level = classifyReading(statement.sql, isProduction, statement.engine, reading);
    if (severity(level) > severity(worst)) worst = level;
  }
  return worst;
}

}  // namespace orvel
