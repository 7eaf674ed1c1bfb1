/*
 * Checks driver registration with fake drivers, then the raw names and the equality of the model's
 * values. The registry is state shared by the whole process, so its checks run in order inside one
 * test, from empty to replaced. The model tests share nothing and can run in any order.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "OrvelKeyValueKit/KeyValueRegistry.h"

using namespace orvel;

namespace {
// Each Version is a separate type with the same engine id; only the display name tells which one
// is registered.
template <int Version>
struct FakeDriver : KeyValueDriver {
  DriverID id() const override { return DriverID::redis; }
  std::string displayName() const override { return "Fake " + std::to_string(Version); }
  KeyValueCapabilities capabilities() const override { return {.write = true, .ttl = true, .numberedDatabases = true}; }
  std::shared_ptr<KeyValueConnection> connect(const ConnectionConfig&) const override {
    throw DriverError::connectionFailed("fake");
  }
};
}  // namespace

// One test, so that "before any registration" holds whatever the order of the others.
TEST(KeyValueRegistry, StartsEmptyThenRegisterReplaces) {
  EXPECT_TRUE(KeyValueRegistry::registered().empty());
  EXPECT_FALSE(KeyValueRegistry::driverType(DriverID::redis));

  KeyValueRegistry::registerDriver<FakeDriver<1>>();
  // Registering the same type again must not list the engine twice.
  KeyValueRegistry::registerDriver<FakeDriver<1>>();
  EXPECT_EQ(KeyValueRegistry::registered(), std::vector<DriverID>{DriverID::redis});
  KeyValueRegistry::registerDriver<FakeDriver<2>>();
  EXPECT_EQ(KeyValueRegistry::registered(), std::vector<DriverID>{DriverID::redis});
  auto driver = KeyValueRegistry::driverType(DriverID::redis);
  ASSERT_TRUE(driver);
  // The second type took over the redis entry, so the lookup gives version 2.
  EXPECT_EQ(driver->displayName(), "Fake 2");
  EXPECT_FALSE(KeyValueRegistry::driverType(DriverID::postgres));
}

TEST(KeyValueModel, RawValuesAreExactCaseNames) {
  EXPECT_EQ(fromRawValue<KeyValueType>("sortedSet"), KeyValueType::sortedSet);
  EXPECT_EQ(fromRawValue<KeyValueType>("none"), KeyValueType::none);
  // Raw names must match a table entry exactly, including case.
  EXPECT_EQ(fromRawValue<KeyValueType>("zset"), std::nullopt);
  EXPECT_EQ(fromRawValue<KeyValueType>("String"), std::nullopt);
  EXPECT_EQ(fromRawValue<ListEnd>("head"), ListEnd::head);
  EXPECT_EQ(fromRawValue<ListEnd>("Head"), std::nullopt);
  EXPECT_EQ(rawValue(KeyValueType::stream), "stream");
}

TEST(KeyValueModel, Equality) {
  const double nan = std::nan("");
  // Fields are kept in a std::map, so the order they are written in does not matter.
  EXPECT_EQ((KeyValueStreamEntry{"1-0", {{"a", "1"}, {"b", "2"}}}), (KeyValueStreamEntry{"1-0", {{"b", "2"}, {"a", "1"}}}));
  // Scores compare as doubles: NaN differs even from itself, while 0.0 equals -0.0.
  EXPECT_NE((SortedSetMember{"m", nan}), (SortedSetMember{"m", nan}));
  EXPECT_EQ((SortedSetMember{"m", 0.0}), (SortedSetMember{"m", -0.0}));

  using V = KeyValueValue;
  EXPECT_EQ(V::hash({{"f", "1"}, {"g", "2"}}), V::hash({{"g", "2"}, {"f", "1"}}));
  // Both hold a vector of strings, but the variant index differs, 2 against 3.
  EXPECT_NE(V::list({"a"}), V::set({"a"}));  // same payload, other case
  EXPECT_NE(V::list({"a", "b"}), V::list({"b", "a"}));
  EXPECT_EQ(V::none(), V());
  // An empty string is still an existing value, at index 0; none is index 6.
  EXPECT_NE(V::string(""), V::none());
  EXPECT_EQ(V::set({"x"}).setValue(), std::vector<std::string>{"x"});

  using C = KeyValueChangeSet;
  EXPECT_NE(C(C::Set{"k", "v", std::nullopt}), C(C::Set{"k", "v", 10.0}));
  EXPECT_EQ(C(C::Set{"k", "v", 10.0}), C(C::Set{"k", "v", 10.0}));
  // The fields are equal, but the alternatives are different types.
  EXPECT_NE(C(C::SetAdd{"k", "m"}), C(C::SetRemove{"k", "m"}));
  EXPECT_NE(C(C::ListPush{"k", "v", ListEnd::head}), C(C::ListPush{"k", "v", ListEnd::tail}));
  EXPECT_EQ(C(C::StreamAdd{"events", "f", "v"}).key(), "events");
}
