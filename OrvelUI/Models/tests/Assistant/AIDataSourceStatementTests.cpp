// The assistant's statements on a document store, against the MongoDB protocol fixture:
// reads counted in documents with short samples, a read stopped at its time-out, only the
// first command of a text sent, writes applied with their answers, the lease, and how a
// write is judged (danger and the commands shown) before the user approves it; and the
// query-tab operations on a search and a vector store, against their fixtures.
#include <gtest/gtest.h>

#include <atomic>

#include "OrvelDriverElasticsearch/ElasticsearchDriver.h"
#include "OrvelDriverElasticsearch/tests/ESFixture.h"
#include "OrvelDriverMongo/MongoDriver.h"
#include "OrvelDriverMongo/tests/MongoFixture.h"
#include "OrvelDriverQdrant/QdrantDriver.h"
#include "OrvelDriverQdrant/tests/QdrantFixture.h"
#include "OrvelAI/QueryToolExecutor.h"
#include "OrvelUI/Models/Assistant/AIDataSourceStatements.h"

namespace orvel {
namespace {

using nlohmann::json;
namespace statements = AIDataSourceStatements;

// Each test gets its own fixture server and a session connected to it. Statements go through
// run(), and a test then judges three things: the JSON payload, the commands the server recorded,
// and how often the schema refresh callback fired. Counting recorded commands is what proves that
// a refused or ignored command never left the client, which the payload alone could not show.
class AIDataSourceStatementTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The driver is gone when SetUp() returns while the session is used for the whole test, so the
    // connection must not depend on the driver object staying alive.
    MongoDriver driver;
    session.connection = driver.connect(server.config("app"));
    session.kind = driver.kind();
  }
  // A result without a payload means the run was not allowed, and it becomes the plain string
  // "denied". A failed statement does have a payload, an object with an "error" key, so tests can
  // tell the two apart.
  json run(const std::string& text, statements::Limits limits = {}) {
    auto result = statements::run(text, session, lease, limits, [this] { ++refreshes; });
    return result.payload.value_or(json("denied"));
  }
  std::size_t countCommands(const std::string& name) { return server.commandsNamed(name).size(); }

  // Declared before the session, so it is destroyed after it: the connection never outlives the
  // server it talks to.
  test::MongoFixtureServer server;
  DataSourceSession session;
  // A test that needs another lease replaces this before calling run(), which passes the current
  // value on.
  std::shared_ptr<AIExecutionLease> lease = AIExecutionLease::alwaysValid();
  int refreshes = 0;
};

TEST_F(AIDataSourceStatementTest, AReadCountsDocumentsAndKeepsShortSamples) {
  server.seed("app", "items", 250);
  statements::Limits limits;
  // Only the length of a sample is limited here. The number of samples keeps its default, which is
  // why 250 documents yield ten samples while result_count still reports all 250.
  limits.sampleCharacters = 12;
  auto answer = run("db.items.find({})", limits);
  ASSERT_TRUE(answer.contains("executed")) << answer.dump();
  EXPECT_EQ(answer["result_count"], 250);  // documents, not stream events
  ASSERT_EQ(answer["sample"].size(), 10u);
  for (const auto& sample : answer["sample"]) {
    const std::string text = sample["document"];
    // size() counts bytes and the ellipsis takes three of them in UTF-8, so the longest allowed
    // sample is 12 + 3 = 15.
    EXPECT_LE(text.size(), 12u + 3u) << text;  // the cut text and an ellipsis
    EXPECT_EQ(text.substr(text.size() - 3), "\xE2\x80\xA6");
    EXPECT_EQ(sample["truncated"], true);
  }
  EXPECT_EQ(refreshes, 0);  // reads never refresh the schema

  // With the default limits the one matching document fits whole. The "truncated" key is then
  // absent rather than false, so a reader has to test for its presence.
  auto whole = run("db.items.find({n: 3})");
  ASSERT_EQ(whole["sample"].size(), 1u);
  EXPECT_FALSE(whole["sample"][0].contains("truncated"));
  EXPECT_NE(whole["sample"][0]["document"].get<std::string>().find("\"n\":3"), std::string::npos);
}

