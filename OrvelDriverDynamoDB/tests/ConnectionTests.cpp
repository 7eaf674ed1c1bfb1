/*
 * Runs DynamoDBDriver against a scripted local service and checks both sides: what a caller
 * receives from a stream, and which requests reached the service. Tests on DynamoDBConnectionTest
 * call connect with a script, drain each execute through collect and compare the Outcome with the
 * short texts of summary. The request log of the fixture then shows whether a statement was sent,
 * how often and in what wording. Connecting sends a ListTables probe of its own, which request
 * counts must allow for.
 */
#include <gtest/gtest.h>

#include <thread>

#include "DynamoFixture.h"
#include "OrvelDriverDynamoDB/DynamoDBDriver.h"

namespace orvel {
namespace {

using testing::DynamoFixture;
using nlohmann::json;

// What one drained stream gave. Events and an error can both be present, because a stream may fail
// after it has delivered rows.
struct Outcome {
  std::vector<ResultEvent> events;
  std::optional<DriverError> error;

  // "columns a:N b:S", "rows 2", "complete" per event.
  std::vector<std::string> summary() const {
    std::vector<std::string> out;
    for (const auto& event : events) {
      switch (event.kind()) {
        case ResultEvent::Kind::columns: {
          std::string text = "columns";
          for (const auto& column : event.columnList()) text += " " + column.name + ":" + column.declaredType;
          out.push_back(text);
          break;
        }
        case ResultEvent::Kind::rows:
          out.push_back("rows " + std::to_string(event.rowBatch().size()));
          break;
        case ResultEvent::Kind::complete:
          // Only a write whose count is certain carries one.
          out.push_back(event.stats().rowsAffected ? "complete " + std::to_string(*event.stats().rowsAffected) + " written"
                                                   : "complete");
          break;
      }
    }
    return out;
  }
};

// Reads until the stream ends or throws. A DriverError from next is stored beside the events
// gathered so far; one thrown by execute itself passes this handler by, because the argument is
// evaluated before the body runs.
Outcome collect(Stream<ResultEvent> stream) {
  Outcome outcome;
  try {
    while (auto event = stream.next()) outcome.events.push_back(std::move(*event));
  } catch (const DriverError& error) {
    outcome.error = error;
  }
  return outcome;
}

// A table script whose items count up from 0: the second one has pk "k1" and n "1". Numbers are
// written as strings, as DynamoDB's JSON carries them.
json itemsTable(int count) {
  json items = json::array();
  for (int i = 0; i < count; ++i)
    items.push_back({{"pk", {{"S", "k" + std::to_string(i)}}}, {"n", {{"N", std::to_string(i)}}}});
  return {{"items", items}};
}

class DynamoDBConnectionTest : public ::testing::Test {
 protected:
  std::shared_ptr<DriverConnection> connect(const json& script) {
    // Held as a member so that the service outlives the connection a test keeps in a local
    // variable. A second call replaces the service.
    fixture = std::make_unique<DynamoFixture>(script);
    return DynamoDBDriver().connect(fixture->config());
  }
  std::unique_ptr<DynamoFixture> fixture;
};

TEST(DynamoDBDriverTest, Identity) {
  const DynamoDBDriver driver;
  EXPECT_EQ(driver.id(), DriverID::dynamodb);
  EXPECT_EQ(driver.displayName(), "DynamoDB");
  const auto c = driver.capabilities();
  EXPECT_FALSE(c.transactions);  // statements take effect one by one
  EXPECT_FALSE(c.cancelQuery || c.multipleDatabases || c.schemas || c.explain || c.processList || c.keyValueBrowser);
  EXPECT_TRUE(c.serverSideCursor);
  EXPECT_TRUE(c.userManagement);
  EXPECT_EQ(driver.dialect().quoteIdentifier("T"), "\"T\"");
  // The right-hand driver is a temporary, so the dialect has to be one object shared by the
  // instances, not a member of each.
  EXPECT_EQ(&driver.dialect(), &DynamoDBDriver().dialect());
}

TEST(DynamoDBDriverTest, ConnectingFailsClearlyWhenTheServiceDoesNotAnswer) {
  DynamoFixture fixture;
  auto closed = fixture.config();
  closed.port = testing::closedLoopbackPort();
  auto wrongSecret = fixture.config();
  wrongSecret.awsSecretAccessKey = "wrong-secret-value";
  // A port without a listener and a wrong secret must give the same message, which names both as
  // possible causes.
  for (const auto& config : {closed, wrongSecret}) {
    try {
      DynamoDBDriver().connect(config);
      ADD_FAILURE() << "connected";
    } catch (const DriverError& error) {
      EXPECT_EQ(error.kind(), DriverError::Kind::connectionFailed);
      EXPECT_EQ(error.description(), "Connection failed: Could not reach DynamoDB (check host/region/credentials)");
    }
  }
  // A missing key is reported with its own message, so it can be told from a service that doesn't
  // answer.
  auto missing = fixture.config();
  missing.awsSecretAccessKey.reset();
  try {
    DynamoDBDriver().connect(missing);
    ADD_FAILURE() << "connected";
  } catch (const DriverError& error) {
    EXPECT_EQ(error.description(), "Connection failed: Missing AWS access key / secret access key");
  }
}

TEST_F(DynamoDBConnectionTest, ASelectArrivesAsOneRowsBatchPerPage) {
  auto connection = connect({{"tables", {{"Big", itemsTable(2500)}}}});
  const auto outcome = collect(connection->execute("SELECT * FROM \"Big\""));
  ASSERT_FALSE(outcome.error) << outcome.error->description();
  // 2500 items at 1000 per page make batches of 1000, 1000 and 500. Column n stands before pk
  // although the items are written with pk first.
  EXPECT_EQ(outcome.summary(), (std::vector<std::string>{"columns n:N pk:S", "rows 1000", "rows 1000", "rows 500", "complete"}));
  EXPECT_EQ(outcome.events[1].rowBatch()[7], (Row{OrvelValue::fromInt(7), OrvelValue::text("k7")}));

  const auto pages = fixture->requests("ExecuteStatement");
  ASSERT_EQ(pages.size(), 3u);
  // Comparing the whole body also shows that the first request carries no NextToken; the later
  // ones send back the token of the page before.
  EXPECT_EQ(pages[0]["body"], (json{{"Statement", "SELECT * FROM \"Big\""}, {"Limit", 1000}}));
  EXPECT_EQ(pages[1]["body"]["NextToken"], "off-1000");
  EXPECT_EQ(pages[2]["body"]["NextToken"], "off-2000");
}

TEST_F(DynamoDBConnectionTest, ColumnsComeOnceFromTheFirstPageWithItems) {
  auto connection = connect(json::parse(R"({"statements": {
    "SELECT b, a FROM T": {"pages": [
      {"Items": []},
      {"Items": [{"b": {"S": "one"}, "a": {"N": "2"}}, {"a": {"N": "3"}, "b": "bare"}]},
      {"Items": [{"a": {"N": "4"}, "c": {"S": "new"}}]}]},
    "SELECT * FROM Blank": {"pages": [{"Items": [{}, {}]}]}}})"));

