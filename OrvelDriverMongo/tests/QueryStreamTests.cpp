/*
 * Tests how a query becomes a stream of batches and which cursor commands reach the server on the
 * way. SetUp seeds 2500 documents, connects and clears the log, so command counts start at zero.
 * Tests then drain a stream, or drop or cancel it midway, and compare the outcome with the logged
 * find, getMore and killCursors commands. Where timing matters, hold() makes the fixture withhold
 * getMore replies until release(), which fixes the order of events.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "MongoFixture.h"
#include "OrvelDriverMongo/MongoConnection.h"
#include "OrvelDriverMongo/MongoDriver.h"

namespace orvel {
namespace {

using Doc = OrvelDocument;
using test::drain;
using test::MongoFixtureServer;

Doc one() { return Doc::fromInt(1); }

class QueryStreams : public ::testing::Test {
 protected:
  void SetUp() override {
    server.seed("app", "items", 2500);
    connection = std::static_pointer_cast<MongoConnection>(MongoDriver().connect(server.config("app")));
    // Clears whatever connecting has logged; the seeded documents stay.
    server.resetLog();
  }
  void TearDown() override { connection->close(); }

  // The fixture's record fills in on its own threads; wait (bounded) for a command.
  bool eventuallyReceived(const std::string& name) {
    // Up to 200 tries with 25 ms between them, so the sleeps add up to at most 5 seconds before
    // giving up.
    for (int i = 0; i < 200; ++i) {
      if (!server.commandsNamed(name).empty()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    return false;
  }
  // Travels on the observer connection, so it gets through while the connection under test is
  // waiting for a withheld reply.
  void hold() { server.observe(Doc::object({{"fixtureHold", one()}})); }
  void release() { server.observe(Doc::object({{"fixtureRelease", one()}})); }

  static std::vector<std::size_t> sizes(const test::StreamOutcome& outcome) {
    std::vector<std::size_t> out;
    for (const auto& batch : outcome.batches) out.push_back(batch.size());
    return out;
  }

  MongoFixtureServer server;
  std::shared_ptr<MongoConnection> connection;
};

TEST_F(QueryStreams, FindReadsTheWholeCursorInServerBatches) {
  auto stream = connection->query(DataSourceQuery::MongoFind{"items", Doc::object({}), std::nullopt, std::nullopt});
  const auto outcome = drain(stream);
  ASSERT_FALSE(outcome.error) << outcome.error->description();
  // With a batch size of 1000, the find brings the first 1000 documents and two getMores bring
  // 1000 and 500. Batches are passed on as the server sent them, neither merged nor split.
  EXPECT_EQ(sizes(outcome), (std::vector<std::size_t>{1000, 1000, 500}));
  ASSERT_TRUE(outcome.stats);
  EXPECT_EQ(outcome.stats->itemsReturned, 2500);
  EXPECT_FALSE(outcome.stats->nextPageToken);
  EXPECT_EQ(outcome.batches[2].back(), Doc::object({{"_id", Doc::fromInt(2499)}, {"n", Doc::fromInt(2499)}, {"even", Doc::fromBool(false)}}));

  const auto finds = server.commandsNamed("find");
  ASSERT_EQ(finds.size(), 1u);
  EXPECT_EQ(finds[0], Doc::object({{"find", Doc::string("items")},
                                   {"filter", Doc::object({})},
                                   {"batchSize", Doc::fromInt(1000)},
                                   {"$db", Doc::string("app")}}));
  const auto getMores = server.commandsNamed("getMore");
  // The second getMore returns the last 500 documents and ends the cursor, so neither a third
  // request nor a kill is due.
  ASSERT_EQ(getMores.size(), 2u);
  EXPECT_EQ(*getMores[0]["collection"], Doc::string("items"));
  EXPECT_EQ(*getMores[0]["batchSize"], Doc::fromInt(1000));
  EXPECT_TRUE(server.commandsNamed("killCursors").empty());  // read to its end
}

TEST_F(QueryStreams, FindWithFilterProjectionAndLimit) {
  auto stream = connection->query(DataSourceQuery::MongoFind{"items", Doc::object({{"even", Doc::fromBool(true)}}),
                                                             Doc::object({{"n", one()}}), 1500});
  const auto outcome = drain(stream);
  // Half of the 2500 seeded documents are even, so 1250 match. That is below the limit of 1500,
  // and the result ends with the data.
  EXPECT_EQ(sizes(outcome), (std::vector<std::size_t>{1000, 250}));
  // The second even document is _id 2. The projection keeps _id although only "n" was asked for,
  // and drops "even".
  EXPECT_EQ(outcome.batches[0][1], Doc::object({{"_id", Doc::fromInt(2)}, {"n", Doc::fromInt(2)}}));
  const auto find = server.commandsNamed("find").at(0);
  EXPECT_EQ(*find["projection"], Doc::object({{"n", one()}}));
  EXPECT_EQ(*find["limit"], Doc::fromInt(1500));
  // Looking up a field that is absent gives a null pointer, so this checks that no sort was sent.
  EXPECT_EQ(find["sort"], nullptr);
}

TEST_F(QueryStreams, ALimitReachedWithTheCursorOpenKillsTheCursor) {
  // With limit 0 the stream stops after the first reply, whatever the server still holds.
  auto stream = connection->query(DataSourceQuery::MongoFind{"items", Doc::object({}), std::nullopt, 0});
  const auto outcome = drain(stream);
  // The first batch is delivered whole, because the limit is compared only after a reply has
  // arrived.
  EXPECT_EQ(sizes(outcome), (std::vector<std::size_t>{1000}));
  EXPECT_EQ(outcome.stats->itemsReturned, 1000);
  EXPECT_TRUE(server.commandsNamed("getMore").empty());
  const auto kills = server.commandsNamed("killCursors");
  // The cursor still had 1500 documents to give, so it must be closed explicitly, once, under the
  // collection's name.
  ASSERT_EQ(kills.size(), 1u);
  EXPECT_EQ(*kills[0]["killCursors"], Doc::string("items"));
  EXPECT_EQ((*kills[0]["cursors"]).arrayValue().size(), 1u);
}

TEST_F(QueryStreams, EndingTheStreamEarlyKillsTheServerCursor) {
  // Must come before the query: otherwise the getMore could be answered before the stream is
  // dropped.
  hold();
  {
    auto stream = connection->query(DataSourceQuery::MongoFind{"items", Doc::object({}), std::nullopt, std::nullopt});
    // Taking the first batch is enough to have the next one requested, so a getMore is pending
    // when the block ends.
    auto first = stream.next();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->itemBatch().size(), 1000u);
  }  // the consumer goes while the getMore waits
  // The kill can follow only once the pending getMore has been answered; without the release the
  // wait below would run out.
  release();
  // Dropping the stream does not wait for the cleanup, so the log has to be polled.
  ASSERT_TRUE(eventuallyReceived("killCursors"));
  // Exactly one getMore proves that no further page was fetched for a consumer that had gone.
  EXPECT_EQ(server.commandsNamed("getMore").size(), 1u);
  const auto getMore = server.commandsNamed("getMore").at(0);
  // Both commands must carry the same cursor id, so the cursor killed is the one that was being
  // read.
  EXPECT_EQ((*server.commandsNamed("killCursors").at(0)["cursors"]).arrayValue().at(0), *getMore["getMore"]);
}

TEST_F(QueryStreams, CancelCurrentQueryStopsOnlyTheLatestQuery) {
  hold();
  auto earlier = connection->query(DataSourceQuery::MongoFind{"items", Doc::object({}), std::nullopt, std::nullopt});
  ASSERT_TRUE(earlier.next());  // its getMore now waits in the fixture, and the later find behind it
  auto latest = connection->query(DataSourceQuery::MongoAggregate{"items", {}});
  // At this point neither query has finished: the earlier one waits for its getMore, and the later
  // one waits behind it. Only the one started last may be affected.
  connection->cancelCurrentQuery();
  release();
  const auto cancelled = drain(latest);
  ASSERT_TRUE(cancelled.error);
  EXPECT_EQ(cancelled.error->description(), "Query cancelled");
  EXPECT_TRUE(cancelled.batches.empty());  // the batch that arrived after cancelling is dropped
  const auto finished = drain(earlier);
  EXPECT_FALSE(finished.error);
  EXPECT_EQ(finished.stats->itemsReturned, 2500);
  // The aggregate was still sent and opened a cursor, which has to be killed. The earlier query
  // read its cursor to the end and needs no kill, so the total is one.
  ASSERT_EQ(server.commandsNamed("killCursors").size(), 1u);
  EXPECT_EQ(*server.commandsNamed("killCursors")[0]["killCursors"], Doc::string("items"));
  EXPECT_EQ(server.commandsNamed("aggregate").size(), 1u);
}

TEST_F(QueryStreams, EmptyResultsAggregatesAndIndexes) {
  auto none = connection->query(DataSourceQuery::MongoFind{"items", Doc::object({{"n", Doc::fromInt(-1)}}), {}, {}});
  auto outcome = drain(none);
  // No match produces no batch at all, rather than an empty one, but the closing stats still
  // arrive with a count of 0.
  EXPECT_TRUE(outcome.batches.empty());
  EXPECT_EQ(outcome.stats->itemsReturned, 0);

  auto aggregate = connection->query(DataSourceQuery::MongoAggregate{
      "items", {Doc::object({{"$match", Doc::object({{"even", Doc::fromBool(false)}})}}), Doc::object({{"$limit", Doc::fromInt(3)}})}});
  outcome = drain(aggregate);
  ASSERT_EQ(outcome.itemCount(), 3u);
  // The first three odd values are 1, 3 and 5, so the third item has n = 5.
  EXPECT_EQ(*outcome.batches[0][2]["n"], Doc::fromInt(5));
  EXPECT_EQ(*server.commandsNamed("aggregate").at(0)["cursor"], Doc::object({{"batchSize", Doc::fromInt(1000)}}));

  auto everything = connection->query(DataSourceQuery::MongoAggregate{"items", {}});
  EXPECT_EQ(drain(everything).stats->itemsReturned, 2500);
  // Index 1, because the log was not reset and still holds the earlier aggregate at index 0.
  EXPECT_EQ(*server.commandsNamed("aggregate").at(1)["pipeline"], Doc::array({}));

  auto indexes = connection->query(DataSourceQuery::MongoListIndexes{"items"});
  outcome = drain(indexes);
  ASSERT_EQ(outcome.itemCount(), 1u);
  EXPECT_EQ(*outcome.batches[0][0]["name"], Doc::string("_id_"));
}

TEST_F(QueryStreams, FailuresEndTheStreamWithoutCompletion) {
  struct Case {
    const char* name;
    DataSourceQuery query;
    std::string error;
  };
  // The first two cases are refused by the server and carry its message. The others have shapes
  // meant for different databases and are refused with an "Unsupported" text. All errors arrive
  // through the stream, since query() itself is called outside any error check.
  const std::vector<Case> cases = {
      {"server refusal", DataSourceQuery::MongoAggregate{"items", {Doc::object({{"$bogus", one()}})}},
       "Query failed: Unrecognized pipeline stage name: '$bogus'"},
      {"missing collection's indexes", DataSourceQuery::MongoListIndexes{"nothing"}, "Query failed: ns does not exist: app.nothing"},
      {"Qdrant shape", DataSourceQuery::QdrantSearch{"c", {1.0f}, std::nullopt, 3, std::nullopt},
       "Unsupported: MongoConnection does not support Qdrant-shaped queries"},
      {"Qdrant scroll", DataSourceQuery::QdrantScroll{"c", std::nullopt, std::nullopt},
       "Unsupported: MongoConnection does not support Qdrant-shaped queries"},
      {"Elasticsearch shape", DataSourceQuery::EsSearch{"i", Doc::object({}), 0, 10},
       "Unsupported: MongoConnection does not support Elasticsearch-shaped queries"},
      {"Elasticsearch scroll", DataSourceQuery::EsScroll{"i", Doc::object({}), std::nullopt},
       "Unsupported: MongoConnection does not support Elasticsearch-shaped queries"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto stream = connection->query(c.query);
    const auto outcome = drain(stream);
    ASSERT_TRUE(outcome.error);
    EXPECT_EQ(outcome.error->description(), c.error);
    // Stats mark a completed stream, so a failed one must not have any.
    EXPECT_FALSE(outcome.stats);
  }
  server.resetLog();
  // TearDown calls close() again, so closing twice has to work.
  connection->close();
  auto closed = connection->query(DataSourceQuery::MongoFind{"items", Doc::object({}), {}, {}});
  EXPECT_EQ(drain(closed).error->description(), "Not connected");
  // The observer has its own connection, so the log can still be read after the close. It must
  // show that the late query sent nothing.
  EXPECT_TRUE(server.commands().empty());
}

}  // namespace
}  // namespace orvel
