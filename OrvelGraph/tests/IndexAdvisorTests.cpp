// The unused-index and frequent-sequential-scan rules.
#include <gtest/gtest.h>

#include "OrvelGraph/IndexAdvisor.h"
#include "TestGraphs.h"

namespace orvel {
namespace {

using test::addIndex;
using test::addTable;

class IndexAdvisorTest : public ::testing::Test {
 protected:
  // GoogleTest calls this by its exact name, once before the first test of the suite, and it must
  // be static. Tests that look at quoted SQL rely on the drivers registered here.
  static void SetUpTestSuite() { test::registerSQLDrivers(); }
};

// Builds a graph with a single index, runs the advisor and returns all its findings. The table,
// when present, carries no scan counts, so the sequential scan rule stays silent and any finding
// is about the index.
std::vector<Insight> unusedFindings(const GraphAttributes& indexAttrs, DriverID driver = DriverID::postgres,
                                    const std::string& indexName = "idx_old", bool onTable = true) {
  SchemaGraph graph;
  if (onTable) {
    addTable(graph, "orders");
    addIndex(graph, "orders", indexName, indexAttrs);
  } else {
    // The id still mentions orders, but the graph has no such table and no edge to one. The
    // advisor must therefore take the table from the graph, not from the id.
    auto id = GraphID::node(NodeKind::index, "shop", indexName, "orders");
    graph.addNode({id, NodeKind::index, indexName, "shop", indexAttrs});
  }
  return IndexAdvisor::analyze(graph, driver);
}

TEST_F(IndexAdvisorTest, UnusedRuleNeedsExactlyTrueAndNotUnique) {
  // Flags are compared as exact text. "TRUE" or "1" for unused does not fire the rule, and "TRUE"
  // for unique does not protect the index, so that case fires. A scan count of 0 alone is not
  // enough without the unused flag.
  struct Case {
    GraphAttributes attrs;
    bool fires;
  } cases[] = {
      {{{"unused", "true"}}, true},
      {{{"unused", "true"}, {"unique", "false"}}, true},
      {{{"unused", "true"}, {"unique", "TRUE"}}, true},
      {{{"unused", "true"}, {"unique", "true"}}, false},
      {{{"unused", "TRUE"}}, false},
      {{{"unused", "1"}}, false},
      {{{"unused", "false"}}, false},
      {{{"idx_scan", "0"}}, false},
  };
  for (const auto& c : cases) EXPECT_EQ(unusedFindings(c.attrs).size(), c.fires ? 1u : 0u) << c.attrs.begin()->second;
}

TEST_F(IndexAdvisorTest, UnusedFindingNamesIndexAndTable) {
  auto insights = unusedFindings({{"unused", "true"}});
  ASSERT_EQ(insights.size(), 1u);
  // The whole finding is compared, so a change of wording, severity or id shows up here. The id
  // uses the bare index name, while the target node also carries the schema and the table.
  EXPECT_EQ(insights[0], (Insight{"index.unused.idx_old", Insight::Severity::warning, Insight::Category::index,
                                  "Unused index idx_old",
                                  "idx_old on orders has 0 scans since stats were last reset; it only adds write "
                                  "overhead. Confirm it isn't reserved for a rare job before dropping.",
                                  "index:shop.orders.idx_old", "orders", "DROP INDEX \"shop\".\"idx_old\";"}));
}

TEST_F(IndexAdvisorTest, SuggestedDropIsQuotedByTheEnginesDialect) {
  // A quote character inside a name is doubled: idx]old becomes [idx]]old]. MySQL and SQL Server
  // name the table in DROP INDEX, so without a table there is no statement. PostgreSQL and SQLite
  // qualify the index by its schema and need no table. The document, key-value, search and vector
  // engines get no SQL at all.
  struct Case {
    DriverID driver;
    std::string index;
    bool onTable;
    std::optional<std::string> sql;
  } cases[] = {
      {DriverID::postgres, "idx_old", true, "DROP INDEX \"shop\".\"idx_old\";"},
      {DriverID::sqlite, "idx_old", true, "DROP INDEX \"shop\".\"idx_old\";"},
      {DriverID::postgres, "idx\"old", true, "DROP INDEX \"shop\".\"idx\"\"old\";"},
      {DriverID::mysql, "idx_old", true, "DROP INDEX `idx_old` ON `shop`.`orders`;"},
      {DriverID::mysql, "idx`old", true, "DROP INDEX `idx``old` ON `shop`.`orders`;"},
      {DriverID::sqlserver, "idx_old", true, "DROP INDEX [idx_old] ON [shop].[orders];"},
      {DriverID::sqlserver, "idx]old", true, "DROP INDEX [idx]]old] ON [shop].[orders];"},
      {DriverID::postgres, "idx_old", false, "DROP INDEX \"shop\".\"idx_old\";"},
      {DriverID::sqlite, "idx_old", false, "DROP INDEX \"shop\".\"idx_old\";"},
      {DriverID::mysql, "idx_old", false, std::nullopt},
      {DriverID::sqlserver, "idx_old", false, std::nullopt},
      {DriverID::redis, "idx_old", true, std::nullopt},
      {DriverID::dynamodb, "idx_old", true, std::nullopt},
      {DriverID::mongodb, "idx_old", true, std::nullopt},
      {DriverID::qdrant, "idx_old", true, std::nullopt},
      {DriverID::elasticsearch, "idx_old", true, std::nullopt},
  };
  for (const auto& c : cases) {
    auto insights = unusedFindings({{"unused", "true"}}, c.driver, c.index, c.onTable);
    // The finding itself is reported for every engine; only the suggested statement may be absent.
    ASSERT_EQ(insights.size(), 1u);
    EXPECT_EQ(insights[0].suggestedSQL, c.sql) << rawValue(c.driver) << " " << c.index;
  }
}

TEST_F(IndexAdvisorTest, UnusedIndexWithoutTable) {
  auto insights = unusedFindings({{"unused", "true"}}, DriverID::postgres, "idx_old", false);
  ASSERT_EQ(insights.size(), 1u);
  // With a start position of 0, rfind can match only at the beginning, so this checks a prefix.
  // The words "on orders" are missing because no table is known.
  EXPECT_EQ(insights[0].detail.rfind("idx_old has 0 scans since stats were last reset;", 0), 0u) << insights[0].detail;
  EXPECT_EQ(insights[0].targetName, std::nullopt);
}

TEST_F(IndexAdvisorTest, SequentialScanThresholds) {
  // The rule fires from 100 sequential scans and 1000 rows upwards, both included, and only when
  // sequential scans exceed index scans: 100 against 100 stays silent. A missing or unreadable
  // index scan count is taken as 0, and "+150" reads as 150. Without a usable scan or row count
  // there is no finding, which covers "1,500" and a number too large for 64 bits.
  struct Case {
    GraphAttributes attrs;
    std::optional<std::string> detail;
  } cases[] = {
      {{{"seq_scan", "250"}, {"idx_scan", "3"}, {"rows", "50000"}},
       "orders has 250 sequential scans vs 3 index scans over ~50000 rows; a query-driven index may help. Check the "
       "workload (EXPLAIN) before adding one."},
      {{{"seq_scan", "100"}, {"rows", "1000"}},
       "orders has 100 sequential scans vs 0 index scans over ~1000 rows; a query-driven index may help. Check the "
       "workload (EXPLAIN) before adding one."},
      {{{"seq_scan", "+150"}, {"idx_scan", "abc"}, {"rows", "2000"}},
       "orders has 150 sequential scans vs 0 index scans over ~2000 rows; a query-driven index may help. Check the "
       "workload (EXPLAIN) before adding one."},
      {{{"seq_scan", "99"}, {"rows", "1000"}}, std::nullopt},
      {{{"seq_scan", "100"}, {"rows", "999"}}, std::nullopt},
      {{{"seq_scan", "100"}, {"idx_scan", "100"}, {"rows", "1000"}}, std::nullopt},
      {{{"seq_scan", "100"}}, std::nullopt},
      {{{"seq_scan", "100"}, {"rows", ""}}, std::nullopt},
      {{{"seq_scan", "1,500"}, {"rows", "5000"}}, std::nullopt},
      {{{"seq_scan", "abc"}, {"rows", "5000"}}, std::nullopt},
      {{{"seq_scan", "99999999999999999999"}, {"rows", "5000"}}, std::nullopt},
  };
  for (const auto& c : cases) {
    SchemaGraph graph;
    addTable(graph, "orders", c.attrs);
    auto insights = IndexAdvisor::analyze(graph, DriverID::postgres);
    // The failure message looks up seq_scan with at(), so every case has to carry that key.
    ASSERT_EQ(insights.size(), c.detail ? 1u : 0u) << c.attrs.at("seq_scan");
    // A case without expected text has produced no finding, so there is no first element to look
    // at.
    if (!c.detail) continue;
    EXPECT_EQ(insights[0].detail, *c.detail);
    EXPECT_EQ(insights[0].id, "index.seq_scan.orders");
    EXPECT_EQ(insights[0].title, "Frequent sequential scans on orders");
    EXPECT_EQ(insights[0].severity, Insight::Severity::info);
    EXPECT_EQ(insights[0].targetNode, "table:shop.orders");
    EXPECT_EQ(insights[0].targetName, "orders");
    // The advice is to check the workload first, so no statement is offered.
    EXPECT_EQ(insights[0].suggestedSQL, std::nullopt);
  }
}

// The finding groups have a fixed order, with unused indexes before sequential scans, and names
// sort within each group.
TEST_F(IndexAdvisorTest, UnusedFindingsComeFirstEachByName) {
  SchemaGraph graph;
  // Well above both limits and with no index scans, so both tables trigger the scan rule.
  GraphAttributes busy{{"seq_scan", "500"}, {"rows", "5000"}};
  // The tables and the indexes are added in reverse order of name, so a result in insertion order
  // would not pass.
  addTable(graph, "zebra", busy);
  addTable(graph, "apple", busy);
  addIndex(graph, "zebra", "idx_b", {{"unused", "true"}});
  addIndex(graph, "apple", "idx_a", {{"unused", "true"}});
  std::vector<std::string> ids;
  for (const auto& insight : IndexAdvisor::analyze(graph, DriverID::mysql)) ids.push_back(insight.id);
  EXPECT_EQ(ids, (std::vector<std::string>{"index.unused.idx_a", "index.unused.idx_b", "index.seq_scan.apple",
                                           "index.seq_scan.zebra"}));
}

}  // namespace
}  // namespace orvel
