/*
 * Pins down the shared data-source types without any server: error texts, driver registration, the
 * defaults of a connection, and the values that queries and changes carry. PlainConnection
 * implements the interface with empty results, so a test sees the base class's behaviour for
 * whatever it does not override. FakeDriver hands out such connections and gives the registry
 * something to register. The remaining tests build values directly and check what comes back.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <unordered_set>

#include "OrvelDataSourceKit/DataSourceRegistry.h"

using namespace orvel;

TEST(DataSourceError, Descriptions) {
  struct Case {
    DataSourceError error;
    const char* expected;
  };
  // The last two kinds are built without a message, so their text is fixed. Each case is checked
  // through both description() and what(), which have to agree.
  const Case cases[] = {
      {DataSourceError::connectionFailed("refused"), "Connection failed: refused"},
      {DataSourceError::connectionLost("reset"), "Connection lost: reset"},
      {DataSourceError::queryFailed("bad filter"), "Query failed: bad filter"},
      {DataSourceError::unsupported("Aggregation"), "Unsupported: Aggregation"},
      {DataSourceError::cancelled(), "Query cancelled"},
      {DataSourceError::notConnected(), "Not connected"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.error.description(), c.expected);
    EXPECT_STREQ(c.error.what(), c.expected);
  }
  EXPECT_EQ(DataSourceError::queryFailed("m").message(), "m");
  EXPECT_EQ(DataSourceError::queryFailed("m").kind(), DataSourceError::Kind::queryFailed);
}

namespace {
// A connection that leaves user management to the defaults.
struct PlainConnection : DataSourceConnection {
  std::vector<CollectionRef> listCollections() override { return {}; }
  void createCollection(const CollectionRef&, const OrvelDocument&) override {}
  Stream<DataSourceEvent> query(DataSourceQuery) override {
    // Ends at once without an event, not even complete.
    return Stream<DataSourceEvent>::make([](auto continuation) { continuation.finish(); });
  }
  DataSourceWriteResult write(const DataSourceChangeSet&) override { return {}; }
  void cancelCurrentQuery() override {}
  std::shared_ptr<DataSourceIntrospector> introspector() override { return nullptr; }
  bool ping() override { return true; }
  void close() override {}
};

// The parameter makes FakeDriver<1> and FakeDriver<2> distinct types that share one id and differ
// in display name, which is what the replacement test needs.
template <int Version>
struct FakeDriver : DataSourceDriver {
  DriverID id() const override { return DriverID::mongodb; }
  std::string displayName() const override { return "Fake " + std::to_string(Version); }
  DataSourceKind kind() const override { return DataSourceKind::document; }
  DataSourceCapabilities capabilities() const override { return {.write = true}; }
  std::shared_ptr<DataSourceConnection> connect(const ConnectionConfig&) const override {
    return std::make_shared<PlainConnection>();
  }
};
}  // namespace

TEST(DataSourceRegistry, RegisterReplacesAndListsEachIdOnce) {
  DataSourceRegistry::registerDriver<FakeDriver<1>>();
  DataSourceRegistry::registerDriver<FakeDriver<2>>();
  auto driver = DataSourceRegistry::driverType(DriverID::mongodb);
  // Stops the test here on a missing driver, since the next line dereferences it.
  ASSERT_TRUE(driver);
  EXPECT_EQ(driver->displayName(), "Fake 2");
  auto ids = DataSourceRegistry::registered();
  EXPECT_EQ(std::count(ids.begin(), ids.end(), DriverID::mongodb), 1);
  // Having a DriverID does not imply having a data-source driver. The check holds only while
  // nothing linked into this test program registers one of these three.
  for (auto sqlEngine : {DriverID::postgres, DriverID::sqlite, DriverID::redis})
    EXPECT_FALSE(DataSourceRegistry::driverType(sqlEngine));
}

TEST(DataSourceConnection, UserManagementIsUnsupportedByDefault) {
  PlainConnection connection;
  // A call that returns normally is recorded as a failure. An exception of another type is not
  // caught here and leaves the lambda, so it cannot pass for the expected error.
  const auto expectUnsupported = [](auto call) {
    try {
      call();
      ADD_FAILURE() << "no error";
    } catch (const DataSourceError& e) {
      EXPECT_EQ(e.kind(), DataSourceError::Kind::unsupported);
      EXPECT_EQ(e.description(), "Unsupported: User management");
    }
  };
  expectUnsupported([&] { connection.listUsers(); });
  expectUnsupported([&] { connection.createUser("ann", "secret", {"read"}); });
  expectUnsupported([&] { connection.dropUser("ann"); });
}

TEST(CollectionRef, IdAndHash) {
  // The extra parentheses are needed: the preprocessor would otherwise split the macro's argument
  // at the comma inside the braces.
  EXPECT_EQ((CollectionRef{"main", "users"}.id()), "main.users");
  EXPECT_EQ((CollectionRef{std::nullopt, "users"}.id()), ".users");
  // Four entries, of which the first two are equal, so three remain.
  std::unordered_set<CollectionRef> set{{"main", "users"}, {"main", "users"}, {std::nullopt, "users"}, {"", "users"}};
  EXPECT_EQ(set.size(), 3u);  // an absent database is not the empty one
}

TEST(DataSourceKind, RawValues) {
  EXPECT_EQ(fromRawValue<DataSourceKind>("document"), DataSourceKind::document);
  EXPECT_EQ(fromRawValue<DataSourceKind>("vector"), DataSourceKind::vector);
  EXPECT_EQ(fromRawValue<DataSourceKind>("search"), DataSourceKind::search);
  // Matching is case-sensitive, and an unknown text gives nullopt instead of an error.
  EXPECT_EQ(fromRawValue<DataSourceKind>("Document"), std::nullopt);
  EXPECT_EQ(rawValue(DataSourceKind::search), "search");
}

TEST(DataSourceChangeSet, EveryCaseNamesItsCollection) {
  using C = DataSourceChangeSet;
  // Each change has its own letter as the collection, so the joined string shows which case
  // returned the wrong field. For a rename the expected name is the old one, "i" and not "j"; for
  // a dropped index it is the collection "h", not the index. A new kind of change needs an entry
  // here and a letter in the expected string.
  const C changes[] = {
      C::Insert{"a", {}},
      C::Update{"b", OrvelDocument::fromInt(1), {}},
      C::Delete{"c", {}},
      C::UpdateByFilter{"d", {}, {}, true},
      C::DeleteByFilter{"e", {}, false},
      C::DropCollection{"f"},
      C::CreateIndex{"g", {}, std::nullopt},
      C::DropIndex{"h", "idx"},
      C::RenameCollection{"i", "j"},
  };
  std::string names;
  for (const auto& change : changes) names += change.collection();
  EXPECT_EQ(names, "abcdefghi");
}

TEST(DataSourceQuery, CarriesItsCase) {
  // The two numbers differ, so the size check below would notice if they were swapped.
  DataSourceQuery query = DataSourceQuery::EsSearch{"logs", OrvelDocument::object({}), 10, 20};
  const auto* search = std::get_if<DataSourceQuery::EsSearch>(&query.query());
  // get_if gives null when another case is held, so the test has to stop before the pointer is
  // used.
  ASSERT_NE(search, nullptr);
  EXPECT_EQ(search->index, "logs");
  EXPECT_EQ(search->size, 20);
  auto done = DataSourceEvent::complete({3, std::chrono::milliseconds(4), "next"});
  EXPECT_EQ(done.kind(), DataSourceEvent::Kind::complete);
  EXPECT_EQ(done.stats().nextPageToken, "next");
}
