/*
 * Tests the HTTP layer below the connection: how addresses, headers, paths and bodies are built,
 * and how replies become points, tokens or error texts. Most tests start a local service, make one
 * or more calls and compare the recorded request with the exact expected JSON. Some replace single
 * replies with fixed ones to reach failures that a working service would not produce.
 */
#include <gtest/gtest.h>

#include "OrvelDriverQdrant/QdrantHTTPClient.h"
#include "QdrantFixture.h"
#include "OrvelDataSourceKit/testing/DataSourceTestStreams.h"

namespace orvel {
namespace {

using testing::QdrantFixture;
using testing::messageOf;
using JSON = nlohmann::json;
using D = OrvelDocument;

// The address is worked out on construction, so a bad configuration already throws here, before
// any call is made.
QdrantHTTPClient clientFor(const ConnectionConfig& config) {
  return QdrantHTTPClient(config, std::make_shared<HTTPSession>());
}

JSON collectionOf(JSON vectors, JSON points = JSON::array()) { return {{"vectors", vectors}, {"points", points}}; }

TEST(QdrantHTTPClientTests, BaseAddressFromHostPortAndTLSMode) {
  struct Case {
    std::optional<int> port;
    TLSMode mode;
    std::string expected;
  };
  // Plain HTTP is used just for the disabled mode; "prefer" already means HTTPS, with no fallback
  // shown in the address. An unset port becomes 6333.
  const std::vector<Case> cases = {
      {std::nullopt, TLSMode::disable, "http://qd.local:6333"}, {std::nullopt, TLSMode::prefer, "https://qd.local:6333"},
      {6334, TLSMode::require, "https://qd.local:6334"},       {6334, TLSMode::verifyCA, "https://qd.local:6334"},
      {6334, TLSMode::verifyFull, "https://qd.local:6334"},
  };
  for (const auto& c : cases) {
    ConnectionConfig config;
    config.host = "qd.local";
    config.port = c.port;
    config.tlsMode = c.mode;
    EXPECT_EQ(clientFor(config).baseURL(), c.expected);
  }
  ConnectionConfig config;
  EXPECT_EQ(messageOf([&] { clientFor(config); }), "Connection failed: Missing host");
  // A slash in the host would turn part of it into a path, so it is refused and not built into the
  // address.
  config.host = "qd.local/x";
  EXPECT_EQ(messageOf([&] { clientFor(config); }), "Connection failed: Invalid host/port");
}

TEST(QdrantHTTPClientTests, ApiKeyHeaderOnlyWhenSet) {
  // An empty key counts as no key, so no header is sent for it. The user name is set in each round
  // to show that it has no effect.
  const std::vector<std::optional<std::string>> keys = {std::nullopt, "", "k-123"};
  QdrantFixture fixture;
  for (const auto& key : keys) {
    auto config = fixture.config();
    config.password = key;
    config.username = "ignored";
    const auto client = clientFor(config);
    ASSERT_TRUE(client.ping());
    client.listCollections();
    // The last two requests are the ping and the listing just made; looking at both shows that
    // they carry the same header.
    for (const auto& sent : {fixture.requests().end()[-2], fixture.requests().back()}) {
      EXPECT_EQ(sent["rawPath"], "/collections");
      if (key && !key->empty())
        EXPECT_EQ(sent["apiKey"], *key);
      else
        EXPECT_TRUE(sent["apiKey"].is_null());
    }
  }
}

TEST(QdrantHTTPClientTests, RejectedKeyFailsWithoutShowingIt) {
  QdrantFixture fixture(JSON{{"apiKey", "right"}});
  auto config = fixture.config();
  config.password = "wrong-S3CRET";
  const auto client = clientFor(config);
  // A ping answers false where the listing throws, so callers can probe without handling an
  // exception.
  EXPECT_FALSE(client.ping());
  const auto message = messageOf([&] { client.listCollections(); });
  // An exact comparison ensures that the rejected key does not appear anywhere in the message.
  EXPECT_EQ(message, "Query failed: HTTP 401");
  config.password = "right";
  EXPECT_TRUE(clientFor(config).ping());
}

TEST(QdrantHTTPClientTests, FailedRepliesBecomeErrorTexts) {
  struct Case {
    std::string name;
    int status;
    std::string body, expected;
  };
  // The error text is taken from "status" when that is a string, or from its "error" member. With
  // neither, the message ends at the status code. A reply with status 200 still fails when its
  // body is empty or is an array instead of an object.
  const std::vector<Case> cases = {
      {"e404", 404, R"({"status": {"error": "Not found: Collection `e404` doesn't exist!"}, "time": 0})",
       "Query failed: HTTP 404: Not found: Collection `e404` doesn't exist!"},
      {"e400", 400, R"({"status": "bad thing"})", "Query failed: HTTP 400: bad thing"},
      {"e500", 500, "Internal Server Error", "Query failed: HTTP 500"},
      {"e409", 409, R"({"status": {"code": 1}})", "Query failed: HTTP 409"},
      {"e200", 200, "", "Query failed: Qdrant returned a non-JSON response (HTTP 200)"},
      {"e200b", 200, "[]", "Query failed: Qdrant returned a non-JSON response (HTTP 200)"},
      // Nested too deep to walk: refused before it is built.
      {"deep", 200, "{\"result\": " + std::string(50000, '[') + std::string(50000, ']') + "}",
       "Query failed: Qdrant returned a reply nested more than 256 levels deep"},
  };
  JSON overrides = JSON::array();
  for (const auto& c : cases)
    overrides.push_back({{"method", "GET"}, {"path", "/collections/" + c.name}, {"status", c.status}, {"body", c.body}});
  // The list reply is not JSON, so the ping at the end must be false even though the service did
  // answer.
  overrides.push_back({{"method", "GET"}, {"path", "/collections"}, {"body", "not json"}});
  QdrantFixture fixture(JSON{{"overrides", overrides}});
  const auto client = clientFor(fixture.config());
  for (const auto& c : cases) EXPECT_EQ(messageOf([&] { client.collectionInfo(c.name); }), c.expected);
  EXPECT_FALSE(client.ping());
}

TEST(QdrantHTTPClientTests, SearchBodyHasOnlyTheGivenOptions) {
  QdrantFixture fixture(JSON{{"collections", {{"v", {{"generate", 3}}}}}});
  const auto client = clientFor(fixture.config());
  // 0.1 has no exact float form; widened to double it reads 0.10000000149011612, and that value is
  // what must be sent.
  const auto points = client.search("v", {0.1f, 1.0f, 0.0f}, std::nullopt, 2, std::nullopt);
  ASSERT_EQ(points.size(), 2u);
  EXPECT_TRUE(points[0].contains("score"));
  auto sent = fixture.requests().back();
  EXPECT_EQ(sent["rawPath"], "/collections/v/points/search");
  EXPECT_EQ(sent["body"], JSON::parse(R"({"vector": [0.10000000149011612, 1.0, 0.0], "limit": 2,
                                          "with_payload": true, "with_vector": false})"));
  // The raw text is checked too, because parsing could hide a number written with fewer or more
  // digits.
  EXPECT_NE(sent["bodyText"].get<std::string>().find("0.10000000149011612"), std::string::npos);

  const auto filter = D::object({{"must", D::array({D::object({{"key", D::string("n")},
                                                                {"match", D::object({{"value", D::fromInt(2)}})}})})}});
  // A threshold of 0.0 is still a given threshold. Testing the value instead of its presence would
  // drop it from the body.
  const auto filtered = client.search("v", {1.0f, 1.0f, 0.0f}, filter, 10, 0.0);
  ASSERT_EQ(filtered.size(), 1u);
  EXPECT_EQ(filtered[0]["id"], 2);
  sent = fixture.requests().back();
  EXPECT_EQ(sent["body"]["score_threshold"], 0.0);
  EXPECT_EQ(sent["body"]["filter"], filter.toJSON());
}

// An offset may be a number or text, so the token carries a prefix to restore the right type:
// "n:42" is sent as 42, and "s:" plus a UUID is sent as a string.
TEST(QdrantHTTPClientTests, ScrollOffsetsTravelAsTokens) {
  const std::string uuidA = "0a0a0a0a-0000-4000-8000-000000000001", uuidB = "0b0b0b0b-0000-4000-8000-000000000002";
  QdrantFixture fixture(JSON{
      {"collections",
       {{"nums", {{"generate", 50}}},
        {"uuids", collectionOf({{"size", 2}, {"distance", "Dot"}},
                               JSON::array({{{"id", uuidA}, {"vector", {1, 0}}}, {{"id", uuidB}, {"vector", {0, 1}}}}))}}}});
  const auto client = clientFor(fixture.config());

  // Points 1 to 41 fill the page, so the next one is 42; the second page then holds the 9 that
  // remain of 50.
  auto page = client.scroll("nums", std::nullopt, std::nullopt, 41, true);
  EXPECT_EQ(page.points.size(), 41u);
  EXPECT_EQ(page.nextPageToken, "n:42");
  EXPECT_FALSE(fixture.requests().back()["body"].contains("offset"));
  page = client.scroll("nums", std::nullopt, page.nextPageToken, 41, false);
  EXPECT_EQ(page.points.size(), 9u);
  EXPECT_FALSE(page.nextPageToken);
  EXPECT_EQ(fixture.requests().back()["body"]["offset"], 42);
  EXPECT_FALSE(page.points[0].contains("vector"));

  page = client.scroll("uuids", std::nullopt, std::nullopt, 1, true);
  EXPECT_EQ(page.nextPageToken, "s:" + uuidB);
  page = client.scroll("uuids", std::nullopt, page.nextPageToken, 1, true);
  EXPECT_EQ(fixture.requests().back()["body"]["offset"], uuidB);
  ASSERT_EQ(page.points.size(), 1u);
  EXPECT_EQ(page.points[0]["id"], uuidB);

  // Just the request matters here, so any error from the service is caught and ignored. The sign
  // must survive: -7 is sent as a number.
  messageOf([&] { client.scroll("nums", std::nullopt, "n:-7", 1, true); });
  EXPECT_EQ(fixture.requests().back()["body"]["offset"], -7);
  // A token with no readable number after its prefix is passed on whole as text, and the service
  // is left to refuse it.
  EXPECT_EQ(messageOf([&] { client.scroll("nums", std::nullopt, "n:abc", 1, true); }).substr(0, 38),
            "Query failed: HTTP 400: Format error i");
  EXPECT_EQ(fixture.requests().back()["body"]["offset"], "n:abc");
}

TEST(QdrantHTTPClientTests, MissingOrNullNextOffsetGivesNoToken) {
  // The three replies have a null offset, no offset at all, and a result that is an array instead
  // of an object.
  const std::vector<std::string> replies = {R"({"result": {"points": [], "next_page_offset": null}})",
                                            R"({"result": {"points": [{"id": 1}]}})", R"({"result": []})"};
  JSON overrides = JSON::array();
  for (std::size_t i = 0; i < replies.size(); ++i)
    overrides.push_back({{"method", "POST"}, {"path", "/collections/c" + std::to_string(i) + "/points/scroll"}, {"body", replies[i]}});
  QdrantFixture fixture(JSON{{"overrides", overrides}});
  const auto client = clientFor(fixture.config());
  for (std::size_t i = 0; i < replies.size(); ++i)
    EXPECT_FALSE(client.scroll("c" + std::to_string(i), std::nullopt, std::nullopt, 10, true).nextPageToken);
}

TEST(QdrantHTTPClientTests, CollectionInfoReadsPlainOrNamedVectors) {
  QdrantFixture fixture(JSON{{"collections",
                              {{"plain", collectionOf({{"size", 3}, {"distance", "Dot"}})},
                               {"named", collectionOf({{"image", {{"size", 4}, {"distance", "Euclid"}}}})},
                               {"neither", collectionOf({{"flag", true}})}}}});
  const auto client = clientFor(fixture.config());
  struct Case {
    std::string name;
    std::optional<std::int64_t> size;
    std::optional<std::string> distance;
  };
  // With a single named vector, its size and distance also fill the plain fields. Settings that
  // fit neither form leave both unset and do not raise an error.
  for (const auto& c : std::vector<Case>{{"plain", 3, "Dot"}, {"named", 4, "Euclid"}, {"neither", std::nullopt, std::nullopt}}) {
    const auto info = client.collectionInfo(c.name);
    EXPECT_EQ(info.pointsCount, 0);
    EXPECT_EQ(info.vectorSize, c.size) << c.name;
    EXPECT_EQ(info.distance, c.distance) << c.name;
    EXPECT_EQ(info.namedVectors.empty(), c.name != "named") << c.name;
  }
  EXPECT_EQ(client.collectionInfo("named").namedVectors,
            (std::vector<std::pair<std::string, QdrantVectorParams>>{{"image", {4, "Euclid"}}}));
}

TEST(QdrantHTTPClientTests, CollectionNamesStayOneEncodedPathSegment) {
  struct Case {
    std::string name, rawPath;
  };
  // A space, a percent sign, text beyond ASCII and the characters that start a query or fragment
  // would each change or break the address if sent as they are.
  const std::vector<Case> cases = {
      {"my vectors", "/collections/my%20vectors"},
      {"100%", "/collections/100%25"},
      {"\xE5\x90\x91\xE9\x87\x8F", "/collections/%E5%90%91%E9%87%8F"},
      {"q?x#y", "/collections/q%3Fx%23y"},
  };
  QdrantFixture fixture;
  const auto client = clientFor(fixture.config());
  for (const auto& c : cases) {
    client.createCollection(c.name, 2, "Dot");
    auto sent = fixture.requests().back();
    EXPECT_EQ(sent["method"], "PUT");
    EXPECT_EQ(sent["rawPath"], c.rawPath);
    EXPECT_EQ(sent["body"], JSON::parse(R"({"vectors": {"size": 2, "distance": "Dot"}})"));
    client.upsertPoint(c.name, 1, {1.0, 2.0}, std::nullopt);
    sent = fixture.requests().back();
    EXPECT_EQ(sent["rawPath"], c.rawPath + "/points");
    EXPECT_EQ(sent["rawQuery"], "wait=true");
    // Decoded again by the service, the name is one segment and equal to the original, so it was
    // encoded exactly once.
    EXPECT_EQ(sent["segments"], JSON::array({"collections", c.name, "points"}));
    // The count of 1 shows that creating, writing and reading all reached the same collection.
    EXPECT_EQ(client.collectionInfo(c.name).pointsCount, 1);
  }
  // Even a slash is encoded, so the name stays a single segment and it is the service that rejects
  // it.
  EXPECT_EQ(messageOf([&] { client.createCollection("a/b", 2, "Dot"); }).substr(0, 35), "Query failed: HTTP 422: Validation ");
  EXPECT_EQ(fixture.requests().back()["rawPath"], "/collections/a%2Fb");
}

}  // namespace
}  // namespace orvel

namespace orvel {
namespace {

TEST(QdrantHTTPClientTests, UnencodableBodyFailsBeforeSending) {
  testing::QdrantFixture fixture;
  const auto client = clientFor(fixture.config());
  // The byte FF cannot occur in UTF-8, so the JSON library refuses to write the text. That failure
  // must surface as an ordinary query error, with nothing sent.
  const auto message = messageOf([&] { client.setPayload("c", 1, {{"text", "\xFF"}}); });
  EXPECT_TRUE(message.starts_with("Query failed: Could not encode request body: ")) << message;
  EXPECT_TRUE(fixture.requests().empty());
}

}  // namespace
}  // namespace orvel
