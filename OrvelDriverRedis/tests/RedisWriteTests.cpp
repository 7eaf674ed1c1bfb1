// Every kind of change set applied to the real server, with keys, fields and values
// whose bytes a formatted command line would break.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>

#include "OrvelDriverKit/DriverError.h"
#include "RedisTestSupport.h"

using namespace orvel;
using namespace std::string_literals;
using namespace orvel::testing;

namespace {

// The s suffix keeps the full length, so the embedded NUL is part of the string instead of ending
// it. After it come a byte that is not valid UTF-8, a CR LF pair, which ends a line in the Redis
// protocol, and a glob star.
const std::string kAwkward = "sp ace \"q\" 'a'\0\xff\r\n*"s;
// The raw client and the connection under test must select the same database, or the setup and the
// checks would look at different keys.
constexpr int kDatabase = 9;

// The value as the table states it: set members sorted, stream ids checked and blanked.
KeyValueValue comparable(const KeyValueValue& value) {
  // Redis returns set members in no defined order, so they are sorted by bytes. An expected set in
  // the table must therefore be written sorted too: "m2" stands before kAwkward because 'm' is
  // less than 's'.
  if (value.kind() == KeyValueValue::Kind::set) {
    auto members = value.setValue();
    std::sort(members.begin(), members.end());
    return KeyValueValue::set(members);
  }
  if (value.kind() == KeyValueValue::Kind::stream) {
    auto entries = value.streamValue();
    for (auto& entry : entries) {
      // An id made by the server holds a time and a sequence number, so no table can predict it.
      // Only its dash is checked; then it is blanked to match the "" in the expected entries.
      EXPECT_NE(entry.id.find('-'), std::string::npos) << entry.id;  // made by the server
      entry.id.clear();
    }
    return KeyValueValue::stream(entries);
  }
  return value;
}

}  // namespace

