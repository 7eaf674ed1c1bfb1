#pragma once
// The question the assistant's database tools ask the user before a statement runs. The
// AI panel implements it; it may answer at once or block until the user has decided.
#include <string>

#include "OrvelCore/DangerGuard.h"

namespace orvel {

class AIApprovalGate {
 public:
  virtual ~AIApprovalGate() = default;
  // Blocking; true lets the statement run. Callers pass false for `autoApprovable`.
  virtual bool approve(const std::string& sql, const DangerLevel& danger, bool autoApprovable) = 0;
  // A write to a document, search or vector store, shown with `preview`: the commands the
  // store will be sent. Gates without a place for the preview ask as for any statement.
  virtual bool approveWrite(const std::string& statement, const std::string& preview, const DangerLevel& danger) {
    (void)preview;
    return approve(statement, danger, false);
  }
};

}  // namespace orvel
