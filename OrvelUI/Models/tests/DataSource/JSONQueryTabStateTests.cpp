// The search and vector query tab states: their first script, the vector tab's form and
// modes, and runs against the Qdrant driver's protocol fixture with the outcomes the
// write path can give.
#include <gtest/gtest.h>

#include <mutex>

#include "OrvelCore/QueryService.h"
#include "OrvelDriverQdrant/QdrantDriver.h"
#include "OrvelDriverQdrant/tests/QdrantFixture.h"
#include "OrvelPlatform/MainActor.h"
#include "OrvelUI/Models/DataSource/DataSourceTabStates.h"

namespace orvel {
namespace {

using Doc = OrvelDocument;
using Mode = QdrantQueryTabState::Mode;
using K = DataSourceResultBuffer::State::Kind;

TEST(JSONQueryTabStates, FirstScriptOfANewTab) {
  EXPECT_EQ(ElasticsearchQueryTabState::make(Uuid::random(), "T", "", "orders")->scriptText,
            "{\n  \"index\" : \"orders\",\n  \"op\" : \"scroll\"\n}");
  EXPECT_EQ(ElasticsearchQueryTabState::make(Uuid::random(), "T", "", "")->scriptText, "{\n  \"index\": \"\"\n}");
  // A script that is given wins over the collection name and is not trimmed: both "{}" and two
  // spaces are kept exactly as they are.
  EXPECT_EQ(ElasticsearchQueryTabState::make(Uuid::random(), "T", "{}", "orders")->scriptText, "{}");
  EXPECT_EQ(ElasticsearchQueryTabState::make(Uuid::random(), "T", "  ", "orders")->scriptText, "  ");

  auto docs = QdrantQueryTabState::make(Uuid::random(), "T", "", "docs");
  EXPECT_EQ(docs->scriptText, "{\n  \"collection\" : \"docs\"\n}");
  EXPECT_EQ(docs->mode(), Mode::form);
  EXPECT_EQ(docs->collection(), "docs");
  EXPECT_EQ(docs->vectorText(), "");
  // The default number of results for a form whose script does not give one.
  EXPECT_EQ(docs->topK(), 10);
  EXPECT_EQ(docs->scoreThresholdText(), "");
  EXPECT_EQ(docs->payloadFilterText(), "");
  auto blank = QdrantQueryTabState::make(Uuid::random(), "T", "", "");
  EXPECT_EQ(blank->scriptText, "{\n  \"collection\": \"\"\n}");
  EXPECT_EQ(blank->mode(), Mode::form);

  // The fields are read out of the script and written again in the form's own way. 0.1 passes
  // through a 32-bit float and comes back as 0.10000000149011612, the threshold 1 becomes a double
  // and reads "1.0", and the filter is written without spaces.
  auto search = QdrantQueryTabState::make(
      Uuid::random(), "T", R"({"collection": "c", "vector": [0.1], "score_threshold": 1, "top": 4, "filter": {"a": 1}})", "");
  EXPECT_EQ(search->mode(), Mode::form);
  EXPECT_EQ(search->vectorText(), "[0.10000000149011612]");
  EXPECT_EQ(search->scoreThresholdText(), "1.0");
  EXPECT_EQ(search->topK(), 4);
  EXPECT_EQ(search->payloadFilterText(), R"({"a":1})");
}

TEST(JSONQueryTabStates, AScriptTheFormCannotShowOpensAsJSONAndStaysAsWritten) {
  // The form can express a search or a scroll, and an upsert is neither. Text that is not JSON
  // cannot be shown in it at all.
  const std::string upsert = R"({"op": "upsert", "collection": "c", "points": [{"id": 1, "vector": [1]}]})";
  for (const std::string& text : {upsert, std::string("{ not json")}) {
    auto state = QdrantQueryTabState::make(Uuid::random(), "T", text, "given");
    EXPECT_EQ(state->mode(), Mode::json) << text;
    // The name given to make is used here, not the "c" inside the upsert, because nothing is read
    // from a script the form cannot show.
    EXPECT_EQ(state->collection(), "given");
    // Looking at the form and coming back without touching it keeps the script.
    state->setMode(Mode::form);
    // Going back to JSON writes the form into the script only if the form was touched. Without
    // that rule a look at the form would replace the upsert with a scroll.
    state->setMode(Mode::json);
    EXPECT_EQ(state->scriptText, text);
  }
  // Once the form is edited, it is what the script becomes.
  auto state = QdrantQueryTabState::make(Uuid::random(), "T", upsert, "");
  state->setMode(Mode::form);
  // A single edited field is enough: on the way back the whole upsert is replaced by what the form
  // says, with its points gone.
  state->setCollection("docs");
  state->setMode(Mode::json);
  EXPECT_EQ(state->scriptText, "{\n  \"collection\" : \"docs\"\n}");
}

TEST(JSONQueryTabStates, TheFormWritesASearchOrAScroll) {
  struct Case {
    const char* vector;
    const char* threshold;
    const char* filter;
    const char* script;
  };
  // With no vector the script is a scroll, so the threshold and the top count are left out even
  // though both are set. With a vector, a field that cannot be used is dropped without an error:
  // "abc" and "inf" are no thresholds, and an empty object or an array is no filter. Blanks around
  // a threshold and forms such as "+2e-1" are accepted, the latter written as 0.2. Keys come out
  // sorted, and whole vector components are written without a fraction.
  const Case cases[] = {
      {"", "0.5", "", "{\n  \"collection\" : \"c\"\n}"},
      {"[0.5, 1]", " 0.5\t", "",
       "{\n  \"collection\" : \"c\",\n  \"score_threshold\" : 0.5,\n  \"top\" : 3,\n  \"vector\" : [\n    0.5,\n    1\n  ]\n}"},
      {"[1]", "abc", "{}", "{\n  \"collection\" : \"c\",\n  \"top\" : 3,\n  \"vector\" : [\n    1\n  ]\n}"},
      {"[1]", "inf", "[1]", "{\n  \"collection\" : \"c\",\n  \"top\" : 3,\n  \"vector\" : [\n    1\n  ]\n}"},
      {"[1]", "+2e-1", R"({"k": "v"})",
       "{\n  \"collection\" : \"c\",\n  \"filter\" : {\n    \"k\" : \"v\"\n  },\n  \"score_threshold\" : 0.2,\n"
       "  \"top\" : 3,\n  \"vector\" : [\n    1\n  ]\n}"},
  };
  for (const auto& c : cases) {
    auto state = QdrantQueryTabState::make(Uuid::random(), "T", "", "");
    state->setCollection("c");
    state->setTopK(3);
    state->setVectorText(c.vector);
    state->setScoreThresholdText(c.threshold);
    state->setPayloadFilterText(c.filter);
    // Leaving the form is what writes the script, so the text is compared after this call.
    state->setMode(Mode::json);
    EXPECT_EQ(state->scriptText, c.script) << c.vector << " " << c.threshold;
    // The written script has to be one the form can read again, so the round trip must keep the
    // collection.
    state->setMode(Mode::form);
    EXPECT_EQ(state->collection(), "c");
  }
}

// Collects what runs report to the history. Records may come from another thread, so both methods
// lock, and all returns a copy that the test can read while more arrive.
class RecordingSink : public QueryHistorySink {
 public:
  void record(const ExecutedStatement& statement) override {
    std::lock_guard lock(mutex);
    records.push_back(statement);
  }
  std::vector<ExecutedStatement> all() {
    std::lock_guard lock(mutex);
    return records;
  }
  std::mutex mutex;
  std::vector<ExecutedStatement> records;
};

// Runs tabs through the real Qdrant driver against a local protocol fixture. The write path is
// scripted, so a test decides what the user and the gate answer, while searches and scrolls go to
// the fixture directly.
class QdrantTabRun : public ::testing::Test {
 protected:
  void SetUp() override {
    loop = TestMainLoop::install();
    // The sink belongs to the whole process, not to one tab, so TearDown takes it out again before
    // this fixture and its record list are gone.
    QueryService::setHistorySink(sink);
    session.profileID = Uuid::random();
    session.kind = DataSourceKind::vector;
    session.connection = QdrantDriver().connect(fixture.config());
  }
  void TearDown() override {
    QueryService::setHistorySink(nullptr);
    session.connection->close();
    MainActor::uninstall();
  }
  // Answers the write path with the next outcome; a success writes through the store.
  JSONQueryTabState::Write writePath() {
    // The callback uses the fixture's own members and must not outlive it. A change is noted
    // before its outcome is chosen, so asked counts declined and failed writes too.
    return [this](const DataSourceChangeSet& change, std::function<void(DataSourceWriteOutcome)> done) {
      asked.push_back(change);
      auto outcome = outcomes.empty() ? DataSourceWriteOutcome::succeeded() : outcomes.front();
      if (!outcomes.empty()) outcomes.erase(outcomes.begin());
      // Declined and failed writes never reach the store, so the requests the fixture saw can be
      // counted to prove it.
      if (outcome.kind == DataSourceWriteOutcome::Kind::succeeded) session.connection->write(change);
      // The answer is posted and not given inside the call, as with a real confirmation. This
      // leaves a gap between sending and answer, which the stop test below depends on.
      MainActor::post([done, outcome] { done(outcome); });
    };
  }
  // Returns false if the completion callback has not been called within 20 seconds, so callers
  // assert on it before they read the tab.
  bool runToEnd(const std::shared_ptr<JSONQueryTabState>& state) {
    bool completed = false;
    state->run(session, writePath(), [&] { completed = true; });
    return loop->runUntil([&] { return completed; }, std::chrono::seconds(20));
  }
  // A scroll or a search would open in form mode. Switching to JSON makes the tab run the script
  // as it is written.
  std::shared_ptr<QdrantQueryTabState> jsonTab(const std::string& script) {
    auto state = QdrantQueryTabState::make(Uuid::random(), "T", script, "");
    state->setMode(Mode::json);
    return state;
  }

