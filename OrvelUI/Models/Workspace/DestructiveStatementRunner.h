#pragma once
// Runs statements that may destroy data, in order, behind the danger gate: a batch of two
// or more soft deletions off production is confirmed once for the whole batch.
#include <optional>
#include <string>
#include <vector>

#include "OrvelCore/Session.h"

namespace orvel {

class DestructiveStatementRunner {
 public:
  DestructiveStatementRunner() = delete;
  // Blocking: call it off the main actor (the confirmer is asked on this thread). None when
  // every statement ran, the user declined or a statement was cancelled; otherwise the
  // first failure's text, after which nothing more runs.
  static std::optional<std::string> run(const std::vector<std::string>& statements, const Session& session);
  // The batch question's text: the first five statements, then "…" when there are more.
  static std::string batchPreview(const std::vector<std::string>& statements);
};

}  // namespace orvel
