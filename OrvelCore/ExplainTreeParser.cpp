/*
 * Builds a tree of plan nodes from result rows, trying the id and parent columns first and
 * indented text when those give no tree. The first way indexes the rows by parent and recurses
 * down from parent 0; the second keeps a stack of open nodes and hangs each line under the nearest
 * one indented less. Both stop at kMaxDepth, since the later walks, such as the one that makes the
 * JSON, recurse once per level.
 */
#include "OrvelCore/ExplainTreeParser.h"

#include <map>
#include <set>
#include <string_view>

#include "OrvelCore/EditorText.h"
#include "OrvelPlatform/Unicode.h"

namespace orvel {

nlohmann::json PlanNode::jsonObject(const std::vector<PlanNode>& nodes) {
  nlohmann::json list = nlohmann::json::array();
  for (const auto& node : nodes)
    list.push_back({{"id", node.id}, {"text", node.text}, {"children", jsonObject(node.children)}});
  return list;
}

std::optional<std::string> PlanNode::jsonString(const std::vector<PlanNode>& nodes) {
  try {
    return jsonObject(nodes).dump();
  } catch (const nlohmann::json::exception&) {
    return std::nullopt;
  }
}

std::optional<std::vector<PlanNode>> ExplainTreeParser::parse(const std::vector<ColumnMeta>& columns,
                                                             const std::vector<Row>& rows) {
  if (rows.empty()) return std::nullopt;
  // Rows that have the three columns but none reachable from parent 0 fall through as well;
  // parseIndented then turns them down, because it accepts exactly one column.
  if (auto roots = parseIDParent(columns, rows)) return roots;
  return parseIndented(columns, rows);
}

namespace {

struct IDParentRow {
  std::int64_t id;
  std::int64_t parent;
  std::string detail;
};

std::optional<std::size_t> columnIndex(const std::vector<ColumnMeta>& columns, std::string_view name) {
  for (std::size_t i = 0; i < columns.size(); ++i)
    if (editortext::lowerCased(columns[i].name) == name) return i;
  return std::nullopt;
}

// Good for one walk: built_ fills while children runs and is not cleared, so a second call would
// leave out the rows already placed.
class IDParentTree {
 public:
  explicit IDParentTree(std::vector<IDParentRow> rows) : rows_(std::move(rows)) {
    for (std::size_t i = 0; i < rows_.size(); ++i) byParent_.emplace(rows_[i].parent, i);
  }

  // The nodes under `parent`. Each id is built once: a later row repeating an id, and
  // parent links that form a cycle (a row that is its own parent or ancestor), add nothing.
  std::vector<PlanNode> children(std::int64_t parent, std::size_t depth = 1) {
    std::vector<PlanNode> out;
    // Marks the starting parent too, so a row whose id is 0 never becomes a node in a walk from 0.
    // With (id, parent) rows (2,0), (3,2), (2,3), node 2 gets child 3, and the third row is
    // skipped because 2 is already built.
    built_.insert(parent);
    auto [first, last] = byParent_.equal_range(parent);
    for (auto it = first; it != last; ++it) {
      const IDParentRow& row = rows_[it->second];
      if (!built_.insert(row.id).second) continue;
      if (depth >= ExplainTreeParser::kMaxDepth) {
        out.push_back({row.id, row.detail, {}});
        if (byParent_.count(row.id)) out.back().children.push_back({row.id, ExplainTreeParser::kCutText, {}});
        continue;
      }
      out.push_back({row.id, row.detail, children(row.id, depth + 1)});
    }
    return out;
  }

 private:
  std::vector<IDParentRow> rows_;
  std::multimap<std::int64_t, std::size_t> byParent_;  // row order kept within a key
  std::set<std::int64_t> built_;
};

// Children are indices because the arena grows while lines are read, and growth may move the
// builders.
struct Builder {
  std::size_t indent = 0;
  std::string text;
  std::vector<std::size_t> children;  // indices into the arena
};

// Cuts at line feeds, keeping empty pieces. A CR LF pair is one character of the plan
// text, so a line feed right after a carriage return does not cut.
std::vector<std::string_view> planLines(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t from = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // For example, "a\r\nb\nc" gives two pieces, "a\r\nb" and "c".
    if (text[i] != '\n' || (i > 0 && text[i - 1] == '\r')) continue;
    lines.push_back(text.substr(from, i - from));
    from = i + 1;
  }
  lines.push_back(text.substr(from));
  return lines;
}

std::string trimmedBlanks(std::string_view line) {
  return unicode::toUTF8(editortext::trimmedBlanks(unicode::toUTF16(line)));
}

}  // namespace

