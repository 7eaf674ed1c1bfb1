/*
 * Hands result sets to the parser's static parse and compares the whole plan tree that comes back.
 * Two shapes are accepted: rows linked by id and parent columns, and text lines nested by
 * indentation and "->" arrows; input that fits neither must give nullopt. Small builders at the
 * top make the headers, rows and leaves, so a case reads as input beside its tree. The last test
 * takes its rows from a real SQLite connection instead, which ties the hand-written id and parent
 * rows to what the engine sends.
 */
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <filesystem>

#include "OrvelCore/ExplainTreeParser.h"
#include "OrvelDriverKit/ConnectionConfig.h"
#include "OrvelDriverSQLite/SQLiteDriver.h"
#include "OrvelPlatform/Uuid.h"

using namespace orvel;

namespace {

// The second member, the type, is left empty: in these cases the outcome rests on column names and
// cells.
std::vector<ColumnMeta> columns(std::initializer_list<const char*> names) {
  std::vector<ColumnMeta> out;
  for (const char* name : names) out.push_back({name, ""});
  return out;
}

// Cells stand in the order id, parent, notused, detail, so these rows must go with a header of
// that order. The third cell is a fixed 0.
Row idRow(std::int64_t id, std::int64_t parent, const char* detail) {
  return {OrvelValue::fromInt(id), OrvelValue::fromInt(parent), OrvelValue::fromInt(0), OrvelValue::text(detail)};
}

// Each line becomes a row with a single text cell, which fits a header of one column.
std::vector<Row> textRows(std::initializer_list<const char*> lines) {
  std::vector<Row> out;
  for (const char* line : lines) out.push_back({OrvelValue::text(line)});
  return out;
}

// A node without children. Its id counts in the comparison too, so the expected trees also fix how
// nodes are numbered.
PlanNode leaf(std::int64_t id, std::string text) { return {id, std::move(text), {}}; }

}  // namespace

