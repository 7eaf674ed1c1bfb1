/*
 * Checks how Elasticsearch JSON and OrvelDocument values are turned into each other, and how text
 * is escaped for a URL path. Each test feeds literal input to one function and compares the whole
 * result, so no server is contacted.
 */
#include <gtest/gtest.h>

#include "OrvelPlatform/URLText.h"
#include "OrvelDriverElasticsearch/ElasticsearchWire.h"

namespace orvel {
namespace {

using JSON = ElasticsearchJSON;
using D = OrvelDocument;

// Only the non-empty object passes through as the query; null, an empty object, text, a number and
// an array all become match_all instead of an error.
TEST(ElasticsearchWireTests, QueryClauseFallsBackToMatchAll) {
  const JSON matchAll = {{"match_all", JSON::object()}};
  const JSON term = {{"term", {{"tag", "a"}}}};
  const std::vector<std::pair<D, JSON>> cases = {
      {D::null(), matchAll},
      {D::object({}), matchAll},
      {D::string("tag:a"), matchAll},
      {D::fromInt(3), matchAll},
      {D::array({D::fromInt(1)}), matchAll},
      {D::object({{"term", D::object({{"tag", D::string("a")}})}}), term},
  };
  for (const auto& [query, expected] : cases) EXPECT_EQ(ElasticsearchWire::queryDSLBody(query), expected) << expected;
}

TEST(ElasticsearchWireTests, FlattensMappingToLeafPaths) {
  const auto properties = JSON::parse(R"({
    "u": {"properties": {"n": {"type": "K"}, "a": {"type": "L"}}},
    "t": {"type": "K", "fields": {"raw": {"type": "keyword"}}},
    "m": {"dynamic": true},
    "x": 5
  })");
  // "u" yields only its children, joined by a dot. The "raw" subfield of "t" gets no path, "m" has
  // no type and counts as "object", and "x" is skipped because its value is no object.
  const std::map<std::string, std::string> expected = {{"u.n", "K"}, {"u.a", "L"}, {"t", "K"}, {"m", "object"}};
  EXPECT_EQ(ElasticsearchWire::flattenMapping(properties), expected);
}

TEST(ElasticsearchWireTests, HitBecomesDocumentOfIdScoreAndSource) {
  const auto withNullScore = JSON::parse(R"({"_index": "i", "_id": "k", "_score": null, "_source": {"a": 1}, "sort": [3]})");
  // A null score is left out, not carried as null; "_index" and "sort" are dropped too.
  EXPECT_EQ(ElasticsearchWire::document(withNullScore),
            D::object({{"_id", D::string("k")}, {"_source", D::object({{"a", D::fromInt(1)}})}}));

  const auto scored = JSON::parse(R"({"_id": "k", "_score": 2})");
  // The integer score 2 must arrive as a double.
  EXPECT_EQ(ElasticsearchWire::document(scored), D::object({{"_id", D::string("k")}, {"_score", D::fromDouble(2.0)}}));

  // An "_id" that is no string and a "_source" that is no object are each left out, leaving an
  // empty document.
  EXPECT_EQ(ElasticsearchWire::document(JSON::parse(R"({"_id": 5, "_source": [1]})")), D::object({}));
}

TEST(ElasticsearchWireTests, PathSegmentEncodesEverythingButUnreserved) {
  // Non-ASCII text is escaped byte by byte. Dots stay within a longer name, but a segment of just
  // "." or ".." is escaped, since it would otherwise read as a relative path step.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"plain-Name_1.~", "plain-Name_1.~"},
      {"a b", "a%20b"},
      {"a/b", "a%2Fb"},
      {"100%", "100%25"},
      {"q?x#y", "q%3Fx%23y"},
      {"\xC3\xA9t\xC3\xA9", "%C3%A9t%C3%A9"},
      {"..", "%2E%2E"},
      {".", "%2E"},
      {"", ""},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(url::pathSegment(text), expected) << text;
}

}  // namespace
}  // namespace orvel