  const auto outcome = collect(connection->execute("SELECT b, a FROM T"));
  ASSERT_FALSE(outcome.error);
  // The empty first page produces no event. The second page settles the columns, so attribute c on
  // the third is dropped, and a comes before b despite the order in the statement.
  EXPECT_EQ(outcome.summary(), (std::vector<std::string>{"columns a:N b:S", "rows 2", "rows 1", "complete"}));
  // "bare" isn't wrapped in a type such as {"S": ..}, so it reads as null and the row keeps its
  // other value.
  EXPECT_EQ(outcome.events[1].rowBatch(), (std::vector<Row>{{OrvelValue::fromInt(2), OrvelValue::text("one")},
                                                             {OrvelValue::fromInt(3), OrvelValue::null()}}));
  EXPECT_EQ(outcome.events[2].rowBatch(), (std::vector<Row>{{OrvelValue::fromInt(4), OrvelValue::null()}}));
  // An item without the attribute has it absent; one that holds something unreadable under
  // it, a plain null.
  EXPECT_TRUE(outcome.events[2].rowBatch()[0][1].isAbsent());
  EXPECT_FALSE(outcome.events[1].rowBatch()[1][1].isAbsent());
  EXPECT_FALSE(outcome.events[1].rowBatch()[0][1].isAbsent());

