#pragma once
// Decides whether a statement of the user may run as it is, needs a confirmation, or
// needs the name of the object it destroys typed first. Pure: no I/O, no state.
#include <optional>
#include <string>
#include <string_view>

#include "OrvelDriverKit/ConnectionConfig.h"
#include "OrvelDriverKit/SQLSessionMode.h"

namespace orvel {

struct LexedStatement;

struct DangerReason {
  enum class Kind {
    deleteBatch,
    updateWithoutWhere,
    deleteWithoutWhere,
    writeOnProduction,
    dropOnProduction,
    truncateOnProduction,
    deleteData,
    dropObject,
    truncateTable,
  };
  Kind kind = Kind::updateWithoutWhere;
  int count = 0;  // deleteBatch only

  static DangerReason deleteBatch(int statements) { return {Kind::deleteBatch, statements}; }
  // Reasons the user's data-deletion warning switch may waive.
  bool isSoftDataDeletion() const;
  bool operator==(const DangerReason&) const = default;
};

struct DangerLevel {
  enum class Kind { confirm, typedConfirm, safe };
  Kind kind = Kind::safe;
  DangerReason reason;
  std::string objectName;  // typedConfirm only

  static DangerLevel safe() { return {}; }
  static DangerLevel confirm(DangerReason r) { return {Kind::confirm, r, {}}; }
  static DangerLevel typedConfirm(std::string objectName, DangerReason r) {
    return {Kind::typedConfirm, r, std::move(objectName)};
  }
  bool isSafe() const { return kind == Kind::safe; }
  bool operator==(const DangerLevel& o) const {
    return kind == o.kind && (kind == Kind::safe || (reason == o.reason && objectName == o.objectName));
  }
};

class DangerGuard {
 public:
  DangerGuard() = delete;
  // Every statement of the text is classified and the most severe level wins. `engine`
  // selects the engine's lexing (MySQL escapes and # comments, SQL Server [names]).
  // `mode`: the session's settings; every reading the server may take of the text
  // under what it leaves unknown is classified, and the most severe level wins.
  static DangerLevel classify(std::string_view sql, bool isProduction,
                              std::optional<DriverID> engine = std::nullopt, const SQLSessionMode& mode = {});
  // The same for a text already lexed: every reading it carries is classified.
  static DangerLevel classify(const LexedStatement& statement, bool isProduction);
  // The one of the two that asks more (b when they ask alike).
  static DangerLevel moreSevere(const DangerLevel& a, const DangerLevel& b);
};

}  // namespace orvel
