/*
 * Checks that extended JSON carries the kinds of a document through text, where plain JSON would
 * lose some. One sample document serves both the round trip and the check of the wrapper objects
 * that are written. The last test feeds the decoder text written by hand, both plain JSON and
 * wrappers.
 */
#include <gtest/gtest.h>

#include "OrvelDataSourceKit/ExtendedJSON.h"

namespace orvel {
namespace {

using JSON = nlohmann::ordered_json;

OrvelDocument sampleDocument() {
  using D = OrvelDocument;
  // The values sit where a kind or a digit is easily lost. Without a wrapper 2.0 could come back
  // as an int, 9007199254740993 is 2^53 + 1 and does not fit a double, and the nested date lies
  // one millisecond before 1970.
  return D::object({
      {"_id", D::objectID("65f1a2b3c4d5e6f708091a2b")},
      {"at", D::date(Instant(std::chrono::microseconds(1'700'000'000'123'000)))},
      {"blob", D::binary({0x00, 0xff, 0x10, 0x20})},
      {"ratio", D::fromDouble(2.0)},
      {"half", D::fromDouble(2.5)},
      {"count", D::fromInt(9'007'199'254'740'993)},
      {"flag", D::fromBool(true)},
      {"nothing", D::null()},
      {"tags", D::array({D::string("a"), D::fromInt(1)})},
      {"nested", D::object({{"when", D::date(Instant(std::chrono::microseconds(-1'000)))}})},
  });
}

TEST(ExtendedJSON, EveryTypeSurvivesTheTripThroughText) {
  auto document = sampleDocument();
  auto text = extendedJSON::encode(document).dump();
  EXPECT_EQ(extendedJSON::decode(JSON::parse(text)), document) << text;
}

TEST(ExtendedJSON, WrittenFormsAreTheStandardOnes) {
  auto json = extendedJSON::encode(sampleDocument());
  EXPECT_EQ(json["_id"], JSON({{"$oid", "65f1a2b3c4d5e6f708091a2b"}}));
  EXPECT_EQ(json["at"], JSON({{"$date", "2023-11-14T22:13:20.123Z"}}));
  EXPECT_EQ(json["blob"]["$binary"]["base64"], "AP8QIA==");
  EXPECT_EQ(json["ratio"], JSON({{"$numberDouble", "2.0"}}));
  EXPECT_EQ(json["count"], JSON({{"$numberLong", "9007199254740993"}}));
}

TEST(ExtendedJSON, PlainJSONAndOtherWrapperFormsAreRead) {
  struct Case {
    const char* text;
    OrvelDocument expected;
  };
  using D = OrvelDocument;
  // A number inside $date counts milliseconds since the epoch, so 1500 is one and a half seconds
  // after it.
  const Case cases[] = {
      {R"({"a": 1})", D::object({{"a", D::fromInt(1)}})},
      {R"({"$date": {"$numberLong": "1500"}})", D::date(Instant(std::chrono::milliseconds(1500)))},
      {R"({"$numberInt": "7"})", D::fromInt(7)},
      {R"({"$numberDouble": "Infinity"})", D::fromDouble(HUGE_VAL)},
      // Not a wrapper: a second member makes it an ordinary object.
      {R"({"$oid": "x", "y": 1})", D::object({{"$oid", D::string("x")}, {"y", D::fromInt(1)}})},
      {R"("text")", D::string("text")},
  };
  for (const auto& c : cases) EXPECT_EQ(extendedJSON::decode(JSON::parse(c.text)), c.expected) << c.text;
}

}  // namespace
}  // namespace orvel
