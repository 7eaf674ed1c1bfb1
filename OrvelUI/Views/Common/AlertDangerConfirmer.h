#pragma once
// Asks the user before a dangerous statement runs: a two-button alert, or for a drop or
// truncate on production, an alert that wants the object's name typed exactly.
#include <string>

#include "OrvelCore/QueryService.h"

namespace orvel {

class AlertDangerConfirmer : public DangerConfirmer {
 public:
  // Called from the statement's producing thread; the alert runs modally on the main actor.
  bool confirm(const DangerLevel& level, const std::string& sql) override;

  // The alert's main text for a reason.
  static std::string message(const DangerReason& reason);
  // The statement as the alert shows it: at most 400 user-perceived characters, then "…".
  static std::string shortened(const std::string& sql);
  // The informative text of the typed confirmation.
  static std::string typedPrompt(const std::string& objectName, const std::string& sql);

  // The two questions, on the main actor, also for the data-source writes: a warning alert
  // with "Run Statement" and "Cancel", and the critical one that wants `objectName` typed
  // exactly before it answers yes.
  static bool askToRun(const std::string& headline, const std::string& informative);
  static bool askForTypedName(const std::string& objectName, const std::string& headline,
                              const std::string& informative);

 private:
  static bool simpleConfirm(const DangerReason& reason, const std::string& sql);
  static bool typedConfirm(const std::string& objectName, const DangerReason& reason, const std::string& sql);
};

}  // namespace orvel