TEST_F(AIDataSourceStatementTest, AReadThatOutlastsItsTimeOutIsStoppedAndSaysSo) {
  server.seed("app", "slow", 1500);  // more than the first batch of 1000
  // The hold is set before the read starts and lifted only after it has returned, so the time-out
  // ends the read and not a quick server.
  server.observe(OrvelDocument::object({{"fixtureHold", OrvelDocument::fromInt(1)}}));
  statements::Limits limits;
  // The message reports whole seconds, rounded down: 1500 ms appears as "1 s" in the check below.
  limits.timeout = std::chrono::milliseconds(1500);
  auto answer = run("db.slow.find({})", limits);
  // Released before the assertions, because a failing ASSERT leaves the test at once and would
  // skip a release placed after it.
  server.observe(OrvelDocument::object({{"fixtureRelease", OrvelDocument::fromInt(1)}}));
  ASSERT_TRUE(answer.contains("error")) << answer.dump();
  EXPECT_NE(answer["error"].get<std::string>().find("stopped after 1 s"), std::string::npos);
  // Documents that arrived before the stop do not turn the answer into a partial success.
  EXPECT_FALSE(answer.contains("executed"));
}

TEST_F(AIDataSourceStatementTest, OnlyTheFirstCommandOfATextIsSent) {
  server.seed("app", "keep", 3);
  auto answer = run("db.keep.find({}); db.keep.drop()");
  EXPECT_EQ(answer["result_count"], 3);
  // The read's count would look the same if the drop had followed it, so the server's own record
  // is checked as well.
  EXPECT_EQ(countCommands("drop"), 0u);
  // Text with nothing but white space is an error with a fixed message, not a denial. The unclosed
  // call on the next line also ends as an error payload.
  EXPECT_EQ(run("  \n "), json({{"error", "No statement found in script"}}));
  EXPECT_TRUE(run("db.keep.find(").contains("error"));
}

TEST_F(AIDataSourceStatementTest, WritesAnswerByTheirShapeAndRefreshTheSchema) {
  auto one = run(R"(db.people.insertOne({name: "ann"}))");
  EXPECT_EQ(one["type"], "write");
  EXPECT_EQ(one["collection"], "people");
  EXPECT_NE(one["result"].get<std::string>().find("affected 1"), std::string::npos);
  // The answer's shape follows the operation and not the number of documents: insertMany with a
  // single document still answers "writeMany" with count 1, while insertOne answers "write" with
  // the collection and a result text.
  auto many = run(R"(db.people.insertMany([{name: "bo"}]))");
  EXPECT_EQ(many, json({{"executed", true}, {"type", "writeMany"}, {"count", 1}}));
  // One refresh for each of the two writes, even though the second went into a collection that
  // already existed.
  EXPECT_EQ(refreshes, 2);
  EXPECT_EQ(run("db.people.find({})")["result_count"], 2);
}

TEST_F(AIDataSourceStatementTest, AnEndedLeaseRunsNothing) {
  // The flag is shared with the lease's callback, which holds its own reference and asks it on
  // demand. It is false from the start, so the lease has ended before the statement is run.
  auto valid = std::make_shared<std::atomic<bool>>(false);
  lease = std::make_shared<AIExecutionLease>([valid] { return valid->load(); });
  EXPECT_EQ(run(R"(db.people.insertOne({name: "ann"}))"), json("denied"));
  EXPECT_EQ(countCommands("insert"), 0u);
  EXPECT_EQ(refreshes, 0);
}

TEST_F(AIDataSourceStatementTest, WithoutADocumentConnectionNothingRuns) {
  // A default session has no connection. The lease is still valid here, so the answer is an error
  // that names the reason and not the empty payload of a denial.
  DataSourceSession none;
  auto result = statements::run("db.a.find({})", none, lease, {}, {});
  EXPECT_EQ(result.payload, json({{"error", "Direct query execution unavailable for this connection"}}));
}

