/*
 * Runs ElasticsearchConnection against a scripted HTTP service and checks both what the caller
 * gets back and which requests the service logged. Query results come as a stream, which collect
 * drains into items, batch sizes, stats and an optional error, while failed writes throw and
 * messageOf turns the exception into text. Each test starts its own fixture, so its request log
 * begins empty. Where a call must be refused locally, the test also compares the log to show that
 * nothing was sent.
 */
#include <gtest/gtest.h>

#include <thread>

#include "ESFixture.h"
#include "OrvelDataSourceKit/testing/DataSourceTestStreams.h"
#include "OrvelDriverElasticsearch/ElasticsearchConnection.h"

namespace orvel {
namespace {

using testing::ESFixture;
using testing::collect;
using testing::messageOf;
using JSON = nlohmann::json;
using D = OrvelDocument;

// Making a connection sends no request, which the tests that expect an empty log depend on. Each
// call also creates a new HTTP session, so connections share none.
std::shared_ptr<ElasticsearchConnection> connect(const ESFixture& fixture) {
  return ElasticsearchConnection::make(fixture.config(), std::make_shared<HTTPSession>());
}

// The null query matches all documents. Without a token the scroll starts from the beginning; with
// the token of an earlier page it continues after that page.
DataSourceQuery scroll(const std::string& index, std::optional<std::string> token = std::nullopt) {
  return DataSourceQuery::EsScroll{index, D::null(), std::move(token)};
}

// One search reply is cut into batches on its way to the caller, and the stats at the end count
// the whole result, not the last batch.
TEST(ElasticsearchConnectionTests, SearchIsDeliveredInSlicesOf500) {
  struct Case {
    int documents;
    std::vector<std::size_t> slices;
  };
  // 1200 hits arrive as 500 + 500 + 200. Exactly 500 give one batch with no empty one after it,
  // and an empty index gives no batch at all, though its stats still arrive.
  const std::vector<Case> cases = {{1200, {500, 500, 200}}, {500, {500}}, {1, {1}}, {0, {}}};
  JSON indices = JSON::object();
  // Names each index after its size, such as "n1200", so the loop below can rebuild the name from
  // the case.
  for (const auto& c : cases) indices["n" + std::to_string(c.documents)] = {{"generate", c.documents}};
  ESFixture fixture(JSON{{"indices", indices}});
  auto connection = connect(fixture);
  for (const auto& c : cases) {
    auto result = collect(connection->query(DataSourceQuery::EsSearch{"n" + std::to_string(c.documents), D::null(), 0, 5000}));
    ASSERT_FALSE(result.error) << result.error->description();
    EXPECT_EQ(result.batchSizes, c.slices);
    ASSERT_TRUE(result.stats);
    EXPECT_EQ(result.stats->itemsReturned, c.documents);
    // Paging tokens belong to scrolls; a search ends without one even when it had several batches.
    EXPECT_FALSE(result.stats->nextPageToken);
  }
  // Compares one complete document, so a missing, renamed or extra member fails here, as does an
  // "n" that arrives as a double instead of an integer.
  auto first = collect(connection->query(DataSourceQuery::EsSearch{"n1", D::null(), 0, 10}));
  ASSERT_EQ(first.items.size(), 1u);
  EXPECT_EQ(first.items[0], D::object({{"_id", D::string("doc-0")}, {"_score", D::fromDouble(1.0)},
                                        {"_source", D::object({{"n", D::fromInt(0)}})}}));
}

// Each scroll query delivers a single page, and the caller asks for the next one with the token
// from the stats. The point in time behind the scroll must be deleted when the last page is
// reached.
TEST(ElasticsearchConnectionTests, ScrollStreamsOnePageWithTheNextToken) {
  ESFixture fixture(JSON{{"indices", {{"big", {{"generate", 1000}}}, {"small", {{"generate", 300}}}}}});
  auto connection = connect(fixture);

  std::optional<std::string> token;
  // A full page cannot tell whether more documents follow, so the second 500 of 1000 still carry a
  // token. Only the third page, which is empty, ends the scroll.
  const std::vector<std::pair<std::int64_t, bool>> pages = {{500, true}, {500, true}, {0, false}};
  for (const auto& [count, hasToken] : pages) {
    auto page = collect(connection->query(scroll("big", token)));
    ASSERT_FALSE(page.error) << page.error->description();
    // The empty page reports stats but delivers no batch, not a batch of size zero.
    EXPECT_EQ(page.batchSizes, count ? std::vector<std::size_t>{static_cast<std::size_t>(count)} : std::vector<std::size_t>{});
    EXPECT_EQ(page.stats->itemsReturned, count);
    EXPECT_EQ(page.stats->nextPageToken.has_value(), hasToken);
    // Feeds the token into the next round; without this each round would read the first page
    // again.
    token = page.stats->nextPageToken;
  }
  // Three pages shared one point in time, so there is one delete, sent with the last page.
  EXPECT_EQ(fixture.requests("DELETE", "_pit").size(), 1u);

  // 300 hits are fewer than the page size of 500, so the first page is known to be the last: it
  // has no token, and its point in time is deleted at once. That raises the total number of
  // deletes to two.
  auto small = collect(connection->query(scroll("small")));
  EXPECT_EQ(small.items.size(), 300u);
  EXPECT_FALSE(small.stats->nextPageToken);
  EXPECT_EQ(fixture.requests("DELETE", "_pit").size(), 2u);
}

// The refusal comes through the stream as its error, not as an exception from query, so callers
// handle it in the same place as a failed request.
TEST(ElasticsearchConnectionTests, QueriesOfOtherEnginesAreUnsupported) {
  const std::vector<std::pair<DataSourceQuery, std::string>> cases = {
      {DataSourceQuery::MongoFind{"c", D::null(), std::nullopt, std::nullopt},
       "Unsupported: ElasticsearchConnection does not support Mongo-shaped queries"},
      {DataSourceQuery::MongoAggregate{"c", {}}, "Unsupported: ElasticsearchConnection does not support Mongo-shaped queries"},
      {DataSourceQuery::MongoListIndexes{"c"}, "Unsupported: ElasticsearchConnection does not support Mongo-shaped queries"},
      {DataSourceQuery::QdrantSearch{"c", {1.0f}, std::nullopt, 3, std::nullopt},
       "Unsupported: ElasticsearchConnection does not support Qdrant-shaped queries"},
      {DataSourceQuery::QdrantScroll{"c", std::nullopt, std::nullopt},
       "Unsupported: ElasticsearchConnection does not support Qdrant-shaped queries"},
  };
  ESFixture fixture;
  auto connection = connect(fixture);
  for (const auto& [query, expected] : cases) {
    auto result = collect(connection->query(query));
    ASSERT_TRUE(result.error);
    EXPECT_EQ(result.error->description(), expected);
    // Stats are sent only with a successful end, so a caller cannot take a refused query for an
    // empty result.
    EXPECT_FALSE(result.stats);
  }
  EXPECT_TRUE(fixture.requests().empty());
}

// The fixture has no indices, so the service answers 404. The text the client makes of that reply
// must reach the end of the stream unchanged, with no items and no stats before it.
TEST(ElasticsearchConnectionTests, FailedSearchEndsWithTheClientError) {
  ESFixture fixture;
  auto result = collect(connect(fixture)->query(DataSourceQuery::EsSearch{"missing", D::null(), 0, 10}));
  ASSERT_TRUE(result.error);
  EXPECT_EQ(result.error->description(), "Query failed: HTTP 404: no such index [missing]");
  EXPECT_TRUE(result.items.empty());
  EXPECT_FALSE(result.stats);
}

TEST(ElasticsearchConnectionTests, CancelCurrentQueryStopsTheRequestInFlight) {
  // The scripted reply holds one hit and is delayed, so the request is still open when the cancel
  // comes. If the cancel had no effect, the hit "x" would turn up in the items.
  ESFixture fixture(JSON{{"overrides", JSON::array({{{"method", "POST"}, {"path", "/slow/_search"}, {"delay", 30},
                                                 {"body", R"({"hits": {"hits": [{"_id": "x"}]}})"}}})}});
  auto connection = connect(fixture);
  // The query starts working before anyone reads the stream; the wait below depends on that.
  // Cancelling only after the service has logged the request makes sure that a request in flight
  // is stopped, not a query that has yet to begin.
  auto stream = connection->query(DataSourceQuery::EsSearch{"slow", D::null(), 0, 10});
  while (fixture.requests().empty()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  connection->cancelCurrentQuery();
  auto result = collect(std::move(stream));
  ASSERT_TRUE(result.error);
  // Checks the kind, not the text, so that a cancel can be told apart from a failed connection.
  EXPECT_EQ(result.error->kind(), DataSourceError::Kind::cancelled);
  EXPECT_TRUE(result.items.empty());
}

// A text "_id" picks the address of the document and is taken out of the stored body. An "_id" of
// another type is dropped, and the service chooses an id instead.
TEST(ElasticsearchConnectionTests, InsertTakesATextIdAndStoresTheRest) {
  ESFixture fixture;
  auto connection = connect(fixture);
  auto result = connection->write(DataSourceChangeSet::Insert{
      "books", D::object({{"title", D::string("Dune")}, {"_id", D::string("K 1/2")}, {"year", D::fromInt(1965)}})});
  EXPECT_EQ(result.affectedCount, 1);
  EXPECT_EQ(result.insertedID, D::string("K 1/2"));
  auto sent = fixture.requests().back();
  EXPECT_EQ(sent["method"], "PUT");
  // The space becomes %20 and the slash %2F, so the id "K 1/2" stays one path segment.
  EXPECT_EQ(sent["rawPath"], "/books/_doc/K%201%2F2");
  EXPECT_EQ(sent["body"], JSON({{"title", "Dune"}, {"year", 1965}}));

  // The number 7 is not turned into the text "7": the document is posted without an id, and "_id"
  // is missing from the body as well.
  result = connection->write(DataSourceChangeSet::Insert{"books", D::object({{"_id", D::fromInt(7)}, {"title", D::string("Emma")}})});
  sent = fixture.requests().back();
  EXPECT_EQ(sent["method"], "POST");
  EXPECT_EQ(sent["rawPath"], "/books/_doc");
  EXPECT_EQ(sent["body"], JSON({{"title", "Emma"}}));
  // The id reported back is the one the service made, so the caller can address the new document
  // with it.
  ASSERT_TRUE(result.insertedID);
  EXPECT_EQ(result.insertedID->kind(), D::Kind::string);
  EXPECT_NE(result.insertedID->stringValue(), "7");

  // Written with refresh, so a search right after sees both.
  EXPECT_EQ(collect(connection->query(DataSourceQuery::EsSearch{"books", D::null(), 0, 10})).items.size(), 2u);
}

// Shape errors and unsupported changes are found before any request is made, so a refused write
// leaves the index untouched.
TEST(ElasticsearchConnectionTests, WritesCheckTheirShapeBeforeSending) {
  const auto valid = D::object({{"a", D::fromInt(1)}});
  // An update or delete needs a non-empty text id. An object such as {"_id": "x"} is not
  // unwrapped, and the number 5 is not converted. The filter-based update is refused although both
  // its filter and its patch are valid objects.
  const std::vector<std::pair<DataSourceChangeSet, std::string>> cases = {
      {DataSourceChangeSet::Insert{"i", D::string("text")}, "Query failed: Insert requires a document object"},
      {DataSourceChangeSet::Insert{"i", D::array({})}, "Query failed: Insert requires a document object"},
      {DataSourceChangeSet::Update{"i", D::string(""), valid}, "Query failed: Update requires a document _id"},
      {DataSourceChangeSet::Update{"i", D::object({{"_id", D::string("x")}}), valid},
       "Query failed: Update requires a document _id"},
      {DataSourceChangeSet::Update{"i", D::string("x"), D::array({})}, "Query failed: Update patch must be an object"},
      {DataSourceChangeSet::Delete{"i", D::fromInt(5)}, "Query failed: Delete requires a document _id"},
      {DataSourceChangeSet::UpdateByFilter{"i", valid, valid, true},
       "Unsupported: Elasticsearch does not support a filter-based bulk update with an arbitrary patch — that needs a "
       "Painless script, out of v1 scope. Update by the document's _id instead."},
      {DataSourceChangeSet::CreateIndex{"i", valid, std::nullopt},
       "Unsupported: Elasticsearch indexes every field automatically — no secondary index management through the shell."},
      {DataSourceChangeSet::DropIndex{"i", "idx"},
       "Unsupported: Elasticsearch indexes every field automatically — no secondary index management through the shell."},
      {DataSourceChangeSet::RenameCollection{"i", "j"},
       "Unsupported: Elasticsearch does not support renaming an index through the shell — reindex + alias swap is out "
       "of v1 scope."},
  };
  ESFixture fixture;
  auto connection = connect(fixture);
  for (const auto& [change, expected] : cases) EXPECT_EQ(messageOf([&] { connection->write(change); }), expected);
  // Checked after the loop, so a single request from one of the refused changes is enough to fail.
  EXPECT_TRUE(fixture.requests().empty());
}

// The patch travels under "doc", which makes the service merge it into the stored document: "n"
// changes from 1 to 2 and "t" stays.
TEST(ElasticsearchConnectionTests, UpdateSendsAPartialDocument) {
  ESFixture fixture(JSON{{"indices", {{"books", {{"documents", JSON::array({{{"_id", "b1"}, {"_source", {{"t", "x"}, {"n", 1}}}}})}}}}}});
  auto connection = connect(fixture);
  auto result = connection->write(DataSourceChangeSet::Update{"books", D::string("b1"), D::object({{"n", D::fromInt(2)}})});
  EXPECT_EQ(result.affectedCount, 1);
  // Only an insert has an id to report; the caller of an update already knows it.
  EXPECT_FALSE(result.insertedID);
  const auto sent = fixture.requests().back();
  EXPECT_EQ(sent["rawPath"], "/books/_update/b1");
  EXPECT_EQ(sent["body"], JSON({{"doc", {{"n", 2}}}}));
  auto hits = collect(connection->query(DataSourceQuery::EsSearch{"books", D::null(), 0, 10})).items;
  ASSERT_EQ(hits.size(), 1u);
  // ordered_json compares members in order. The script is built with nlohmann::json, which sorts
  // its keys, so the stored document has "n" before "t" and the expected text must too.
  EXPECT_EQ(hits[0]["_source"]->toJSON(), nlohmann::ordered_json::parse(R"({"n": 2, "t": "x"})"));

  // An empty patch is still an object and passes the shape check, so the request is sent and the
  // service reports the unknown id.
  EXPECT_EQ(messageOf([&] { connection->write(DataSourceChangeSet::Update{"books", D::string("nope"), D::object({})}); }),
            "Query failed: HTTP 404: [nope]: document missing");
}

// Checks that an id which is empty or not text is refused, and does not become a delete with a
// wider reach.
TEST(ElasticsearchConnectionTests, DeleteByIdAndWithoutAnIdRefused) {
  const JSON docs = JSON::array({{{"_id", "a"}, {"_source", {{"n", 1}}}},
                                 {{"_id", "b"}, {"_source", {{"n", 2}}}},
                                 {{"_id", "c"}, {"_source", {{"n", 3}}}}});
  // Every round starts a new fixture because it deletes "a"; with a shared one, the first delete
  // of the second round would get a 404.
  for (const auto& emptyID : {D::string(""), D::object({}), D::null()}) {
    ESFixture fixture(JSON{{"indices", {{"books", {{"documents", docs}}}}}});
    auto connection = connect(fixture);
    auto one = connection->write(DataSourceChangeSet::Delete{"books", D::string("a")});
    EXPECT_EQ(one.affectedCount, 1);
    EXPECT_EQ(fixture.requests().back()["rawPath"], "/books/_doc/a");
    EXPECT_EQ(fixture.requests().back()["method"], "DELETE");

    // Taken after the successful delete, so the comparison below covers just the refused one.
    const auto before = fixture.requests().size();
    EXPECT_EQ(messageOf([&] { connection->write(DataSourceChangeSet::Delete{"books", emptyID}); }),
              "Query failed: Delete requires a document _id");
    EXPECT_EQ(fixture.requests().size(), before);
    // "b" and "c" must both still be there after the refused delete.
    EXPECT_EQ(collect(connection->query(DataSourceQuery::EsSearch{"books", D::null(), 0, 10})).items.size(), 2u);

    // The document is already gone. This 404 gives no reason text, so the message ends after the
    // status.
    EXPECT_EQ(messageOf([&] { connection->write(DataSourceChangeSet::Delete{"books", D::string("a")}); }),
              "Query failed: HTTP 404");
  }
}

// Deletes by filter count the removed documents, while dropping the whole index does not.
TEST(ElasticsearchConnectionTests, DeleteByFilterAndDropCollection) {
  const JSON docs = JSON::array({{{"_id", "a"}, {"_source", {{"tag", "x"}}}},
                                 {{"_id", "b"}, {"_source", {{"tag", "y"}}}},
                                 {{"_id", "c"}, {"_source", {{"tag", "x"}}}}});
  ESFixture fixture(JSON{{"indices", {{"books", {{"documents", docs}}}}}});
  auto connection = connect(fixture);
  // The filter is an Elasticsearch query clause and is passed on as it stands; tag "x" matches "a"
  // and "c", hence 2.
  auto filtered = connection->write(DataSourceChangeSet::DeleteByFilter{
      "books", D::object({{"term", D::object({{"tag", D::string("x")}})}}), false});
  EXPECT_EQ(filtered.affectedCount, 2);
  // The empty filter becomes match_all and removes everything left, here only "b", hence 1.
  EXPECT_EQ(connection->write(DataSourceChangeSet::DeleteByFilter{"books", D::object({}), false}).affectedCount, 1);

  auto dropped = connection->write(DataSourceChangeSet::DropCollection{"books"});
  // The reply to an index delete has no document count to pass on, so 0 is reported even when the
  // drop succeeded.
  EXPECT_EQ(dropped.affectedCount, 0);
  const auto sent = fixture.requests().back();
  EXPECT_EQ(sent["method"], "DELETE");
  EXPECT_EQ(sent["rawPath"], "/books");
  // Dropping an index sends no refresh parameter, unlike the writes of single documents.
  EXPECT_EQ(sent["rawQuery"], "");
  EXPECT_TRUE(connection->listCollections().empty());
}

// Elasticsearch has no databases above its indices, so the database name has no effect on
// creation, and listed collections come back without one.
TEST(ElasticsearchConnectionTests, CollectionsAndCreation) {
  ESFixture fixture;
  auto connection = connect(fixture);
  connection->createCollection({"ignored-db", "\xC3\xADndice"}, D::object({{"shards", D::fromInt(3)}}));
  auto sent = fixture.requests().back();
  EXPECT_EQ(sent["method"], "PUT");
  EXPECT_EQ(sent["rawPath"], "/%C3%ADndice");
  // The options object, here {"shards": 3}, is not sent: the index is created with an empty
  // request body.
  EXPECT_TRUE(sent["body"].is_null());
  EXPECT_EQ(connection->listCollections(), (std::vector<CollectionRef>{{std::nullopt, "\xC3\xADndice"}}));

  // The client does not check index names itself; the service refuses the space. Only the first 49
  // characters are compared, which end inside the quoted name, so the rest of the service's
  // wording is left open.
  EXPECT_EQ(messageOf([&] { connection->createCollection({std::nullopt, "my index"}, D::null()); }).substr(0, 49),
            "Query failed: HTTP 400: Invalid index name [my in");
  // Shows that the refused name did reach the service, with its space encoded.
  EXPECT_EQ(fixture.requests().back()["rawPath"], "/my%20index");
}

// The types come from the index mapping, which the fixture derives from the documents: text for
// strings, long for integers, and "meta.pages" for the nested object.
TEST(ElasticsearchConnectionTests, IntrospectorReadsMappingsWhateverTheSampleSize) {
  const JSON docs = JSON::array({{{"_id", "a"}, {"_source", {{"title", "Dune"}, {"year", 1965}, {"meta", {{"pages", 412}}}}}}});
  ESFixture fixture(JSON{{"indices", {{"books", {{"documents", docs}}}, {"empty", JSON::object()}}}});
  auto connection = connect(fixture);
  auto introspector = connection->introspector();
  const std::map<std::string, std::string> expected = {{"title", "text"}, {"year", "long"}, {"meta.pages", "long"}};
  // A sample size of 0 still gives every field, since no documents are read.
  for (int sampleSize : {0, 1, 1000}) EXPECT_EQ(introspector->inferredSchema({std::nullopt, "books"}, sampleSize), expected);
  EXPECT_TRUE(introspector->inferredSchema({std::nullopt, "empty"}, 10).empty());
  // The last request asked for the mapping, so no search followed it to sample documents.
  EXPECT_EQ(fixture.requests().back()["rawPath"], "/empty/_mapping");
  EXPECT_EQ(introspector->collections().size(), 2u);
}

// Closing affects the connection only. Its introspectors hold their own copy of the client and can
// still send requests.
TEST(ElasticsearchConnectionTests, ClosedConnectionRefusesWorkButIntrospectorGoesOn) {
  ESFixture fixture(JSON{{"indices", {{"books", JSON::object()}}}});
  auto connection = connect(fixture);
  auto introspector = connection->introspector();
  ASSERT_TRUE(connection->ping());
  connection->close();
  // Taken after the successful ping, so the refused calls below must leave the count exactly here.
  const auto before = fixture.requests().size();
  // A ping on a closed connection answers false, while the other calls fail with an error.
  EXPECT_FALSE(connection->ping());
  EXPECT_EQ(messageOf([&] { connection->listCollections(); }), "Not connected");
  EXPECT_EQ(messageOf([&] { connection->createCollection({std::nullopt, "x"}, D::null()); }), "Not connected");
  EXPECT_EQ(messageOf([&] { connection->write(DataSourceChangeSet::Insert{"books", D::object({})}); }), "Not connected");
  // Query does not throw here either; the refusal is the error at the end of the stream.
  auto result = collect(connection->query(DataSourceQuery::EsSearch{"books", D::null(), 0, 10}));
  ASSERT_TRUE(result.error);
  EXPECT_EQ(result.error->kind(), DataSourceError::Kind::notConnected);
  // Has to come before the introspector calls, which do send requests and would raise the count.
  EXPECT_EQ(fixture.requests().size(), before);
  EXPECT_EQ(introspector->collections().size(), 1u);
  // An introspector can even be obtained after the close, and it works.
  EXPECT_EQ(connection->introspector()->collections().size(), 1u);
}

// The three calls throw the same text before sending anything; the driver's capabilities report
// the same limit by leaving userManagement false.
TEST(ElasticsearchConnectionTests, UserManagementIsUnsupported) {
  ESFixture fixture;
  auto connection = connect(fixture);
  const std::vector<std::function<void()>> calls = {
      [&] { connection->listUsers(); },
      [&] { connection->createUser("u", "p", {"r"}); },
      [&] { connection->dropUser("u"); },
  };
  for (const auto& call : calls) EXPECT_EQ(messageOf(call), "Unsupported: User management");
  EXPECT_TRUE(fixture.requests().empty());
}

}  // namespace
}  // namespace orvel