std::optional<std::vector<PlanNode>> ExplainTreeParser::parseIDParent(const std::vector<ColumnMeta>& columns,
                                                                     const std::vector<Row>& rows) {
  const auto idColumn = columnIndex(columns, "id");
  const auto parentColumn = columnIndex(columns, "parent");
  const auto detailColumn = columnIndex(columns, "detail");
  if (!idColumn || !parentColumn || !detailColumn) return std::nullopt;

  std::vector<IDParentRow> read;
  for (const Row& row : rows) {
    if (row.size() <= std::max({*idColumn, *parentColumn, *detailColumn})) return std::nullopt;
    const OrvelValue& id = row[*idColumn];
    const OrvelValue& parent = row[*parentColumn];
    // One row with a non-integer id or parent rejects the whole result, so a tree is never built
    // from part of the rows.
    if (id.kind() != OrvelValue::Kind::int_ || parent.kind() != OrvelValue::Kind::int_) return std::nullopt;
    read.push_back({id.intValue(), parent.intValue(), row[*detailColumn].displayString().value_or("")});
  }
  std::vector<PlanNode> roots = IDParentTree(std::move(read)).children(0);
  if (roots.empty()) return std::nullopt;
  return roots;
}

std::optional<std::vector<PlanNode>> ExplainTreeParser::parseIndented(const std::vector<ColumnMeta>& columns,
                                                                     const std::vector<Row>& rows) {
  if (columns.size() != 1) return std::nullopt;
  std::vector<std::string> texts;
  for (const Row& row : rows)
    if (!row.empty())
      if (auto text = row.front().displayString()) texts.push_back(std::move(*text));

  // These are views into the strings of texts, which must therefore be complete before this point
  // and stay unchanged while the lines are used.
  std::vector<std::string_view> lines;
  bool anyArrow = false;
  for (const auto& text : texts)
    for (auto line : planLines(text)) {
      if (trimmedBlanks(line).empty()) continue;
      anyArrow = anyArrow || line.find("->") != std::string_view::npos;
      lines.push_back(line);
    }
  if (!anyArrow) return std::nullopt;

  std::vector<Builder> arena;
  std::vector<std::size_t> roots;
  std::vector<std::size_t> open;
  for (auto line : lines) {
    const std::size_t indent = std::min(line.find_first_not_of(' '), line.size());
    std::string text = trimmedBlanks(line);
    const bool arrow = text.starts_with("->");
    if (arrow) text = trimmedBlanks(std::string_view(text).substr(2));
    // Decided before the stack is popped. A line without an arrow is a leaf unless nothing is
    // open: after "Hash Join" at indent 0, "Hash Cond" at 2 becomes its leaf, "-> Seq Scan" at 2
    // its open child, and a plain line at 0 a second root that takes no children.
    const bool opensNode = arrow || open.empty();
    while (!open.empty() && arena[open.back()].indent >= indent) open.pop_back();
    // After the popping, the stack size is the depth of the parent, so a full stack means this
    // line would be at level 257.
    if (open.size() >= kMaxDepth) {
      // Too deep: one note under the deepest node shown stands for everything below it.
      auto& deepest = arena[open.back()];
      if (deepest.children.empty() || arena[deepest.children.back()].text != kCutText) {
        arena.push_back({indent, kCutText, {}});
        // The push may have moved the arena, so the parent is looked up again by index instead of
        // through the earlier reference.
        arena[open.back()].children.push_back(arena.size() - 1);
      }
      continue;
    }
    arena.push_back({indent, std::move(text), {}});
    const std::size_t node = arena.size() - 1;
    (open.empty() ? roots : arena[open.back()].children).push_back(node);
    if (opensNode) open.push_back(node);
  }

  std::int64_t counter = 0;
  auto convert = [&](auto&& self, std::size_t index) -> PlanNode {
    // The number is taken before the children are converted, so a root is 1, its first child 2,
    // that child's own child 3, and the root's second child 4.
    PlanNode node{++counter, arena[index].text, {}};
    for (std::size_t child : arena[index].children) node.children.push_back(self(self, child));
    return node;
  };
  std::vector<PlanNode> result;
  for (std::size_t root : roots) result.push_back(convert(convert, root));
  if (result.empty()) return std::nullopt;
  return result;
}

}  // namespace orvel
