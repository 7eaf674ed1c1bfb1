// Reads against the real server: scans with cursor and pattern, type detection, the
// value of every kind of key, bounded reads, time to live and numbered databases.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>

#include "OrvelDriverKit/DriverError.h"
#include "RedisTestSupport.h"

using namespace orvel;
using namespace std::string_literals;
using namespace orvel::testing;

namespace {

// Keys and values with bytes that a formatted command line would break or lose.
const std::string kAwkward = "sp ace \"q\" 'a'\0\xff\r\n"s;

// The tests on this database are kept apart by key prefix alone, so a test here may delete only
// keys under its own prefix and must not flush the database.
constexpr int kSharedDatabase = 9;

// Gives each test two independent clients on the same database: `raw` arranges keys and cleans up,
// while `connection` is the one whose reads are checked.
class RedisReads : public ::testing::Test {
 protected:
  void SetUp() override {
    raw = rawClient(kSharedDatabase);
    prefix = testPrefix();
    // The prefix is built from the test's name and is the same on every run, so keys left by an
    // interrupted run would otherwise turn up in the scans.
    deleteKeys(*raw, prefix);
    connection = openServer(kSharedDatabase);
  }
  void TearDown() override {
    // GoogleTest runs TearDown even when SetUp has thrown, for instance over a missing environment
    // variable, and `raw` is then still null.
    if (raw) deleteKeys(*raw, prefix);
  }

  std::unique_ptr<RedisClient> raw;
  std::string prefix;
  std::shared_ptr<RedisConnection> connection;
};

// One key of each kind under `prefix`, each named after its kind.
std::map<std::string, KeyValueType> addOneOfEach(RedisClient& raw, const std::string& prefix) {
  std::map<std::string, KeyValueType> keys{
      {prefix + "string" + kAwkward, KeyValueType::string}, {prefix + "hash", KeyValueType::hash},
      {prefix + "list", KeyValueType::list},                 {prefix + "set", KeyValueType::set},
      {prefix + "zset", KeyValueType::sortedSet},            {prefix + "stream", KeyValueType::stream},
  };
  raw.pipeline({
      {"SET", prefix + "string" + kAwkward, "v"},
      {"HSET", prefix + "hash", "f", "v"},
      {"RPUSH", prefix + "list", "v"},
      {"SADD", prefix + "set", "v"},
      {"ZADD", prefix + "zset", "1", "v"},
      {"XADD", prefix + "stream", "*", "f", "v"},
  });
  return keys;
}

// Turns scan results into a map that can be compared whatever order the server returned them in.
// The check on `emplace` matters because a map would silently swallow a key listed twice; here the
// repeat fails the test and names the key.
std::map<std::string, KeyValueType> asMap(const std::vector<KeyValueEntry>& entries) {
  std::map<std::string, KeyValueType> result;
  for (const auto& entry : entries) EXPECT_TRUE(result.emplace(entry.key, entry.type).second) << entry.key;
  return result;
}

}  // namespace

TEST_F(RedisReads, ScanPagesThroughEveryMatchingKeyWithItsType) {
  auto expected = addOneOfEach(*raw, prefix);
  // More keys than one "COUNT" "200" step examines, so the scan takes several pages.
  std::vector<RedisCommand> fill;
  // Together with the six keys of addOneOfEach this makes 256 expected entries, against 200
  // examined in one step.
  for (int i = 0; i < 250; ++i) {
    fill.push_back({"SET", prefix + "many:" + std::to_string(i), "v"});
    expected.emplace(prefix + "many:" + std::to_string(i), KeyValueType::string);
  }
  raw->pipeline(fill);
  // This key contains the prefix but does not begin with it, so it shows that the pattern is
  // anchored at the start of the key. For the same reason deleteKeys would not find it, and it
  // gets its own DEL below.
  raw->command({"SET", "orvel-redis-test-elsewhere:" + prefix, "v"});  // outside the pattern

  std::vector<KeyValueEntry> found;
  std::optional<std::string> cursor;
  int pages = 0;
  // The first call passes no cursor, and each later one passes what the page before returned. The
  // loop ends when a page carries no next cursor.
  do {
    KeyValueScanPage page = connection->scan(prefix + "*", cursor);
    found.insert(found.end(), page.entries.begin(), page.entries.end());
    cursor = page.nextCursor;
    // Redis marks the end of a scan with cursor 0, which has to arrive here as no cursor at all.
    // Handed on as text, it would start the scan again from the beginning.
    if (cursor) {
      EXPECT_NE(*cursor, "0");
    }
    // Stops a scan whose cursor never ends instead of letting the test hang.
    ASSERT_LT(++pages, 1000);
  } while (cursor);
  raw->command({"DEL", "orvel-redis-test-elsewhere:" + prefix});

  EXPECT_GE(pages, 2);
  EXPECT_EQ(asMap(found), expected);
  // A scanned key addresses its key again, bytes and all.
  EXPECT_EQ(connection->get(prefix + "string" + kAwkward), KeyValueValue::string("v"));
}

