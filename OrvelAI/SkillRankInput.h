#pragma once
// One installed skill offered to the agent service for ranking.
#include <string>

namespace orvel {

struct SkillRankInput {
  std::string name;
  std::string description;
  std::string contentHash;
  bool operator==(const SkillRankInput&) const = default;
};

}  // namespace orvel
