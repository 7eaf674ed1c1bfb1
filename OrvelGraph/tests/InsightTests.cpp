// Insights, their JSON form and order, personas and the insight engine.
#include <gtest/gtest.h>

#include "OrvelGraph/InsightEngine.h"
#include "TestGraphs.h"

namespace orvel {
namespace {

using nlohmann::json;
using test::addIndex;
using test::addTable;

// Fills the category, the detail "d" and the three empty optionals itself, so a test states just
// the id and severity, and a title when two insights must be told apart.
Insight finding(std::string id, Insight::Severity severity, std::string title = "t") {
  return {std::move(id), severity, Insight::Category::schema, std::move(title), "d", std::nullopt, std::nullopt,
          std::nullopt};
}

std::vector<std::string> ids(const std::vector<Insight>& insights) {
  std::vector<std::string> out;
  for (const auto& insight : insights) out.push_back(insight.id);
  return out;
}

// Statistics that trigger both index rules.
SchemaGraph busyGraph() {
  SchemaGraph graph;
  // 500 sequential scans against 1 index scan on 20000 rows is what yields "index.seq_scan.events"
  // in the tests below.
  addTable(graph, "events", {{"seq_scan", "500"}, {"idx_scan", "1"}, {"rows", "20000"}});
  addTable(graph, "orders");
  // idx_z goes in before idx_a, so the expected order, idx_a first, differs from the order of
  // insertion.
  addIndex(graph, "orders", "idx_z", {{"unused", "true"}});
  addIndex(graph, "orders", "idx_a", {{"unused", "true"}});
  return graph;
}

TEST(Insight, SeverityLabelsAndRawValues) {
  EXPECT_EQ(label(Insight::Severity::info), "info");
  EXPECT_EQ(label(Insight::Severity::warning), "warning");
  EXPECT_EQ(label(Insight::Severity::critical), "critical");
  // 2 is the highest raw value; 3 and -1 lie just outside the range on either side and give an
  // empty optional, not a clamped severity.
  EXPECT_EQ(severityFromRawValue(2), Insight::Severity::critical);
  EXPECT_EQ(severityFromRawValue(3), std::nullopt);
  EXPECT_EQ(severityFromRawValue(-1), std::nullopt);
  // Severities compare in the order of their raw values, which sorting relies on.
  EXPECT_LT(Insight::Severity::info, Insight::Severity::warning);
  EXPECT_EQ(fromRawValue<Insight::Category>("query"), Insight::Category::query);
  EXPECT_EQ(fromRawValue<Insight::Category>("performance"), std::nullopt);
}

TEST(Insight, JSONWritesOnlyPresentOptionals) {
  auto bare = finding("schema.x.t", Insight::Severity::warning);
  json encoded = bare;
  // Severity is written as a number and category as its text. An absent optional leaves out its
  // key altogether: a null would make this comparison fail. JSON objects compare without regard to
  // key order.
  EXPECT_EQ(encoded, json::parse(R"({"id":"schema.x.t","severity":1,"category":"schema","title":"t","detail":"d"})"));
  EXPECT_EQ(encoded.get<Insight>(), bare);

  Insight full{"index.unused.i", Insight::Severity::critical, Insight::Category::index, "T", "D", "index:.t.i", "t",
               "DROP INDEX \"i\";"};
  EXPECT_EQ(json(full).get<Insight>(), full);
  // Reading is more lenient than writing: an explicit null gives the same empty optional as a
  // missing key.
  auto nulls = json::parse(
      R"({"id":"a","severity":0,"category":"query","title":"t","detail":"d","targetNode":null,"suggestedSQL":null})");
  EXPECT_EQ(nulls.get<Insight>().targetNode, std::nullopt);
}

TEST(Insight, DecodingRejectsUnknownSeverityCategoryAndMissingKeys) {
  // One defect per text: a severity past the range, a severity given as a string, an unknown
  // category, no detail, no id. json::exception is the base of the library's exceptions, so the
  // test does not pin down which one is thrown.
  for (const char* text : {
           R"({"id":"a","severity":3,"category":"schema","title":"t","detail":"d"})",
           R"({"id":"a","severity":"1","category":"schema","title":"t","detail":"d"})",
           R"({"id":"a","severity":1,"category":"performance","title":"t","detail":"d"})",
           R"({"id":"a","severity":1,"category":"schema","title":"t"})",
           R"({"severity":1,"category":"schema","title":"t","detail":"d"})",
       })
    EXPECT_THROW(json::parse(text).get<Insight>(), json::exception) << text;
}

TEST(Insight, SortPutsSeverityFirstThenIdOrdinallyAndIsStable) {
  // The two "schema.b" entries tie on severity and id; their titles show whether the sort kept
  // them in their input order.
  std::vector<Insight> insights{
      finding("schema.b", Insight::Severity::info, "first"), finding("index.a", Insight::Severity::warning),
      finding("a", Insight::Severity::info), finding("schema.b", Insight::Severity::info, "second"),
      finding("zzz", Insight::Severity::critical), finding("index.unused.a", Insight::Severity::warning),
      finding("index.unused.B", Insight::Severity::warning)};
  sortBySeverityThenID(insights);
  // "zzz" leads because it is critical, although its id is the last alphabetically. Among the
  // warnings, "index.unused.B" precedes "index.unused.a" because ids compare by character code,
  // where 'B' (66) is below 'a' (97).
  EXPECT_EQ(ids(insights), (std::vector<std::string>{"zzz", "index.a", "index.unused.B", "index.unused.a", "a",
                                                     "schema.b", "schema.b"}));
  EXPECT_EQ(insights[5].title, "first");
  EXPECT_EQ(insights[6].title, "second");
}

TEST(DatabasePersona, MapsEveryEngine) {
  struct Case {
    DriverID driver;
    DatabasePersona persona;
  } cases[] = {
      {DriverID::sqlite, DatabasePersona::relational},   {DriverID::postgres, DatabasePersona::relational},
      {DriverID::mysql, DatabasePersona::relational},    {DriverID::redis, DatabasePersona::keyValue},
      {DriverID::sqlserver, DatabasePersona::relational}, {DriverID::dynamodb, DatabasePersona::document},
      {DriverID::mongodb, DatabasePersona::document},    {DriverID::qdrant, DatabasePersona::vector},
      {DriverID::elasticsearch, DatabasePersona::document},
  };
  for (const auto& c : cases) EXPECT_EQ(persona(c.driver), c.persona) << rawValue(c.driver);
}

TEST(InsightEngine, NonRelationalEnginesGetNothing) {
  auto graph = busyGraph();
  // The same graph gives three findings for PostgreSQL in the next test, so an empty result here
  // comes from the driver and not from the graph.
  for (auto driver : {DriverID::redis, DriverID::dynamodb, DriverID::mongodb, DriverID::qdrant, DriverID::elasticsearch})
    EXPECT_TRUE(InsightEngine::analyze(graph, driver).empty()) << rawValue(driver);
  EXPECT_TRUE(InsightEngine::analyze(SchemaGraph(), DriverID::postgres).empty());
}

TEST(InsightEngine, OrdersTheIndexFindingsBySeverityThenId) {
  // By id alone "index.seq_scan" would precede "index.unused"; it comes last because its severity
  // is lower.
  EXPECT_EQ(ids(InsightEngine::analyze(busyGraph(), DriverID::postgres)),
            (std::vector<std::string>{"index.unused.idx_a", "index.unused.idx_z", "index.seq_scan.events"}));
}

TEST(InsightEngine, KeepsFindingsWithTheSameIdNextToEachOther) {
  SchemaGraph graph;
  addTable(graph, "a");
  addTable(graph, "b");
  // The id holds the index name but not its table, so the indexes named "B" on tables a and b
  // share "index.unused.B".
  addIndex(graph, "a", "B", {{"unused", "true"}});
  addIndex(graph, "b", "B", {{"unused", "true"}});
  addIndex(graph, "b", "a", {{"unused", "true"}});
  auto insights = InsightEngine::analyze(graph, DriverID::sqlite);
  EXPECT_EQ(ids(insights), (std::vector<std::string>{"index.unused.B", "index.unused.B", "index.unused.a"}));
  // The target node is what separates two findings with one id, so the id cannot serve as a unique
  // key.
  EXPECT_NE(insights[0].targetNode, insights[1].targetNode);
}

}  // namespace
}  // namespace orvel
