#include "OrvelAI/StatementApproval.h"

#include <algorithm>
#include <array>
#include <set>
#include <string>

#include "OrvelCore/SQLLexer.h"
#include "OrvelCore/StatementSplitter.h"
#include "OrvelDataSourceKit/DataSourceDangerGuard.h"
#include "OrvelDataSourceKit/MongoShellParser.h"
#include "OrvelDataSourceKit/MongoShellResolver.h"
#include "OrvelPlatform/Unicode.h"

namespace orvel {

namespace {

// Keywords that write, define, grant or call: any of them, at any depth, makes a
// statement one the user is asked about. INTO covers SELECT ... INTO.
const std::set<std::string>& writingKeywords() {
  static const std::set<std::string> words{
      "INSERT", "UPDATE", "DELETE", "MERGE",  "UPSERT", "TRUNCATE", "DROP",    "ALTER",  "CREATE", "RENAME",
      "GRANT",  "REVOKE", "INTO",   "CALL",   "EXEC",   "EXECUTE",  "COPY",    "LOCK",   "VACUUM", "REINDEX",
      "CLUSTER", "ATTACH", "DETACH", "PRAGMA", "HANDLER", "LOAD",   "REFRESH", "NOTIFY", "LISTEN", "DO"};
  return words;
}

// Functions that change state although a SELECT calls them.
const std::set<std::string>& stateChangingFunctions() {
  static const std::set<std::string> names{
      "NEXTVAL",        "SETVAL",           "SET_CONFIG",      "PG_TERMINATE_BACKEND", "PG_CANCEL_BACKEND",
      "PG_RELOAD_CONF", "PG_ROTATE_LOGFILE", "LO_IMPORT",      "LO_EXPORT",            "LO_UNLINK",
      "LO_CREATE",      "LO_PUT",           "DBLINK",          "DBLINK_EXEC",          "PG_ADVISORY_LOCK",
      "PG_ADVISORY_XACT_LOCK", "GET_LOCK",  "LOAD_EXTENSION",  "WRITEFILE",            "PG_FILE_WRITE",
      "PG_WRITE_FILE",  "TXID_CURRENT",     "PG_SWITCH_WAL",   "PG_CREATE_RESTORE_POINT"};
  return names;
}

// The last dot-separated piece: schema.function and function look the same.
std::string lastPiece(const std::string& word) {
  auto dot = word.rfind('.');
  return dot == std::string::npos ? word : word.substr(dot + 1);
}

DangerLevel asSQLDanger(const DataSourceDangerLevel& level) {
  switch (level.kind) {
    case DataSourceDangerLevel::Kind::safe:
      return DangerLevel::safe();
    case DataSourceDangerLevel::Kind::typedConfirm:
      return DangerLevel::typedConfirm(level.objectName, DangerReason{DangerReason::Kind::dropObject});
    case DataSourceDangerLevel::Kind::confirm:
      break;
  }
  return DangerLevel::confirm(DangerReason{level.reason == DataSourceDangerReason::updateWithoutFilter
                                               ? DangerReason::Kind::updateWithoutWhere
                                               : DangerReason::Kind::deleteWithoutWhere});
}

int severity(const DangerLevel& level) {
  switch (level.kind) {
    case DangerLevel::Kind::safe: return 0;
    case DangerLevel::Kind::confirm: return 1;
    case DangerLevel::Kind::typedConfirm: return 2;
  }
  return 2;
}

}  // namespace

bool StatementApproval::isReadOnlySQL(std::string_view sql, std::optional<DriverID> engine) {
  if (StatementSplitter::split(unicode::toUTF16(sql)).size() != 1) return false;
  const auto tokens = sqlTokens(sql, SQLLexerRules::forEngine(engine));
  if (tokens.empty() || tokens.front().quoted) return false;
  // One statement only: a trailing ";" is fine, a second statement is not.
  const auto statement = tokens.front().statement;
  if (std::any_of(tokens.begin(), tokens.end(), [&](const SQLToken& t) { return t.statement != statement; }))
    return false;

  const std::string first = upperASCII(tokens.front().text);
  if (first != "SELECT" && first != "SHOW" && first != "WITH" && first != "EXPLAIN") return false;
  for (const auto& token : tokens) {
    if (token.quoted) continue;
    const std::string word = upperASCII(token.text);
    if (writingKeywords().contains(word)) return false;
    if (stateChangingFunctions().contains(lastPiece(word))) return false;
    // EXPLAIN ANALYZE runs the statement it explains.
    if (first == "EXPLAIN" && (word == "ANALYZE" || word == "ANALYSE")) return false;
  }
  return true;
}

ScriptAssessment StatementApproval::assessWrites(const std::vector<DataSourceChangeSet>& writes) {
  ScriptAssessment assessment;
  for (const auto& write : writes) {
    auto level = DataSourceDangerGuard::classify(write);
    if (level.kind == DataSourceDangerLevel::Kind::typedConfirm) assessment.needsTypedConfirmation = true;
    auto danger = asSQLDanger(level);
    if (severity(danger) > severity(assessment.danger)) assessment.danger = danger;
  }
  return assessment;
}

ScriptAssessment StatementApproval::assessScript(std::string_view script) {
  ScriptAssessment assessment;
  std::vector<MongoShellStatement> statements;
  try {
    statements = MongoShellParser::parse(script);
  } catch (const std::exception&) {
    return assessment;  // not understood: asked, never run on its own
  }
  if (statements.empty()) return assessment;
  bool allReads = true;
  for (const auto& statement : statements) {
    try {
      auto action = MongoShellResolver::resolve(statement);
      std::vector<DataSourceChangeSet> writes;
      if (action.kind() == MongoShellAction::Kind::write) writes.push_back(action.writeValue());
      if (action.kind() == MongoShellAction::Kind::writeMany) writes = action.writeManyValue();
      if (action.kind() != MongoShellAction::Kind::query) allReads = false;
      auto judged = assessWrites(writes);
      if (judged.needsTypedConfirmation) assessment.needsTypedConfirmation = true;
      if (severity(judged.danger) > severity(assessment.danger)) assessment.danger = judged.danger;
    } catch (const std::exception&) {
      allReads = false;
    }
  }
  assessment.allReads = allReads;
  return assessment;
}

}  // namespace orvel
