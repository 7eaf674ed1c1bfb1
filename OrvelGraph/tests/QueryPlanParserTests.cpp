// Plan lines of PostgreSQL, MySQL and SQLite read into scans.
#include <gtest/gtest.h>

#include "OrvelGraph/QueryPlanParser.h"

namespace orvel {
namespace {

using Scan = QueryPlan::Scan;

// Gives one row per value, each with a single column of the given name. This is the shape of a
// plan delivered as lines of text; the name must be the one the parser looks up for the engine.
std::vector<TextRow> column(const char* name, std::initializer_list<const char*> values) {
  std::vector<TextRow> rows;
  for (const char* value : values) rows.push_back({{name, value}});
  return rows;
}

TEST(QueryPlanParser, PostgresLines) {
  // An empty expected value means the line adds no scan. The schema and the alias are dropped, so
  // "public.orders o" gives "orders". An estimate that is missing, not a number or, with twenty
  // digits, too large for 64 bits leaves the row count empty but keeps the scan. Node names are
  // case-sensitive, so "seq scan" is not recognised.
  struct Case {
    const char* line;
    std::optional<Scan> expected;
  } cases[] = {
      {"Seq Scan on public.orders o  (cost=0.00..431.00 rows=21000 width=8)", Scan{"orders", false, 21000}},
      {"  ->  Index Scan using orders_pkey on orders o  (cost=0.29..8.31 rows=1 width=8)", Scan{"orders", true, 1}},
      {"->  Index Only Scan using idx on public.items  (cost=0.1..2 rows=7 width=4)", Scan{"items", true, 7}},
      // The bitmap index scan names the index; the heap scan above it names the table.
      {"  ->  Bitmap Index Scan on idx_orders_user  (cost=0.00..4.3 rows=5 width=0)", std::nullopt},
      {"Bitmap Heap Scan on orders  (cost=4.3..20 rows=5 width=8)", Scan{"orders", true, 5}},
      {"  ->  Parallel Seq Scan on big  (cost=0.00..8.00 rows=300 width=4)", Scan{"big", false, 300}},
      // A child sequential scan (under a join or an aggregate) is a full scan too.
      {"  ->  Seq Scan on orders  (cost=0.00..35.50 rows=2550 width=4)", Scan{"orders", false, 2550}},
      {"\tSeq Scan on orders", Scan{"orders", false, std::nullopt}},
      {"Seq Scan on orders  (cost=0.00..1 rows=x width=8)", Scan{"orders", false, std::nullopt}},
      {"Seq Scan on orders  (rows=99999999999999999999)", Scan{"orders", false, std::nullopt}},
      {"seq scan on orders", std::nullopt},
      {"Hash Join  (cost=1.00..2.00 rows=10 width=8)", std::nullopt},
      {"Index Scan using i", std::nullopt},  // no " on "
  };
  for (const auto& c : cases) {
    // Each line is parsed as a plan of its own, so the indentation and arrow of a child line must
    // not need a parent line before it.
    auto plan = QueryPlanParser::parse(column("QUERY PLAN", {c.line}), DriverID::postgres);
    if (c.expected)
      EXPECT_EQ(plan.scans, std::vector<Scan>{*c.expected}) << c.line;
    else
      EXPECT_TRUE(plan.scans.empty()) << c.line;
  }
}

TEST(QueryPlanParser, PostgresPlanKeepsRowOrderAndSkipsRowsWithoutPlanText) {
  auto rows = column("QUERY PLAN", {"Hash Join  (cost=1.09..2.21 rows=4 width=68)",
                                    "  Hash Cond: (o.user_id = u.id)",
                                    "  ->  Seq Scan on orders o  (cost=0.00..1.04 rows=4 width=36)",
                                    "  ->  Hash  (cost=1.04..1.04 rows=4 width=36)",
                                    "        ->  Index Scan using users_pkey on users u  (cost=0.00..1.04 rows=4 width=36)"});
  // An empty row has no "QUERY PLAN" column at all. It has to be skipped, without an exception and
  // without losing the rows after it.
  rows.insert(rows.begin() + 1, TextRow{});
  auto plan = QueryPlanParser::parse(rows, DriverID::postgres);
  // The join, its condition and the Hash line name no table and add nothing. The scans keep the
  // order of the lines, whatever their depth in the plan.
  EXPECT_EQ(plan.scans, (std::vector<Scan>{{"orders", false, 4}, {"users", true, 4}}));
  // Keeps the scans whose index flag is false, here orders but not users.
  EXPECT_EQ(plan.fullScans(), (std::vector<Scan>{{"orders", false, 4}}));
}

TEST(QueryPlanParser, MySQLRows) {
  // "ALL" in either letter case is the full scan; the other types, and a missing one, count as
  // using an index, even "index", which walks the whole index. "+5" reads as 5, while "many"
  // leaves the estimate empty. A row with an empty or absent table adds no scan.
  struct Case {
    TextRow row;
    std::optional<Scan> expected;
  } cases[] = {
      {{{"table", "orders"}, {"type", "ALL"}, {"rows", "1000"}}, Scan{"orders", false, 1000}},
      {{{"table", "orders"}, {"type", "all"}}, Scan{"orders", false, std::nullopt}},
      {{{"table", "o"}, {"type", "index"}, {"rows", "+5"}}, Scan{"o", true, 5}},
      {{{"table", "o"}, {"type", "range"}, {"rows", "many"}}, Scan{"o", true, std::nullopt}},
      {{{"table", "o"}, {"type", "ref"}}, Scan{"o", true, std::nullopt}},
      {{{"table", "o"}, {"type", "eq_ref"}}, Scan{"o", true, std::nullopt}},
      {{{"table", "o"}, {"type", "const"}}, Scan{"o", true, std::nullopt}},
      {{{"table", "o"}}, Scan{"o", true, std::nullopt}},
      {{{"table", ""}, {"type", "ALL"}}, std::nullopt},
      {{{"type", "ALL"}, {"Extra", "No tables used"}}, std::nullopt},
  };
  for (const auto& c : cases) {
    auto plan = QueryPlanParser::parse({c.row}, DriverID::mysql);
    if (c.expected)
      EXPECT_EQ(plan.scans, std::vector<Scan>{*c.expected}) << c.row.begin()->second;
    else
      EXPECT_TRUE(plan.scans.empty());
  }
}

TEST(QueryPlanParser, SQLiteDetails) {
  // The word TABLE may be there or not. SCAN remains a full scan even with a covering index,
  // because it visits every entry, while SEARCH seeks. CONSTANT and USING after SCAN are not taken
  // for table names, and lower-case "scan" is not recognised.
  struct Case {
    const char* detail;
    std::optional<Scan> expected;
  } cases[] = {
      {"SCAN TABLE users", Scan{"users", false, std::nullopt}},
      {"SCAN users", Scan{"users", false, std::nullopt}},
      {"SEARCH users USING INDEX idx_users_email (email=?)", Scan{"users", true, std::nullopt}},
      {"SEARCH TABLE users USING INTEGER PRIMARY KEY (rowid=?)", Scan{"users", true, std::nullopt}},
      {"SCAN users USING COVERING INDEX idx", Scan{"users", false, std::nullopt}},
      {"USE TEMP B-TREE FOR ORDER BY", std::nullopt},
      {"SCAN CONSTANT ROW", std::nullopt},  // a select without FROM
      {"SCAN USING x", std::nullopt},
      {"SCAN ", std::nullopt},
      {"scan users", std::nullopt},
  };
  for (const auto& c : cases) {
    auto plan = QueryPlanParser::parse(column("detail", {c.detail}), DriverID::sqlite);
    if (c.expected)
      EXPECT_EQ(plan.scans, std::vector<Scan>{*c.expected}) << c.detail;
    else
      EXPECT_TRUE(plan.scans.empty()) << c.detail;
  }
}

TEST(QueryPlanParser, OtherEnginesGiveNoScans) {
  // The same row gives a scan for SQLite, so the empty result comes from the driver.
  for (DriverID driver : {DriverID::sqlserver, DriverID::dynamodb, DriverID::mongodb, DriverID::redis})
    EXPECT_TRUE(QueryPlanParser::parse(column("detail", {"SCAN users"}), driver).scans.empty());
}

TEST(QueryPlanParser, TableAfterOnTakesTheLastOnAndDropsTheSchema) {
  // The separator is " on " with its spaces, so a_on_b in an index name does not split the line.
  // Of the name, the part after the last dot stays: a.b.c gives c. A lone "." has nothing after
  // the dot and is returned as it is, while nothing at all after " on " gives an empty optional.
  struct Case {
    const char* line;
    std::optional<std::string> expected;
  } cases[] = {
      {"Index Scan using a_on_b on public.orders o", "orders"},
      {"Seq Scan on a.b.c", "c"},
      {"Seq Scan on .", "."},
      {"Seq Scan on ", std::nullopt},
      {"Seq Scan", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(QueryPlanParser::tableAfterOn(c.line), c.expected) << c.line;
}

}  // namespace
}  // namespace orvel
