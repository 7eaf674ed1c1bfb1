#pragma once
// Turns the rows of an EXPLAIN into a plan tree. Two shapes are understood: rows with a
// node id, a parent id and a detail (SQLite's EXPLAIN QUERY PLAN), and one column of
// indented plan text whose child nodes start with "->" (PostgreSQL's text plan, MySQL's
// tree plan). Anything else yields no tree, and the caller shows the rows. Pure.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "OrvelDriverKit/ResultEvent.h"

namespace orvel {

struct PlanNode {
  // The engine's node id, or 1, 2, 3, ... in pre-order for an indented plan.
  std::int64_t id = 0;
  std::string text;  // one line of the plan
  std::vector<PlanNode> children;

  bool operator==(const PlanNode&) const = default;

  // Per node: {"id": id, "text": text, "children": [...]}.
  static nlohmann::json jsonObject(const std::vector<PlanNode>& nodes);
  // The same as compact JSON; none when it cannot be written (text that is not UTF-8).
  static std::optional<std::string> jsonString(const std::vector<PlanNode>& nodes);
};

class ExplainTreeParser {
 public:
  ExplainTreeParser() = delete;

  // Plans nest at most this deep (every walk over a tree recurses). Deeper nodes are cut:
  // the node at the limit gets one child saying so, kCutText.
  static constexpr std::size_t kMaxDepth = 256;
  static constexpr const char* kCutText = "(the plan is nested more than 256 levels deep; the rest is not shown)";

  // The plan's roots (never an empty list), or none when no shape fits.
  static std::optional<std::vector<PlanNode>> parse(const std::vector<ColumnMeta>& columns,
                                                    const std::vector<Row>& rows);
  static std::optional<std::vector<PlanNode>> parseIDParent(const std::vector<ColumnMeta>& columns,
                                                            const std::vector<Row>& rows);
  static std::optional<std::vector<PlanNode>> parseIndented(const std::vector<ColumnMeta>& columns,
                                                            const std::vector<Row>& rows);
};

}  // namespace orvel
