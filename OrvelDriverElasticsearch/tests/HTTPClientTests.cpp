/*
 * Tests ElasticsearchHTTPClient one level below the connection: the address and headers it builds,
 * the paths and bodies it sends, and how it reads replies. Most tests call the client and then
 * look up the logged request in the fixture, whose log grows over the whole test, so back() is the
 * latest request. Replies that the fixture would not give by itself are scripted as overrides for
 * one method and path. Scrolling gets the closest look, because a point in time has to be opened,
 * carried in the token and closed across separate calls.
 */
#include <gtest/gtest.h>

#include "ESFixture.h"
#include "OrvelDataSourceKit/testing/DataSourceTestStreams.h"
#include "OrvelDriverElasticsearch/ElasticsearchHTTPClient.h"
#include "OrvelPlatform/Crypto.h"

namespace orvel {
namespace {

using testing::ESFixture;
using testing::messageOf;
using JSON = nlohmann::json;
using D = OrvelDocument;

// The constructor checks host and port, so a bad configuration throws here, before there is a
// client to call.
ElasticsearchHTTPClient clientFor(const ConnectionConfig& config) {
  return ElasticsearchHTTPClient(config, std::make_shared<HTTPSession>());
}

// Script for an index with that many generated documents, whose "n" counts up from 0.
JSON indexWith(int count) { return {{"generate", count}}; }

// Only TLSMode::disable gives http; prefer already means https, with no plain first try. An unset
// port becomes 9200, and an IPv6 host such as ::1 is put in brackets so that its colons are not
// read as the start of the port.
TEST(ElasticsearchHTTPClientTests, BaseAddressFromHostPortAndTLSMode) {
  struct Case {
    std::optional<int> port;
    TLSMode mode;
    std::string host, expected;
  };
  const std::vector<Case> cases = {
      {std::nullopt, TLSMode::disable, "es.local", "http://es.local:9200"},
      {std::nullopt, TLSMode::prefer, "es.local", "https://es.local:9200"},
      {9201, TLSMode::require, "es.local", "https://es.local:9201"},
      {9201, TLSMode::verifyFull, "::1", "https://[::1]:9201"},
  };
  for (const auto& c : cases) {
    ConnectionConfig config;
    config.host = c.host;
    config.port = c.port;
    config.tlsMode = c.mode;
    EXPECT_EQ(clientFor(config).baseURL(), c.expected);
  }
}

// An absent and an empty host count as missing. A host that contains a path, a user part or a
// space is invalid, since it would change the meaning of the address built from it, and so is a
// port outside the valid range, such as 70000 or -1.
TEST(ElasticsearchHTTPClientTests, UnusableHostOrPortIsRefusedBeforeSending) {
  const std::vector<std::pair<std::optional<std::string>, std::optional<int>>> missing = {{std::nullopt, 9200},
                                                                                         {"", 9200}};
  for (const auto& [host, port] : missing) {
    ConnectionConfig config;
    config.host = host;
    config.port = port;
    EXPECT_EQ(messageOf([&] { clientFor(config); }), "Connection failed: Missing host");
  }
  const std::vector<std::pair<std::string, int>> invalid = {{"es.local/path", 9200}, {"user@es", 9200}, {"a b", 9200},
                                                            {"es.local", 70000}, {"es.local", -1}};
  for (const auto& [host, port] : invalid) {
    ConnectionConfig config;
    config.host = host;
    config.port = port;
    EXPECT_EQ(messageOf([&] { clientFor(config); }), "Connection failed: Invalid host/port") << host;
  }
}

// The API key wins over a user name, but an empty key counts as unset. A user name without a
// password is encoded as "elastic:", with the colon kept, and a password alone sends no header.
TEST(ElasticsearchHTTPClientTests, AuthorizationHeaderByFirstMatchingRule) {
  struct Case {
    std::optional<std::string> apiKey, username, password;
    std::optional<std::string> expected;
  };
  const std::vector<Case> cases = {
      {"k3y==", "elastic", "pw", "ApiKey k3y=="},
      {"", "elastic", std::nullopt, "Basic " + crypto::base64Encode("elastic:")},
      {std::nullopt, "elastic", "s3cret", "Basic " + crypto::base64Encode("elastic:s3cret")},
      {std::nullopt, std::nullopt, "ignored", std::nullopt},
  };
  ESFixture fixture;
  for (const auto& c : cases) {
    auto config = fixture.config();
    config.elasticsearchAPIKey = c.apiKey;
    config.username = c.username;
    config.password = c.password;
    // Ping is just the simplest way to send a request that carries the header.
    ASSERT_TRUE(clientFor(config).ping());
    const auto sent = fixture.requests().back();
    // The fixture logs an absent header as null, which differs from a header that was sent empty.
    if (c.expected)
      EXPECT_EQ(sent["authorization"], *c.expected);
    else
      EXPECT_TRUE(sent["authorization"].is_null());
  }
}

// For an error status the message takes the text from error.reason, or from "error" itself when
// that is a string, and otherwise stops after the status. A successful status is not enough
// either: the body must be a JSON object.
TEST(ElasticsearchHTTPClientTests, FailedRepliesBecomeErrorTexts) {
  struct Case {
    std::string path;
    int status;
    std::string body, expected;
  };
  // "[1, 2]" is valid JSON but not an object, so it gets the same message as an empty body. The
  // deep reply nests 50000 arrays against a limit of 256 levels.
  const std::vector<Case> cases = {
      {"/r404", 404, R"({"error": {"type": "x", "reason": "no such index [r404]"}, "status": 404})",
       "Query failed: HTTP 404: no such index [r404]"},
      {"/r401", 401, R"({"error": "missing credentials"})", "Query failed: HTTP 401: missing credentials"},
      {"/r502", 502, "<html><body>Bad gateway</body></html>", "Query failed: HTTP 502"},
      {"/r400", 400, R"({"error": {"type": "x"}})", "Query failed: HTTP 400"},
      {"/r200", 200, "[1, 2]", "Query failed: Elasticsearch returned a non-JSON response (HTTP 200)"},
      {"/r201", 201, "", "Query failed: Elasticsearch returned a non-JSON response (HTTP 201)"},
      // Nested too deep to walk: refused before it is built.
      {"/deep", 200, "{\"a\": " + std::string(50000, '[') + std::string(50000, ']') + "}",
       "Query failed: Elasticsearch returned a reply nested more than 256 levels deep"},
  };
  JSON overrides = JSON::array();
  for (const auto& c : cases) overrides.push_back({{"method", "PUT"}, {"path", c.path}, {"status", c.status}, {"body", c.body}});
  ESFixture fixture(JSON{{"overrides", overrides}});
  const auto client = clientFor(fixture.config());
  // Creating an index sends PUT to "/" plus the name, so a name without its leading slash, such as
  // "r404", leads to the override for "/r404".
  for (const auto& c : cases) EXPECT_EQ(messageOf([&] { client.createIndex(c.path.substr(1)); }), c.expected) << c.path;
}

// The same failure shows in two ways: ping turns it into false, while other calls throw it as a
// connection failure.
TEST(ElasticsearchHTTPClientTests, ClosedPortIsAConnectionFailure) {
  // The fixture is a temporary and is gone after this line; just its configuration is used, with
  // the port replaced by a closed one.
  auto config = ESFixture().config();
  config.port = testing::closedLoopbackPort();
  const auto client = clientFor(config);
  EXPECT_FALSE(client.ping());
  EXPECT_TRUE(messageOf([&] { client.listIndices(); }).starts_with("Connection failed: ")) << messageOf([&] { client.listIndices(); });
}

// Index names and ids can contain characters that have a meaning in a URL. They are encoded so
// that the service, after splitting and decoding the path, sees exactly the original text as one
// segment.
TEST(ElasticsearchHTTPClientTests, OddNamesStayOneEncodedPathSegment) {
  struct Case {
    std::string id, rawSegment;
  };
  // ".." is encoded as well, because a plain ".." segment would be resolved as a step up the path.
  // The literal for "über" is split in two because "b" and "e" are hex digits and would otherwise
  // extend the escape before them.
  const std::vector<Case> cases = {
      {"a b", "a%20b"},          {"a/b", "a%2Fb"}, {"50%", "50%25"},       {"q?x=1#f", "q%3Fx%3D1%23f"},
      {"\xC3\xBC" "ber", "%C3%BCber"}, {"..", "%2E%2E"}, {"+&;=", "%2B%26%3B%3D"},
  };
  const std::string index = "\xC3\xADndice%";  // "índice%"
  ESFixture fixture;
  const auto client = clientFor(fixture.config());
  for (const auto& c : cases) {
    EXPECT_EQ(client.indexDocument(index, c.id, {{"v", 1}}), c.id);
    const auto sent = fixture.requests().back();
    EXPECT_EQ(sent["method"], "PUT");
    EXPECT_EQ(sent["rawPath"], "/%C3%ADndice%25/_doc/" + c.rawSegment);
    // The segments are the path as the service decoded it, so this checks the way back as well as
    // the encoding.
    EXPECT_EQ(sent["segments"], JSON::array({index, "_doc", c.id}));
    // With the refresh, a search that follows the write can already find the document.
    EXPECT_EQ(sent["rawQuery"], "refresh=true");
    EXPECT_EQ(sent["contentType"], "application/json");
    EXPECT_EQ(sent["body"], JSON({{"v", 1}}));

    client.updateDocument(index, c.id, {{"v", 2}});
    EXPECT_EQ(fixture.requests().back()["segments"], JSON::array({index, "_update", c.id}));
    client.deleteDocument(index, c.id);
    const auto removed = fixture.requests().back();
    EXPECT_EQ(removed["segments"], JSON::array({index, "_doc", c.id}));
    // A delete has no body, so no content type is sent.
    EXPECT_TRUE(removed["contentType"].is_null());
  }
}

// Without an id there is no address to PUT to, so the document is posted and the id is read from
// the reply. The search then confirms that it is the id under which the document is stored.
TEST(ElasticsearchHTTPClientTests, IndexDocumentWithoutIdIsPostedAndReturnsServerId) {
  ESFixture fixture;
  const auto client = clientFor(fixture.config());
  const auto id = client.indexDocument("books", std::nullopt, {{"title", "Dune"}});
  EXPECT_FALSE(id.empty());
  const auto sent = fixture.requests().back();
  EXPECT_EQ(sent["method"], "POST");
  EXPECT_EQ(sent["rawPath"], "/books/_doc");
  const auto hits = client.search("books", D::null(), 0, 10);
  ASSERT_EQ(hits.size(), 1u);
  EXPECT_EQ(hits[0]["_id"], id);
}

// The filter keeps n from 10 to 29. Skipping 5 of those makes 15 the first hit, and the size
// limits the result to 15, 16 and 17.
TEST(ElasticsearchHTTPClientTests, SearchSendsQueryFromAndSize) {
  ESFixture fixture(JSON{{"indices", {{"nums", indexWith(30)}}}});
  const auto client = clientFor(fixture.config());
  const auto hits = client.search("nums", D::object({{"range", D::object({{"n", D::object({{"gte", D::fromInt(10)}})}})}}), 5, 3);
  ASSERT_EQ(hits.size(), 3u);
  EXPECT_EQ(hits[0]["_source"]["n"], 15);
  const auto sent = fixture.requests().back();
  EXPECT_EQ(sent["rawPath"], "/nums/_search");
  EXPECT_EQ(sent["body"], JSON::parse(R"({"query": {"range": {"n": {"gte": 10}}}, "from": 5, "size": 3})"));
}

// What one scroll call is expected to return: the number of hits, and whether another page may
// follow.
struct ScrollStep {
  std::size_t hits;
  bool hasToken;
};

// Follows whole scrolls and then checks from the log that the point in time was opened once, used
// for every page and closed once.
TEST(ElasticsearchHTTPClientTests, ScrollPagesThroughAPointInTime) {
  struct Case {
    int documents;
    std::vector<ScrollStep> steps;
  };
  // A page with fewer than 500 hits is the last. With exactly 500 documents the first page is
  // full, so a second, empty page is needed to find the end.
  const std::vector<Case> cases = {
      {120, {{120, false}}},
      {500, {{500, true}, {0, false}}},
      {1100, {{500, true}, {500, true}, {100, false}}},
  };
  for (const auto& c : cases) {
    ESFixture fixture(JSON{{"indices", {{"logs", indexWith(c.documents)}}}});
    const auto client = clientFor(fixture.config());
    std::optional<std::string> token;
    // Runs on across the pages, so a document that was skipped, repeated or out of order shifts
    // the expected "n".
    int seen = 0;
    for (const auto& step : c.steps) {
      const auto page = client.scroll("logs", D::null(), token, 500);
      ASSERT_EQ(page.hits.size(), step.hits) << c.documents;
      for (const auto& hit : page.hits) EXPECT_EQ(hit["_source"]["n"], seen++);
      EXPECT_EQ(page.nextPageToken.has_value(), step.hasToken);
      token = page.nextPageToken;
    }
    EXPECT_EQ(fixture.requests("POST", "_pit").size(), 1u);
    const auto searches = fixture.requests("POST", "_search");
    ASSERT_EQ(searches.size(), c.steps.size());
    // The id in the first search is the reference: later pages must send the same one, and so must
    // the closing request.
    const std::string pitID = searches[0]["body"]["pit"]["id"];
    for (std::size_t i = 0; i < searches.size(); ++i) {
      // The path names no index, because the point in time already fixes what is searched.
      EXPECT_EQ(searches[i]["rawPath"], "/_search");
      EXPECT_EQ(searches[i]["body"]["pit"], JSON({{"id", pitID}, {"keep_alive", "1m"}}));
      EXPECT_EQ(searches[i]["body"]["sort"], JSON::parse(R"([{"_doc": "asc"}])"));
      // The first page has no position to continue from; each later one sends the position of the
      // hit before it.
      EXPECT_EQ(searches[i]["body"].contains("search_after"), i > 0);
    }
    const auto closes = fixture.requests("DELETE", "_pit");
    // Each case ends with a page that has no token, and that page closes the point in time. A
    // missing delete would leave it open on the service until its keep-alive runs out.
    ASSERT_EQ(closes.size(), 1u);
    EXPECT_EQ(closes[0]["body"], JSON({{"id", pitID}}));
  }
}

// The token is base64 text around a JSON object with two members, so the client keeps no scroll
// state of its own and a page can be continued from the token alone.
TEST(ElasticsearchHTTPClientTests, TokenCarriesPitIdAndSearchAfter) {
  ESFixture fixture(JSON{{"indices", {{"logs", indexWith(600)}}}});
  const auto client = clientFor(fixture.config());
  const auto page = client.scroll("logs", D::null(), std::nullopt, 500);
  ASSERT_TRUE(page.nextPageToken);
  const auto decoded = crypto::base64Decode(*page.nextPageToken);
  ASSERT_TRUE(decoded);
  const auto token = JSON::parse(*decoded);
  EXPECT_EQ(token.size(), 2u);
  EXPECT_EQ(token["pit_id"], fixture.requests("POST", "_search")[0]["body"]["pit"]["id"]);
  // The position is the sort value of the last hit on the page, copied as the service sent it.
  EXPECT_EQ(token["search_after"], page.hits.back()["sort"]);

  // A continued page never names an index, whatever the caller passes.
  client.scroll("another-index", D::null(), page.nextPageToken, 500);
  const auto continued = fixture.requests("POST", "_search").back();
  EXPECT_EQ(continued["rawPath"], "/_search");
  EXPECT_EQ(continued["body"]["search_after"], token["search_after"]);
  // Still one: the continued call reused the point in time from the token and did not open one for
  // "another-index".
  EXPECT_EQ(fixture.requests("POST", "_pit").size(), 1u);
}

// A token that cannot be used is treated like no token, not as an error, so the caller gets the
// first page again.
TEST(ElasticsearchHTTPClientTests, UnreadableTokenStartsOver) {
  // In order: not base64, JSON that is not an object, no "pit_id", and a "search_after" that is
  // not an array.
  const std::vector<std::string> tokens = {
      "not base64!",
      crypto::base64Encode("[1, 2]"),
      crypto::base64Encode(R"({"search_after": [1]})"),
      crypto::base64Encode(R"({"pit_id": "p", "search_after": 3})"),
  };
  ESFixture fixture(JSON{{"indices", {{"logs", indexWith(10)}}}});
  const auto client = clientFor(fixture.config());
  for (std::size_t i = 0; i < tokens.size(); ++i) {
    const auto page = client.scroll("logs", D::null(), tokens[i], 500);
    EXPECT_EQ(page.hits.size(), 10u) << tokens[i];
    // Each bad token opens a new point in time, so after the first call there is one, after the
    // second two.
    EXPECT_EQ(fixture.requests("POST", "_pit").size(), i + 1);
    EXPECT_FALSE(fixture.requests("POST", "_search").back()["body"].contains("search_after"));
  }
}

// An empty filter is sent as an explicit match_all and empties the index. The number of deleted
// documents is read from the reply.
TEST(ElasticsearchHTTPClientTests, DeleteByQueryWithEmptyQueryDeletesEverything) {
  ESFixture fixture(JSON{{"indices", {{"logs", indexWith(7)}}},
                     {"overrides", JSON::array({{{"method", "POST"}, {"path", "/quiet/_delete_by_query"}, {"body", "{}"}}})}});
  const auto client = clientFor(fixture.config());
  EXPECT_EQ(client.deleteByQuery("logs", D::object({})), 7);
  const auto sent = fixture.requests().back();
  EXPECT_EQ(sent["body"], JSON::parse(R"({"query": {"match_all": {}}})"));
  EXPECT_EQ(sent["rawQuery"], "refresh=true");
  EXPECT_TRUE(client.search("logs", D::null(), 0, 10).empty());
  // The scripted reply "{}" has no count, which gives 0 instead of an error.
  EXPECT_EQ(client.deleteByQuery("quiet", D::null()), 0);
}

// The reply is an object keyed by index name. When an alias is asked for, the key is the index
// behind it, here "books", so nothing is found under "alias" and the result is empty. An index
// without fields gives an empty map too.
TEST(ElasticsearchHTTPClientTests, MappingIsReadUnderTheIndexNameOnly) {
  const JSON mappings = JSON::parse(R"({"title": {"type": "text"}, "meta": {"properties": {"pages": {"type": "long"}}}})");
  ESFixture fixture(JSON{{"indices", {{"books", {{"mappings", mappings}}}, {"empty", JSON::object()}}},
                     {"overrides", JSON::array({{{"method", "GET"}, {"path", "/alias/_mapping"},
                                                 {"body", R"({"books": {"mappings": {"properties": {"a": {"type": "long"}}}}})"}}})}});
  const auto client = clientFor(fixture.config());
  EXPECT_EQ(client.mapping("books"), (std::map<std::string, std::string>{{"title", "text"}, {"meta.pages", "long"}}));
  EXPECT_TRUE(client.mapping("alias").empty());
  EXPECT_TRUE(client.mapping("empty").empty());
}

// Entries without a name or with one that is not text, such as 3, are skipped without failing the
// list. Aliases in the reply are left out, and "b" stays ahead of "a" because nothing is sorted.
TEST(ElasticsearchHTTPClientTests, ListIndicesReadsNamesInReplyOrder) {
  const std::string reply =
      R"({"indices": [{"name": "b"}, {"attributes": []}, {"name": 3}, {"name": "a"}], "aliases": [{"name": "al"}]})";
  ESFixture fixture(JSON{{"overrides", JSON::array({{{"method", "GET"}, {"path", "/_resolve/index/*"}, {"body", reply}}})}});
  const auto refs = clientFor(fixture.config()).listIndices();
  EXPECT_EQ(refs, (std::vector<CollectionRef>{{std::nullopt, "b"}, {std::nullopt, "a"}}));
  // The star is a wildcard for the service and has to arrive unencoded, unlike one in an index
  // name.
  EXPECT_EQ(fixture.requests().back()["rawPath"], "/_resolve/index/*");
}

// Without a text id no page could be requested or closed later, so the scroll stops here; the last
// logged request is still the one that opened the point in time.
TEST(ElasticsearchHTTPClientTests, OpenPITWithoutIdFails) {
  ESFixture fixture(JSON{{"overrides", JSON::array({{{"method", "POST"}, {"path", "/x/_pit"}, {"body", R"({"pit": 1})"}}})}});
  const auto client = clientFor(fixture.config());
  EXPECT_EQ(messageOf([&] { client.scroll("x", D::null(), std::nullopt, 500); }),
            "Query failed: Elasticsearch did not return a point-in-time id");
  EXPECT_EQ(fixture.requests().back()["rawQuery"], "keep_alive=1m");
}

}  // namespace
}  // namespace orvel

namespace orvel {
namespace {

// The byte FF cannot occur in UTF-8. nlohmann::json accepts it when the value is built and throws
// only when it is written out as text, so the client has to turn that exception into its own error
// before a request is made.
TEST(ElasticsearchHTTPClientTests, UnencodableBodyFailsBeforeSending) {
  testing::ESFixture fixture;
  const auto client = clientFor(fixture.config());
  const auto message = messageOf([&] { client.indexDocument("i", "d", {{"text", "\xFF"}}); });
  EXPECT_TRUE(message.starts_with("Query failed: Could not encode request body: ")) << message;
  EXPECT_TRUE(fixture.requests().empty());
}

}  // namespace
}  // namespace orvel
