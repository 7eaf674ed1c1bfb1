/*
 * Checks OrvelDocument as a value: reading and writing JSON, equality with hashing, lookup by key
 * and the nesting limit. JSON has fewer kinds than the document, so one test pins what a round
 * trip turns the extra kinds into. The reading and round trip tests compare documents with ==, and
 * the rules of that operator (an int differs from a double, the order of pairs counts) are pinned
 * in a table of their own. If that table fails, results of the other tests that use == mean
 * little.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "OrvelDataSourceKit/DataSourceError.h"
#include "OrvelDataSourceKit/OrvelDocument.h"

using namespace orvel;
using Doc = OrvelDocument;

namespace {
// Parses into ordered_json, which keeps keys in the order of the text. The default nlohmann type
// sorts them, and the row on key order would then fail.
Doc read(const char* jsonText) { return Doc::fromJSON(nlohmann::ordered_json::parse(jsonText)); }
// A repeated key stays in the list as a second pair; the tests on writing and on lookup depend on
// that.
Doc::Object pairs(std::initializer_list<Doc::Pair> list) { return Doc::Object(list); }
// Counts microseconds from the Unix epoch, so a negative number lies before 1970.
Instant at(std::int64_t microseconds) { return Instant(std::chrono::microseconds(microseconds)); }
}  // namespace

TEST(OrvelDocument, ReadsJSON) {
  struct Case {
    const char* json;
    Doc expected;
  };
  // A whole number that fits 64 bits becomes an int however it is written: 3, 3.0 and 3e0 read
  // alike, and -0.0 loses its sign. 9223372036854775808 is one more than the largest 64-bit
  // integer and so becomes a double. Text that looks like an object ID or a date stays a string,
  // since plain JSON says nothing about its kind.
  const Case cases[] = {
      {"3", Doc::fromInt(3)},
      {"3.0", Doc::fromInt(3)},
      {"3e0", Doc::fromInt(3)},
      {"-0.0", Doc::fromInt(0)},
      {"-7", Doc::fromInt(-7)},
      {"9223372036854775807", Doc::fromInt(std::numeric_limits<std::int64_t>::max())},
      {"-9223372036854775808", Doc::fromInt(std::numeric_limits<std::int64_t>::min())},
      {"9223372036854775808", Doc::fromDouble(9223372036854775808.0)},
      {"3.5", Doc::fromDouble(3.5)},
      {"1e20", Doc::fromDouble(1e20)},
      {"true", Doc::fromBool(true)},
      {"false", Doc::fromBool(false)},
      {"null", Doc::null()},
      {"\"507f1f77bcf86cd799439011\"", Doc::string("507f1f77bcf86cd799439011")},
      {"\"2024-03-05T14:07:09Z\"", Doc::string("2024-03-05T14:07:09Z")},
      {"[1, 2.5, \"x\", []]", Doc::array({Doc::fromInt(1), Doc::fromDouble(2.5), Doc::string("x"), Doc::array({})})},
      // Key order is kept, at every level.
      {R"({"b": 1, "a": {"d": true, "c": null}})",
       Doc::object(pairs({{"b", Doc::fromInt(1)},
                          {"a", Doc::object(pairs({{"d", Doc::fromBool(true)}, {"c", Doc::null()}}))}}))},
      // The reader keeps one entry per key: the last value, at the place of the first.
      {R"({"k": 1, "j": 0, "k": 2})", Doc::object(pairs({{"k", Doc::fromInt(2)}, {"j", Doc::fromInt(0)}}))},
      {"{}", Doc::object({})},
  };
  for (const auto& c : cases) {
    Doc doc = read(c.json);
    EXPECT_EQ(doc, c.expected) << c.json << " read as " << doc.toJSON().dump();
    // Checks the kind apart from the value, so a mix-up of int and double would show even if ==
    // came to treat the two as equal.
    EXPECT_EQ(doc.kind(), c.expected.kind()) << c.json;
  }
  // ordered_json can hold a binary value that JSON text never produces. It is read as null, not as
  // a binary document.
  EXPECT_EQ(Doc::fromJSON(nlohmann::ordered_json::binary({1, 2})), Doc::null());
}

TEST(OrvelDocument, WritesJSON) {
  struct Case {
    Doc document;
    const char* json;
  };
  // Dates lose their fraction by rounding toward the past: -1 microsecond becomes 23:59:59 on the
  // last day of 1969, where cutting toward zero would give 1970. The binary rows with one, two and
  // three bytes cover two, one and no padding signs in Base64. Vector elements are floats widened
  // to double, hence the long digits of 0.1f.
  const Case cases[] = {
      {Doc::fromBool(false), "false"},
      {Doc::fromInt(-42), "-42"},
      {Doc::fromDouble(2.5), "2.5"},
      {Doc::null(), "null"},
      {Doc::string("a\"b"), R"("a\"b")"},
      {Doc::objectID("507f1f77bcf86cd799439011"), R"("507f1f77bcf86cd799439011")"},
      {Doc::binary({}), R"("")"},
      {Doc::binary({'a'}), R"("YQ==")"},
      {Doc::binary({'a', 'b'}), R"("YWI=")"},
      {Doc::binary({0x00, 0xFF, 0x10}), R"("AP8Q")"},
      {Doc::date(at(1709647629999999)), R"("2024-03-05T14:07:09Z")"},
      {Doc::date(at(-1)), R"("1969-12-31T23:59:59Z")"},
      {Doc::vector({0.1f, 1.0f}), "[0.10000000149011612,1.0]"},
      {Doc::array({}), "[]"},
      {Doc::object({}), "{}"},
      {Doc::object(pairs({{"b", Doc::fromInt(1)}, {"a", Doc::array({Doc::null()})}})), R"({"b":1,"a":[null]})"},
      // Of a repeated key the last value wins.
      {Doc::object(pairs({{"k", Doc::fromInt(1)}, {"k", Doc::fromInt(2)}})), R"({"k":2})"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.document.toJSON().dump(), c.json);
}

TEST(OrvelDocument, RoundTripLosesTheExtraLeafKinds) {
  Doc written = Doc::object(pairs({{"v", Doc::vector({0.1f, 1.0f})},
                                   {"d", Doc::date(at(0))},
                                   {"b", Doc::binary({'a'})},
                                   {"o", Doc::objectID("abc")}}));
  // The vector element 1.0 comes back as the int 1, because whole numbers are read as ints. A
  // vector can therefore return as an array of mixed kinds.
  Doc back = Doc::fromJSON(written.toJSON());
  Doc expected = Doc::object(pairs({{"v", Doc::array({Doc::fromDouble(static_cast<double>(0.1f)), Doc::fromInt(1)})},
                                    {"d", Doc::string("1970-01-01T00:00:00Z")},
                                    {"b", Doc::string("YQ==")},
                                    {"o", Doc::string("abc")}}));
  EXPECT_EQ(back, expected);
  // Widening 0.1f keeps the rounding error of the float, 0.10000000149011612, so it must not equal
  // the double 0.1.
  EXPECT_NE(back["v"]->arrayValue()[0], Doc::fromDouble(0.1));
}

TEST(OrvelDocument, EqualityAndHash) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    Doc a, b;
    bool equal;
  };
  // Floating point values follow the usual rules inside vectors and objects too: 0.0 equals -0.0,
  // and NaN differs from itself.
  const Case cases[] = {
      {Doc::null(), Doc::null(), true},
      {Doc::fromInt(1), Doc::fromDouble(1), false},
      {Doc::fromBool(true), Doc::fromInt(1), false},
      {Doc::string("x"), Doc::objectID("x"), false},
      {Doc::objectID("x"), Doc::objectID("x"), true},
      {Doc::fromDouble(0.0), Doc::fromDouble(-0.0), true},
      {Doc::fromDouble(nan), Doc::fromDouble(nan), false},
      {Doc::vector({0.0f, 1.5f}), Doc::vector({-0.0f, 1.5f}), true},
      {Doc::vector({1, 2}), Doc::vector({1, 2, 3}), false},
      {Doc::vector({std::nanf("")}), Doc::vector({std::nanf("")}), false},
      {Doc::binary({1, 2}), Doc::binary({1, 2}), true},
      {Doc::binary({1, 2}), Doc::binary({1, 3}), false},
      {Doc::date(at(5)), Doc::date(at(5)), true},
      {Doc::date(at(5)), Doc::date(at(6)), false},
      {Doc::array({Doc::fromInt(1), Doc::null()}), Doc::array({Doc::fromInt(1), Doc::null()}), true},
      {Doc::array({Doc::fromInt(1)}), Doc::array({Doc::fromInt(1), Doc::fromInt(1)}), false},
      {Doc::object(pairs({{"a", Doc::fromDouble(-0.0)}})), Doc::object(pairs({{"a", Doc::fromDouble(0.0)}})), true},
      {Doc::object(pairs({{"a", Doc::fromInt(1)}, {"b", Doc::fromInt(2)}})),
       Doc::object(pairs({{"b", Doc::fromInt(2)}, {"a", Doc::fromInt(1)}})), false},
      {Doc::object({}), Doc::array({}), false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.a == c.b, c.equal) << c.a.toJSON().dump() << " vs " << c.b.toJSON().dump();
    // Hashes are compared for equal pairs only, as unequal documents may share a hash. The rows
    // with 0.0 and -0.0 matter most here: their bits differ, so hashing the raw bits would give
    // equal documents different hashes and break lookups in unordered containers.
    if (c.equal) {
      EXPECT_EQ(std::hash<Doc>{}(c.a), std::hash<Doc>{}(c.b)) << c.a.toJSON().dump();
    }
  }
}

TEST(OrvelDocument, SubscriptAnswersTheFirstPairOfObjectsOnly) {
  // Lookup answers the first pair, 1, while toJSON keeps the last, 2. Code that mixes the two sees
  // different values for a repeated key.
  Doc object = Doc::object(pairs({{"k", Doc::fromInt(1)}, {"k", Doc::fromInt(2)}}));
  ASSERT_NE(object["k"], nullptr);
  EXPECT_EQ(*object["k"], Doc::fromInt(1));
  EXPECT_EQ(object["missing"], nullptr);
  // An array that contains "k" and a string equal to "k" have no keys, so they answer null instead
  // of throwing.
  for (const Doc& other : {Doc::array({Doc::string("k")}), Doc::string("k"), Doc::null()})
    EXPECT_EQ(other["k"], nullptr);
}

TEST(OrvelDocument, DeepJSONIsAnError) {
  // Reading that recursed through all 50000 levels could exhaust the stack, so it has to stop with
  // an error that can be caught.
  std::string deep(50000, '[');
  deep += std::string(50000, ']');
  const auto json = nlohmann::ordered_json::parse(deep);
  try {
    Doc::fromJSON(json);
    FAIL() << "expected an error";
  } catch (const DataSourceError& error) {
    EXPECT_EQ(error.description(), "Query failed: The document is nested more than 256 levels deep");
  }
  // Exactly 256 levels must still be read, in line with "more than 256" in the message.
  std::string limit(256, '[');
  limit += std::string(256, ']');
  EXPECT_NO_THROW(read(limit.c_str()));
}
