/*
 * Checks what a connection reports about a database's contents, namely its collection names and
 * the field types inferred from sampled documents. Each test gets its own fixture server and one
 * connection to "app", opened in SetUp. Tests act through that connection, then compare both the
 * returned value and the commands the fixture logged. The log is cumulative, so a test that looks
 * at a position in it resets it first.
 */
#include <gtest/gtest.h>

#include "MongoFixture.h"
#include "OrvelDriverMongo/MongoDriver.h"

namespace orvel {
namespace {

using Doc = OrvelDocument;
using test::MongoFixtureServer;

class Introspection : public ::testing::Test {
 protected:
  void SetUp() override { connection = MongoDriver().connect(server.config("app")); }
  void TearDown() override { connection->close(); }
  void insert(const std::string& collection, Doc::Object document) {
    connection->write(DataSourceChangeSet::Insert{collection, Doc::object(std::move(document))});
  }

  MongoFixtureServer server;
  std::shared_ptr<DataSourceConnection> connection;
};

TEST_F(Introspection, CollectionsLeaveOutSystemCollections) {
  for (const char* name : {"users", "system.views", "system.buckets.weather", "systemlog", "System.x", "archive.system.x"})
    connection->createCollection({"other", name}, Doc::object({}));
  // The references passed in name the database "other", yet the names come back under "app",
  // because the connection's own database is used. Only names starting with exactly "system." drop
  // out: "systemlog" lacks the dot, "System.x" differs in case and "archive.system.x" has the text
  // further in.
  const std::vector<CollectionRef> expected{{"app", "users"}, {"app", "systemlog"}, {"app", "System.x"}, {"app", "archive.system.x"}};
  EXPECT_EQ(connection->listCollections(), expected);
  EXPECT_EQ(connection->introspector()->collections(), expected);
}

TEST_F(Introspection, InferredSchemaOfTheNewestDocuments) {
  insert("c", {{"_id", Doc::fromInt(1)}, {"old", Doc::fromBool(true)}});
  insert("c", {{"_id", Doc::fromInt(2)}, {"a", Doc::fromInt(1)}, {"b", Doc::null()}, {"n", Doc::fromDouble(1.5)},
               {"sub", Doc::object({{"inner", Doc::fromInt(1)}})}, {"list", Doc::array({Doc::fromInt(1)})}});
  insert("c", {{"_id", Doc::fromInt(3)}, {"a", Doc::string("x")}, {"n", Doc::fromInt(2)}, {"sub", Doc::null()},
               {"oid", Doc::objectID("507f1f77bcf86cd799439011")}});
  // Removes the inserts from the log, so that entry 0 below is the find.
  server.resetLog();
  const auto schema = connection->introspector()->inferredSchema({"elsewhere", "c"}, 2);
  // With a sample of 2, only _id 3 and _id 2 are read. Type names are joined alphabetically, not
  // in reading order: "n" is an int in the newest document and a double in the next, giving
  // "double|int".
  const std::map<std::string, std::string> expected{{"_id", "int"},       {"a", "int|string"},  {"b", "null"},
                                                    {"n", "double|int"},  {"sub", "null|object"}, {"list", "array"},
                                                    {"oid", "objectID"}};
  EXPECT_EQ(schema, expected);  // "old" lives only in the oldest document, outside the sample
  EXPECT_EQ(server.commands().at(0), Doc::object({{"find", Doc::string("c")},
                                                  {"filter", Doc::object({})},
                                                  {"batchSize", Doc::fromInt(2)},
                                                  {"sort", Doc::object({{"_id", Doc::fromInt(-1)}})},
                                                  {"limit", Doc::fromInt(2)},
                                                  {"$db", Doc::string("app")}}));
}

TEST_F(Introspection, SampleSizeIsClampedAndMissingCollectionsAreEmpty) {
  auto introspector = connection->introspector();
  // Pairs of requested and transmitted sizes: the range is 1 to 1000, so 0 and -5 become 1.
  for (auto [asked, sent] : std::vector<std::pair<int, int>>{{0, 1}, {-5, 1}, {5000, 1000}}) {
    server.resetLog();
    EXPECT_TRUE(introspector->inferredSchema({"app", "missing"}, asked).empty());
    EXPECT_EQ(*server.commandsNamed("find").at(0)["limit"], Doc::fromInt(sent));
    EXPECT_EQ(*server.commandsNamed("find").at(0)["batchSize"], Doc::fromInt(sent));
  }
}

}  // namespace
}  // namespace orvel
