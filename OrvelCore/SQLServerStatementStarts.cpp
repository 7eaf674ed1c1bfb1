#include "OrvelCore/SQLServerStatementStarts.h"

#include <optional>
#include <set>
#include <string>

namespace orvel {

namespace {

bool is(const SQLToken& t, std::string_view keyword) { return !t.quoted && upperASCII(t.text) == keyword; }

}  // namespace

bool isSQLServerColumnNamedAsAVerb(const std::vector<SQLToken>& tokens, std::size_t i) {
  const std::string word = upperASCII(tokens[i].text);
  const bool next = i + 1 < tokens.size();
  if (word == "ENABLE" || word == "DISABLE") return !(next && is(tokens[i + 1], "TRIGGER"));
  if (word == "SEND") return !(next && is(tokens[i + 1], "ON"));
  return false;
}

// Service Broker's statements that begin, move, lock or end conversations:
// BEGIN DIALOG, BEGIN CONVERSATION TIMER, END CONVERSATION (WITH CLEANUP drops
// its messages), MOVE CONVERSATION, GET CONVERSATION GROUP. Their first words
// are also those of transactions and blocks, and make no transaction.
bool isSQLServerConversationStatement(const std::vector<SQLToken>& tokens, std::size_t i) {
  if (i + 1 >= tokens.size() || tokens[i].quoted) return false;
  const std::string word = upperASCII(tokens[i].text);
  if (word != "BEGIN" && word != "END" && word != "MOVE" && word != "GET") return false;
  return is(tokens[i + 1], "CONVERSATION") || (word == "BEGIN" && is(tokens[i + 1], "DIALOG"));
}

namespace {

bool isWriteVerb(const SQLToken& t) { return is(t, "INSERT") || is(t, "UPDATE") || is(t, "DELETE"); }

// The token before tokens[i] at its own depth (what stands in parentheses between is
// skipped), or none.
std::optional<std::size_t> previousAtDepth(const std::vector<SQLToken>& tokens, std::size_t i) {
  for (std::size_t k = i; k-- > 0;)
    if (tokens[k].depth <= tokens[i].depth) return tokens[k].depth == tokens[i].depth ? std::optional(k) : std::nullopt;
  return std::nullopt;
}

// Whether tokens[on] (an ON) opens a foreign key's action: REFERENCES t [(c)] ON ..,
// or the next action after CASCADE, NO ACTION, SET NULL or SET DEFAULT of one.
bool opensKeyAction(const std::vector<SQLToken>& tokens, std::size_t on) {
  auto k = previousAtDepth(tokens, on);
  if (!k) return false;
  std::size_t before = *k;
  const auto at = [&](std::size_t n, std::string_view w) { return before >= n && is(tokens[before - n], w); };
  std::optional<std::size_t> verb;
  if (is(tokens[before], "CASCADE"))
    verb = before - 1;
  else if ((is(tokens[before], "ACTION") && at(1, "NO")) ||
           ((is(tokens[before], "NULL") || is(tokens[before], "DEFAULT")) && at(1, "SET")))
    verb = before >= 2 ? std::optional(before - 2) : std::nullopt;
  if (verb) {
    if (*verb == 0 || *verb >= tokens.size() || !(is(tokens[*verb], "DELETE") || is(tokens[*verb], "UPDATE")) ||
        !is(tokens[*verb - 1], "ON"))
      return false;
    return opensKeyAction(tokens, *verb - 1);
  }
  // The referenced table's name: its parts are one token, or several joined by dots.
  while (before > 0 && (tokens[before].text.front() == '.' || tokens[before - 1].text.back() == '.')) --before;
  return before > 0 && is(tokens[before - 1], "REFERENCES");
}

// Whether tokens[i] (INSERT, UPDATE or DELETE) is an event of a DML trigger's header:
// CREATE [OR ALTER] | ALTER TRIGGER n ON t [WITH ..] {FOR | AFTER | INSTEAD OF} events.
bool isTriggerEvent(const std::vector<SQLToken>& tokens, std::size_t i) {
  std::size_t j = i;
  while (j > 0 && isWriteVerb(tokens[j - 1]) && tokens[j - 1].depth == tokens[i].depth) --j;
  if (j == 0) return false;
  std::size_t opener = j - 1;
  if (is(tokens[opener], "OF") && opener > 0 && is(tokens[opener - 1], "INSTEAD"))
    --opener;
  else if (!is(tokens[opener], "FOR") && !is(tokens[opener], "AFTER"))
    return false;
  // Back to TRIGGER over the trigger's name, its table and its options (EXECUTE AS ..).
  constexpr std::size_t kLongestHeader = 24;
  for (std::size_t m = opener; m-- > 0 && opener - m <= kLongestHeader;) {
    const SQLToken& t = tokens[m];
    if (t.quoted) continue;
    if (is(t, "TRIGGER")) return m > 0 && (is(tokens[m - 1], "CREATE") || is(tokens[m - 1], "ALTER"));
    const bool executeAs = is(t, "AS") && m > 0 && (is(tokens[m - 1], "EXECUTE") || is(tokens[m - 1], "EXEC"));
    if (is(t, "FOR") || is(t, "AFTER") || is(t, "INSTEAD") || (is(t, "AS") && !executeAs)) return false;
  }
  return false;
}

// Whether tokens[i] (INSERT, UPDATE or DELETE) is a permission that GRANT, DENY or
// REVOKE [GRANT OPTION FOR] lists: GRANT SELECT, INSERT, UPDATE ON t TO u.
bool isListedPermission(const std::vector<SQLToken>& tokens, std::size_t i) {
  static const std::set<std::string> permissions{"SELECT",     "INSERT",  "UPDATE",    "DELETE",     "EXECUTE",
                                                 "EXEC",       "REFERENCES", "ALTER",   "CONTROL",    "VIEW",
                                                 "DEFINITION", "TAKE",    "OWNERSHIP", "ALL",        "PRIVILEGES",
                                                 "IMPERSONATE", "RECEIVE", "SEND",     "CHANGE",     "TRACKING"};
  for (std::size_t k = i; k-- > 0;) {
    const SQLToken& t = tokens[k];
    if (t.depth > tokens[i].depth) continue;  // a column list
    if (t.depth < tokens[i].depth || t.quoted) return false;
    const std::string word = upperASCII(t.text);
    if (word == "GRANT" || word == "DENY" || word == "REVOKE") return true;
    if (word == "FOR" && k >= 2 && is(tokens[k - 1], "OPTION") && is(tokens[k - 2], "GRANT")) return true;
    if (!permissions.contains(word)) return false;
  }
  return false;
}

// Whether tokens[i] (an UPDATE after FOR) is a cursor's FOR UPDATE: the FOR before it at
// its depth is DECLARE .. CURSOR [options] FOR, with only the cursor's query between.
bool isCursorForUpdate(const std::vector<SQLToken>& tokens, std::size_t i) {
  static const std::set<std::string> cursorOptions{"LOCAL",   "GLOBAL",        "FORWARD_ONLY", "SCROLL",
                                                   "STATIC",  "KEYSET",        "DYNAMIC",      "FAST_FORWARD",
                                                   "READ_ONLY", "SCROLL_LOCKS", "OPTIMISTIC",  "TYPE_WARNING"};
  for (std::size_t k = i - 1; k-- > 0;) {
    const SQLToken& t = tokens[k];
    if (t.depth != tokens[i].depth || t.quoted || !is(t, "FOR")) continue;
    std::size_t m = k;
    while (m > 0 && !tokens[m - 1].quoted && cursorOptions.contains(upperASCII(tokens[m - 1].text))) --m;
    return m > 0 && is(tokens[m - 1], "CURSOR");
  }
  return false;
}

// INSERT, UPDATE and DELETE that are clauses of another statement, not statements.
bool isWriteVerbClause(const std::vector<SQLToken>& tokens, std::size_t i) {
  const SQLToken& before = tokens[i - 1];
  if (is(before, "ON") && !is(tokens[i], "INSERT")) return opensKeyAction(tokens, i - 1);
  if (is(before, "FOR") && is(tokens[i], "UPDATE") && isCursorForUpdate(tokens, i)) return true;
  return isTriggerEvent(tokens, i) || isListedPermission(tokens, i);
}

}  // namespace

std::size_t sqlServerWriteEnd(const std::vector<SQLToken>& tokens, std::size_t from, std::size_t to) {
  static const std::set<std::string> starts{"SELECT", "BEGIN",  "END",     "ELSE",   "DECLARE", "IF",
                                            "WHILE",  "PRINT",  "COMMIT",  "ROLLBACK", "SAVE",  "RETURN",
                                            "THROW",  "RAISERROR", "GOTO", "OPEN",   "CLOSE",   "FETCH",
                                            "DEALLOCATE", "WAITFOR", "SET"};
  const int depth = tokens[from].depth;
  bool ownSet = is(tokens[from], "UPDATE");  // UPDATE t SET ..: its first SET is its own
  int cases = 0;                             // CASE .. END inside the statement
  for (std::size_t i = from + 1; i < to; ++i) {
    const SQLToken& t = tokens[i];
    if (t.quoted || t.depth != depth) continue;
    const std::string word = upperASCII(t.text);
    if (word == "CASE") ++cases;
    if (cases > 0 && (word == "END" || word == "ELSE")) {
      if (word == "END") --cases;
      continue;
    }
    if (word == "SET" && ownSet) {
      ownSet = false;
      continue;
    }
    if (starts.contains(word) && !t.call) return i;
  }
  return to;
}

// A batch holds a statement wherever a statement's verb stands outside the parentheses
// of another statement: at the batch's top level, however deep its first word stands
// ("(SELECT 1) DROP TABLE t"). These are the verbs of statements that write, act on the
// server or the session, or grant; an INSERT, UPDATE or DELETE that is a clause (a
// trigger's events, ON DELETE CASCADE of a key, a cursor's FOR UPDATE, a listed
// permission), the trigger's function UPDATE(col) and a DROP that names no object kind
// (ALTER TABLE .. DROP COLUMN) are no statements.
bool startsSQLServerStatement(const std::vector<SQLToken>& tokens, std::size_t i) {
  static const std::set<std::string> verbs{"DROP",   "TRUNCATE", "DELETE",      "UPDATE",    "INSERT",     "MERGE",
                                           "ALTER",  "CREATE",   "EXEC",        "EXECUTE",   "KILL",       "SHUTDOWN",
                                           "DBCC",   "DENY",     "GRANT",       "REVOKE",    "RECEIVE",    "SEND",
                                           "ENABLE", "DISABLE",  "UPDATETEXT",  "WRITETEXT", "CHECKPOINT", "SETUSER",
                                           "BACKUP", "RESTORE",  "RECONFIGURE", "USE",       "BULK"};
  static const std::set<std::string> droppedKinds{
      "TABLE",         "VIEW",      "PROCEDURE",  "PROC",   "FUNCTION", "DATABASE",  "INDEX",       "TRIGGER",
      "SCHEMA",        "USER",      "LOGIN",      "ROLE",   "TYPE",     "SEQUENCE",  "SYNONYM",     "ASSEMBLY",
      "STATISTICS",    "DEFAULT",   "RULE",       "QUEUE",  "SERVICE",  "EXTERNAL",  "FULLTEXT",    "CERTIFICATE",
      "ASYMMETRIC",    "SYMMETRIC", "CREDENTIAL", "EVENT",  "XML",      "PARTITION", "APPLICATION", "AVAILABILITY",
      "ENDPOINT",      "MESSAGE",   "CONTRACT",   "ROUTE",  "SECURITY", "AGGREGATE", "MASTER",      "BROKER",
      "CRYPTOGRAPHIC", "RESOURCE",  "WORKLOAD",   "SERVER", "SEARCH",   "SELECTIVE", "SIGNATURE",   "COUNTERSIGNATURE"};
  const SQLToken& token = tokens[i];
  if (i == 0 || token.quoted || token.depth > tokens.front().depth) return false;
  const std::string word = upperASCII(token.text);
  // UPDATE(col) is a trigger's function; every other verb starts its statement before a
  // "(" too (EXEC ('..'), RECONFIGURE (SELECT ..) is RECONFIGURE and a query).
  if (token.call && word == "UPDATE") return false;
  if (isSQLServerConversationStatement(tokens, i)) return true;
  // WAITFOR (RECEIVE ..) and WAITFOR (GET CONVERSATION GROUP ..) wait for the
  // statement in their parentheses, then run it.
  if (word == "WAITFOR") return i + 1 < tokens.size() && tokens[i + 1].depth > token.depth;
  // ADD SIGNATURE and ADD COUNTERSIGNATURE sign a module; a table's ADD is a
  // clause.
  if (word == "ADD")
    return i + 1 < tokens.size() && (is(tokens[i + 1], "SIGNATURE") || is(tokens[i + 1], "COUNTERSIGNATURE"));
  if (!verbs.contains(word)) return false;
  if (isWriteVerb(token) && isWriteVerbClause(tokens, i)) return false;
  if (word == "DROP") return i + 1 < tokens.size() && droppedKinds.contains(upperASCII(tokens[i + 1].text));
  return !isSQLServerColumnNamedAsAVerb(tokens, i);
}

}  // namespace orvel
