/*
 * Checks what the MongoDB driver sends and reports for writes, index and collection changes, and
 * user management, against an in-process fixture server instead of a real one. Tests built on
 * Writes send a change through `connection`, then compare the result with the command the server
 * logged, and often read the data back through a query. Reading back is itself a command, so the
 * log has to be inspected first. Failures are compared as exact message text through errorOf().
 */
#include <gtest/gtest.h>

#include "MongoFixture.h"
#include "OrvelDriverMongo/MongoConnection.h"
#include "OrvelDriverMongo/MongoDriver.h"

namespace orvel {
namespace {

using Doc = OrvelDocument;
using Set = DataSourceChangeSet;
using test::MongoFixtureServer;

Doc one() { return Doc::fromInt(1); }
Doc str(const char* text) { return Doc::string(text); }

// Turns the outcome into text, so one EXPECT_EQ covers both cases: an action that does not throw
// yields "succeeded", which matches no expected message. Only std::exception is caught; anything
// else reaches gtest.
std::string errorOf(auto&& action) {
  try {
    action();
  } catch (const std::exception& error) {
    return error.what();
  }
  return "succeeded";
}

// gtest builds a new fixture object for each test, so deletes and renames in one test never change
// the ten seeded documents of another.
class Writes : public ::testing::Test {
 protected:
  void SetUp() override {
    server.seed("app", "items", 10);
    connection = MongoDriver().connect(server.config("app"));
    // Emptied after connecting, so the log starts with what the test body sends.
    server.resetLog();
  }
  // Also runs after AClosedConnectionSendsNothing, which has closed the connection itself, so
  // close() has to bear a second call.
  void TearDown() override { connection->close(); }

  // Counts by draining a find with an empty filter over the same connection. Call lastCommand()
  // before this, or it returns the find instead of the write.
  std::size_t count(const std::string& collection) {
    auto stream = connection->query(DataSourceQuery::MongoFind{collection, Doc::object({}), {}, {}});
    return test::drain(stream).itemCount();
  }
  // Needs at least one logged command, since back() has nothing to return from an empty log.
  Doc lastCommand() { return server.commands().back(); }

