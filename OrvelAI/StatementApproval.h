#pragma once
// Which statements of the assistant may run without asking the user, and how dangerous a
// statement is. A SQL statement passes only when it is one statement that reads by its
// tokens and calls only built-in functions known to read (readStatementKind); the caller
// then also asks the connection's catalogue (ReadEffects::isProvenRead), runs it in the
// engine's read-only mode where there is one (DriverConnection::executeReadOnly) and asks
// when the engine refuses it. A query script of a document source passes only when every
// statement resolves to a read. Pure.
#include <optional>
#include <string>
#include <string_view>

#include <vector>

#include "OrvelCore/DangerGuard.h"
#include "OrvelCore/SQLLexer.h"
#include "OrvelDataSourceKit/DataSourceModel.h"
#include "OrvelDriverKit/ConnectionConfig.h"

namespace orvel {

struct ScriptAssessment {
  bool allReads = false;    // at least one statement, each a read
  bool needsTypedConfirmation = false;  // a write that would need its collection's name typed
  DangerLevel danger;       // the most severe write, in the SQL classifier's terms
  std::string preview;      // the commands the writes send, when the assessor renders them
};

class StatementApproval {
 public:
  StatementApproval() = delete;

  // Every reading the server may take of `sql` in a session of unknown settings.
  static bool isReadOnlySQL(std::string_view sql, std::optional<DriverID> engine = std::nullopt);
  // The readings a statement lexed in its session's settings carries: where the session
  // knows how its server reads text, that reading alone.
  static bool isReadOnlySQL(const LexedStatement& statement);
  // Resolves the script with the shell language; a script that does not resolve counts as
  // neither read-only nor dangerous beyond asking.
  static ScriptAssessment assessScript(std::string_view script);
  // The writes alone, each classified by the data-source danger guard; `allReads` stays
  // false and `preview` empty.
  static ScriptAssessment assessWrites(const std::vector<DataSourceChangeSet>& writes, bool isProduction = false);

};

}  // namespace orvel
