// The data-source write gate, collection tabs and drops, and the key-value operations
// without a session. The store is a double of the driver contract: the gate, not a
// driver, is under test here.
#include "OrvelDataSourceKit/DataSourceRegistry.h"
#include "OrvelUI/Models/tests/Workspace/WorkspaceFixture.h"

namespace orvel::testing {
namespace {

// Keeps its collections in memory. The lists are public so that a test can read what arrived, and
// failOn and listFails let it choose which call is refused. The mutex guards the methods against
// calls from different threads.
class RecordingConnection : public DataSourceConnection {
 public:
  std::vector<CollectionRef> listCollections() override {
    std::lock_guard lock(mutex);
    if (listFails) throw DataSourceError::connectionLost("list refused");
    return collections;
  }
  void createCollection(const CollectionRef& c, const OrvelDocument&) override {
    std::lock_guard lock(mutex);
    collections.push_back(c);
  }
  // Answers any query with one document and then finishes, without a completion event. A tab that
  // reads it must therefore end as complete on the end of the stream alone.
  Stream<DataSourceEvent> query(DataSourceQuery) override {
    return Stream<DataSourceEvent>::make([](const auto& out) {
      out.yield(DataSourceEvent::items({OrvelDocument::string("doc")}));
      out.finish();
    });
  }
  DataSourceWriteResult write(const DataSourceChangeSet& change) override {
    std::lock_guard lock(mutex);
    // The refusal comes before anything is recorded, so a refused write leaves both writes and
    // collections as they were.
    if (change.collection() == failOn) throw DataSourceError::queryFailed("refused by server");
    writes.push_back(change.collection());
    // A drop also takes the name out of the list, so a later listCollections no longer returns it,
    // as a real store would behave.
    if (std::holds_alternative<DataSourceChangeSet::DropCollection>(change.change())) {
      std::erase_if(collections, [&](const CollectionRef& c) { return c.name == change.collection(); });
    }
    return {};
  }
  void cancelCurrentQuery() override {}
  std::shared_ptr<DataSourceIntrospector> introspector() override { return nullptr; }
  bool ping() override { return true; }
  void close() override { closed = true; }

