// The plan parser on rows of ids and parents and on indented text: bounded trees, each id
// at most once.
#include <set>
#include <string>

#include "FuzzSupport.h"
#include "OrvelCore/ExplainTreeParser.h"

using namespace orvel;

namespace {
void walk(const std::vector<PlanNode>& nodes, std::size_t depth, std::size_t& count, std::multiset<std::int64_t>& ids) {
  FUZZ_CHECK(depth <= ExplainTreeParser::kMaxDepth + 1, "plans stay within the depth limit");
  for (const auto& node : nodes) {
    ++count;
    if (node.text != ExplainTreeParser::kCutText) ids.insert(node.id);
    walk(node.children, depth + 1, count, ids);
  }
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Rows of (id, parent) bytes: small ranges, so repeats and cycles are common.
  std::vector<Row> rows;
  for (std::size_t i = 0; i + 1 < size; i += 2)
    rows.push_back({OrvelValue::fromInt(data[i] % 64), OrvelValue::fromInt(data[i + 1] % 64), OrvelValue::fromInt(0),
                    OrvelValue::text("step")});
  if (auto plan = ExplainTreeParser::parse({{"id", ""}, {"parent", ""}, {"notused", ""}, {"detail", ""}}, rows)) {
    std::size_t count = 0;
    std::multiset<std::int64_t> ids;
    walk(*plan, 1, count, ids);
    for (auto id : ids) FUZZ_CHECK(ids.count(id) == 1, "each id is built once");
    FUZZ_CHECK(count <= 2 * rows.size(), "the tree is no larger than its rows");
  }
  const std::string text(reinterpret_cast<const char*>(data), size);
  if (auto plan = ExplainTreeParser::parse({{"QUERY PLAN", ""}}, {{OrvelValue::text(text)}})) {
    std::size_t count = 0;
    std::multiset<std::int64_t> ids;
    walk(*plan, 1, count, ids);
    PlanNode::jsonString(*plan);
  }
  return 0;
}