  // Members are destroyed in reverse order, so the connection goes before the server it talks to.
  MongoFixtureServer server;
  std::shared_ptr<DataSourceConnection> connection;
};

TEST(MongoDriverStatics, DescribeTheEngine) {
  const MongoDriver driver;
  EXPECT_EQ(driver.id(), DriverID::mongodb);
  EXPECT_EQ(driver.displayName(), "MongoDB");
  EXPECT_EQ(driver.kind(), DataSourceKind::document);
  const auto caps = driver.capabilities();
  EXPECT_TRUE(caps.write);
  EXPECT_FALSE(caps.vectorSearch);
  EXPECT_TRUE(caps.inferredSchemaOnly);
  EXPECT_FALSE(caps.userManagementInfo);
  EXPECT_TRUE(caps.userManagement);
}

// The document carries no _id, so the objectID in the result is a generated one; the count goes
// from 10 to 11.
TEST_F(Writes, InsertReportsTheGeneratedID) {
  const auto result = connection->write(Set::Insert{"items", Doc::object({{"name", str("new")}})});
  EXPECT_EQ(result.affectedCount, 1);
  ASSERT_TRUE(result.insertedID);
  EXPECT_EQ(result.insertedID->kind(), Doc::Kind::objectID);
  EXPECT_EQ(count("items"), 11u);
}

// The caller gives bare fields, {n: 30}, and the driver sends {$set: {n: 30}}. Without the $set,
// MongoDB would take the patch as a whole replacement document and drop the other fields.
TEST_F(Writes, UpdateOneDocumentWrapsThePatchInSet) {
  const auto result = connection->write(Set::Update{"items", Doc::fromInt(3), Doc::object({{"n", Doc::fromInt(30)}})});
  EXPECT_EQ(result.affectedCount, 1);
  EXPECT_FALSE(result.insertedID);
  EXPECT_EQ(*lastCommand()["updates"],
            Doc::array({Doc::object({{"q", Doc::object({{"_id", Doc::fromInt(3)}})},
                                     {"u", Doc::object({{"$set", Doc::object({{"n", Doc::fromInt(30)}})}})},
                                     {"multi", Doc::fromBool(false)}})}));
  auto stream = connection->query(DataSourceQuery::MongoFind{"items", Doc::object({{"_id", Doc::fromInt(3)}}), {}, {}});
  EXPECT_EQ(*test::drain(stream).batches.at(0).at(0)["n"], Doc::fromInt(30));
}

// Here the caller writes the operators, so a second $set must not be wrapped around them. Five of
// the ten seeded documents are even. The second call sets a flag that is already 1 and still
// expects 1, so the count is of documents matched, not of values changed.
TEST_F(Writes, UpdateByFilterSendsTheUpdateAsItIs) {
  const Doc update = Doc::object({{"$set", Doc::object({{"flag", one()}})}});
  EXPECT_EQ(connection->write(Set::UpdateByFilter{"items", Doc::object({{"even", Doc::fromBool(true)}}), update, true}).affectedCount, 5);
  EXPECT_EQ(*(*lastCommand()["updates"]).arrayValue().at(0)["u"], update);
  EXPECT_EQ(connection->write(Set::UpdateByFilter{"items", Doc::object({{"even", Doc::fromBool(true)}}), update, false}).affectedCount, 1);
  EXPECT_EQ(*(*lastCommand()["updates"]).arrayValue().at(0)["multi"], Doc::fromBool(false));
}

TEST_F(Writes, DeleteByIDAndEmptyIDsRefused) {
  struct Case {
    const char* name;
    Doc id;
    std::int64_t deleted;  // -1: refused, nothing sent
  };
  const std::vector<Case> cases = {
      {"an id", Doc::fromInt(4), 1},
      {"an empty array is an id", Doc::array({}), 0},
      {"null", Doc::null(), -1},
      {"empty text", str(""), -1},
      {"empty object", Doc::object({}), -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Every case starts from ten documents again. The log is emptied too, because a delete logged
    // by an earlier case would break the check that a refused one sent nothing.
    server.observe(Doc::object({{"drop", str("items")}}), "app");
    server.seed("app", "items", 10);
    server.resetLog();
    if (c.deleted < 0) {
      EXPECT_EQ(errorOf([&] { connection->write(Set::Delete{"items", c.id}); }),
                "Query failed: A delete needs the document's _id; this one has none");
      EXPECT_TRUE(server.commandsNamed("delete").empty());
      EXPECT_EQ(count("items"), 10u);
      // The write below is not wrapped in errorOf(), so a refused id would throw out of the test
      // there.
      continue;
    }
    const auto result = connection->write(Set::Delete{"items", c.id});
    EXPECT_EQ(result.affectedCount, c.deleted);
    EXPECT_EQ(*lastCommand()["deletes"],
              Doc::array({Doc::object({{"q", Doc::object({{"_id", c.id}})}, {"limit", Doc::fromInt(1)}})}));
    EXPECT_EQ(count("items"), static_cast<std::size_t>(10 - c.deleted));
  }
}

TEST_F(Writes, WriteErrorsAndWriteConcernErrorsFailWithTheServersMessage) {
  // The seed already holds _id 3, so the server rejects this insert as a duplicate.
  EXPECT_EQ(errorOf([&] { connection->write(Set::Insert{"items", Doc::object({{"_id", Doc::fromInt(3)}})}); }),
            "Query failed: E11000 duplicate key error");
  struct Case {
    const char* name;
    Set change;
  };
  const std::vector<Case> cases = {
      {"insert", Set::Insert{"items", Doc::object({{"name", str("x")}})}},
      {"update", Set::Update{"items", Doc::fromInt(1), Doc::object({{"n", Doc::fromInt(9)}})}},
      {"delete", Set::Delete{"items", Doc::fromInt(2)}},
      {"delete by filter", Set::DeleteByFilter{"items", Doc::object({{"even", Doc::fromBool(true)}}), true}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Set again before each change, so no case depends on whether an earlier one used it up. The
    // server can report this error for a write it has already applied, so the failure does not
    // mean the data is unchanged.
    server.observe(Doc::object({{"fixtureWriteConcernError", str("waiting for replication timed out")}}), "app");
    EXPECT_EQ(errorOf([&] { connection->write(c.change); }),
              "Query failed: Write concern failed: waiting for replication timed out");
  }
}

// The counts build on each other: one of five even documents goes, then the other four, then the
// five odd ones through an empty filter, 1 + 4 + 5 = 10. On the wire a limit of 0 means no limit.
// Unlike an empty _id, an empty filter is accepted.
TEST_F(Writes, DeleteByFilter) {
  EXPECT_EQ(connection->write(Set::DeleteByFilter{"items", Doc::object({{"even", Doc::fromBool(true)}}), false}).affectedCount, 1);
  EXPECT_EQ(*(*lastCommand()["deletes"]).arrayValue().at(0)["limit"], Doc::fromInt(1));
  EXPECT_EQ(connection->write(Set::DeleteByFilter{"items", Doc::object({{"even", Doc::fromBool(true)}}), true}).affectedCount, 4);
  EXPECT_EQ(*(*lastCommand()["deletes"]).arrayValue().at(0)["limit"], Doc::fromInt(0));
  EXPECT_EQ(connection->write(Set::DeleteByFilter{"items", Doc::object({}), true}).affectedCount, 5);
  EXPECT_EQ(count("items"), 0u);
}

TEST_F(Writes, CollectionAndIndexChangesReportNoCount) {
  // The order matters: the index must exist before it is dropped under the name n_1, formed from
  // field n and direction 1, and the last drop needs the name the rename gave.
  const std::vector<Set> changes = {
      Set::CreateIndex{"items", Doc::object({{"n", one()}}), std::nullopt},
      Set::DropIndex{"items", "n_1"},
      Set::RenameCollection{"items", "renamed"},
      Set::DropCollection{"renamed"},
  };
  for (const auto& change : changes) {
    const auto result = connection->write(change);
    EXPECT_EQ(result.affectedCount, 0);
    EXPECT_FALSE(result.insertedID);
  }
  EXPECT_EQ(server.commandsNamed("createIndexes").size(), 1u);
  EXPECT_EQ(*server.commandsNamed("dropIndexes").at(0)["index"], str("n_1"));
  EXPECT_EQ(*server.commandsNamed("renameCollection").at(0)["to"], str("app.renamed"));
  EXPECT_EQ(*server.commandsNamed("renameCollection").at(0)["dropTarget"], Doc::fromBool(false));
  EXPECT_TRUE(connection->listCollections().empty());
  // The loop has already dropped this collection, so the server's own error comes back.
  EXPECT_EQ(errorOf([&] { connection->write(Set::DropCollection{"renamed"}); }), "Query failed: ns not found");
}

// renameCollection(name, true) drops a collection of that name first: the option the user
// wrote is the one sent.
TEST_F(Writes, ARenameSendsTheDropTargetTheUserWrote) {
  connection->write(Set::RenameCollection{"items", "renamed", true});
  ASSERT_EQ(server.commandsNamed("renameCollection").size(), 1u);
  EXPECT_EQ(*server.commandsNamed("renameCollection").at(0)["dropTarget"], Doc::fromBool(true));
}

TEST_F(Writes, NamesTravelAsValues) {
  // Quotes, braces and dots in names are data, never syntax.
  const std::string collection = "o'neil \"x\" {$where: 1}";
  connection->write(Set::Insert{collection, Doc::object({{"_id", one()}})});
  EXPECT_EQ(*lastCommand()["insert"], Doc::string(collection));
  EXPECT_EQ(count(collection), 1u);
  // Pasted into JSON text, this name would close its string and add a roles array holding root.
  // The user listed below has only the role read.
  const std::string user = "evil\",\"roles\":[\"root\"],\"x\":\"";
  connection->createUser(user, "pw", {"read"});
  EXPECT_EQ(*lastCommand()["createUser"], Doc::string(user));
  const auto users = connection->listUsers();
  ASSERT_EQ(users.size(), 1u);
  EXPECT_EQ(users[0], (DataSourceUserInfo{user, {"read"}}));
}

TEST_F(Writes, Users) {
  connection->createUser("ann", "s3cret", {"readWrite", "dbAdmin"});
  // Compares the whole command, so an extra or missing field fails too. It is read before
  // listUsers() adds a command of its own.
  EXPECT_EQ(lastCommand(), Doc::object({{"createUser", str("ann")},
                                        {"pwd", str("s3cret")},
                                        {"roles", Doc::array({str("readWrite"), str("dbAdmin")})},
                                        {"$db", str("app")}}));
  EXPECT_EQ(connection->listUsers(), (std::vector<DataSourceUserInfo>{{"ann", {"readWrite", "dbAdmin"}}}));
  // The new user can log in to the connection's database.
  auto config = server.config("app");
  config.username = "ann";
  config.password = "s3cret";
  EXPECT_NO_THROW(MongoDriver().connect(config)->close());
  connection->dropUser("ann");
  EXPECT_TRUE(connection->listUsers().empty());
  EXPECT_EQ(errorOf([&] { connection->dropUser("ann"); }), "Query failed: User 'ann@app' not found");
}

TEST_F(Writes, AClosedConnectionSendsNothing) {
  connection->close();
  // Comes after close(), so anything sent while closing is not counted against the operations
  // below.
  server.resetLog();
  const std::vector<std::function<void()>> operations = {
      [&] { connection->write(Set::Insert{"items", Doc::object({})}); },
      [&] { connection->write(Set::DropCollection{"items"}); },
      [&] { connection->listCollections(); },
      [&] { connection->createCollection({"app", "x"}, Doc::object({})); },
      [&] { connection->listUsers(); },
      [&] { connection->createUser("a", "b", {}); },
      [&] { connection->dropUser("a"); },
  };
  // The bare text, without the "Query failed: " prefix of server errors, shows that the driver
  // refused by itself. ping() answers false instead of throwing.
  for (const auto& operation : operations) EXPECT_EQ(errorOf(operation), "Not connected");
  EXPECT_FALSE(connection->ping());
  EXPECT_TRUE(server.commands().empty());
}

}  // namespace
}  // namespace orvel