TEST(RedisScan, EmptyPatternAndUnreadableCursorsStartOverOnTheWholeDatabase) {
  constexpr int kScanDatabase = 12;  // this test's alone: it lists every key
  auto raw = rawClient(kScanDatabase);
  // With an empty pattern the scan lists whatever the database holds, so one leftover key would
  // break the comparison with the six expected ones.
  raw->command({"FLUSHDB"});
  auto expected = addOneOfEach(*raw, "k:");
  auto connection = openServer(kScanDatabase);

  // No cursor, an empty one, one that is not a number and the server's own start value must all
  // give the same full first page. Six keys fit into one step, so no next cursor is expected
  // either.
  for (const std::optional<std::string>& cursor : {std::optional<std::string>(), std::optional<std::string>(""),
                                                   std::optional<std::string>("abc"), std::optional<std::string>("0")}) {
    KeyValueScanPage page = connection->scan("", cursor);
    EXPECT_EQ(asMap(page.entries), expected) << cursor.value_or("<none>");
    EXPECT_FALSE(page.nextCursor);
  }
  EXPECT_TRUE(connection->scan("nothing-matches:*", std::nullopt).entries.empty());
  raw->command({"FLUSHDB"});
}

// Each case writes one key with raw commands and compares what `get` returns, both kind and
// content. The awkward bytes appear in the key as well as in values, fields and members.
TEST_F(RedisReads, GetReadsEveryKindOfValue) {
  const std::string key = prefix + kAwkward;
  struct Case {
    const char* name;
    std::vector<RedisCommand> setup;
    KeyValueValue expected;
  };
  // Expected values follow the server's order where the type has one. The sorted set is added as
  // 1.5, -inf, 1e300 but comes back by score as -inf, 1.5, 1e300, and the list keeps its repeated
  // "x".
  const std::vector<Case> cases{
      {"string", {{"SET", key, kAwkward}}, KeyValueValue::string(kAwkward)},
      {"empty string", {{"SET", key, ""}}, KeyValueValue::string("")},
      {"hash", {{"HSET", key, kAwkward, "v1", "f 2", ""}}, KeyValueValue::hash({{kAwkward, "v1"}, {"f 2", ""}})},
      {"list", {{"RPUSH", key, "x", kAwkward, "x"}}, KeyValueValue::list({"x", kAwkward, "x"})},
      {"set", {{"SADD", key, "m1", kAwkward}}, KeyValueValue::set({"m1", kAwkward})},
      {"sorted set",
       {{"ZADD", key, "1.5", "a", "-inf", kAwkward, "1e300", "c"}},
       KeyValueValue::sortedSet({{kAwkward, -HUGE_VAL}, {"a", 1.5}, {"c", 1e300}})},
      {"stream",
       {{"XADD", key, "1-1", "f", "v", kAwkward, kAwkward}, {"XADD", key, "2-0", "f", "v2"}},
       KeyValueValue::stream({{"1-1", {{"f", "v"}, {kAwkward, kAwkward}}}, {"2-0", {{"f", "v2"}}}})},
      {"missing", {}, KeyValueValue::none()},
  };
  for (const auto& c : cases) {
    // All cases reuse one key. Without the delete, HSET would meet the string of the case before
    // and fail with a wrong type, and the "missing" case would find a value.
    raw->command({"DEL", key});
    if (!c.setup.empty()) raw->pipeline(c.setup);
    KeyValueValue value = connection->get(key);
    if (value.kind() == KeyValueValue::Kind::set) {  // a set has no order
      // Only the members read are sorted, so the expected set must be written in byte order
      // already: "m1" comes before the awkward text, which starts with "s".
      auto members = value.setValue();
      std::sort(members.begin(), members.end());
      value = KeyValueValue::set(members);
    }
    EXPECT_EQ(value, c.expected) << c.name;
  }
}

