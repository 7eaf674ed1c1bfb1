#pragma once
// Before a table design is applied: the findings the edited table would newly raise.
// The design is applied to a copy of the graph, the insight engine runs on both, and
// only the findings whose ids are new come back. Pure; nothing reaches a database.
#include <array>
#include <string_view>
#include <utility>
#include <vector>

#include "OrvelCore/TableDesign.h"
#include "OrvelDriverKit/ConnectionConfig.h"
#include "OrvelGraph/Insight.h"
#include "OrvelGraph/SchemaGraph.h"
#include "OrvelPlatform/RawEnum.h"

namespace orvel {

struct MigrationPreviewAnalyzer {
  MigrationPreviewAnalyzer() = delete;

  enum class RiskLevel { low, medium, high };

  // In the engine's order (severity descending, then id); findings the edit removes are
  // not reported.
  static std::vector<Insight> preview(const SchemaGraph& current, const TableDesign& editing, DriverID dialect);
  // High with any critical finding, else medium with any warning, else low.
  static RiskLevel riskLevel(const std::vector<Insight>& insights);
  // A copy of the graph in which the design's table has exactly the design's columns,
  // indexes and references (blank names skipped); its table node and attributes stay,
  // the old column and index nodes go with their statistics, and referenced tables the
  // graph lacks get bare nodes in the design's database.
  static SchemaGraph applying(const TableDesign& design, const SchemaGraph& graph);
};

template <>
struct RawEnumCases<MigrationPreviewAnalyzer::RiskLevel> {
  using Level = MigrationPreviewAnalyzer::RiskLevel;
  static constexpr std::array<std::pair<Level, std::string_view>, 3> table{
      {{Level::low, "low"}, {Level::medium, "medium"}, {Level::high, "high"}}};
};

}  // namespace orvel