  std::mutex mutex;
  std::vector<CollectionRef> collections{{std::nullopt, "a"}, {std::nullopt, "b"}, {std::nullopt, "c"}};
  std::vector<std::string> writes;
  std::string failOn;
  bool listFails = false;
  // Atomic because a test polls it while close may be running on another thread, and close does
  // not take the mutex.
  std::atomic<bool> closed{false};
};

// Hands out the same connection for any config, so the test and the model share one object and the
// test can inspect what the model did to it.
class RecordingDriver : public DataSourceDriver {
 public:
  DriverID id() const override { return DriverID::mongodb; }
  std::string displayName() const override { return "MongoDB"; }
  DataSourceKind kind() const override { return DataSourceKind::document; }
  DataSourceCapabilities capabilities() const override { return {}; }
  std::shared_ptr<DataSourceConnection> connect(const ConnectionConfig&) const override { return connection; }
  std::shared_ptr<RecordingConnection> connection = std::make_shared<RecordingConnection>();
};

// Answers from a script, one answer per question; records the levels and previews.
class ScriptedWriteConfirmer : public DataSourceWriteConfirming {
 public:
  // Answers inside the call, so a write never waits for a user. Once the script is used up the
  // answer is yes, which lets tests that do not care about confirming leave it empty.
  void confirm(const DataSourceDangerLevel& level, const std::string& preview,
               std::function<void(bool)> answer) override {
    asked.emplace_back(level, preview);
    bool yes = answers.empty() ? true : answers.front();
    if (!answers.empty()) answers.erase(answers.begin());
    answer(yes);
  }
  std::vector<bool> answers;
  std::vector<std::pair<DataSourceDangerLevel, std::string>> asked;
};

// Connects the workspace model to the recording driver before each test, so the tests start with a
// live data-source session and three collections.
class DataSources : public WorkspaceTest {
 protected:
  void SetUp() override {
    WorkspaceTest::SetUp();
    // The driver and the confirmer must be in place before connect, because connecting with the
    // "mongodb" driver id has to find this driver and not open a real connection.
    DataSourceRegistry::registerDriver(driver);
    WorkspaceDataSources::setDataSourceWriteConfirmer(writeConfirmer);
    auto profile = sqliteProfile("", "Docs");
    profile.driverID = "mongodb";
    profile.host = "127.0.0.1";
    connect(profile);
    // Stops here with the connection's own error text. Without a session the later expectations
    // would fail for reasons that say little.
    ASSERT_TRUE(model->connection().dataSourceSession()) << model->connection().errorMessage().value_or("");
  }
  // Turns the callback into a return value by pumping until the answer arrives. On a timeout it
  // returns a failed outcome, so the caller's comparison fails instead of reading an empty
  // optional.
  DataSourceWriteOutcome write(const DataSourceChangeSet& change) {
    std::optional<DataSourceWriteOutcome> outcome;
    model->dataSources().applyDataSourceWriteOutcome(change, [&](DataSourceWriteOutcome o) { outcome = o; });
    EXPECT_TRUE(pump([&] { return outcome.has_value(); }));
    return outcome.value_or(DataSourceWriteOutcome::failed("no answer"));
  }
  std::shared_ptr<RecordingDriver> driver = std::make_shared<RecordingDriver>();
  std::shared_ptr<ScriptedWriteConfirmer> writeConfirmer = std::make_shared<ScriptedWriteConfirmer>();
};

TEST_F(DataSources, ConnectingListsTheCollectionsAndTitlesTheWindow) {
  EXPECT_EQ(model->connection().collections().size(), 3u);
  EXPECT_EQ(model->connection().connectionTitle(), "Docs \u2014 MongoDB");
  // The connection is held as a data-source session, and the other kind of session stays empty.
  EXPECT_FALSE(model->connection().session());
}

TEST_F(DataSources, EveryWriteAsksTheConfirmerWithItsLevel) {
  struct Case {
    DataSourceChangeSet change;
    bool answer;
    DataSourceDangerLevel::Kind level;
    DataSourceWriteOutcome::Kind outcome;
  };
  // Even the insert, at the lowest level, goes through the confirmer. Deleting by an empty filter
  // is a plain confirm, and dropping a collection needs the typed one.
  std::vector<Case> cases{
      {DataSourceChangeSet::Insert{"a", OrvelDocument::object({})}, true, DataSourceDangerLevel::Kind::safe,
       DataSourceWriteOutcome::Kind::succeeded},
      {DataSourceChangeSet::DeleteByFilter{"a", OrvelDocument::object({}), true}, false,
       DataSourceDangerLevel::Kind::confirm, DataSourceWriteOutcome::Kind::cancelled},
      {DataSourceChangeSet::DropCollection{"b"}, false, DataSourceDangerLevel::Kind::typedConfirm,
       DataSourceWriteOutcome::Kind::cancelled},
  };
  for (const auto& c : cases) {
    writeConfirmer->answers = {c.answer};
    auto before = driver->connection->writes.size();
    auto outcome = write(c.change);
    EXPECT_EQ(outcome.kind, c.outcome);
    EXPECT_EQ(writeConfirmer->asked.back().first.kind, c.level);
    // A declined write must stop at the gate: the store's record grows by one after a yes and not
    // at all after a no.
    EXPECT_EQ(driver->connection->writes.size(), before + (c.answer ? 1 : 0));
  }
  // The scripted answers are used up, so the confirmer says yes and the refusal comes from the
  // store. It must arrive as a failed outcome with the error's text, not as an exception.
  driver->connection->failOn = "a";
  EXPECT_EQ(write(DataSourceChangeSet::Insert{"a", OrvelDocument::object({})}),
            DataSourceWriteOutcome::failed("Query failed: refused by server"));
}

TEST_F(DataSources, DroppingCollectionsAsksForEachAndStopsAtAFailure) {
  // The id of a collection without a database is a dot followed by its name.
  model->connection().setSelectedObjectIDs({".a", ".b", ".c"});
  // Declining "a" skips that collection and goes on, unlike a write batch, where a decline ends
  // the run. "b" is confirmed but refused by the store, which ends the drops, so the third answer
  // is never used.
  writeConfirmer->answers = {false, true, true};
  driver->connection->failOn = "b";
  bool finished = false;
  model->schema().dropSelectedObjects([&] { finished = true; });
  ASSERT_TRUE(pump([&] { return finished; }));
  EXPECT_EQ(writeConfirmer->asked.size(), 2u);  // a declined, b failed, c never asked
  EXPECT_TRUE(driver->connection->writes.empty());
  EXPECT_EQ(model->schema().quickActionError(), "Query failed: refused by server");
}

TEST_F(DataSources, CollectionTabsOpenOnceAndFetchTheirFirstPage) {
  model->dataSources().openCollection(CollectionRef{std::nullopt, "a"});
  // The second open must find the tab of the same collection and not add another.
  model->dataSources().openCollection(CollectionRef{std::nullopt, "a"});
  ASSERT_EQ(model->tabs().tabs().size(), 1u);
  auto state = model->tabs().activeTab()->collection();
  ASSERT_TRUE(state);
  EXPECT_TRUE(pump([&] { return state->buffer->state().kind == DataSourceResultBuffer::State::Kind::complete; }));
  EXPECT_EQ(state->buffer->items().size(), 1u);
  EXPECT_EQ(model->connection().selectedCollectionID(), ".a");
}

TEST_F(DataSources, CreatingACollectionReloadsTheList) {
  // The outer optional says whether the callback has run, the inner one holds an error text. A
  // result that is set but holds nothing inside means the collection was created without a
  // problem.
  std::optional<std::optional<std::string>> result;
  model->dataSources().createCollection(CollectionRef{std::nullopt, "d"}, OrvelDocument::object({}),
                          [&](std::optional<std::string> r) { result = r; });
  ASSERT_TRUE(pump([&] { return result.has_value(); }));
  EXPECT_FALSE(*result);
  EXPECT_EQ(model->connection().collections().size(), 4u);

  // Created, but the list cannot be reloaded: reported as created, with the reload's error.
  driver->connection->listFails = true;
  // Cleared so that the pump below waits for the second answer and does not stop at the first.
  result.reset();
  model->dataSources().createCollection(CollectionRef{std::nullopt, "e"}, OrvelDocument::object({}),
                          [&](std::optional<std::string> r) { result = r; });
  ASSERT_TRUE(pump([&] { return result.has_value(); }));
  EXPECT_EQ(*result,
            "Created \u201Ce\u201D, but the collection list could not be reloaded: Connection lost: list refused");
  // The three starting collections plus "d" and "e": the failed reload did not undo the create.
  EXPECT_EQ(driver->connection->collections.size(), 5u);
}

TEST_F(DataSources, DisconnectClosesTheConnection) {
  model->tabs().newQueryTab();
  EXPECT_TRUE(model->tabs().activeTab()->mongoShell());
  model->connection().disconnect();
  // Closing may finish after disconnect has returned, so the flag is polled, while the model's own
  // list is checked right after.
  EXPECT_TRUE(pump([&] { return driver->connection->closed.load(); }));
  EXPECT_TRUE(model->connection().collections().empty());
  // Without a connection there is no kind of query tab to open, so the call adds nothing, and the
  // tab opened before the disconnect is gone too.
  model->tabs().newQueryTab();
  EXPECT_TRUE(model->tabs().tabs().empty());
}

// The fixture's session is a document store, so there is no key-value session to use. The
// callbacks are answered within the calls, which is why nothing is pumped here.
TEST_F(DataSources, KeyValueOperationsWithoutASessionAnswerNoConnection) {
  std::vector<std::string> texts;
  model->dataSources().writeKeyValue(KeyValueChangeSet::Delete{"k"},
                                     [&](std::optional<std::string> t) { texts.push_back(*t); });
  model->dataSources().selectKeyValueDatabase(2, [&](std::optional<std::string> t) { texts.push_back(*t); });
  EXPECT_EQ(texts, (std::vector<std::string>{"No connection", "No connection"}));
  std::string thrown;
  // A scan reports failure as an exception pointer, which has to be rethrown to learn its type and
  // read its text.
  model->dataSources().scanKeys("*", std::nullopt, nullptr, [&](std::exception_ptr e) {
    try {
      std::rethrow_exception(e);
    } catch (const KeyValueViewModelError& error) {
      thrown = error.description();
    }
  });
  EXPECT_EQ(thrown, "No connection");
  bool answered = false;
  // This callback has no place for an error, so a missing session shows as an empty value.
  model->dataSources().keyTTL("k", [&](std::optional<double> ttl) { answered = !ttl; });
  EXPECT_TRUE(answered);
}

}  // namespace
}  // namespace orvel::testing