// The list holds "0" to "1499" and the stream 1-0 to 5000-0, so a read of 1000 elements from the
// start ends at "999" and at 1000-0. Checking both ends shows that the first elements are
// returned, not the last.
TEST_F(RedisReads, LargeValuesAreReadUpToTheirFirstThousandElements) {
  RedisCommand push{"RPUSH", prefix + "list"};
  for (int i = 0; i < 1500; ++i) push.push_back(std::to_string(i));
  raw->command(push);
  std::vector<RedisCommand> adds;
  // Explicit stream ids must rise and be greater than 0-0, hence the count from 1.
  for (int i = 1; i <= 5000; ++i) adds.push_back({"XADD", prefix + "stream", std::to_string(i) + "-0", "n", "v"});
  raw->pipeline(adds);

  KeyValueValue listValue = connection->get(prefix + "list");
  const auto& list = listValue.listValue();
  // Has to be fatal, because front() and back() on an empty vector are undefined.
  ASSERT_EQ(list.size(), 1000u);
  EXPECT_EQ(list.front(), "0");
  EXPECT_EQ(list.back(), "999");
  KeyValueValue streamValue = connection->get(prefix + "stream");
  const auto& stream = streamValue.streamValue();
  ASSERT_EQ(stream.size(), 1000u);
  EXPECT_EQ(stream.front().id, "1-0");
  EXPECT_EQ(stream.back().id, "1000-0");
}

TEST_F(RedisReads, TimeToLiveInWholeSeconds) {
  raw->pipeline({{"SET", prefix + "expiring", "v", "EX", "120"}, {"SET", prefix + "persistent", "v"}});
  auto expiring = connection->ttl(prefix + "expiring");
  ASSERT_TRUE(expiring);
  EXPECT_GE(*expiring, 119.0);  // a second may pass between SET and TTL
  EXPECT_LE(*expiring, 120.0);
  EXPECT_EQ(*expiring, std::trunc(*expiring));
  // A key without expiry and a key that does not exist both give no value, so `ttl` alone cannot
  // tell them apart.
  EXPECT_FALSE(connection->ttl(prefix + "persistent"));
  EXPECT_FALSE(connection->ttl(prefix + "missing"));
}

TEST_F(RedisReads, SelectedDatabaseServesLaterScansAndRefusalKeepsIt) {
  auto second = rawClient(2);
  deleteKeys(*second, prefix);
  second->pipeline({{"SET", prefix + "in-two", "v"}, {"HSET", prefix + "hash-in-two", "f", "v"}});
  // Matches the same pattern as the keys in database 2, so it would show up if the scan still read
  // database 9.
  raw->command({"SET", prefix + "in-nine", "v"});

  connection->selectDatabase(2);
  auto expected = std::map<std::string, KeyValueType>{{prefix + "in-two", KeyValueType::string},
                                                      {prefix + "hash-in-two", KeyValueType::hash}};
  EXPECT_EQ(asMap(connection->scan(prefix + "*", std::nullopt).entries), expected);

  try {
    // The index lies beyond the databases the test server is expected to have, and its refusal
    // must reach the caller as a DriverError.
    connection->selectDatabase(99);
    ADD_FAILURE() << "database 99 was accepted";
  } catch (const DriverError& error) {
    EXPECT_EQ(error.description(), "Query failed: ERR DB index is out of range");
  }
  // The same result as before the refusal proves that the connection stayed in database 2.
  EXPECT_EQ(asMap(connection->scan(prefix + "*", std::nullopt).entries), expected);
  // TearDown cleans only the fixture's database, so the keys in database 2 are removed here.
  deleteKeys(*second, prefix);
}

// The connection writes a marker without selecting a database, and a separate client looks for it
// in the expected one. "+3" counts as 3, while text that is not a number, such as "x", leads to
// database 0.
TEST(RedisDatabaseText, StartsInTheNumberedDatabaseOrZero) {
  const std::string prefix = testPrefix();
  struct Case {
    std::optional<std::string> text;
    int expected;
  };
  const Case cases[] = {{"3", 3}, {"+3", 3}, {"", 0}, {"x", 0}, {std::nullopt, 0}};
  for (const auto& c : cases) {
    // Several cases end in database 0, so the text becomes part of the key and no case can pass on
    // another's marker.
    const std::string marker = prefix + c.text.value_or("<none>");
    RedisConnection connection(serverConfig(c.text));
    connection.write(KeyValueChangeSet::Set{marker, "here", std::nullopt});
    auto raw = rawClient(c.expected);
    EXPECT_EQ(raw->command({"GET", marker}).text, "here") << c.text.value_or("<none>");
    raw->command({"DEL", marker});
  }
}