  const auto blank = collect(connection->execute("SELECT * FROM Blank"));
  // Items without attributes still count as rows: the columns event names none and the batch holds
  // two empty rows.
  EXPECT_EQ(blank.summary(), (std::vector<std::string>{"columns", "rows 2", "complete"}));
  EXPECT_EQ(blank.events[1].rowBatch(), (std::vector<Row>{{}, {}}));
}

TEST_F(DynamoDBConnectionTest, ASelectWithoutMatchesYieldsOnlyTheCompletion) {
  auto connection = connect({{"tables", {{"Empty", json::object()}, {"Small", itemsTable(2)}}}});
  EXPECT_EQ(collect(connection->execute("SELECT * FROM \"Empty\"")).summary(), std::vector<std::string>{"complete"});

  // Lower case and leading white space still select; the text is sent as written.
  const std::string text = "\n   select * from Small";
  EXPECT_EQ(collect(connection->execute(text)).summary(), (std::vector<std::string>{"columns n:N pk:S", "rows 2", "complete"}));
  EXPECT_EQ(fixture->statements().back(), text);
}

TEST_F(DynamoDBConnectionTest, OtherStatementsAreSentOnceAndShowNoRows) {
  auto connection = connect(json::parse(R"({"tables": {"Music": {}}, "statements": {
    "SELECT*FROM Music": {"pages": [{"Items": [{"a": {"S": "x"}}], "NextToken": "ignored"}]}}})"));
  // Without white space after SELECT the text isn't run as a paged select: no Limit is sent, the
  // NextToken isn't followed and the returned item isn't shown.
  EXPECT_EQ(collect(connection->execute("SELECT*FROM Music")).summary(), std::vector<std::string>{"complete"});
  EXPECT_EQ(fixture->requests("ExecuteStatement").back()["body"], (json{{"Statement", "SELECT*FROM Music"}}));

  // An INSERT in SQL form is rewritten into PartiQL, and the item is there afterwards.
  const std::string insert = R"(INSERT INTO "Music" ("Artist", "SongTitle") VALUES ('Acme', 'It''s'))";
  // It says it wrote the one item an INSERT puts.
  EXPECT_EQ(collect(connection->execute(insert)).summary(), std::vector<std::string>{"complete 1 written"});
  // The doubled quote passes through the rewrite untouched; the service resolves it, and the read
  // below gives back "It's".
  EXPECT_EQ(fixture->statements().back(), R"(INSERT INTO "Music" VALUE {'Artist': 'Acme', 'SongTitle': 'It''s'})");
  const auto read = collect(connection->execute("SELECT * FROM \"Music\""));
  ASSERT_EQ(read.summary(), (std::vector<std::string>{"columns Artist:S SongTitle:S", "rows 1", "complete"}));
  EXPECT_EQ(read.events[1].rowBatch()[0], (Row{OrvelValue::text("Acme"), OrvelValue::text("It's")}));

  for (const std::string text : {"", "   "}) {
    const auto outcome = collect(connection->execute(text));
    ASSERT_TRUE(outcome.error);
    EXPECT_EQ(outcome.error->description(),
              "Query failed (400): ValidationException: Statement wasn't well formed, can't be processed: unexpected token");
    // Even a text of nothing but spaces reaches the service unchanged, so the error above is the
    // service's answer and not a check in the driver.
    EXPECT_EQ(fixture->statements().back(), text);
  }
}

