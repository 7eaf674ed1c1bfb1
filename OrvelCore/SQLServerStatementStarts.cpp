#include "OrvelCore/SQLServerStatementStarts.h"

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

// A batch holds a statement wherever a statement's verb stands outside
// parentheses. These are the verbs of statements that write, act on the server
// or the session, or grant; an INSERT, UPDATE or DELETE after FOR, AFTER, OF,
// INSTEAD, ON or another of them (a trigger's events, ON DELETE CASCADE), a
// call (UPDATE(col)) and a DROP that names no object kind (ALTER TABLE .. DROP
// COLUMN) are clauses.
bool startsSQLServerStatement(const std::vector<SQLToken>& tokens, std::size_t i) {
  static const std::set<std::string> verbs{"DROP",   "TRUNCATE", "DELETE",      "UPDATE",    "INSERT",     "MERGE",
                                           "ALTER",  "CREATE",   "EXEC",        "EXECUTE",   "KILL",       "SHUTDOWN",
                                           "DBCC",   "DENY",     "GRANT",       "REVOKE",    "RECEIVE",    "SEND",
                                           "ENABLE", "DISABLE",  "UPDATETEXT",  "WRITETEXT", "CHECKPOINT", "SETUSER",
                                           "BACKUP", "RESTORE",  "RECONFIGURE", "USE",       "BULK"};
  static const std::set<std::string> clauseWords{"FOR", "AFTER", "OF", "INSTEAD", "ON", "INSERT", "UPDATE", "DELETE"};
  static const std::set<std::string> droppedKinds{
      "TABLE",         "VIEW",      "PROCEDURE",  "PROC",   "FUNCTION", "DATABASE",  "INDEX",       "TRIGGER",
      "SCHEMA",        "USER",      "LOGIN",      "ROLE",   "TYPE",     "SEQUENCE",  "SYNONYM",     "ASSEMBLY",
      "STATISTICS",    "DEFAULT",   "RULE",       "QUEUE",  "SERVICE",  "EXTERNAL",  "FULLTEXT",    "CERTIFICATE",
      "ASYMMETRIC",    "SYMMETRIC", "CREDENTIAL", "EVENT",  "XML",      "PARTITION", "APPLICATION", "AVAILABILITY",
      "ENDPOINT",      "MESSAGE",   "CONTRACT",   "ROUTE",  "SECURITY", "AGGREGATE", "MASTER",      "BROKER",
      "CRYPTOGRAPHIC", "RESOURCE",  "WORKLOAD",   "SERVER", "SEARCH",   "SELECTIVE", "SIGNATURE",   "COUNTERSIGNATURE"};
  const SQLToken& token = tokens[i];
  if (i == 0 || token.quoted || token.call || token.depth != tokens.front().depth) return false;
  const std::string word = upperASCII(token.text);
  if (isSQLServerConversationStatement(tokens, i)) return true;
  // WAITFOR (RECEIVE ..) and WAITFOR (GET CONVERSATION GROUP ..) wait for the
  // statement in their parentheses, then run it.
  if (word == "WAITFOR") return i + 1 < tokens.size() && tokens[i + 1].depth > token.depth;
  // ADD SIGNATURE and ADD COUNTERSIGNATURE sign a module; a table's ADD is a
  // clause.
  if (word == "ADD")
    return i + 1 < tokens.size() && (is(tokens[i + 1], "SIGNATURE") || is(tokens[i + 1], "COUNTERSIGNATURE"));
  if (!verbs.contains(word)) return false;
  const bool event = word == "INSERT" || word == "UPDATE" || word == "DELETE";
  if (event && !tokens[i - 1].quoted && clauseWords.contains(upperASCII(tokens[i - 1].text))) return false;
  if (word == "DROP") return i + 1 < tokens.size() && droppedKinds.contains(upperASCII(tokens[i + 1].text));
  return !isSQLServerColumnNamedAsAVerb(tokens, i);
}

}  // namespace orvel