// An aggregate with $out replaces a collection and one with $merge writes into one: the
// assistant asks about them (auto-approval on) and sends nothing when the user says no.
TEST_F(AIDataSourceStatementTest, AnAggregateThatStoresItsResultIsAskedAndSendsNothingWhenRefused) {
  server.seed("app", "people", 3);
  // Refuses everything and keeps the text it was asked about, so the test can compare both the
  // wording and the order of the questions.
  struct RefusingGate : AIApprovalGate {
    std::vector<std::string> asked;
    bool approve(const std::string& sql, const DangerLevel&, bool) override {
      asked.push_back(sql);
      return false;
    }
  };
  auto gate = std::make_shared<RefusingGate>();
  QueryToolExecutor::Setup setup;
  setup.gate = gate;
  setup.options = {true, true};
  setup.assessStatement = [](const std::string& text) { return statements::assess(text, DataSourceKind::document); };
  // The executor hands over its own lease for the call, and that one is passed on instead of the
  // fixture's, so the executor keeps control over whether the statement may still run.
  setup.executeStatement = [this](const std::string& text, const QueryToolExecutor::Lease& runLease) {
    return statements::run(text, session, runLease, {}, {});
  };
  QueryToolExecutor tools(std::move(setup));
  const std::vector<std::string> scripts = {"db.people.aggregate([{$out: \"people\"}])",
                                            "db.people.aggregate([{$match: {}}, {$merge: {into: \"copy\"}}])"};
  for (const auto& script : scripts)
    EXPECT_EQ(tools.execute(AIToolCall("c1", "run_sql", {{"sql", script}})), ToolOutcome::denied()) << script;
  // Equality with the scripts shows that each was asked once, in order and with its text
  // unchanged.
  EXPECT_EQ(gate->asked, scripts);
  EXPECT_EQ(countCommands("aggregate"), 0u);
  // A pipeline that only reads still runs unasked.
  auto read = tools.execute(AIToolCall("c1", "run_sql", {{"sql", "db.people.aggregate([{$match: {even: true}}])"}}));
  EXPECT_EQ(read.status, "ok");
  // Still the two questions from the refused scripts. The one aggregate counted next is therefore
  // the read, sent without asking.
  EXPECT_EQ(gate->asked.size(), 2u);
  EXPECT_EQ(countCommands("aggregate"), 1u);

  auto judged = statements::assess("db.people.aggregate([{$out: \"people\"}])", DataSourceKind::document);
  EXPECT_FALSE(judged.allReads);
  // Replacing a whole collection through $out is rated like dropping an object, although the
  // command is an aggregate.
  EXPECT_EQ(judged.danger, DangerLevel::confirm({DangerReason::Kind::dropObject}));
  // The preview is written anew from the parsed command and is not a copy of the input: the
  // unquoted key $out comes back in quotes and the spaces are gone.
  EXPECT_NE(judged.preview.find("db.people.aggregate([{\"$out\":\"people\"}])"), std::string::npos) << judged.preview;
}

TEST(AIDataSourceStatementAssessment, WritesAreJudgedByTheDangerGuardAndShownAsCommands) {
  // Assessment has to follow the same first-command rule as running. If it looked at the drop too,
  // the user would be asked about a command that is never sent.
  auto reads = statements::assess("db.a.find({}); db.a.drop()", DataSourceKind::document);
  EXPECT_TRUE(reads.allReads);  // only the find runs
  EXPECT_TRUE(reads.preview.empty());

  auto everything = statements::assess("db.a.deleteMany({})", DataSourceKind::document);
  EXPECT_FALSE(everything.allReads);
  EXPECT_EQ(everything.danger.kind, DangerLevel::Kind::confirm);
  EXPECT_NE(everything.preview.find("deleteMany"), std::string::npos) << everything.preview;

  // A delete narrowed to one _id counts as safe, yet it still has a preview and is not a read:
  // danger and the need to show a write are separate answers.
  auto filtered = statements::assess(R"(db.a.deleteOne({_id: 4}))", DataSourceKind::document);
  EXPECT_TRUE(filtered.danger.isSafe());
  EXPECT_FALSE(filtered.preview.empty());

  EXPECT_TRUE(statements::assess("db.a.drop()", DataSourceKind::document).needsTypedConfirmation);

  // Text that cannot be parsed must not pass as a read, or it would skip the approval meant for
  // writes. There is no command to show, so the preview stays empty.
  auto unknown = statements::assess("db.a.find(", DataSourceKind::document);
  EXPECT_FALSE(unknown.allReads);
  EXPECT_TRUE(unknown.preview.empty());
}