TEST_F(DynamoDBConnectionTest, TransactionWordsCompleteAtOnceWithoutARequest) {
  auto connection = connect(json::object());
  // Taken after connecting, so the probe is already included and the final comparison sees only
  // what the statements add.
  const auto before = fixture->requests().size();
  for (const char* text : {"BEGIN", "commit", "ROLLBACK", "START TRANSACTION", "SAVEPOINT a", "RELEASE a", "  Begin\n"}) {
    const auto outcome = collect(connection->execute(text));
    EXPECT_EQ(outcome.summary(), std::vector<std::string>{"complete"}) << text;
    // A duration of exactly zero fits a completion made without a round trip. The words match in
    // either case and with white space around them.
    EXPECT_EQ(outcome.events.at(0).stats().duration, std::chrono::nanoseconds(0));
  }
  EXPECT_EQ(fixture->requests().size(), before);
}

TEST_F(DynamoDBConnectionTest, AFailedPageEndsTheStreamAfterTheRowsDelivered) {
  auto connection = connect(json::parse(R"({"statements": {"SELECT * FROM Flaky": {"pages": [
    {"Items": [{"a": {"N": "1"}}]}, {"Items": [{"a": {"N": "2"}}]},
    {"error": {"status": 400, "body": {"__type": "com.amazonaws.dynamodb.v20120810#ProvisionedThroughputExceededException",
                                      "message": "Rate exceeded"}}}]}}})"));
  const auto outcome = collect(connection->execute("SELECT * FROM Flaky"));
  // The two good pages stay delivered and no "complete" follows, so a missing completion marks a
  // partial result.
  EXPECT_EQ(outcome.summary(), (std::vector<std::string>{"columns a:N", "rows 1", "rows 1"}));
  ASSERT_TRUE(outcome.error);
  // The error name is shown without the part of "__type" up to the "#".
  EXPECT_EQ(outcome.error->description(), "Query failed (400): ProvisionedThroughputExceededException: Rate exceeded");
}

TEST_F(DynamoDBConnectionTest, CancellingEndsTheRequestInFlight) {
  auto connection = connect(json::parse(R"({"statements": {"SELECT * FROM Slow": {"pages": [{"delaySeconds": 30}]}}})"));
  connection->cancelCurrentQuery();  // nothing runs yet: no effect

  auto stream = connection->execute("SELECT * FROM Slow");
  // Cancels from a second thread while collect blocks on the delayed page. The jthread joins in
  // its destructor, before `connection`, which it captures by reference, goes away.
  std::jthread cancel([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    connection->cancelCurrentQuery();
  });
  const auto outcome = collect(std::move(stream));
  ASSERT_TRUE(outcome.error);
  EXPECT_EQ(outcome.error->description(), "Query cancelled");
  // The only page was still being waited for, so not even a columns event may appear.
  EXPECT_TRUE(outcome.events.empty());
}

TEST_F(DynamoDBConnectionTest, CloseEndsTheConnection) {
  auto connection = connect({{"tables", {{"Small", itemsTable(1)}}}});
  EXPECT_TRUE(connection->ping());
  EXPECT_EQ(fixture->requests("ListTables").size(), 2u);  // the probe and the ping

  connection->close();
  EXPECT_FALSE(connection->ping());
  const auto outcome = collect(connection->execute("SELECT * FROM Small"));
  ASSERT_TRUE(outcome.error);
  EXPECT_EQ(outcome.error->description(), "Not connected");
  // Still the probe and the first ping: after close, neither ping nor execute sends a request.
  EXPECT_EQ(fixture->requests().size(), 2u);

  // The introspector still answers.
  EXPECT_EQ(connection->introspector()->objects(std::nullopt).size(), 1u);
}

TEST_F(DynamoDBConnectionTest, ThereIsNoDatabaseToSwitchTo) {
  auto connection = connect(json::object());
  // "default" is refused like any other name, so callers can't use it as a harmless no-op.
  for (const char* name : {"default", "other"}) {
    try {
      connection->setDatabase(name);
      ADD_FAILURE() << "switched";
    } catch (const DriverError& error) {
      EXPECT_EQ(error.description(), "Unsupported: DynamoDB has no database/schema concept — each table is independent");
    }
  }
}

}  // namespace
}  // namespace orvel
