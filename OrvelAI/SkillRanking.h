#pragma once
// Where the chat session finds the installed skills it asks the agent service to rank, and
// the dynamic tool of each skill. Called on the main actor.
#include <optional>
#include <string>
#include <vector>

#include "OrvelAI/AIToolSpec.h"
#include "OrvelAI/SkillRankInput.h"

namespace orvel {

class SkillRanking {
 public:
  virtual ~SkillRanking() = default;
  // Empty when no skill is installed.
  virtual std::vector<SkillRankInput> skillsForRanking() = 0;
  // None when no installed skill has that name.
  virtual std::optional<AIToolSpec> skillToolSpec(const std::string& name) = 0;
};

}  // namespace orvel