// Builds a session for whichever driver the caller names. The production flag keeps its default,
// so a test about production has to set it on the returned session.
template <class Driver>
DataSourceSession sessionOf(const ConnectionConfig& config) {
  Driver driver;
  DataSourceSession session;
  session.connection = driver.connect(config);
  session.kind = driver.kind();
  return session;
}

TEST(AIDataSourceStatementStores, SearchAndVectorOperationsRunInTheirTabsLanguage) {
  auto lease = AIExecutionLease::alwaysValid();
  int refreshes = 0;
  auto refresh = [&] { ++refreshes; };

  testing::ESFixture search(json{{"indices",
                                  {{"notes",
                                    {{"documents", json::array({{{"_id", "a"}, {"_source", {{"title", "first"}}}},
                                                                {{"_id", "b"}, {"_source", {{"title", "second"}}}}})}}}}}});
  auto notes = sessionOf<ElasticsearchDriver>(search.config());
  // A statement without an "op" is a search. The payload is optional and empty when denied, so it
  // is tested before it is dereferenced.
  auto hits = statements::run(R"({"index": "notes", "query": {"match_all": {}}})", notes, lease, {}, refresh).payload;
  ASSERT_TRUE(hits && hits->contains("executed")) << (hits ? hits->dump() : "denied");
  EXPECT_EQ((*hits)["result_count"], 2);
  auto added = statements::run(R"({"op": "index", "index": "notes", "document": {"title": "third"}})", notes, lease,
                               {}, refresh).payload;
  ASSERT_TRUE(added);
  EXPECT_EQ((*added)["type"], "write");
  EXPECT_EQ((*added)["collection"], "notes");
  // Only the index operation refreshed the schema; the search before it used the same callback and
  // left the count at zero.
  EXPECT_EQ(refreshes, 1);
  auto sweep = statements::assess(R"({"op": "delete_by_query", "index": "notes"})", DataSourceKind::search);
  EXPECT_FALSE(sweep.allReads);
  EXPECT_FALSE(sweep.danger.isSafe()) << sweep.preview;
  EXPECT_TRUE(statements::assess(R"({"index": "notes"})", DataSourceKind::search).allReads);
  // An invalid size comes back as an error payload, so the statement counts as failed and not as
  // denied.
  auto broken = statements::run(R"({"index": "notes", "size": -1})", notes, lease, {}, refresh).payload;
  ASSERT_TRUE(broken);
  EXPECT_TRUE(broken->contains("error")) << broken->dump();

  testing::QdrantFixture vectors(json{
      {"collections",
       {{"items",
         {{"vectors", {{"size", 2}, {"distance", "Dot"}}},
          {"points", json::array({{{"id", 1}, {"vector", {1.0, 0.0}}, {"payload", {{"tag", "x"}}}},
                                  {{"id", 2}, {"vector", {0.0, 1.0}}, {"payload", {{"tag", "y"}}}}})}}}}}});
  auto items = sessionOf<QdrantDriver>(vectors.config());
  // By dot product with [1, 0] the first point scores 1 and the second 0. Both could be returned,
  // so a count of one shows that "top" is honoured.
  auto nearest =
      statements::run(R"({"collection": "items", "vector": [1, 0], "top": 1})", items, lease, {}, refresh).payload;
  ASSERT_TRUE(nearest && nearest->contains("executed")) << (nearest ? nearest->dump() : "denied");
  EXPECT_EQ((*nearest)["result_count"], 1);
  EXPECT_TRUE(statements::assess(R"({"collection": "items"})", DataSourceKind::vector).allReads);
  auto removal = statements::assess(R"({"op": "delete", "collection": "items", "ids": [1, 2]})", DataSourceKind::vector);
  EXPECT_FALSE(removal.allReads);
  EXPECT_FALSE(removal.preview.empty());
  auto removed =
      statements::run(R"({"op": "delete", "collection": "items", "ids": [1, 2]})", items, lease, {}, refresh).payload;
  ASSERT_TRUE(removed);
  EXPECT_EQ(*removed, json({{"executed", true}, {"type", "writeMany"}, {"count", 2}}));
  // Two ids lead to two delete posts, while the answer sums them up as one writeMany with count 2.
  EXPECT_EQ(vectors.requests("POST", "delete").size(), 2u);
}

