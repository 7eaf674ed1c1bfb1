#pragma once
// Four scores from 0 to 100 condensed from a list of findings: overall and one per area.
// Each finding costs 1 (info), 5 (warning) or 15 (critical) points.
#include <vector>

#include <nlohmann/json.hpp>

#include "OrvelGraph/Insight.h"

namespace orvel {

struct ArchitectureScore {
  int overall = 100;
  int schema = 100;
  int index = 100;
  int performance = 100;  // findings of category query

  bool operator==(const ArchitectureScore&) const = default;
};

// Keys are the field names, all required on decoding (which throws nlohmann::json::exception).
void to_json(nlohmann::json& j, const ArchitectureScore& score);
void from_json(const nlohmann::json& j, ArchitectureScore& score);

struct ArchitectureScoreCalculator {
  ArchitectureScoreCalculator() = delete;
  static ArchitectureScore score(const std::vector<Insight>& findings);

 private:
  static int categoryScore(const std::vector<const Insight*>& findings);
};

}  // namespace orvel