TEST(RedisWrites, EachChangeSetTakesEffect) {
  auto raw = rawClient(kDatabase);
  auto connection = openServer(kDatabase);
  // The key ends in the awkward bytes as well, so each case also tests how keys are sent.
  const std::string key = testPrefix() + kAwkward;
  using C = KeyValueChangeSet;
  // A range in seconds, both ends allowed. The case that sets 90.9 expects 89 to 90: the fraction
  // must be dropped, as a value rounded up to 91 could fail the upper bound.
  struct TTL {
    double min, max;
  };
  // The raw client runs the setup and the connection under test applies the changes in order;
  // expected is the whole value under the key afterwards.
  struct Case {
    const char* name;
    std::vector<RedisCommand> setup;
    std::vector<KeyValueChangeSet> changes;
    KeyValueValue expected;
    std::optional<TTL> ttl;  // none: the key does not expire
  };
  // Later changes in a case overwrite earlier ones. In the sorted set kAwkward gets 0.1 and then
  // 3.25, so it ends after "b" with -2. In the list "a" goes to the head, kAwkward to the tail and
  // "c" to the head, giving c, a, kAwkward.
  const std::vector<Case> cases{
      {"set", {}, {C::Set{key, kAwkward, std::nullopt}}, KeyValueValue::string(kAwkward), std::nullopt},
      {"set replaces another kind", {{"RPUSH", key, "x"}}, {C::Set{key, "v", std::nullopt}},
       KeyValueValue::string("v"), std::nullopt},
      {"set drops an earlier expiry", {{"SET", key, "old", "EX", "100"}}, {C::Set{key, "new", std::nullopt}},
       KeyValueValue::string("new"), std::nullopt},
      {"set with whole seconds of ttl", {}, {C::Set{key, "v", 90.9}}, KeyValueValue::string("v"), TTL{89, 90}},
      {"delete", {{"SADD", key, "m"}}, {C::Delete{key}}, KeyValueValue::none(), std::nullopt},
      {"expire", {{"SET", key, "v"}}, {C::Expire{key, 120.7}}, KeyValueValue::string("v"), TTL{119, 120}},
      {"expire 0 deletes", {{"SET", key, "v"}}, {C::Expire{key, 0}}, KeyValueValue::none(), std::nullopt},
      {"expire negative deletes", {{"SET", key, "v"}}, {C::Expire{key, -2.5}}, KeyValueValue::none(), std::nullopt},
      {"hash fields",
       {},
       {C::HashFieldSet{key, kAwkward, kAwkward}, C::HashFieldSet{key, "gone", "v"}, C::HashFieldSet{key, "f", "1"},
        C::HashFieldSet{key, "f", "2"}, C::HashFieldDelete{key, "gone"}},
       KeyValueValue::hash({{kAwkward, kAwkward}, {"f", "2"}}),
       std::nullopt},
      {"list push at both ends",
       {},
       {C::ListPush{key, "a", ListEnd::head}, C::ListPush{key, kAwkward, ListEnd::tail},
        C::ListPush{key, "c", ListEnd::head}},
       KeyValueValue::list({"c", "a", kAwkward}),
       std::nullopt},
      {"list remove takes every equal element",
       {{"RPUSH", key, kAwkward, "y", kAwkward, "z", kAwkward}},
       {C::ListRemove{key, kAwkward}},
       KeyValueValue::list({"y", "z"}),
       std::nullopt},
      {"set members",
       {},
       {C::SetAdd{key, kAwkward}, C::SetAdd{key, "m2"}, C::SetAdd{key, "m2"}, C::SetAdd{key, "m3"},
        C::SetRemove{key, "m3"}},
       KeyValueValue::set({"m2", kAwkward}),
       std::nullopt},
      {"sorted set members",
       {},
       {C::SortedSetAdd{key, kAwkward, 0.1}, C::SortedSetAdd{key, "b", -2}, C::SortedSetAdd{key, kAwkward, 3.25},
        C::SortedSetAdd{key, "c", 1}, C::SortedSetRemove{key, "c"}},
       KeyValueValue::sortedSet({{"b", -2}, {kAwkward, 3.25}}),
       std::nullopt},
      {"stream add creates the stream",
       {},
       {C::StreamAdd{key, kAwkward, kAwkward}},
       KeyValueValue::stream({{"", {{kAwkward, kAwkward}}}}),
       std::nullopt},
      {"stream add appends", {{"XADD", key, "1-0", "f", "v"}}, {C::StreamAdd{key, "g", "w"}},
       KeyValueValue::stream({{"", {{"f", "v"}}}, {"", {{"g", "w"}}}}), std::nullopt},
      {"absent targets are no error",
       {},
       {C::Delete{key}, C::Expire{key, 10}, C::HashFieldDelete{key, "f"}, C::ListRemove{key, "v"},
        C::SetRemove{key, "m"}, C::SortedSetRemove{key, "m"}},
       KeyValueValue::none(),
       std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The cases share one key, so what the previous case left is deleted first; otherwise a push
    // or an add would extend the old value.
    raw->command({"DEL", key});
    if (!c.setup.empty()) raw->pipeline(c.setup);
    for (const auto& change : c.changes) connection->write(change);
    EXPECT_EQ(comparable(connection->get(key)), c.expected);
    auto ttl = connection->ttl(key);
    // This must be ASSERT and not EXPECT: the block below dereferences c.ttl, which is only valid
    // when both sides agree that there is an expiry.
    ASSERT_EQ(ttl.has_value(), c.ttl.has_value());
    if (ttl) {
      EXPECT_GE(*ttl, c.ttl->min);  // a second may pass between the write and TTL
      EXPECT_LE(*ttl, c.ttl->max);
    }
  }
  raw->command({"DEL", key});
}

// The old value is stored without an expiry, so a Set that got through would show as "new" and an
// Expire that got through would show as a missing key or a time to live.
TEST(RedisWrites, UnsendableTimeToLiveIsRefusedBeforeAnythingIsSent) {
  auto raw = rawClient(kDatabase);
  auto connection = openServer(kDatabase);
  const std::string key = testPrefix();
  raw->command({"SET", key, "old"});
  // Infinity passes a plain check for values above zero, and NaN makes every ordered comparison
  // false, so a simple range test could miss either of them.
  for (const KeyValueChangeSet& change : {KeyValueChangeSet(KeyValueChangeSet::Set{key, "new", HUGE_VAL}),
                                          KeyValueChangeSet(KeyValueChangeSet::Expire{key, std::nan("")})}) {
    try {
      connection->write(change);
      ADD_FAILURE() << "accepted";
    } catch (const DriverError& error) {
      // rfind with position 0 can match only at the start, which makes this a prefix test; the
      // rest of the text is left open.
      EXPECT_EQ(error.description().rfind("Query failed: Invalid time to live: ", 0), 0u) << error.description();
    }
  }
  EXPECT_EQ(connection->get(key), KeyValueValue::string("old"));
  EXPECT_FALSE(connection->ttl(key));
  raw->command({"DEL", key});
}
