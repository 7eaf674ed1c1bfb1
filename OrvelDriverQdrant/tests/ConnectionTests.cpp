#include <gtest/gtest.h>

#include <thread>

#include "OrvelDriverQdrant/QdrantConnection.h"
#include "OrvelPlatform/Uuid.h"
#include "QdrantFixture.h"
#include "OrvelDataSourceKit/testing/DataSourceTestStreams.h"

namespace orvel {
namespace {

using testing::QdrantFixture;
using testing::collect;
using testing::messageOf;
using JSON = nlohmann::json;
using D = OrvelDocument;

// Every call makes a new HTTP session, so connections made here share nothing but the fixture they
// talk to.
std::shared_ptr<QdrantConnection> connect(const QdrantFixture& fixture) {
  return QdrantConnection::make(fixture.config(), std::make_shared<HTTPSession>());
}

// The query vector is fixed at (1, 1, 0) with no filter, so the tests that use it differ just in
// collection, limit and threshold.
DataSourceQuery search(const std::string& collection, std::int64_t topK, std::optional<double> threshold = std::nullopt) {
  return DataSourceQuery::QdrantSearch{collection, {1.0f, 1.0f, 0.0f}, std::nullopt, topK, threshold};
}

// Checks how a search result is cut into batches, what its statistics say and what one hit looks
// like.
TEST(QdrantConnectionTests, SearchIsDeliveredInSlicesOf1000) {
  struct Case {
    std::int64_t topK;
    std::vector<std::size_t> slices;
  };
  QdrantFixture fixture(JSON{{"collections", {{"v", {{"generate", 2500}}}, {"empty", JSON::object()}}}});
  auto connection = connect(fixture);
  // The collection holds 2500 points, so a limit of 5000 gives 2500 hits in batches of 1000, 1000
  // and 500. A limit of exactly 1000 gives one full batch with no empty one after it.
  for (const auto& c : std::vector<Case>{{5000, {1000, 1000, 500}}, {1000, {1000}}, {3, {3}}}) {
    auto result = collect(connection->query(search("v", c.topK)));
    ASSERT_FALSE(result.error) << result.error->description();
    EXPECT_EQ(result.batchSizes, c.slices);
    EXPECT_EQ(result.stats->itemsReturned, static_cast<std::int64_t>(result.items.size()));
    // A search is complete in itself, so it gives no token to go on from, unlike a scroll.
    EXPECT_FALSE(result.stats->nextPageToken);
  }
  // No hits means no batch at all, not one batch of size zero, yet the statistics still arrive
  // with a count of 0.
  auto empty = collect(connection->query(search("empty", 10)));
  EXPECT_TRUE(empty.batchSizes.empty());
  EXPECT_EQ(empty.stats->itemsReturned, 0);

  auto top = collect(connection->query(search("v", 1)));
  ASSERT_EQ(top.items.size(), 1u);
  const auto& best = top.items[0];
  // Point 1 is the closest to the query vector, and its payload {"n": 1} confirms that id and
  // payload belong to the same point.
  EXPECT_EQ(*best["id"], D::fromInt(1));
  EXPECT_EQ(best["score"]->kind(), D::Kind::double_);
  EXPECT_EQ(*best["payload"], D::object({{"n", D::fromInt(1)}}));
  // Looking up a member that is not there gives a null pointer. Searches ask the service to leave
  // vectors out, so a hit has no "vector".
  EXPECT_EQ(best["vector"], nullptr);

  // Cosine scores fall as the points turn away from (1, 1, 0); a threshold keeps the close ones.
  auto close = collect(connection->query(search("v", 100, 0.9)));
  EXPECT_EQ(close.items.size(), 2u);
  // The threshold is applied by the service: it has to appear in the request, not just show in the
  // number of hits.
  EXPECT_EQ(fixture.requests().back()["body"]["score_threshold"], 0.9);
}

// One scroll query stands for one page. The caller gets the next page by passing the token from
// the statistics into a new query.
TEST(QdrantConnectionTests, ScrollStreamsOnePageWithTheNextToken) {
  QdrantFixture fixture(JSON{{"collections", {{"v", {{"generate", 2500}}}}}});
  auto connection = connect(fixture);
  std::optional<std::string> token;
  // 2500 points at 1000 a page give 1000, 1000 and 500. The last page carries no token, which is
  // how a caller knows to stop.
  const std::vector<std::pair<std::size_t, bool>> pages = {{1000, true}, {1000, true}, {500, false}};
  for (const auto& [count, hasToken] : pages) {
    auto page = collect(connection->query(DataSourceQuery::QdrantScroll{"v", std::nullopt, token}));
    ASSERT_FALSE(page.error) << page.error->description();
    EXPECT_EQ(page.batchSizes, std::vector<std::size_t>{count});
    EXPECT_EQ(page.stats->itemsReturned, static_cast<std::int64_t>(count));
    EXPECT_EQ(page.stats->nextPageToken.has_value(), hasToken);
    // A scroll is the reverse of a search here: its points carry vectors but no score, since
    // nothing was compared.
    EXPECT_EQ(page.items[0]["vector"]->kind(), D::Kind::vector);
    EXPECT_EQ(page.items[0]["score"], nullptr);
    // Carrying the token over is what moves the loop forward; without it each round would read the
    // first page again.
    token = page.stats->nextPageToken;
  }
  const auto sent = fixture.requests("POST", "scroll");
  // Three pages took exactly three requests, so no page is fetched ahead or asked for twice.
  ASSERT_EQ(sent.size(), 3u);
  // The whole body is compared, which also proves that the first page sends neither an offset nor
  // a filter.
  EXPECT_EQ(sent[0]["body"], JSON::parse(R"({"limit": 1000, "with_payload": true, "with_vector": true})"));
  // Page one ended at id 1000, so the second request starts at 1001, sent as a number and not as
  // the token text.
  EXPECT_EQ(sent[1]["body"]["offset"], 1001);
}

// A query shaped for another engine is not thrown out of the call; the refusal arrives as the
// error of the stream. The message names the engine family, so both Elasticsearch shapes share one
// text and the three Mongo shapes another.
TEST(QdrantConnectionTests, QueriesOfOtherEnginesAreUnsupported) {
  const std::string mongo = "Unsupported: QdrantConnection does not support Mongo-shaped queries";
  const std::string es = "Unsupported: QdrantConnection does not support Elasticsearch-shaped queries";
  const std::vector<std::pair<DataSourceQuery, std::string>> cases = {
      {DataSourceQuery::MongoFind{"c", D::null(), std::nullopt, std::nullopt}, mongo},
      {DataSourceQuery::MongoAggregate{"c", {}}, mongo},
      {DataSourceQuery::MongoListIndexes{"c"}, mongo},
      {DataSourceQuery::EsSearch{"c", D::null(), 0, 10}, es},
      {DataSourceQuery::EsScroll{"c", D::null(), std::nullopt}, es},
  };
  QdrantFixture fixture;
  auto connection = connect(fixture);
  for (const auto& [query, expected] : cases) {
    auto result = collect(connection->query(query));
    ASSERT_TRUE(result.error);
    EXPECT_EQ(result.error->description(), expected);
  }
  // The refusal happens before any traffic, so the service must have seen nothing.
  EXPECT_TRUE(fixture.requests().empty());
}

// Cancelling goes by the most recent query of the connection. The delayed reply keeps queries in
// flight long enough to cancel them, and the test waits for the request to arrive first, so that
// the cancel meets a running query and not one still on its way out.
TEST(QdrantConnectionTests, CancelCurrentQueryCancelsOnlyTheLatest) {
  QdrantFixture fixture(JSON{{"collections", {{"v", {{"generate", 3}}}}},
                             {"overrides", JSON::array({{{"method", "POST"}, {"path", "/collections/slow/points/search"},
                                                         {"delay", 30}, {"body", R"({"result": []})"}}})}});
  auto connection = connect(fixture);
  auto slow = connection->query(search("slow", 10));
  while (fixture.requests().empty()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  connection->cancelCurrentQuery();
  auto result = collect(std::move(slow));
  ASSERT_TRUE(result.error);
  EXPECT_EQ(result.error->kind(), DataSourceError::Kind::cancelled);

  // One request is already on record from the first part, so these two bring the count to the 3
  // that the loop below waits for. Their order matters: the second call is the latest and
  // therefore the one to be cancelled.
  auto first = connection->query(search("slow", 10));
  auto second = connection->query(search("slow", 10));
  while (fixture.requests().size() < 3) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  connection->cancelCurrentQuery();
  EXPECT_EQ(collect(std::move(second)).error->kind(), DataSourceError::Kind::cancelled);
  bool timedOut = false;
  // A short wait tells the two outcomes apart: a cancelled stream would end or fail at once, while
  // an untouched one runs into the timeout.
  EXPECT_FALSE(first.next(std::chrono::milliseconds(200), timedOut));
  EXPECT_TRUE(timedOut);  // still waiting for its reply
}

// An insert sends the id, the vector and an object payload. Other members of the document stay
// behind, and a missing id is made up by the driver.
TEST(QdrantConnectionTests, InsertSendsIdVectorAndPayload) {
  const std::string uuid = "5f8e7a1c-0d2b-4c3e-9f10-aa11bb22cc33";
  struct Case {
    D document;
    JSON sentPoint;
  };
  // The first document has an extra member "other" that must not be sent, and a vector mixing
  // integers and doubles. The second has a text id and a payload that is not an object, which is
  // left out without failing the insert.
  const std::vector<Case> cases = {
      {D::object({{"id", D::fromInt(5)}, {"vector", D::array({D::fromInt(1), D::fromDouble(0.5), D::fromInt(0)})},
                  {"payload", D::object({{"tag", D::string("a")}})}, {"other", D::fromInt(1)}}),
       {{"id", 5}, {"vector", {1.0, 0.5, 0.0}}, {"payload", {{"tag", "a"}}}}},
      {D::object({{"id", D::string(uuid)}, {"vector", D::vector({0.5f, 0.0f, 1.0f})}, {"payload", D::string("x")}}),
       {{"id", uuid}, {"vector", {0.5, 0.0, 1.0}}}},
  };
  QdrantFixture fixture(JSON{{"collections", {{"v", JSON::object()}}}});
  auto connection = connect(fixture);
  for (const auto& c : cases) {
    auto result = connection->write(DataSourceChangeSet::Insert{"v", c.document});
    EXPECT_EQ(result.affectedCount, 1);
    // The id reported back is the one given in the document, with its kind kept: 5 stays an
    // integer and the UUID stays a string.
    EXPECT_EQ(result.insertedID, *c.document["id"]);
    const auto sent = fixture.requests().back();
    EXPECT_EQ(sent["method"], "PUT");
    EXPECT_EQ(sent["rawPath"], "/collections/v/points");
    // With this option the service replies after the change is applied, so a read that follows a
    // write sees it.
    EXPECT_EQ(sent["rawQuery"], "wait=true");
    // Comparing the complete body catches surplus members as well as missing ones. Integers and
    // doubles of equal value compare equal in nlohmann, and 0.5 is exact as a float, so no
    // tolerance is needed.
    EXPECT_EQ(sent["body"], JSON({{"points", JSON::array({c.sentPoint})}}));
  }

  // This document has no id, so the connection generates one.
  auto generated = connection->write(DataSourceChangeSet::Insert{"v", D::object({{"vector", D::array({D::fromInt(1), D::fromInt(2), D::fromInt(3)})}})});
  ASSERT_TRUE(generated.insertedID);
  ASSERT_EQ(generated.insertedID->kind(), D::Kind::string);
  const auto text = generated.insertedID->stringValue();
  ASSERT_TRUE(Uuid::parse(text));
  // Parsing the text and printing it in upper case must give the same text back, which pins the
  // generated form to upper case.
  EXPECT_EQ(text, Uuid::parse(text)->uppercaseString());
  // The id returned must be the one actually sent, or the caller could not find its new point
  // again.
  EXPECT_EQ(fixture.requests().back()["body"]["points"][0]["id"], text);
  EXPECT_FALSE(fixture.requests().back()["body"]["points"][0].contains("payload"));
}

// The members present in the patch decide the endpoint: payload alone, vector alone, or both
// together as a full upsert.
TEST(QdrantConnectionTests, UpdateChoosesUpsertOrSetPayload) {
  struct Case {
    D patch;
    std::string lastSegment;
    JSON body;
  };
  const auto payload = D::object({{"tag", D::string("b")}});
  // In the last case the vector is a string that merely looks like a list. It counts as absent, so
  // the update goes on as a payload change and not as an error.
  const std::vector<Case> cases = {
      {D::object({{"payload", payload}}), "payload", {{"payload", {{"tag", "b"}}}, {"points", {3}}}},
      {D::object({{"vector", D::array({D::fromInt(1), D::fromInt(0), D::fromInt(0)})}, {"payload", payload}}), "points",
       {{"points", JSON::array({{{"id", 3}, {"vector", {1.0, 0.0, 0.0}}, {"payload", {{"tag", "b"}}}}})}}},
      // Only a vector: the vector is replaced and the payload kept.
      {D::object({{"vector", D::vector({0.0f, 1.0f, 0.0f})}}), "vectors",
       {{"points", JSON::array({{{"id", 3}, {"vector", {0.0, 1.0, 0.0}}}})}}},
      {D::object({{"vector", D::string("[1,2,3]")}, {"payload", payload}}), "payload",
       {{"payload", {{"tag", "b"}}}, {"points", {3}}}},
  };
  QdrantFixture fixture(JSON{{"collections", {{"v", {{"generate", 3}}}}}});
  auto connection = connect(fixture);
  for (const auto& c : cases) {
    auto result = connection->write(DataSourceChangeSet::Update{"v", D::fromInt(3), c.patch});
    EXPECT_EQ(result.affectedCount, 1);
    // An update names an existing point, so unlike an insert it reports no new id.
    EXPECT_FALSE(result.insertedID);
    const auto sent = fixture.requests().back();
    // The last path segment tells the endpoints apart: "payload", "points" or "vectors".
    EXPECT_EQ(sent["segments"].back(), c.lastSegment);
    EXPECT_EQ(sent["body"], c.body);
  }
}

// Covers writes that the connection refuses by itself, either because a needed field is missing or
// unusable or because the operation is not offered.
TEST(QdrantConnectionTests, WritesCheckTheirShapeBeforeSending) {
  const auto filter = D::object({});
  // A vector given as ["1"] is treated like a missing one, since text elements are not numbers.
  // Likewise an array as payload does not count as a payload, so that patch has nothing usable in
  // it.
  const std::vector<std::pair<DataSourceChangeSet, std::string>> cases = {
      {DataSourceChangeSet::Insert{"v", D::object({{"id", D::fromInt(1)}})}, "Query failed: Insert requires a \"vector\" field"},
      {DataSourceChangeSet::Insert{"v", D::object({{"vector", D::array({D::string("1")})}})},
       "Query failed: Insert requires a \"vector\" field"},
      {DataSourceChangeSet::Insert{"v", D::string("x")}, "Query failed: Insert requires a \"vector\" field"},
      {DataSourceChangeSet::Update{"v", D::fromInt(1), D::object({})},
       "Query failed: Update patch must include \"vector\" and/or \"payload\""},
      {DataSourceChangeSet::Update{"v", D::fromInt(1), D::object({{"payload", D::array({})}})},
       "Query failed: Update patch must include \"vector\" and/or \"payload\""},
      {DataSourceChangeSet::UpdateByFilter{"v", filter, filter, true},
       "Unsupported: Qdrant does not support filter-based bulk update — use the point's id."},
      {DataSourceChangeSet::DeleteByFilter{"v", filter, true},
       "Unsupported: Qdrant does not support filter-based bulk delete — use the point's id."},
      {DataSourceChangeSet::DropCollection{"v"}, "Unsupported: Qdrant does not support dropping a collection through the shell."},
      {DataSourceChangeSet::CreateIndex{"v", filter, std::nullopt},
       "Unsupported: Qdrant does not support index management through the shell."},
      {DataSourceChangeSet::DropIndex{"v", "i"}, "Unsupported: Qdrant does not support index management through the shell."},
      {DataSourceChangeSet::RenameCollection{"v", "w"},
       "Unsupported: Qdrant does not support renaming a collection through the shell."},
  };
  QdrantFixture fixture;
  auto connection = connect(fixture);
  for (const auto& [change, expected] : cases) EXPECT_EQ(messageOf([&] { connection->write(change); }), expected);
  // No case may reach the service, so one request from any of them would fail the test here.
  EXPECT_TRUE(fixture.requests().empty());
}

// An id that is an empty string, an empty object or null must be refused, while a real id removes
// exactly that point.
TEST(QdrantConnectionTests, DeleteByIdAndWithoutAnIdRefused) {
  for (const auto& emptyID : {D::string(""), D::object({}), D::null()}) {
    QdrantFixture fixture(JSON{{"collections", {{"v", {{"generate", 43}}}}}});
    auto connection = connect(fixture);
    auto one = connection->write(DataSourceChangeSet::Delete{"v", D::fromInt(17)});
    EXPECT_EQ(one.affectedCount, 1);
    EXPECT_EQ(fixture.requests().back()["body"], JSON::parse(R"({"points": [17]})"));

    // The count is taken after the successful delete, so that the refused one can be shown to send
    // nothing.
    const auto before = fixture.requests().size();
    EXPECT_EQ(messageOf([&] { connection->write(DataSourceChangeSet::Delete{"v", emptyID}); }),
              "Query failed: Delete requires the point's id");
    EXPECT_EQ(fixture.requests().size(), before);
    // 43 points less the one with id 17 leaves 42, which shows that the refused delete removed
    // nothing more.
    EXPECT_EQ(connection->client().collectionInfo("v").pointsCount, 42);
  }
}

// Checks the stored result and not just the request: sending a vector alone must leave the rest of
// the point as it was.
TEST(QdrantConnectionTests, AVectorOnlyUpdateKeepsThePayload) {
  QdrantFixture fixture(JSON{{"collections", {{"v", {{"vectors", {{"size", 3}, {"distance", "Cosine"}}}, {"generate", 3}}}}}});
  auto connection = connect(fixture);
  connection->write(DataSourceChangeSet::Update{"v", D::fromInt(2), D::object({{"vector", D::vector({0.0f, 0.0f, 1.0f})}})});
  // Reading through the client gives the service's raw JSON with vectors included, and the limit
  // of 10 is enough for the three points.
  auto page = connection->client().scroll("v", std::nullopt, std::nullopt, 10, true);
  ASSERT_EQ(page.points.size(), 3u);
  // Points come back in id order, so index 1 is point 2, the one updated. The new vector has
  // length 1, so scaling it for Cosine would not change it.
  EXPECT_EQ(page.points[1]["payload"], JSON::parse(R"({"n": 2})"));
  EXPECT_EQ(page.points[1]["vector"], JSON::parse("[0.0, 0.0, 1.0]"));
}

// The size must be given as an integer above zero, and nothing is converted to make it fit.
TEST(QdrantConnectionTests, CreateCollectionNeedsAPositiveIntegerSize) {
  // These are a missing size, zero, a negative number, a double that happens to be whole, and
  // digits as text. Accepting 4.0 or "384" would break this rule.
  const std::vector<D> refused = {D::object({}), D::object({{"vectorSize", D::fromInt(0)}}),
                                  D::object({{"vectorSize", D::fromInt(-3)}}), D::object({{"vectorSize", D::fromDouble(4.0)}}),
                                  D::object({{"vectorSize", D::string("384")}})};
  QdrantFixture fixture;
  auto connection = connect(fixture);
  for (const auto& options : refused)
    EXPECT_EQ(messageOf([&] { connection->createCollection({std::nullopt, "c"}, options); }),
              "Query failed: createCollection requires a positive integer \"vectorSize\" field");
  EXPECT_TRUE(fixture.requests().empty());

  // Without a distance the request says "Cosine"; the next call shows that a given one is passed
  // on.
  connection->createCollection({"db", "c"}, D::object({{"vectorSize", D::fromInt(384)}}));
  EXPECT_EQ(fixture.requests().back()["body"], JSON::parse(R"({"vectors": {"size": 384, "distance": "Cosine"}})"));
  connection->createCollection({std::nullopt, "d"}, D::object({{"vectorSize", D::fromInt(8)}, {"distance", D::string("Dot")}}));
  EXPECT_EQ(fixture.requests().back()["body"]["vectors"]["distance"], "Dot");
  // The first collection was created with a database name, yet it is listed without one, just like
  // the second.
  EXPECT_EQ(connection->listCollections(), (std::vector<CollectionRef>{{std::nullopt, "c"}, {std::nullopt, "d"}}));
}

// A collection of named vectors: each name is created with its own size and distance,
// points go in and come back with a vector per name, and the schema names each one.
TEST(QdrantConnectionTests, NamedVectorsAreCreatedWrittenAndReadBack) {
  QdrantFixture fixture;
  auto connection = connect(fixture);
  // "image" leaves its distance out on purpose: the default has to be filled in for each name, not
  // once for the whole map.
  const auto vectors = D::object({{"text", D::object({{"size", D::fromInt(3)}, {"distance", D::string("Dot")}})},
                                  {"image", D::object({{"size", D::fromInt(2)}})}});
  connection->createCollection({std::nullopt, "multi"}, D::object({{"vectors", vectors}}));
  EXPECT_EQ(fixture.requests().back()["body"],
            JSON::parse(R"({"vectors": {"text": {"size": 3, "distance": "Dot"}, "image": {"size": 2, "distance": "Cosine"}}})"));

  // These components are exact in binary, so they survive the way from float to JSON and back
  // without rounding and can be compared for equality.
  const auto named = D::object({{"text", D::vector({0.5f, 0.25f, -1.0f})}, {"image", D::vector({2.0f, 0.125f})}});
  connection->write(DataSourceChangeSet::Insert{"multi", D::object({{"id", D::fromInt(7)}, {"vector", named}})});
  EXPECT_EQ(fixture.requests().back()["body"]["points"][0]["vector"],
            JSON::parse(R"({"text": [0.5, 0.25, -1.0], "image": [2.0, 0.125]})"));
  // Only one of the vectors: the other stays as it was.
  connection->write(DataSourceChangeSet::Update{"multi", D::fromInt(7),
                                                D::object({{"vector", D::object({{"image", D::vector({1.0f, 1.0f})}})}})});
  auto points = collect(connection->query(DataSourceQuery::QdrantScroll{"multi", std::nullopt, std::nullopt})).items;
  ASSERT_EQ(points.size(), 1u);
  EXPECT_EQ(*points[0]["vector"],
            D::object({{"text", D::vector({0.5f, 0.25f, -1.0f})}, {"image", D::vector({1.0f, 1.0f})}}));

  // With named vectors the name becomes part of the key, so two vectors of one collection do not
  // overwrite each other's size and distance.
  auto schema = connection->introspector()->inferredSchema({std::nullopt, "multi"}, 10);
  EXPECT_EQ(schema["_vector.text.size"], "3");
  EXPECT_EQ(schema["_vector.text.distance"], "Dot");
  EXPECT_EQ(schema["_vector.image.size"], "2");
  EXPECT_EQ(schema["_vector.image.distance"], "Cosine");

  // The service refuses an unknown name and a wrong size; the driver a malformed setting.
  const auto refusal = [&](const D& vector) {
    // No id is given, so every attempt would create a new point and leave point 7 alone.
    return messageOf([&] { connection->write(DataSourceChangeSet::Insert{"multi", D::object({{"vector", vector}})}); });
  };
  EXPECT_EQ(refusal(D::object({{"audio", D::vector({1.0f})}})),
            "Query failed: HTTP 400: Wrong input: Not existing vector name error: audio");
  EXPECT_EQ(refusal(D::object({{"image", D::vector({1.0f})}})),
            "Query failed: HTTP 400: Wrong input: Vector dimension error: expected dim: 2, got 1");
  EXPECT_EQ(refusal(D::vector({1.0f, 2.0f})), "Query failed: HTTP 400: Wrong input: Not existing vector name error: ");
  // From here on the settings themselves are wrong, and the count proves that the driver stops
  // them before sending.
  const auto requestsBefore = fixture.requests().size();
  // The bad settings are an empty map, a name without a size, a size of zero and a value that is
  // no map at all.
  for (const auto& bad : {D::object({}), D::object({{"text", D::object({})}}),
                          D::object({{"text", D::object({{"size", D::fromInt(0)}})}}), D::string("text")})
    EXPECT_TRUE(messageOf([&] { connection->createCollection({std::nullopt, "bad"}, D::object({{"vectors", bad}})); })
                    .starts_with("Query failed: createCollection's \"vectors\" field must map each vector name"));
  EXPECT_EQ(fixture.requests().size(), requestsBefore);
}

// The schema joins the collection's vector settings with the field types seen in a sample of
// payloads.
TEST(QdrantConnectionTests, InferredSchemaFromVectorsAndSampledPayloads) {
  JSON points = JSON::array();
  for (int i = 1; i <= 6; ++i) {
    // Odd ids get an integer price and even ones a fraction: 1, 2.5, 3, 4.5, 5. This mix is what
    // makes the type "double|int".
    JSON payload = {{"price", i % 2 ? JSON(i) : JSON(i + 0.5)}, {"tags", {"a", "b"}}};
    // The sixth point has no payload. It must neither fail the sampling nor add a type to the
    // result.
    if (i == 6) payload = nullptr;
    points.push_back({{"id", i}, {"vector", JSON::array({1.0, 0.0, 0.0})}, {"payload", payload}});
  }
  QdrantFixture fixture(JSON{{"collections",
                              {{"items", {{"vectors", {{"size", 3}, {"distance", "Euclid"}}}, {"points", points}}},
                               {"empty", {{"vectors", {{"size", 384}, {"distance", "Cosine"}}}}}}}});
  auto connection = connect(fixture);
  auto introspector = connection->introspector();
  const std::map<std::string, std::string> expected = {
      {"_vector.size", "3"}, {"_vector.distance", "Euclid"}, {"price", "double|int"}, {"tags", "array"}};
  // Comparing the whole map also rules out extra keys. A field seen with several types lists them
  // joined by a bar.
  EXPECT_EQ(introspector->inferredSchema({std::nullopt, "items"}, 100), expected);
  // Without points the vector settings are still known, so the schema is not empty.
  EXPECT_EQ(introspector->inferredSchema({std::nullopt, "empty"}, 100),
            (std::map<std::string, std::string>{{"_vector.size", "384"}, {"_vector.distance", "Cosine"}}));

  // The sample size is held between 1 and 1000: 0 is raised to 1 and 5000 is cut to 1000.
  const std::vector<std::pair<int, int>> limits = {{0, 1}, {1, 1}, {5000, 1000}};
  for (const auto& [sampleSize, limit] : limits) {
    introspector->inferredSchema({std::nullopt, "items"}, sampleSize);
    const auto sent = fixture.requests("POST", "scroll").back();
    // Vectors are not requested, because the sample serves just to find the types of payload
    // fields.
    EXPECT_EQ(sent["body"], JSON({{"limit", limit}, {"with_payload", true}, {"with_vector", false}}));
  }
  EXPECT_EQ(introspector->collections().size(), 2u);
}

// After closing, the connection refuses its own work locally, but an introspector taken from it
// can still read.
TEST(QdrantConnectionTests, ClosedConnectionRefusesWorkButIntrospectorGoesOn) {
  QdrantFixture fixture(JSON{{"collections", {{"v", JSON::object()}}}});
  auto connection = connect(fixture);
  // The ping must succeed first, otherwise the failure after closing would prove nothing.
  ASSERT_TRUE(connection->ping());
  connection->close();
  const auto before = fixture.requests().size();
  EXPECT_FALSE(connection->ping());
  EXPECT_EQ(messageOf([&] { connection->listCollections(); }), "Not connected");
  // The closed state is checked before the arguments: on an open connection null options would
  // fail for lack of a size, and the drop below would be reported as unsupported.
  EXPECT_EQ(messageOf([&] { connection->createCollection({std::nullopt, "x"}, D::null()); }), "Not connected");
  EXPECT_EQ(messageOf([&] { connection->write(DataSourceChangeSet::DropCollection{"v"}); }), "Not connected");
  // For a query the refusal again comes through the stream and is not thrown.
  EXPECT_EQ(collect(connection->query(search("v", 1))).error->kind(), DataSourceError::Kind::notConnected);
  EXPECT_EQ(fixture.requests().size(), before);
  // The introspector is fetched after the close and still gets an answer, so it does not depend on
  // the connection being open.
  EXPECT_EQ(connection->introspector()->collections().size(), 1u);
  // User management is refused as unsupported even on a closed connection, so here that answer
  // takes precedence over "Not connected".
  for (const auto& call : std::vector<std::function<void()>>{[&] { connection->listUsers(); },
                                                            [&] { connection->createUser("u", "p", {}); },
                                                            [&] { connection->dropUser("u"); }})
    EXPECT_EQ(messageOf(call), "Unsupported: User management");
}

}  // namespace
}  // namespace orvel
