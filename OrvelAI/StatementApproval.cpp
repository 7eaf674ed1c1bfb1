/*
 * Judges statements by their text alone: SQL is lexed and must be one piece that is a plain read,
 * while a shell script is parsed and its statements resolved to actions. The writes among those
 * actions are classified by the data-source guard, translated to the SQL danger terms and folded
 * into one assessment that keeps the most severe. A script that cannot be fully parsed and
 * resolved does not count as read-only.
 */
#include "OrvelAI/StatementApproval.h"

#include <algorithm>
#include <array>
#include <set>
#include <string>

#include "OrvelCore/ReadOnlyStatement.h"
#include "OrvelCore/StatementSplitter.h"
#include "OrvelDataSourceKit/DataSourceDangerGuard.h"
#include "OrvelDataSourceKit/MongoShellParser.h"
#include "OrvelDataSourceKit/MongoShellResolver.h"

namespace orvel {

namespace {

// The kind decides first; a confirm level breaks out to the second switch, where its reason picks
// the SQL counterpart. A typed confirmation is reported as dropObject whatever its reason, with
// the object name carried over, and a reason not matched there ends as deleteWithoutWhere.
DangerLevel asSQLDanger(const DataSourceDangerLevel& level) {
  switch (level.kind) {
    case DataSourceDangerLevel::Kind::safe:
      return DangerLevel::safe();
    case DataSourceDangerLevel::Kind::typedConfirm:
      return DangerLevel::typedConfirm(level.objectName, DangerReason{DangerReason::Kind::dropObject});
    case DataSourceDangerLevel::Kind::confirm:
      break;
  }
  switch (level.reason) {
    case DataSourceDangerReason::updateWithoutFilter:
      return DangerLevel::confirm(DangerReason{DangerReason::Kind::updateWithoutWhere});
    case DataSourceDangerReason::dropCollection:
    case DataSourceDangerReason::dropIndex:
      return DangerLevel::confirm(DangerReason{DangerReason::Kind::dropObject});
    case DataSourceDangerReason::writeOnProduction:
      return DangerLevel::confirm(DangerReason{DangerReason::Kind::writeOnProduction});
    case DataSourceDangerReason::deleteWithoutFilter: break;
  }
  return DangerLevel::confirm(DangerReason{DangerReason::Kind::deleteWithoutWhere});
}

// Orders the levels so that they can be compared; a kind outside the enumerators ranks with the
// highest.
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
  return isReadOnlySQL(LexedStatement::lex(std::string(sql), engine, SQLSessionMode{}));
}

bool StatementApproval::isReadOnlySQL(const LexedStatement& statement) {
  // The pieces of its first reading (a comment alone is one too) and the read check of
  // every reading.
  if (StatementSplitter::piecesUTF8(statement.sql, statement.readings.front().spans).size() != 1) return false;
  switch (readStatementKind(statement)) {
    case ReadStatementKind::plainRead: return true;
    // A read-only mode would stop its writes, not what it does through another
    // connection, a session lock or a server setting.
    case ReadStatementKind::readIfEngineAgrees:
    case ReadStatementKind::notARead: return false;
  }
  return false;
}

ScriptAssessment StatementApproval::assessWrites(const std::vector<DataSourceChangeSet>& writes, bool isProduction) {
  ScriptAssessment assessment;
  for (const auto& write : writes) {
    auto level = DataSourceDangerGuard::classify(write, isProduction);
    if (level.kind == DataSourceDangerLevel::Kind::typedConfirm) assessment.needsTypedConfirmation = true;
    auto danger = asSQLDanger(level);
    // Strictly greater, so among equally severe writes the level of the earlier one stays, with
    // its reason.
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
  // Without this return allReads would stay true after a loop with no turns, and an empty script
  // would count as read-only.
  if (statements.empty()) return assessment;
  bool allReads = true;
  for (const auto& statement : statements) {
    // Caught per statement, so one that does not resolve clears allReads while the writes after it
    // can still raise the danger.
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
