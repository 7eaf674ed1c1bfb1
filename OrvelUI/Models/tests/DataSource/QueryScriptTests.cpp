// The search and vector query scripts: parsing, errors, writing back, and the texts of
// the vector tab's form.
#include <gtest/gtest.h>

#include "OrvelUI/Models/DataSource/ElasticsearchQueryScript.h"
#include "OrvelUI/Models/DataSource/QdrantQueryScript.h"

namespace orvel {
namespace {

using Doc = OrvelDocument;

// Turns the outcome of a parse into a string a table can compare: the description of the thrown
// ElasticsearchQueryError, or "" when the text is accepted. An exception of another type is not
// caught here and fails the calling test.
std::string esError(const std::string& text) {
  try {
    ElasticsearchQueryScript::parse(text);
  } catch (const ElasticsearchQueryError& e) {
    return e.description();
  }
  return "";
}

// The same for the vector script. Since no expected message in the tables is empty, a text that
// parses by mistake shows up as a mismatch between "" and the message.
std::string qdrantError(const std::string& text) {
  try {
    QdrantQueryScript::parse(text);
  } catch (const QdrantQueryError& e) {
    return e.description();
  }
  return "";
}

TEST(ElasticsearchQueryScript, RefusesWhatIsNoOperation) {
  // The rows also fix how lenient the reader is. A bare 42 is reported as invalid JSON, while an
  // array gets the message about objects. An op is lower-cased but not trimmed, so "Upsert" is
  // quoted back as "upsert" and " search" keeps its space and is unknown. An id must be a
  // non-empty string, so the number 7 is refused. 9223372036854775808 is one more than the largest
  // signed 64-bit integer.
  const std::pair<const char*, const char*> cases[] = {
      {" \n\t ", "Query is empty."},
      {"42", "Query is not valid JSON."},
      {"{", "Query is not valid JSON."},
      {"[1, 2]", "Query must be a JSON object."},
      {R"({"query": {}})", "Query needs an \"index\"."},
      {R"({"index": 5})", "Query needs an \"index\"."},
      {R"({"index": ""})", "Query needs an \"index\"."},
      {R"({"index": "a", "op": " search"})",
       "Unknown op \" search\" (expected search, scroll, index, update, delete, or delete_by_query)."},
      {R"({"index": "a", "op": "Upsert"})",
       "Unknown op \"upsert\" (expected search, scroll, index, update, delete, or delete_by_query)."},
      {R"({"index": "a", "op": "index", "document": []})", "index needs a \"document\" object."},
      {R"({"index": "a", "op": "update", "id": "1"})", "update needs an \"id\" and a \"doc\" object."},
      {R"({"index": "a", "op": "update", "id": 7, "doc": {}})", "update needs an \"id\" and a \"doc\" object."},
      {R"({"index": "a", "op": "delete", "id": ""})", "delete needs an \"id\"."},
      // Counts out of range are refused, not wrapped or clamped.
      {R"({"index": "a", "from": -1})", "\"from\" must be a whole number from 0 to 9223372036854775807."},
      {R"({"index": "a", "size": 1e30})", "\"size\" must be a whole number from 0 to 9223372036854775807."},
      {R"({"index": "a", "size": 9223372036854775808})",
       "\"size\" must be a whole number from 0 to 9223372036854775807."},
  };
  // The left side is a std::string, so this compares characters and not pointers. Streaming the
  // text names the failing row.
  for (const auto& [text, message] : cases) EXPECT_EQ(esError(text), message) << text;
}

TEST(ElasticsearchQueryScript, ReadsEachOperation) {
  using Q = ElasticsearchQuery;
  // Missing or unusable values fall back and are not errors: no op, or an op that is not a string,
  // means search, and a size of "10" in quotes leaves the default of 50. Numbers are truncated, so
  // 2.9 gives 2, and true counts as 1. An empty query, {} or [], is stored as null. A blank index
  // of two spaces passes, because just the empty string is refused. "Insert" is read as the index
  // operation, and keys an operation has no use for are ignored.
  const std::pair<const char*, Q> cases[] = {
      {R"({"index": "orders"})", Q::Search{"orders", Doc::null(), 0, 50}},
      {R"({"index": "  ", "op": "SEARCH", "size": 2.9, "from": true})", Q::Search{"  ", Doc::null(), 1, 2}},
      {R"({"index": "a", "size": "10", "op": 5})", Q::Search{"a", Doc::null(), 0, 50}},
      {R"({"index": "a", "query": {"term": {"n": 1}}, "size": 3})",
       Q::Search{"a", Doc::object({{"term", Doc::object({{"n", Doc::fromInt(1)}})}}), 0, 3}},
      {R"({"index": "a", "op": "scroll", "query": {}})", Q::Scroll{"a", Doc::null()}},
      {R"({"index": "a", "op": "scroll", "query": []})", Q::Scroll{"a", Doc::null()}},
      {R"({"index": "a", "op": "Insert", "document": {}, "query": {"x": 1}})", Q::Index{"a", Doc::object({})}},
      {R"({"index": "a", "op": "update", "id": "1", "doc": {"n": 2}})",
       Q::Update{"a", "1", Doc::object({{"n", Doc::fromInt(2)}})}},
      {R"({"index": "a", "op": "delete", "id": "9", "size": 4})", Q::Delete{"a", "9"}},
      {R"({"index": "a", "op": "delete_by_query"})", Q::DeleteByQuery{"a", Doc::null()}},
  };
  for (const auto& [text, expected] : cases) {
    auto parsed = ElasticsearchQueryScript::parse(text);
    EXPECT_TRUE(parsed == expected) << text;
    // A query is either a read or a write: exactly one of readQuery and changeSets has a value,
    // and isWrite tells which. A caller that tests isWrite first can therefore dereference the
    // matching one.
    EXPECT_EQ(parsed.isWrite(), !parsed.readQuery().has_value()) << text;
    EXPECT_EQ(parsed.isWrite(), parsed.changeSets().has_value()) << text;
  }
  // Follows a minimal search one step further, into the general data source query, to see that the
  // defaults 0 and 50 survive the conversion.
  auto search = ElasticsearchQueryScript::parse(R"({"index": "orders"})").readQuery();
  auto es = std::get<DataSourceQuery::EsSearch>(search->query());
  EXPECT_EQ(es.index, "orders");
  EXPECT_EQ(es.from, 0);
  EXPECT_EQ(es.size, 50);

  // Without a query the delete covers the whole index. It becomes a single change set with a null
  // filter and multi set, so a null filter here means no restriction and not nothing to do.
  auto changes = *ElasticsearchQueryScript::parse(R"({"index": "a", "op": "delete_by_query"})").changeSets();
  ASSERT_EQ(changes.size(), 1u);
  auto byFilter = std::get<DataSourceChangeSet::DeleteByFilter>(changes[0].change());
  EXPECT_TRUE(byFilter.filter.isNull());
  EXPECT_TRUE(byFilter.multi);
  // An empty "doc" is still an object and is accepted. The id arrives in the change set as a
  // string value, so "1" does not turn into the number 1.
  auto update = *ElasticsearchQueryScript::parse(R"({"index": "a", "op": "update", "id": "1", "doc": {}})").changeSets();
  EXPECT_EQ(std::get<DataSourceChangeSet::Update>(update[0].change()).id, Doc::string("1"));
}

TEST(ElasticsearchQueryScript, WritesSortedTextThatReadsBackTheSame) {
  ElasticsearchQuery scroll = ElasticsearchQuery::Scroll{"orders", Doc::null()};
  // Keys come out in alphabetical order, and a null query is left out altogether.
  EXPECT_EQ(ElasticsearchQueryScript::json(scroll), "{\n  \"index\" : \"orders\",\n  \"op\" : \"scroll\"\n}");
  ElasticsearchQuery search = ElasticsearchQuery::Search{"orders", Doc::null(), 0, 50};
  // A search is written without "op", which is enough because the parser takes a missing op as a
  // search. The paging values are written even when they equal the defaults.
  EXPECT_EQ(ElasticsearchQueryScript::json(search), "{\n  \"from\" : 0,\n  \"index\" : \"orders\",\n  \"size\" : 50\n}");
  ElasticsearchQuery update =
      ElasticsearchQuery::Update{"a/b", "1", Doc::object({{"a", Doc::array({})}, {"z", Doc::fromInt(1)}})};
  // Nested objects are sorted and indented too, an empty array stays on one line, and the slash in
  // "a/b" is not escaped.
  EXPECT_EQ(ElasticsearchQueryScript::json(update),
            "{\n  \"doc\" : {\n    \"a\" : [],\n    \"z\" : 1\n  },\n  \"id\" : \"1\",\n  \"index\" : \"a/b\",\n"
            "  \"op\" : \"update\"\n}");
  // Text and query must be inverses: whatever the writer leaves out, such as a null query or the
  // search op, has to be what the parser fills in by default.
  for (const auto& query : {scroll, search, update})
    EXPECT_TRUE(ElasticsearchQueryScript::parse(ElasticsearchQueryScript::json(query)) == query);
}

TEST(QdrantQueryScript, RefusesWhatIsNoOperation) {
  // The collection is checked before the op, so {"op": "bogus"} is told about the collection.
  // Naming the search op demands a numeric vector, whereas the same script without an op would be
  // read as a scroll. For an upsert, an array without a usable object, such as [1], gets the same
  // message as an empty one.
  const std::pair<const char*, const char*> cases[] = {
      {"  \n", "Query is empty."},
      {"42", "Query is not valid JSON."},
      {"[1]", "Query must be a JSON object."},
      {R"({"op": "bogus"})", "Query needs a \"collection\"."},
      {R"({"collection": ""})", "Query needs a \"collection\"."},
      {R"({"collection": 3})", "Query needs a \"collection\"."},
      {R"({"collection": "c", "op": "Bogus"})", "Unknown op \"bogus\" (expected search, scroll, upsert, or delete)."},
      {R"({"collection": "c", "op": "search"})", "A search needs a numeric \"vector\" array."},
      {R"({"collection": "c", "op": "upsert", "points": []})", "upsert needs a non-empty \"points\" array."},
      {R"({"collection": "c", "op": "upsert", "points": [1]})", "upsert needs a non-empty \"points\" array."},
      {R"({"collection": "c", "op": "upsert", "points": [{"id": 1}]})", "Every upserted point needs a \"vector\"."},
      {R"({"collection": "c", "op": "delete", "ids": []})", "delete needs a non-empty \"ids\" array."},
      // An empty id would reach the store as "every point".
      {R"({"collection": "c", "op": "delete", "ids": [1, null]})",
       "Every id in \"ids\" needs a value: an empty id (null, \"\" or {}) would delete every point."},
      {R"({"collection": "c", "op": "delete", "ids": [""]})",
       "Every id in \"ids\" needs a value: an empty id (null, \"\" or {}) would delete every point."},
      {R"({"collection": "c", "op": "delete", "ids": [{}]})",
       "Every id in \"ids\" needs a value: an empty id (null, \"\" or {}) would delete every point."},
      {R"({"collection": "c", "vector": [1], "top": -3})",
       "\"top\" must be a whole number from 0 to 9223372036854775807."},
  };
  for (const auto& [text, message] : cases) EXPECT_EQ(qdrantError(text), message) << text;
}

TEST(QdrantQueryScript, ReadsEachOperation) {
  using Q = QdrantQuery;
  // This filter has a key, so it is kept although its "must" list is empty. A filter of {} becomes
  // nullopt instead.
  auto filter = Doc::object({{"must", Doc::array({})}});
  // Without an op the vector decides: at least one usable number makes a search, otherwise the
  // script is a scroll. ["a", "b"] has none and scrolls; [1, "x", true] drops "x", counts true as
  // 1 and searches with {1, 1}. An explicit scroll ignores its vector. A "top" of 3.7 is cut to 3,
  // and "5" in quotes leaves the default of 10. For an upserted point the "vector" key must be
  // present, but its value may be null.
  const std::pair<const char*, Q> cases[] = {
      {R"({"collection": "c"})", Q::Scroll{"c", std::nullopt}},
      {R"({"collection": "c", "filter": {}})", Q::Scroll{"c", std::nullopt}},
      {R"({"collection": "c", "vector": ["a", "b"]})", Q::Scroll{"c", std::nullopt}},
      {R"({"collection": "c", "op": "scroll", "vector": [1], "filter": {"must": []}})", Q::Scroll{"c", filter}},
      {R"({"collection": "c", "vector": [0.1, 0.2]})", Q::Search{"c", {0.1f, 0.2f}, std::nullopt, 10, std::nullopt}},
      {R"({"collection": "c", "vector": [1, "x", true], "top": 3.7, "score_threshold": true})",
       Q::Search{"c", {1.0f, 1.0f}, std::nullopt, 3, 1.0}},
      {R"({"collection": "c", "vector": [1], "top": "5"})", Q::Search{"c", {1.0f}, std::nullopt, 10, std::nullopt}},
      {R"({"collection": "c", "op": "upsert", "points": [{"id": 1, "vector": null}]})",
       Q::Upsert{"c", {Doc::object({{"id", Doc::fromInt(1)}, {"vector", Doc::null()}})}}},
      {R"({"collection": "c", "op": "delete", "ids": [1, "u"]})", Q::Delete{"c", {Doc::fromInt(1), Doc::string("u")}}},
  };
  for (const auto& [text, expected] : cases) {
    auto parsed = QdrantQueryScript::parse(text);
    EXPECT_TRUE(parsed == expected) << text;
    // As with the search scripts, a query yields change sets or a read query, never both and never
    // neither.
    EXPECT_EQ(parsed.isWrite(), parsed.changeSets().has_value()) << text;
    EXPECT_EQ(parsed.isWrite(), !parsed.readQuery().has_value()) << text;
  }
  // A delete is split into one change set per id, in the order of the script, and number and
  // string ids keep their types.
  auto deletes = *QdrantQueryScript::parse(R"({"collection": "c", "op": "delete", "ids": [1, "u"]})").changeSets();
  ASSERT_EQ(deletes.size(), 2u);
  EXPECT_EQ(std::get<DataSourceChangeSet::Delete>(deletes[0].change()).id, Doc::fromInt(1));
  EXPECT_EQ(std::get<DataSourceChangeSet::Delete>(deletes[1].change()).id, Doc::string("u"));
  // An upsert is split by point as well, so three points give three change sets. The points have
  // no id here, which the parser allows.
  auto upserts = *QdrantQueryScript::parse(
                      R"({"op": "upsert", "collection": "c", "points": [{"vector": [1]}, {"vector": [2]}, {"vector": [3]}]})")
                      .changeSets();
  EXPECT_EQ(upserts.size(), 3u);
}

TEST(QdrantQueryScript, WritesSortedTextThatReadsBackTheSame) {
  QdrantQuery scroll = QdrantQuery::Scroll{"docs", std::nullopt};
  // A scroll is written without "op" because a script with no vector is read as a scroll anyway.
  EXPECT_EQ(QdrantQueryScript::json(scroll), "{\n  \"collection\" : \"docs\"\n}");
  QdrantQuery search = QdrantQuery::Search{"docs", {0.1f, 0.5f}, Doc::object({{"k", Doc::string("v")}}), 3, 0.25};
  // Components are stored as float and written as double, so 0.1f shows its widened value
  // 0.10000000149011612, while 0.5 is exact in both. That long form reads back to the same float,
  // which the round trip below relies on.
  EXPECT_EQ(QdrantQueryScript::json(search),
            "{\n  \"collection\" : \"docs\",\n  \"filter\" : {\n    \"k\" : \"v\"\n  },\n  \"score_threshold\" : 0.25,\n"
            "  \"top\" : 3,\n  \"vector\" : [\n    0.10000000149011612,\n    0.5\n  ]\n}");
  QdrantQuery upsert = QdrantQuery::Upsert{"docs", {Doc::object({{"id", Doc::fromInt(1)}, {"vector", Doc::array({})}})}};
  for (const auto& query : {scroll, search, upsert})
    EXPECT_TRUE(QdrantQueryScript::parse(QdrantQueryScript::json(query)) == query) << QdrantQueryScript::json(query);
  // A component beyond the float range cannot be written.
  EXPECT_EQ(QdrantQueryScript::json(QdrantQueryScript::parse(R"({"collection": "c", "vector": [1e300]})")), "{}");
}

TEST(QdrantQueryScript, FormFields) {
  EXPECT_EQ(QdrantQueryScript::parseVector("[0.1, 0.2]"), (std::vector<float>{0.1f, 0.2f}));
  // The form gets nullopt alike for blank text, broken JSON and JSON that is not an array, so it
  // cannot tell from the result which of them it was.
  EXPECT_EQ(QdrantQueryScript::parseVector("  "), std::nullopt);
  EXPECT_EQ(QdrantQueryScript::parseVector("[0.1,"), std::nullopt);
  EXPECT_EQ(QdrantQueryScript::parseVector("5"), std::nullopt);
  EXPECT_EQ(QdrantQueryScript::parseFilter(R"( {"a": 1} )"), Doc::object({{"a", Doc::fromInt(1)}}));
  // An empty object counts as no filter, just as it does in a full script, and so does anything
  // that is not an object.
  for (const char* none : {"", "   ", "{", "{}", "[1]", "3"}) EXPECT_EQ(QdrantQueryScript::parseFilter(none), std::nullopt) << none;
  EXPECT_EQ(QdrantQueryScript::jsonForVector({0.5f, 1.0f}), "[0.5,1]");
  // An empty vector gives an empty field and not "[]".
  EXPECT_EQ(QdrantQueryScript::jsonForVector({}), "");
  // Unlike json, this compact form keeps the order of the object's keys: "b" stays before "a". A
  // value that is not an object gives empty text.
  EXPECT_EQ(QdrantQueryScript::jsonText(Doc::object({{"b", Doc::fromInt(1)}, {"a", Doc::string("x/y")}})),
            R"({"b":1,"a":"x/y"})");
  EXPECT_EQ(QdrantQueryScript::jsonText(Doc::string("x")), "");
}

}  // namespace
}  // namespace orvel
