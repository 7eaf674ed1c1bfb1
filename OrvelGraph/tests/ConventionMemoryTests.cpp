// The index naming convention learnt from the current graph and its history.
#include <gtest/gtest.h>

#include "OrvelGraph/ConventionMemory.h"
#include "TestGraphs.h"

namespace orvel {
namespace {

using test::addIndex;
using test::addTable;

// Indexes on orders over the column "c": `following` named idx_orders_c<n>, `breaking`
// named other<n>.
SchemaGraph graphWith(int following, int breaking) {
  SchemaGraph graph;
  addTable(graph, "orders");
  // Each of these indexes has a column of its own, so the name matches what the convention
  // suggests: column c0 gives idx_orders_c0.
  for (int i = 0; i < following; ++i) {
    auto column = "c" + std::to_string(i);
    addIndex(graph, "orders", "idx_orders_" + column, {{"columns", column}});
  }
  // These all cover column "c", for which the convention suggests idx_orders_c, so neither other0
  // nor any later number fits.
  for (int i = 0; i < breaking; ++i) addIndex(graph, "orders", "other" + std::to_string(i), {{"columns", "c"}});
  return graph;
}

std::vector<std::string> ids(const std::vector<Insight>& insights) {
  std::vector<std::string> out;
  for (const auto& insight : insights) out.push_back(insight.id);
  return out;
}

TEST(ConventionMemory, SuggestedNameIsLowerCased) {
  EXPECT_EQ(ConventionMemory::suggestedIndexName("Orders", "UserId"), "idx_orders_userid");
  // Lower-casing has to reach beyond ASCII: Ä becomes ä, while ö and ß stay as they are.
  EXPECT_EQ(ConventionMemory::suggestedIndexName("ÄRGER", "Größe"), "idx_ärger_größe");
}

TEST(ConventionMemory, FindsTheOneIndexThatBreaksIt) {
  SchemaGraph graph;
  addTable(graph, "orders");
  // Only the first column counts towards the name: "user_id,created_at" calls for
  // idx_orders_user_id.
  addIndex(graph, "orders", "idx_orders_user_id", {{"columns", "user_id,created_at"}});
  // Follows the convention despite its capitals, so names are compared without regard to case.
  // That makes two of three indexes that follow it.
  addIndex(graph, "orders", "IDX_Orders_Status", {{"columns", "status"}});
  auto breaking = addIndex(graph, "orders", "orders_by_date", {{"columns", "created_at"}});
  EXPECT_TRUE(ConventionMemory::hasIndexNamingConvention(graph));
  auto insights = ConventionMemory::namingMismatches(graph, {});
  ASSERT_EQ(insights.size(), 1u);
  // The whole finding is compared, so a change to its wording, severity or field order has to be
  // repeated here.
  EXPECT_EQ(insights[0],
            (Insight{"schema.naming_convention.orders_by_date", Insight::Severity::info, Insight::Category::schema,
                     "Index orders_by_date does not follow naming convention",
                     "Index orders_by_date on table orders should be named idx_orders_created_at to match the "
                     "established convention.",
                     breaking, "orders", std::nullopt}));
}

// Two conditions must both hold. One index out of one fails because at least two must follow; 2 of
// 4 passes as exactly half; 2 of 5 fails as less than half.
TEST(ConventionMemory, OneGraphHasItWithTwoFollowingAndHalfOrMore) {
  struct Case {
    int following, breaking;
    bool has;
  } cases[] = {
      {1, 0, false}, {0, 3, false}, {1, 3, false}, {2, 0, true}, {2, 2, true}, {2, 3, false}, {3, 3, true},
  };
  for (const auto& c : cases) {
    auto graph = graphWith(c.following, c.breaking);
    EXPECT_EQ(ConventionMemory::hasIndexNamingConvention(graph), c.has) << c.following << " of " << c.breaking;
    // With a convention each breaking index is reported once; without one nothing is, however many
    // indexes break it.
    EXPECT_EQ(ConventionMemory::namingMismatches(graph, {}).size(), c.has ? static_cast<std::size_t>(c.breaking) : 0u);
  }
}

TEST(ConventionMemory, HistoryNeedsMoreThanHalfOfAllGraphs) {
  // Two of three indexes follow here, so this graph has the convention and one index to report.
  // The next has one of three, so it lacks the convention and would have two to report.
  auto having = graphWith(2, 1);
  auto lacking = graphWith(1, 2);
  // The case names count the current graph together with its history. "1 of 2" is exactly half and
  // not enough, unlike the rule within one graph. The number of findings comes from the current
  // graph alone: in "3 of 4" it lacks the convention itself, yet its two breaking indexes are
  // reported.
  struct Case {
    const char* name;
    SchemaGraph current;
    std::vector<SchemaGraph> history;
    std::size_t findings;
  } cases[] = {
      {"1 of 2", having, {lacking}, 0},
      {"2 of 3", having, {having, lacking}, 1},
      {"3 of 4, current lacks it", lacking, {having, having, having}, 2},
      {"2 of 4", having, {having, lacking, lacking}, 0},
      {"1 of 1", having, {}, 1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ConventionMemory::namingMismatches(c.current, c.history).size(), c.findings) << c.name;
    // Without history the current graph decides alone, as "1 of 1" shows, so the check against the
    // history is made only when there is some.
    if (!c.history.empty()) {
      EXPECT_EQ(ConventionMemory::hasEstablishedIndexNamingConvention(c.current, c.history), c.findings > 0) << c.name;
    }
  }
}

TEST(ConventionMemory, ColumnsAttributeGivesTheFirstNonBlankName) {
  struct Case {
    std::optional<std::string> columns;
    bool judged;  // judged and breaking: reported
  } cases[] = {
      {" , name", true}, {"\tname\u00a0,x", true}, {", ,  ,", false}, {"", false}, {std::nullopt, false},
  };
  for (const auto& c : cases) {
    // Two following indexes keep the convention in force whether or not "weird" is counted: 2 of 2
    // or 2 of 3.
    auto graph = graphWith(2, 0);
    GraphAttributes attrs;
    if (c.columns) attrs["columns"] = *c.columns;
    addIndex(graph, "orders", "weird", attrs);
    auto insights = ConventionMemory::namingMismatches(graph, {});
    EXPECT_EQ(ids(insights), c.judged ? std::vector<std::string>{"schema.naming_convention.weird"}
                                      : std::vector<std::string>{})
        << c.columns.value_or("(none)");
    if (c.judged && !insights.empty()) {
      // The space at the end of the searched text marks where the name stops, so a tab or no-break
      // space left on the column name would fail the test.
      EXPECT_NE(insights[0].detail.find("should be named idx_orders_name "), std::string::npos) << insights[0].detail;
    }
  }
}

TEST(ConventionMemory, IndexWithoutTableNodeIsIgnored) {
  auto graph = graphWith(2, 1);
  // The table of this index is not a node: it neither counts nor is reported.
  graph.addNode({"index:shop.ghost.bad", NodeKind::index, "bad", "shop", {{"columns", "x"}}});
  // The edge names a table that was never added as a node; the graph accepts such an edge.
  graph.addEdge({"table:shop.ghost", "index:shop.ghost.bad", EdgeKind::hasIndex, 1.0, {}});
  // This index has no hasIndex edge at all. If it and "bad" both counted, only 2 of 5 would follow
  // and even other0 would go unreported.
  graph.addNode({"index:shop.orders.loose", NodeKind::index, "loose", "shop", {{"columns", "x"}}});
  EXPECT_EQ(ids(ConventionMemory::namingMismatches(graph, {})), std::vector<std::string>{"schema.naming_convention.other0"});
}

}  // namespace
}  // namespace orvel