  // One collection with two-dimensional vectors and five generated points. The vectors in the
  // scripts below all have two components to match it.
  testing::QdrantFixture fixture{nlohmann::json{
      {"collections", {{"docs", {{"vectors", {{"size", 2}, {"distance", "Dot"}}}, {"generate", 5}}}}}}};
  std::shared_ptr<TestMainLoop> loop;
  std::shared_ptr<RecordingSink> sink = std::make_shared<RecordingSink>();
  DataSourceSession session;
  std::vector<DataSourceWriteOutcome> outcomes;
  std::vector<DataSourceChangeSet> asked;
};

// The script is never written by hand here: run has to take the search from the form's fields.
TEST_F(QdrantTabRun, ASearchFromTheFormStreamsPointsAndIsRecorded) {
  auto state = QdrantQueryTabState::make(Uuid::random(), "T", "", "docs");
  state->setVectorText("[1, 0]");
  state->setTopK(2);
  ASSERT_TRUE(runToEnd(state));
  EXPECT_FALSE(state->isRunning);
  EXPECT_EQ(state->buffer->state().kind, K::complete);
  ASSERT_EQ(state->buffer->itemCount(), 2u);
  // Results come best match first, and with this dot-product collection point 5 leads for the
  // vector [1, 0].
  EXPECT_EQ(*state->buffer->items()[0]["id"], Doc::fromInt(5));
  auto records = sink->all();
  ASSERT_EQ(records.size(), 1u);
  // The history gets the script text even though the form was used, so the entry can be run again
  // as it stands.
  EXPECT_EQ(records[0].sql, state->scriptText);
  EXPECT_EQ(records[0].profileID, session.profileID);
  EXPECT_EQ(records[0].rowCount, 2);
  EXPECT_EQ(records[0].status, ExecutedStatement::Status::success);
}

TEST_F(QdrantTabRun, AScriptThatDoesNotParseRunsNothing) {
  auto state = jsonTab(R"({"collection": "docs", "op": "search"})");
  bool completed = false;
  // The parse failure is reported through lastError. No run has started, so the completion
  // callback must stay silent and nothing is recorded.
  state->run(session, writePath(), [&] { completed = true; });
  loop->runPending();
  EXPECT_EQ(state->lastError, "A search needs a numeric \"vector\" array.");
  EXPECT_FALSE(state->isRunning);
  EXPECT_FALSE(completed);
  EXPECT_TRUE(sink->all().empty());
  // Connecting may have sent requests of its own, so the check looks for search requests and does
  // not ask for an empty log.
  EXPECT_TRUE(fixture.requests().empty() || fixture.requests("POST", "search").empty());
}

TEST_F(QdrantTabRun, WritesEndInAnAcknowledgementOrTheFirstFailure) {
  // asked is how many writes reached the write path, while recordedCount is how many were applied.
  // They differ when the last one asked was declined or failed.
  struct Case {
    std::string script;
    std::vector<DataSourceWriteOutcome> outcomes;
    std::size_t asked;
    Doc acknowledgement;  // null: the buffer failed
    std::string failure;
    long long recordedCount;
    ExecutedStatement::Status status;
  };
  using O = DataSourceWriteOutcome;
  // A batch that ran to its end gives two members. One that was cut short also carries "cancelled"
  // and the total asked for, so "1 of 3" can be read from it.
  auto ack = [](bool done, int count, std::optional<int> total = std::nullopt) {
    Doc::Object members{{"acknowledged", Doc::fromBool(done)}, {"count", Doc::fromInt(count)}};
    if (total) {
      members.emplace_back("cancelled", Doc::fromBool(true));
      members.emplace_back("total", Doc::fromInt(*total));
    }
    return Doc::object(members);
  };
  // One id or one point is one write with its own confirmation, so this script asks twice and the
  // upsert below up to three times.
  const std::string deleteTwo = R"({"op": "delete", "collection": "docs", "ids": [1, 2]})";
  const std::string upsertThree =
      R"({"op": "upsert", "collection": "docs", "points": [{"id": 11, "vector": [1, 1]}, {"id": 12, "vector": [1, 2]}, {"id": 13, "vector": [1, 3]}]})";
  // In the second row point 11 is applied, 12 is declined and 13 is never asked: two asked, one
  // applied, total three. A decline counts as a completed run and is recorded as a success with
  // the rows applied so far. A failure fails the buffer, and its text names the progress, "1 of 3
  // writes applied". The lone delete that fails keeps the bare message.
  const Case cases[] = {
      {deleteTwo, {}, 2, ack(true, 2), "", 2, ExecutedStatement::Status::success},
      {upsertThree, {O::succeeded(), O::cancelled()}, 2, ack(false, 1, 3), "", 1, ExecutedStatement::Status::success},
      {deleteTwo, {O::cancelled()}, 1, ack(false, 0, 2), "", 0, ExecutedStatement::Status::success},
      {upsertThree, {O::succeeded(), O::failed("No connection")}, 2, Doc::null(),
       "No connection (1 of 3 writes applied)", 1, ExecutedStatement::Status::failed},
      {R"({"op": "delete", "collection": "docs", "ids": [3]})", {O::failed("No connection")}, 1, Doc::null(),
       "No connection", 0, ExecutedStatement::Status::failed},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.script);
    outcomes = c.outcomes;
    asked.clear();
    // The sink is shared by the rows of the table, so a run is checked by how much the list grows,
    // which must be one record.
    auto before = sink->all().size();
    auto state = jsonTab(c.script);
    ASSERT_TRUE(runToEnd(state));
    EXPECT_EQ(asked.size(), c.asked);  // nothing after a declined or failed write
    if (c.failure.empty()) {
      EXPECT_EQ(state->buffer->state().kind, K::complete);
      ASSERT_EQ(state->buffer->itemCount(), 1u);
      EXPECT_EQ(state->buffer->items()[0], c.acknowledgement);
    } else {
      EXPECT_EQ(state->buffer->state().kind, K::failed);
      EXPECT_EQ(state->buffer->state().message, c.failure);
    }
    auto records = sink->all();
    ASSERT_EQ(records.size(), before + 1);
    EXPECT_EQ(records.back().status, c.status);
    EXPECT_EQ(records.back().rowCount, c.recordedCount);
  }
  // The confirmed writes reached the store (one request per id or point); the declined
  // and failed ones did not.
  EXPECT_EQ(fixture.requests("POST", "delete").size(), 2u);
  // Both upsert rows got as far as point 11 and no further, which makes two requests. The two
  // deletes are ids 1 and 2 of the first row.
  EXPECT_EQ(fixture.requests("PUT", "points").size(), 2u);
}

TEST_F(QdrantTabRun, StopDuringTheWritesSendsNoneOfTheRest) {
  auto state = jsonTab(
      R"({"op": "upsert", "collection": "docs", "points": [{"id": 21, "vector": [1, 1]}, {"id": 22, "vector": [1, 2]}, {"id": 23, "vector": [1, 3]}]})");
  auto write = writePath();
  bool completed = false;
  // Stop is pressed while the first write is on its way (its confirmation open).
  state->run(session, [&, write](const DataSourceChangeSet& change, std::function<void(DataSourceWriteOutcome)> done) {
    write(change, done);
    // The first write has been sent but its answer is still waiting in the loop, so the stop lands
    // between the two. The order matters: cancelling before the write would test a stop with
    // nothing in flight.
    state->cancel();
  }, [&] { completed = true; });
  ASSERT_TRUE(loop->runUntil([&] { return completed; }, std::chrono::seconds(20)));
  EXPECT_EQ(asked.size(), 1u);
  EXPECT_EQ(fixture.requests("PUT", "points").size(), 1u);
  // The write in flight is counted when it ends, so a stop gives the same acknowledgement as a
  // decline at the second write: one of three applied.
  ASSERT_EQ(state->buffer->itemCount(), 1u);
  EXPECT_EQ(state->buffer->items()[0], Doc::object({{"acknowledged", Doc::fromBool(false)},
                                                    {"count", Doc::fromInt(1)},
                                                    {"cancelled", Doc::fromBool(true)},
                                                    {"total", Doc::fromInt(3)}}));
}

TEST_F(QdrantTabRun, ASecondRunWhileOneIsGoingIsIgnoredAndStopCancels) {
  auto state = jsonTab(R"({"collection": "docs"})");
  int completions = 0;
  state->run(session, writePath(), [&] { ++completions; });
  // The flag is set before run returns, which is what lets the second call below be turned away.
  EXPECT_TRUE(state->isRunning);
  // This text does not parse, so if the second run were started it would leave an error in
  // lastError. The empty lastError shows that run returned before it looked at the script.
  state->scriptText = "not even json";
  // Adding ten tells the two callbacks apart: a final count of 1 means that the first ran once and
  // this one not at all.
  state->run(session, writePath(), [&] { completions += 10; });
  EXPECT_FALSE(state->lastError);
  state->cancel();
  ASSERT_TRUE(loop->runUntil([&] { return completions > 0; }, std::chrono::seconds(20)));
  EXPECT_EQ(completions, 1);
  EXPECT_FALSE(state->isRunning);
  auto records = sink->all();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].sql, "not even json");  // the text as it reads when the run ends
  // Stopping is not an error, so failure is the one status ruled out here. The rest is left open.
  EXPECT_NE(records[0].status, ExecutedStatement::Status::failed);
}

}  // namespace
}  // namespace orvel