// A row whose parent is 0 becomes a root, and other rows hang below the row whose id they name. In
// "children in row order" rows 2 and 6 are roots, while 3 and 4 both name 2 and so become its
// children B and C, in that order.
TEST(ExplainTreeParser, IDParentShape) {
  const auto sqliteColumns = columns({"id", "parent", "notused", "detail"});
  using Plan = std::optional<std::vector<PlanNode>>;
  struct Case {
    const char* name;
    std::vector<ColumnMeta> columns;
    std::vector<Row> rows;
    // nullopt means the rows are no plan of a known shape, which is different from a plan that
    // holds an empty list.
    Plan expected;
  };
  // One bad parent cell rejects the whole plan, while a row that no root leads to is merely
  // dropped. In "cycles" the row 0 that names itself gives no node, and the second row with id 1
  // is not built again below B, so A with its child B is all that remains.
  const Case cases[] = {
      {"no rows", sqliteColumns, {}, std::nullopt},
      {"two roots",
       sqliteColumns,
       {idRow(2, 0, "SCAN users"), idRow(5, 0, "SEARCH orders USING INDEX o_user (user_id=?)")},
       std::vector<PlanNode>{leaf(2, "SCAN users"), leaf(5, "SEARCH orders USING INDEX o_user (user_id=?)")}},
      {"children in row order",
       sqliteColumns,
       {idRow(2, 0, "A"), idRow(3, 2, "B"), idRow(4, 2, "C"), idRow(6, 0, "D")},
       std::vector<PlanNode>{{2, "A", {leaf(3, "B"), leaf(4, "C")}}, leaf(6, "D")}},
      {"names in any case",
       columns({"ID", "Parent", "x", "DETAIL"}),
       {idRow(1, 0, "A")},
       std::vector<PlanNode>{leaf(1, "A")}},
      {"the first id column",
       columns({"id", "parent", "id", "detail"}),
       {{OrvelValue::fromInt(7), OrvelValue::fromInt(0), OrvelValue::fromInt(9), OrvelValue::text("A")}},
       std::vector<PlanNode>{leaf(7, "A")}},
      {"a null parent rejects all",
       sqliteColumns,
       {idRow(1, 0, "A"), {OrvelValue::fromInt(2), OrvelValue::null(), OrvelValue::fromInt(0), OrvelValue::text("B")}},
       std::nullopt},
      {"a text parent rejects all",
       sqliteColumns,
       {{OrvelValue::fromInt(2), OrvelValue::text("0"), OrvelValue::fromInt(0), OrvelValue::text("B")}},
       std::nullopt},
      {"no parent 0", sqliteColumns, {idRow(2, 1, "A"), idRow(3, 2, "B")}, std::nullopt},
      {"null detail",
       sqliteColumns,
       {{OrvelValue::fromInt(1), OrvelValue::fromInt(0), OrvelValue::fromInt(0), OrvelValue::null()}},
       std::vector<PlanNode>{leaf(1, "")}},
      {"unreachable rows are left out",
       sqliteColumns,
       {idRow(1, 0, "A"), idRow(8, 9, "lost")},
       std::vector<PlanNode>{leaf(1, "A")}},
      // Parent links that form cycles end; the tree building does not run on.
      {"cycles",
       sqliteColumns,
       {idRow(0, 0, "self"), idRow(1, 0, "A"), idRow(2, 1, "B"), idRow(1, 2, "back")},
       std::vector<PlanNode>{{1, "A", {leaf(2, "B")}}}},
      {"tabular MySQL EXPLAIN",
       columns({"id", "select_type", "table", "type"}),
       {{OrvelValue::fromInt(1), OrvelValue::text("SIMPLE"), OrvelValue::text("t"), OrvelValue::text("ALL")}},
       std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(ExplainTreeParser::parse(c.columns, c.rows), c.expected) << c.name;
}

// In the text shape a line belongs to the nearest line above it with less indentation, whether or
// not it carries an arrow. "Filter" at 8 spaces goes under the arrow at 2, and the next arrow at 2
// closes that branch and returns to the root.
TEST(ExplainTreeParser, PostgresTextPlan) {
  const auto plan = ExplainTreeParser::parse(
      columns({"QUERY PLAN"}),
      textRows({"Hash Join  (cost=1.09..2.20 rows=4 width=64) (actual time=0.030..0.033 rows=4 loops=1)",
                "  Hash Cond: (a.id = b.a_id)",
                "  ->  Seq Scan on a  (cost=0.00..1.04 rows=4 width=36)",
                "        Filter: (id > 0)",
                "  ->  Hash  (cost=1.04..1.04 rows=4 width=36)",
                "        Buckets: 1024  Batches: 1  Memory Usage: 9kB",
                "        ->  Seq Scan on b  (cost=0.00..1.04 rows=4 width=36)",
                "",
                "Planning Time: 0.100 ms",
                "Execution Time: 0.200 ms"}));
  // Ids are running numbers from 1 in line order. The blank line uses none, so "Planning Time"
  // gets 8, and as it is not indented it starts a second root.
  const std::vector<PlanNode> expected{
      {1,
       "Hash Join  (cost=1.09..2.20 rows=4 width=64) (actual time=0.030..0.033 rows=4 loops=1)",
       {leaf(2, "Hash Cond: (a.id = b.a_id)"),
        {3, "Seq Scan on a  (cost=0.00..1.04 rows=4 width=36)", {leaf(4, "Filter: (id > 0)")}},
        {5,
         "Hash  (cost=1.04..1.04 rows=4 width=36)",
         {leaf(6, "Buckets: 1024  Batches: 1  Memory Usage: 9kB"),
          leaf(7, "Seq Scan on b  (cost=0.00..1.04 rows=4 width=36)")}}}},
      leaf(8, "Planning Time: 0.100 ms"),
      leaf(9, "Execution Time: 0.200 ms"),
  };
  EXPECT_EQ(plan, expected);
}

// The whole plan may arrive as one cell with line breaks in it. Indents of 0, 4, 4 and 8 put the
// first scan and the filter side by side below the join, and the second scan below the filter. The
// line break at the end adds no node.
TEST(ExplainTreeParser, MySQLTreePlanInOneRow) {
  const char* tree =
      "-> Nested loop inner join  (cost=0.70 rows=1) (actual time=0.05..0.06 rows=1 loops=1)\n"
      "    -> Table scan on a  (cost=0.35 rows=1)\n"
      "    -> Filter: (b.id = a.id)  (cost=0.35 rows=1)\n"
      "        -> Table scan on b  (cost=0.35 rows=1)\n";
  const std::vector<PlanNode> expected{
      {1,
       "Nested loop inner join  (cost=0.70 rows=1) (actual time=0.05..0.06 rows=1 loops=1)",
       {leaf(2, "Table scan on a  (cost=0.35 rows=1)"),
        {3, "Filter: (b.id = a.id)  (cost=0.35 rows=1)", {leaf(4, "Table scan on b  (cost=0.35 rows=1)")}}}}};
  EXPECT_EQ(ExplainTreeParser::parse(columns({"EXPLAIN"}), {{OrvelValue::text(tree)}}), expected);
  // The same lines one per row give the same tree.
  EXPECT_EQ(ExplainTreeParser::parse(columns({"EXPLAIN"}),
                                     textRows({"-> Nested loop inner join  (cost=0.70 rows=1) (actual time=0.05..0.06 "
                                               "rows=1 loops=1)",
                                               "    -> Table scan on a  (cost=0.35 rows=1)",
                                               "\n", "    -> Filter: (b.id = a.id)  (cost=0.35 rows=1)",
                                               "        -> Table scan on b  (cost=0.35 rows=1)"})),
            expected);
}

TEST(ExplainTreeParser, IndentedShapeEdges) {
  const auto one = columns({"QUERY PLAN"});
  // A single line with neither an arrow nor anything nested below it is not taken as a tree.
  EXPECT_EQ(ExplainTreeParser::parse(one, textRows({"Seq Scan on t  (cost=0.00..1.01 rows=1 width=4)"})),
            std::nullopt);
  EXPECT_EQ(ExplainTreeParser::parse(one, {}), std::nullopt);
  // An arrow in the first cell is not enough: with two columns, and no id and parent among them,
  // neither shape fits.
  EXPECT_EQ(ExplainTreeParser::parse(columns({"a", "b"}), {{OrvelValue::text("-> x"), OrvelValue::text("y")}}),
            std::nullopt);
  // Tabs are not counted as indentation but are trimmed; null cells are skipped.
  EXPECT_EQ(ExplainTreeParser::parse(one, {{OrvelValue::text("Top")}, {OrvelValue::null()},
                                           {OrvelValue::text("\t->  Child")}, {OrvelValue::text("\t->  Next")}}),
            (std::vector<PlanNode>{{1, "Top", {}}, leaf(2, "Child"), leaf(3, "Next")}));
  // The counterpart of the tab case above: two leading spaces do count, so Child goes below Top
  // instead of becoming a root beside it.
  EXPECT_EQ(ExplainTreeParser::parse(one, {{OrvelValue::text("Top")}, {OrvelValue::text("  ->  Child")}}),
            (std::vector<PlanNode>{{1, "Top", {leaf(2, "Child")}}}));
}

namespace {
// Counts the nodes of all levels: those of this list plus those below each of them.
std::size_t countNodes(const std::vector<PlanNode>& nodes) {
  std::size_t n = nodes.size();
  for (const auto& node : nodes) n += countNodes(node.children);
  return n;
}
// An empty list has depth 0, so a leaf counts as one level and a chain of 22 nodes as 22.
std::size_t depthOf(const std::vector<PlanNode>& nodes) {
  std::size_t deepest = 0;
  for (const auto& node : nodes) deepest = std::max(deepest, 1 + depthOf(node.children));
  return deepest;
}
}  // namespace

// Rows that repeat their ids do not multiply the tree: each id is built once.
TEST(ExplainTreeParser, RepeatedIdsAreBuiltOnce) {
  std::vector<Row> rows;
  // Gives 44 rows, two for each id, where both copies name the same parent. If every copy were
  // built below every copy of its parent, the tree would hold 2 + 4 + ... + 2^22 nodes, over eight
  // million, instead of 22.
  for (int level = 1; level <= 22; ++level)
    for (int copy = 0; copy < 2; ++copy) rows.push_back(idRow(level, level - 1, "step"));
  const auto plan = ExplainTreeParser::parse(columns({"id", "parent", "notused", "detail"}), rows);
  ASSERT_TRUE(plan.has_value());
  EXPECT_EQ(countNodes(*plan), 22u);
  EXPECT_EQ(depthOf(*plan), 22u);
}

// Deep plans are cut at the limit with a note saying so, in both shapes.
TEST(ExplainTreeParser, DeepPlansAreCutAtTheLimit) {
  std::vector<Row> idRows;
  // One unbroken chain, each row the parent of the next, far deeper than a recursion should be
  // asked to follow.
  for (int level = 1; level <= 50000; ++level) idRows.push_back(idRow(level, level - 1, "step"));
  const auto chain = ExplainTreeParser::parse(columns({"id", "parent", "notused", "detail"}), idRows);
  ASSERT_TRUE(chain.has_value());
  // The extra level is the note itself: kMaxDepth levels of plan nodes, then one node that carries
  // kCutText.
  EXPECT_EQ(depthOf(*chain), ExplainTreeParser::kMaxDepth + 1);
  // The chain has one child per level, so following the first child ends at the deepest node.
  const PlanNode* node = &chain->front();
  while (!node->children.empty()) node = &node->children.front();
  EXPECT_EQ(node->text, ExplainTreeParser::kCutText);

  std::string text = "Top\n";
  // Each line is indented one space more than the one before, so uncut the text would be 2001
  // levels deep, "Top" included.
  for (int level = 1; level <= 2000; ++level) text += std::string(static_cast<std::size_t>(level), ' ') + "->  step\n";
  const auto indented = ExplainTreeParser::parse(columns({"QUERY PLAN"}), {{OrvelValue::text(text)}});
  ASSERT_TRUE(indented.has_value());
  EXPECT_EQ(depthOf(*indented), ExplainTreeParser::kMaxDepth + 1);
  // The cut tree must still be convertible to JSON, since nullopt here would mean the plan is lost
  // as text.
  EXPECT_TRUE(PlanNode::jsonString(*indented).has_value());
}

TEST(ExplainTreeParser, JSON) {
  EXPECT_EQ(PlanNode::jsonString({}), "[]");
  // Both sides are parsed before they are compared, so key order and spacing do not matter, while
  // the escaped quotes must survive.
  const auto json = nlohmann::json::parse(*PlanNode::jsonString({{3, "SCAN \"t\"", {leaf(4, "x")}}}));
  EXPECT_EQ(json, nlohmann::json::parse(
                      R"([{"id":3,"text":"SCAN \"t\"","children":[{"id":4,"text":"x","children":[]}]}])"));
  // The byte FF occurs in no valid UTF-8 text, and one such node makes the whole result nullopt
  // rather than a damaged document.
  EXPECT_EQ(PlanNode::jsonString({leaf(1, "\xff")}), std::nullopt);
}

// Real EXPLAIN QUERY PLAN rows of a SQLite file, read through the driver.
TEST(ExplainTreeParser, RealSQLitePlan) {
  namespace fs = std::filesystem;
  // The random part of the name keeps test runs at the same time from using one file.
  const fs::path file = fs::temp_directory_path() / ("orvel-explain-" + Uuid::random().string() + ".sqlite");
  sqlite3* created = nullptr;
  // sqlite3_open creates a database that does not exist yet. The handle is closed again before the
  // driver opens the same path.
  ASSERT_EQ(sqlite3_open(file.c_str(), &created), SQLITE_OK);
  sqlite3_close(created);
  SQLiteDriver driver;
  auto connection = driver.connect(ConnectionConfig::sqlite(file.string()));
  // Reads the stream to its end, also for the CREATE statements whose result is dropped. Rows may
  // come in several batches, so they are appended.
  auto run = [&](const std::string& sql) {
    std::vector<ColumnMeta> cols;
    std::vector<Row> rows;
    auto stream = connection->execute(sql);
    while (auto event = stream.next()) {
      if (event->kind() == ResultEvent::Kind::columns) cols = event->columnList();
      if (event->kind() == ResultEvent::Kind::rows)
        rows.insert(rows.end(), event->rowBatch().begin(), event->rowBatch().end());
    }
    return std::make_pair(cols, rows);
  };
  run("CREATE TABLE users (id INTEGER PRIMARY KEY, name TEXT)");
  run("CREATE TABLE orders (id INTEGER PRIMARY KEY, user_id INTEGER, total REAL)");
  run("CREATE INDEX o_user ON orders(user_id)");
  const auto [cols, rows] =
      run("EXPLAIN QUERY PLAN SELECT * FROM users u JOIN orders o ON o.user_id = u.id "
          "WHERE u.id IN (SELECT user_id FROM orders WHERE total > 10)");
  // Columns and rows are already copied out of the stream, so the connection can be closed and the
  // file removed before the parse.
  connection->close();
  fs::remove(file);

  const auto plan = ExplainTreeParser::parse(cols, rows);
  ASSERT_TRUE(plan) << rows.size() << " rows";
  // Every row becomes a node exactly once, and some node has children (the subquery).
  std::size_t nodes = 0;
  bool nested = false;
  // A lambda cannot name itself, so it is passed to itself as the first argument to recurse.
  auto walk = [&](auto&& self, const std::vector<PlanNode>& list) -> void {
    for (const auto& node : list) {
      ++nodes;
      EXPECT_FALSE(node.text.empty());
      nested = nested || !node.children.empty();
      self(self, node.children);
    }
  };
  walk(walk, *plan);
  EXPECT_EQ(nodes, rows.size());
  EXPECT_TRUE(nested);
  // Plain EXPLAIN (opcodes) fits neither shape.
  auto connection2 = driver.connect(ConnectionConfig::sqlite(":memory:"));
  // Without QUERY PLAN, SQLite lists the opcodes of the statement: several columns, but no parent
  // column.
  auto stream = connection2->execute("EXPLAIN SELECT 1");
  std::vector<ColumnMeta> opCols;
  std::vector<Row> opRows;
  while (auto event = stream.next()) {
    if (event->kind() == ResultEvent::Kind::columns) opCols = event->columnList();
    if (event->kind() == ResultEvent::Kind::rows)
      opRows.insert(opRows.end(), event->rowBatch().begin(), event->rowBatch().end());
  }
  connection2->close();
  // Guards the next check: an empty result gives nullopt as well, and would then prove nothing
  // about opcode rows.
  EXPECT_FALSE(opRows.empty());
  EXPECT_EQ(ExplainTreeParser::parse(opCols, opRows), std::nullopt);
}