// On a production document, search or vector store, the assistant's writes are asked as
// writes on production (auto-approval on), however narrow their filter looks, and nothing
// reaches the service when the user says no; off production the same write is asked as
// the write it is.
TEST(AIDataSourceStatementStores, OnProductionEveryWriteIsAskedAsOneAndRefusedSendsNothing) {
  // Both ways of asking are overridden and write to the same list, so the later check for exactly
  // one question holds whichever of them the executor uses.
  struct RefusingGate : AIApprovalGate {
    std::vector<DangerLevel> dangers;
    bool approve(const std::string&, const DangerLevel& danger, bool) override {
      dangers.push_back(danger);
      return false;
    }
    bool approveWrite(const std::string&, const std::string&, const DangerLevel& danger) override {
      dangers.push_back(danger);
      return false;
    }
  };
  test::MongoFixtureServer mongo;
  mongo.seed("app", "d", 3);
  testing::ESFixture search(json{{"indices", {{"notes", {{"documents", json::array({{{"_id", "a"}, {"_source", {{"t", 1}}}}})}}}}}});
  testing::QdrantFixture vectors(json{
      {"collections",
       {{"items",
         {{"vectors", {{"size", 2}, {"distance", "Dot"}}},
          {"points", json::array({{{"id", 1}, {"vector", {1.0, 0.0}}, {"payload", json::object()}}})}}}}}});
  // One write and a way to count how often it reached its service. The counters refer to the
  // fixtures above, which are declared first and so outlive the cases.
  struct Case {
    DataSourceSession session;
    std::string statement;
    std::function<std::size_t()> sent;
  };
  std::vector<Case> cases = {
      {sessionOf<MongoDriver>(mongo.config("app")), "db.d.deleteMany({n: {$gte: 0}})",
       [&] { return mongo.commandsNamed("delete").size(); }},
      {sessionOf<MongoDriver>(mongo.config("app")), "db.d.updateMany({n: {$gte: 0}}, {$set: {x: 1}})",
       [&] { return mongo.commandsNamed("update").size(); }},
      {sessionOf<ElasticsearchDriver>(search.config()),
       R"({"op": "delete_by_query", "index": "notes", "query": {"match_all": {}}})",
       [&] { return search.requests("POST", "_delete_by_query").size(); }},
      {sessionOf<QdrantDriver>(vectors.config()), R"({"op": "delete", "collection": "items", "ids": [1]})",
       [&] { return vectors.requests("POST", "delete").size(); }},
  };
  // Both rounds reuse the same servers and sessions, which is why the test compares counts before
  // and after instead of expecting zero.
  for (bool production : {false, true}) {
    for (auto& c : cases) {
      SCOPED_TRACE((production ? "production: " : "off production: ") + c.statement);
      // Production is told twice: the session carries it into the run, and the assessment below
      // receives it as an argument. Both must agree for the case to mean anything.
      c.session.isProduction = production;
      auto gate = std::make_shared<RefusingGate>();
      QueryToolExecutor::Setup setup;
      setup.gate = gate;
      setup.options = {true, true};
      const auto kind = c.session.kind;
      setup.assessStatement = [kind, production](const std::string& text) {
        return statements::assess(text, kind, production);
      };
      setup.executeStatement = [&c](const std::string& text, const QueryToolExecutor::Lease& runLease) {
        return statements::run(text, c.session, runLease, {}, {});
      };
      QueryToolExecutor tools(std::move(setup));
      const auto before = c.sent();
      EXPECT_EQ(tools.execute(AIToolCall("c1", "run_sql", {{"sql", c.statement}})), ToolOutcome::denied());
      // Asked exactly once. This also guards the access to the first element below.
      ASSERT_EQ(gate->dangers.size(), 1u);
      if (production)
        EXPECT_EQ(gate->dangers[0], DangerLevel::confirm({DangerReason::Kind::writeOnProduction}));
      else
        EXPECT_NE(gate->dangers[0], DangerLevel::confirm({DangerReason::Kind::writeOnProduction}));
      EXPECT_EQ(c.sent(), before);
    }
  }
}

}  // namespace
}  // namespace orvel
