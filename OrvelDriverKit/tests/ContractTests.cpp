/*
 * Checks the contracts that drivers share: the wording of errors, registration by id, and the
 * payload of result events. The registry test registers two fake drivers under one id and looks up
 * which of them remains. The fakes never connect, since their connect always throws. Registration
 * goes through static calls and is not undone here, so the fake stays in place for later tests in
 * the same process.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "OrvelDriverKit/DriverRegistry.h"

using namespace orvel;

TEST(DriverError, Descriptions) {
  struct Case {
    DriverError error;
    const char* expected;
  };
  // A code appears in parentheses only when one was given: 1064 yields "Query failed (1064)", and
  // -1 is shown like any other code.
  const Case cases[] = {
      {DriverError::connectionFailed("refused"), "Connection failed: refused"},
      {DriverError::connectionLost("reset"), "Connection lost: reset"},
      {DriverError::queryFailed("syntax error"), "Query failed: syntax error"},
      {DriverError::queryFailed("syntax error", 1064), "Query failed (1064): syntax error"},
      {DriverError::queryFailed("x", -1), "Query failed (-1): x"},
      {DriverError::unsupported("SQLite has a single database per connection"),
       "Unsupported: SQLite has a single database per connection"},
      {DriverError::cancelled(), "Query cancelled"},
      {DriverError::notConnected(), "Not connected"},
      {DriverError::sshHostKeyChanged("bastion", 2222, "SHA256:old", "SHA256:new"),
       "The SSH host key for bastion:2222 has changed. This could be a man-in-the-middle attack. The connection "
       "was refused."},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.error.description(), c.expected);
    // what() must carry the same text as description(), so that handlers catching std::exception
    // see the full message.
    EXPECT_STREQ(c.error.what(), c.expected);
  }
  auto changed = DriverError::sshHostKeyChanged("h", 22, "SHA256:old", "SHA256:new");
  EXPECT_EQ(changed.storedFingerprint(), "SHA256:old");
  EXPECT_EQ(changed.presentedFingerprint(), "SHA256:new");
  // The fingerprints stay out of the message, so code that wants to show them has to read the two
  // accessors.
  EXPECT_EQ(changed.description().find("SHA256"), std::string::npos);
  EXPECT_EQ(DriverError::queryFailed("m", 7).code(), 7);
}

namespace {
struct FakeDialect : SQLDialect {
  std::string quoteIdentifier(std::string_view id) const override { return std::string(id); }
  std::string limitClause(long long n) const override { return "LIMIT " + std::to_string(n); }
};
// Each Version is a distinct type with the same id, so two of them collide in the registry and the
// display name tells which one won.
template <int Version>
struct FakeDriver : DatabaseDriver {
  DriverID id() const override { return DriverID::sqlite; }
  std::string displayName() const override { return "Fake " + std::to_string(Version); }
  Capabilities capabilities() const override { return {}; }
  const SQLDialect& dialect() const override {
    // dialect() returns a reference, so the object must outlive the call.
    static FakeDialect d;
    return d;
  }
  std::shared_ptr<DriverConnection> connect(const ConnectionConfig&) const override {
    throw DriverError::connectionFailed("fake");
  }
};
}  // namespace

TEST(DriverRegistry, RegisterReplacesAndListsEachIdOnce) {
  DriverRegistry::registerDriver<FakeDriver<1>>();
  DriverRegistry::registerDriver<FakeDriver<2>>();
  auto driver = DriverRegistry::driverType(DriverID::sqlite);
  // Stops the test here on a null driver, which the next line would dereference.
  ASSERT_TRUE(driver);
  EXPECT_EQ(driver->displayName(), "Fake 2");
  auto ids = DriverRegistry::registered();
  EXPECT_EQ(std::count(ids.begin(), ids.end(), DriverID::sqlite), 1);
  // Holds only while nothing else in this test program has registered one of these ids earlier.
  for (auto other : {DriverID::redis, DriverID::mongodb, DriverID::qdrant, DriverID::elasticsearch})
    EXPECT_FALSE(DriverRegistry::driverType(other));
}

TEST(ResultEvent, CarriesItsPayload) {
  auto columns = ResultEvent::columns({{"a", "INTEGER"}, {"b", ""}});
  EXPECT_EQ(columns.kind(), ResultEvent::Kind::columns);
  EXPECT_EQ(columns.columnList()[1].name, "b");
  auto rows = ResultEvent::rows({{OrvelValue::fromInt(1), OrvelValue::null()}});
  EXPECT_EQ(rows.kind(), ResultEvent::Kind::rows);
  EXPECT_EQ(rows.rowBatch()[0][0], OrvelValue::fromInt(1));
  auto done = ResultEvent::complete({2, std::chrono::milliseconds(3)});
  EXPECT_EQ(done.kind(), ResultEvent::Kind::complete);
  EXPECT_EQ(done.stats().rowsAffected, 2);
}
