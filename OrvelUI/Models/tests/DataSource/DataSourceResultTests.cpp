// The document result buffer, the collection tab's browse and patch rules, the command
// previews and write batches: plain models, no server and no widget.
#include <gtest/gtest.h>

#include "OrvelCore/QueryService.h"
#include "OrvelDataSourceKit/DataSourceError.h"
#include "OrvelPlatform/MainActor.h"
#include "OrvelPlatform/Task.h"
#include "OrvelUI/Models/DataSource/DataSourceCommandPreview.h"
#include "OrvelUI/Models/DataSource/DataSourceTabStates.h"
#include "OrvelUI/Models/DataSource/DataSourceWriteBatch.h"
#include "OrvelUI/Models/DataSource/NewCollectionForm.h"
#include "OrvelPlatform/testing/Patience.h"

namespace orvel::testing {
namespace {

using K = DataSourceResultBuffer::State::Kind;
using D = OrvelDocument;

// Pairs keep the order they are written in. The column test and the createIndex previews below
// rely on this, since both expect keys in written order, not sorted.
D obj(D::Object pairs) { return D::object(std::move(pairs)); }
D integer(std::int64_t v) { return D::fromInt(v); }
D text(std::string v) { return D::string(std::move(v)); }

// Installs a main loop that runs nothing on its own. Buffer updates that arrive through it take
// effect when a test runs the pending work, so a test decides when to look at the state.
class BufferTest : public ::testing::Test {
 protected:
  void SetUp() override { loop = TestMainLoop::install(); }
  void TearDown() override {
    // Detached work may still post to the loop, so it is waited for first, what it posted is run
    // next, and the loop is uninstalled last. Uninstalling earlier could leave late work without a
    // main actor to post to.
    waitForDetachedWork(orvel::testing::kPatience);
    loop->runPending();
    MainActor::uninstall();
  }
  // Runs queued work before it checks the condition, so work that is already queued is seen
  // without a sleep. It gives up after 2000 rounds of at least 2 ms, about four seconds or more,
  // and returns false. Callers wrap it in ASSERT_TRUE so that a timeout ends the test before later
  // lines read a result that never came.
  bool pump(const std::function<bool()>& done) {
    for (int i = 0; i < 2000; ++i) {
      loop->runPending();
      if (done()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
  }
  std::shared_ptr<TestMainLoop> loop;
};

TEST_F(BufferTest, ColumnsComeFromTheFirstBatchWithObjectsAndStatsFromCompletion) {
  auto buffer = DataSourceResultBuffer::make();
  EXPECT_EQ(buffer->state().kind, K::running);
  EXPECT_EQ(buffer->itemCount(), 0u);
  EXPECT_FALSE(buffer->stats());
  // A buffer that has consumed nothing already reads as running, yet it has no run to wait for. A
  // waiter added now is therefore called inside whenFinished itself, not kept for a later run.
  bool waitedAtOnce = false;
  buffer->whenFinished([&] { waitedAtOnce = true; });
  EXPECT_TRUE(waitedAtOnce);

  auto [stream, out] = Stream<DataSourceEvent>::makeWithContinuation();
  buffer->consume(std::move(stream));
  // Captured inside the callback, to prove that the final state is already set when waiters are
  // called. A waiter that still saw running would have nothing to record.
  std::optional<K> stateWhenFinished;
  buffer->whenFinished([&] { stateWhenFinished = buffer->state().kind; });
  // This batch holds an array and a string but no object, so it fixes no columns. Its two items
  // still count.
  out.yield(DataSourceEvent::items({D::array({}), text("x")}));
  // The columns are the union of the keys in this batch, in order of first appearance: id and name
  // from the first object, then age from the second.
  out.yield(DataSourceEvent::items({obj({{"id", integer(1)}, {"name", text("a")}}), obj({{"name", text("b")}, {"age", integer(3)}})}));
  // The columns are settled by now, so "city" adds none. The item itself is kept, which makes 2 +
  // 2 + 1 = 5 items.
  out.yield(DataSourceEvent::items({obj({{"city", text("c")}})}));
  // The 4 here differs from the five items yielded on purpose: itemCount must come from what the
  // buffer holds, not from the completion event.
  out.yield(DataSourceEvent::complete({4, std::chrono::milliseconds(12), "next"}));
  ASSERT_TRUE(pump([&] { return buffer->stats().has_value(); }));
  EXPECT_EQ(buffer->state().kind, K::running);  // completion alone does not end the run
  EXPECT_FALSE(stateWhenFinished);
  out.finish();
  ASSERT_TRUE(pump([&] { return stateWhenFinished.has_value(); }));
  EXPECT_EQ(*stateWhenFinished, K::complete);
  EXPECT_EQ(buffer->columns(), (std::vector<std::string>{"id", "name", "age"}));
  EXPECT_EQ(buffer->itemCount(), 5u);
  EXPECT_EQ(buffer->stats()->nextPageToken, "next");
  EXPECT_EQ(buffer->stats()->duration, std::chrono::milliseconds(12));
}

TEST_F(BufferTest, EndsCancelledOrFailedAndANewerRunIsNeverTouchedByAnOlderOne) {
  // An empty error stands for a stream that finishes normally. Cancellation is carried as an error
  // too, but must end as cancelled with no message, while a real failure keeps its text with the
  // "Query failed: " prefix.
  struct Case {
    std::optional<DataSourceError> error;
    K end;
    std::string message;
  };
  const Case cases[] = {{std::nullopt, K::complete, ""},
                        {DataSourceError::cancelled(), K::cancelled, ""},
                        {DataSourceError::queryFailed("boom"), K::failed, "Query failed: boom"}};
  for (const auto& c : cases) {
    auto buffer = DataSourceResultBuffer::make();
    buffer->consume(c.error ? Stream<DataSourceEvent>::failing(*c.error)
                            : Stream<DataSourceEvent>::make([](const auto& out) { out.finish(); }));
    // Waits on isConsuming and not on the state, because the state reads running both before and
    // during a run.
    ASSERT_TRUE(pump([&] { return !buffer->isConsuming(); }));
    EXPECT_EQ(buffer->state().kind, c.end);
    EXPECT_EQ(buffer->state().message, c.message);
    buffer->cancel();  // a final state stays
    EXPECT_EQ(buffer->state().kind, c.end);
  }

  auto buffer = DataSourceResultBuffer::make();
  // The sending end is kept so that the test can go on feeding this stream after the buffer has
  // moved to another one.
  auto [older, olderOut] = Stream<DataSourceEvent>::makeWithContinuation();
  buffer->consume(std::move(older));
  olderOut.yield(DataSourceEvent::items({text("old")}));
  // The old item has to be in the buffer before the second consume. Otherwise the later count of
  // zero would not show that a new run clears the items.
  ASSERT_TRUE(pump([&] { return buffer->itemCount() == 1; }));
  std::optional<K> olderSaw;
  buffer->whenFinished([&] { olderSaw = buffer->state().kind; });
  auto [newer, newerOut] = Stream<DataSourceEvent>::makeWithContinuation();
  // Starting a run calls the older run's waiters and empties the items within this call, which is
  // why the next two checks need no pump.
  buffer->consume(std::move(newer));
  EXPECT_EQ(olderSaw, K::running);  // the older run's waiters see a newer run: nothing to record
  EXPECT_EQ(buffer->itemCount(), 0u);
  // Both late events come from the replaced run: the item must not be added, and the failure must
  // not end the newer run.
  olderOut.yield(DataSourceEvent::items({text("late")}));
  olderOut.fail(DataSourceError::queryFailed("late"));
  newerOut.yield(DataSourceEvent::items({text("new")}));
  // A count of one would also hold if "late" had been taken in place of "new", so the last line of
  // the test checks the item itself.
  ASSERT_TRUE(pump([&] { return buffer->itemCount() == 1; }));
  // The newer stream is still open here. Cancelling sets the final state at once, and the finish
  // that follows must not turn cancelled into complete. The items received so far stay readable.
  buffer->cancel();
  EXPECT_EQ(buffer->state().kind, K::cancelled);
  newerOut.finish();
  loop->runPending();
  EXPECT_EQ(buffer->state().kind, K::cancelled);
  ASSERT_EQ(buffer->itemCount(), 1u);
  EXPECT_EQ(buffer->items()[0], text("new"));
}

TEST(CollectionTabRules, HistoryTextsNameWhatRan) {
  // The name is quoted as a string inside getCollection, so a quote in it has to be escaped:
  // peo"ple is shown as peo\"ple.
  EXPECT_EQ(CollectionTabState::historyText(DataSourceQuery::MongoFind{"peo\"ple", obj({}), std::nullopt, 50}),
            "db.getCollection(\"peo\\\"ple\").find({}).limit(50)");
  // Parts of the query that are not set are left out of the text, rather than written as null.
  EXPECT_EQ(CollectionTabState::historyText(DataSourceQuery::QdrantScroll{"docs", std::nullopt, std::nullopt}),
            "{\n  \"collection\" : \"docs\"\n}");
  // The null query is left out as well, and "op" is written so that the text says which operation
  // ran.
  EXPECT_EQ(CollectionTabState::historyText(DataSourceQuery::EsScroll{"orders", D::null(), std::nullopt}),
            "{\n  \"index\" : \"orders\",\n  \"op\" : \"scroll\"\n}");
}

TEST(CollectionTabRules, PatchesDropIdentityAndScoreKeys) {
  // The expected patch is the document without the keys its store kind uses for identity and
  // score. Which keys those are depends on the kind: a vector point loses "id" and "score" but
  // keeps "payload" and "vector".
  struct Case {
    DataSourceKind kind;
    D document;
    D patch;
  };
  // A search hit is unwrapped: when "_source" is an object, that object is the patch, so the third
  // row gives {"t":"y"}. When "_source" is something else, as in the fourth row, the remaining
  // top-level keys are used, with "_id", "_score" and "_source" dropped, which leaves {"k":1}. A
  // document that is not an object has no keys to drop and comes back unchanged.
  const Case cases[] = {
      {DataSourceKind::document, obj({{"_id", integer(1)}, {"b", integer(2)}, {"a", integer(3)}}),
       obj({{"b", integer(2)}, {"a", integer(3)}})},
      {DataSourceKind::vector,
       obj({{"id", integer(1)}, {"score", D::fromDouble(0.5)}, {"payload", obj({})}, {"vector", D::array({})}}),
       obj({{"payload", obj({})}, {"vector", D::array({})}})},
      {DataSourceKind::search, obj({{"_id", text("x")}, {"_score", integer(1)}, {"_source", obj({{"t", text("y")}})}}),
       obj({{"t", text("y")}})},
      {DataSourceKind::search, obj({{"_id", text("x")}, {"_score", integer(1)}, {"_source", text("raw")}, {"k", integer(1)}}),
       obj({{"k", integer(1)}})},
      {DataSourceKind::document, D::array({integer(1)}), D::array({integer(1)})},
  };
  for (const auto& c : cases) EXPECT_EQ(CollectionTabState::patch(c.document, c.kind), c.patch);
  // The identity key follows the kind as well: "id" names a vector point, but means nothing
  // special in a document store, where the same document has a null identity.
  EXPECT_EQ(CollectionTabState::identity(obj({{"id", integer(4)}}), DataSourceKind::vector), integer(4));
  EXPECT_EQ(CollectionTabState::identity(obj({{"id", integer(4)}}), DataSourceKind::document), D::null());
}

TEST(CollectionTabRules, AnUnchangedEditIsNoChangeAndKeepsStoredTypes) {
  // 1700000000 seconds after the epoch is 2023-11-14T22:13:20Z, the same instant as the text in
  // the edited copies below. The comparison has to see the two as equal although one is a date and
  // the other a string.
  auto when = D::date(std::chrono::sys_seconds(std::chrono::seconds(1700000000)));
  D original = obj({{"_id", D::objectID("65a1b2c3d4e5f60718293a4b")}, {"at", when}, {"n", integer(1)}});
  // The viewer's text reads ids and dates back as strings, keys sorted.
  D asEdited = obj({{"_id", text("65a1b2c3d4e5f60718293a4b")}, {"at", text("2023-11-14T22:13:20Z")}, {"n", integer(1)}});
  // An empty result means there is nothing to write. A plain comparison would see two changed
  // types here, and would send the id and the date back as strings.
  EXPECT_FALSE(CollectionTabState::editedPatch(original, asEdited, DataSourceKind::document));
  // Only n differs, from 1 to 2. The patch still carries "at", but with the original date value
  // and not the edited string, so saving does not change the stored type. The id is dropped as in
  // patch.
  D changed = obj({{"_id", text("65a1b2c3d4e5f60718293a4b")}, {"at", text("2023-11-14T22:13:20Z")}, {"n", integer(2)}});
  EXPECT_EQ(CollectionTabState::editedPatch(original, changed, DataSourceKind::document),
            obj({{"at", when}, {"n", integer(2)}}));
}

TEST(CommandPreview, RendersEachStoresCommand) {
  auto oid = D::objectID("65a1b2c3d4e5f60718293a4b");
  // Written out of alphabetical order on purpose. The order of keys in a compound index matters in
  // MongoDB, so a preview that sorted them would describe another index.
  D ordered = obj({{"b", integer(1)}, {"a", integer(-1)}});
  struct Case {
    DataSourceChangeSet change;
    DataSourceKind kind;
    std::string text;
  };
  using CS = DataSourceChangeSet;
  // A Delete whose identity is an empty object or null is shown as what it amounts to, a delete of
  // everything: an empty filter for the vector store, match_all for the search store. Identities
  // follow their type: an ObjectId is wrapped, the number 7 goes into a points list as [7] and
  // into a search path as /7. An operation the store does not offer gives a sentence in
  // parentheses, so it cannot be mistaken for a command.
  const Case cases[] = {
      {CS::Update{"people", oid, obj({{"n", integer(2)}})}, DataSourceKind::document,
       "db.people.updateOne({ _id: ObjectId(\"65a1b2c3d4e5f60718293a4b\") }, { $set: {\"n\":2} })"},
      {CS::CreateIndex{"people", ordered, std::nullopt}, DataSourceKind::document,
       "db.people.createIndex({\"b\":1,\"a\":-1})"},
      {CS::CreateIndex{"people", ordered, obj({{"unique", D::fromBool(true)}})}, DataSourceKind::document,
       "db.people.createIndex({\"b\":1,\"a\":-1}, {\"unique\":true})"},
      {CS::Delete{"people", text("")}, DataSourceKind::document, "db.people.deleteMany({})"},
      {CS::Delete{"people", obj({})}, DataSourceKind::vector, "POST /collections/people/points/delete\n{ \"filter\": {} }"},
      {CS::Delete{"people", D::null()}, DataSourceKind::search,
       "POST /people/_delete_by_query\n{ \"query\": { \"match_all\": {} } }"},
      {CS::DeleteByFilter{"people", obj({}), true}, DataSourceKind::document, "db.people.deleteMany({})"},
      {CS::Delete{"people", integer(7)}, DataSourceKind::vector, "POST /collections/people/points/delete\n{ \"points\": [7] }"},
      {CS::Update{"books", text("abc"), obj({{"t", text("x")}})}, DataSourceKind::search,
       "POST /books/_update/abc\n{ \"doc\": {\"t\":\"x\"} }"},
      {CS::Update{"books", integer(7), obj({})}, DataSourceKind::search, "POST /books/_update/7\n{ \"doc\": {} }"},
      {CS::DropIndex{"a/b", "x_1"}, DataSourceKind::document, "db.a/b.dropIndex(\"x_1\")"},
      {CS::DropCollection{"a/b"}, DataSourceKind::vector, "DELETE /collections/a/b"},
      {CS::RenameCollection{"a", "b"}, DataSourceKind::search, "(rename is not supported for Elasticsearch: a \u2192 b)"},
      {CS::DropIndex{"a", "x"}, DataSourceKind::vector, "(index management is not supported for Qdrant)"},
      {CS::Insert{"books", obj({{"t", text("x")}})}, DataSourceKind::search, "POST /books/_doc\n{\"t\":\"x\"}"},
  };
  for (const auto& c : cases) EXPECT_EQ(DataSourceCommandPreview::render(c.change, c.kind), c.text);
}

TEST(WriteBatch, ReportsTheFirstFailureAndStopsAtADecline) {
  using O = DataSourceWriteOutcome;
  // One outcome answers one change. Refusals are messages for writes that were turned down before
  // the batch began: they are never sent, but they count in the total. An empty report means there
  // is no failure to show.
  struct Case {
    std::vector<O> outcomes;
    std::vector<std::string> refusals;
    std::size_t sent;
    std::optional<std::string> report;
  };
  // A failure does not stop the batch: in the second row all three writes go out, one is applied,
  // and the first message is the one kept. A decline does stop it: in the third row the last write
  // is never sent, and since declining is not a failure there is no text. In the last row one
  // change and one refusal make two writes, of which one was applied.
  const Case cases[] = {
      {{O::succeeded(), O::succeeded()}, {}, 2, std::nullopt},
      {{O::failed("first"), O::succeeded(), O::failed("second")}, {}, 3, "first (1 of 3 writes applied)"},
      {{O::succeeded(), O::cancelled(), O::succeeded()}, {}, 2, std::nullopt},
      {{O::succeeded()}, {"no identity"}, 1, "no identity (1 of 2 writes applied)"},
  };
  for (const auto& c : cases) {
    std::vector<DataSourceChangeSet> changes;
    for (std::size_t i = 0; i < c.outcomes.size(); ++i) changes.push_back(DataSourceChangeSet::DropCollection{std::to_string(i)});
    std::size_t sent = 0;
    std::optional<DataSourceWriteReport> report;
    DataSourceWriteBatch::run(
        changes,
        [&](const DataSourceChangeSet&, std::function<void(O)> done) { done(c.outcomes[sent++]); },
        [&](DataSourceWriteReport r) { report = r; }, c.refusals);
    ASSERT_TRUE(report);
    EXPECT_EQ(sent, c.sent);
    EXPECT_EQ(report->failureText(), c.report);
  }
  // Stop sends nothing more once the write in flight has ended.
  std::function<void(O)> pending;
  std::size_t sent = 0;
  std::optional<DataSourceWriteReport> report;
  auto batch = DataSourceWriteBatch::run(
      {DataSourceChangeSet::DropCollection{"a"}, DataSourceChangeSet::DropCollection{"b"}},
      [&](const DataSourceChangeSet&, std::function<void(O)> done) {
        ++sent;
        // Keeping the callback instead of calling it holds the first write in flight, so that stop
        // arrives between sending and answer.
        pending = done;
      },
      [&](DataSourceWriteReport r) { report = r; });
  // The write already sent cannot be taken back, so its success still counts: the report says
  // stopped, with one applied, and "b" is never sent.
  batch->stop();
  pending(O::succeeded());
  ASSERT_TRUE(report);
  EXPECT_EQ(sent, 1u);
  EXPECT_TRUE(report->stopped);
  EXPECT_EQ(report->applied, 1u);
}

}  // namespace
}  // namespace orvel::testing

namespace orvel::testing {
namespace {

TEST(NewCollectionFormChecks, Table) {
  // One name without a database and one inside "db". Names are compared with case: "Points" does
  // not clash with "points", nor "other" with "Other".
  const std::vector<CollectionRef> existing{{std::nullopt, "points"}, {std::string("db"), "Other"}};
  struct Case {
    DataSourceKind kind;
    std::string name;
    std::string size;
    std::string result;  // the error, or the name and options created
  };
  // Names are trimmed before they are checked, so a name of blanks is empty and " other " is
  // created as "other". The size matters for vector stores alone: "x" is ignored for a document
  // collection. A size may have blanks around it and one leading plus, so " +384 " reads as 384,
  // but "++3", a fraction, zero or a negative number is refused. The twenty-digit number does not
  // fit in 64 bits and has to be refused rather than wrapped.
  const Case cases[] = {
      {DataSourceKind::document, " \t ", "", "Name cannot be empty"},
      {DataSourceKind::document, "points", "", "A collection named \"points\" already exists"},
      {DataSourceKind::document, "Points", "x", "Points {}"},
      {DataSourceKind::search, " other ", "", "other {}"},
      {DataSourceKind::vector, "v", "384", "v {\"vectorSize\":384,\"distance\":\"Cosine\"}"},
      {DataSourceKind::vector, "v", " +384 ", "v {\"vectorSize\":384,\"distance\":\"Cosine\"}"},
      {DataSourceKind::vector, "v", "0", "Vector Size must be a positive integer"},
      {DataSourceKind::vector, "v", "-5", "Vector Size must be a positive integer"},
      {DataSourceKind::vector, "v", "3.5", "Vector Size must be a positive integer"},
      {DataSourceKind::vector, "v", "abc", "Vector Size must be a positive integer"},
      {DataSourceKind::vector, "v", "", "Vector Size must be a positive integer"},
      {DataSourceKind::vector, "v", "++3", "Vector Size must be a positive integer"},
      {DataSourceKind::vector, "v", "99999999999999999999", "Vector Size must be a positive integer"},
  };
  for (const auto& c : cases) {
    NewCollectionForm form;
    form.kind = c.kind;
    form.name = c.name;
    form.vectorSizeText = c.size;
    auto checked = form.check(existing);
    std::string result;
    // The check gives either an error text or a submission. Both are turned into one string so
    // that a single column of the table can hold either.
    if (auto* error = std::get_if<std::string>(&checked)) {
      result = *error;
    } else {
      const auto& submission = std::get<NewCollectionForm::Submission>(checked);
      // The new collection carries no database of its own, even though one of the existing
      // collections has one.
      EXPECT_FALSE(submission.ref.database);
      result = submission.ref.name + " " + DataSourceCommandPreview::json(submission.options);
    }
    EXPECT_EQ(result, c.result) << c.name << " / " << c.size;
  }
}

}  // namespace
}  // namespace orvel::testing
