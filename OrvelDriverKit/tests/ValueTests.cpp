#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numeric>
#include <unordered_set>
#include <vector>

#include "OrvelDriverKit/OrvelValue.h"
#include "OrvelPlatform/CivilTime.h"

using namespace orvel;
using V = OrvelValue;

namespace {
Instant at(int y, int mo, int d, int h = 0, int mi = 0, int s = 0, int us = 0) {
  return Instant(std::chrono::microseconds(civil::toMicroseconds({y, mo, d, h, mi, s, us})));
}
}  // namespace

TEST(OrvelValue, AFloatKeepsItsOwnShortestValue) {
  EXPECT_EQ(OrvelValue::fromFloat(0.1f), OrvelValue::fromDouble(0.1));
  EXPECT_EQ(OrvelValue::fromFloat(-3.4e38f), OrvelValue::fromDouble(-3.4e38));
  EXPECT_EQ(OrvelValue::fromFloat(0.1f).displayString(), "0.1");
  EXPECT_TRUE(std::signbit(OrvelValue::fromFloat(-0.0f).doubleValue()));
  EXPECT_TRUE(std::isinf(OrvelValue::fromFloat(INFINITY).doubleValue()));
  EXPECT_EQ(static_cast<float>(OrvelValue::fromFloat(16777217.0f).doubleValue()), 16777217.0f);
}

TEST(OrvelValue, DisplayStrings) {
  const std::string hex64 = [] {
    std::string s;
    for (int i = 0; i < 64; ++i) s += "ab";
    return s;
  }();
  struct Case {
    V value;
    std::optional<std::string> expected;
  };
  const Case cases[] = {
      {V::null(), std::nullopt},
      {V::text(""), ""},
      {V::fromBool(true), "true"},
      {V::fromBool(false), "false"},
      {V::fromInt(-42), "-42"},
      {V::fromInt(std::numeric_limits<std::int64_t>::min()), "-9223372036854775808"},
      {V::fromDouble(1.0), "1.0"},
      {V::fromDouble(0.25), "0.25"},
      {V::fromDouble(1e-05), "1e-05"},
      {V::fromDouble(0.0001), "0.0001"},
      {V::fromDouble(-2.5), "-2.5"},
      {V::fromDouble(0.1), "0.1"},
      {V::fromDouble(123456.0), "123456.0"},
      {V::fromDouble(1e16), "1e+16"},
      {V::fromDouble(1234567890123.5), "1234567890123.5"},
      {V::fromDouble(INFINITY), "inf"},
      {V::fromDouble(-INFINITY), "-inf"},
      {V::fromDouble(NAN), "nan"},
      {V::decimal("12.50"), "12.50"},
      {V::json("{\"a\":1}"), "{\"a\":1}"},
      {V::bytes(""), "0x"},
      {V::bytes(std::string(64, '\xAB')), "0x" + hex64},
      {V::bytes(std::string(65, '\xAB')), "0x" + hex64 + "\xE2\x80\xA6 (65 bytes)"},
      {V::bytes(std::string("\x00\x0F", 2)), "0x000f"},
      {V::date({2024, std::nullopt, std::nullopt}), "2024-00-00"},
      {V::date({2024, 3, 5}), "2024-03-05"},
      {V::date({-5, 1, 2}), "-005-01-02"},
      {V::date({12345, 12, 31}), "12345-12-31"},
      // A wall-clock reading as the engines print it, every microsecond kept (two values a
      // microsecond apart are told apart) and trailing zeros dropped; an instant in UTC
      // with the zone, unless its engine shows none.
      {V::timestamp(at(2024, 3, 5, 14, 7, 9, 123456), true), "2024-03-05 14:07:09.123456+00"},
      {V::timestamp(at(2024, 3, 5, 14, 7, 9, 123456), false), "2024-03-05 14:07:09.123456"},
      {V::timestamp(at(2024, 3, 5, 14, 7, 9, 123457), false), "2024-03-05 14:07:09.123457"},
      {V::timestamp(at(2024, 3, 5, 14, 7, 9, 500000), true, false), "2024-03-05 14:07:09.5"},
      {V::timestamp(at(2024, 3, 5, 14, 7, 9, 120000), false, false), "2024-03-05 14:07:09.12"},
      // With the digits its column fixes, where the driver knows them.
      {V::timestamp(at(2024, 3, 5, 14, 7, 9, 500000), false, true, 6), "2024-03-05 14:07:09.500000"},
      {V::timestamp(at(2024, 3, 5, 14, 7, 9, 500000), true, false, 3), "2024-03-05 14:07:09.500"},
      {V::timestamp(at(2024, 3, 5, 14, 7, 9, 0), true, true, 0), "2024-03-05 14:07:09+00"},
      {V::timestamp(at(2024, 3, 5, 14, 7, 9, 0), false, true, 2), "2024-03-05 14:07:09.00"},
      {V::timestamp(at(1969, 12, 31, 23, 59, 59, 999999), false), "1969-12-31 23:59:59.999999"},
      {V::timestamp(at(0, 1, 1, 0, 0, 0, 0), false), "0000-01-01 00:00:00"},
      {V::timestamp(at(2026, 12, 27, 0, 0, 0, 0), true), "2026-12-27 00:00:00+00"},
      {V::timestamp(at(9999, 12, 31, 23, 59, 59, 999), false), "9999-12-31 23:59:59.000999"},
      {V::timestamp(at(10000, 1, 2, 3, 4, 5, 6000), false), "10000-01-02 03:04:05.006"},
      {V::timestamp(at(-44, 3, 15, 12, 0, 0, 0), false), "-044-03-15 12:00:00"},
      {V::uuid(*Uuid::parse("A0EEBC99-9C0B-4EF8-BB6D-6BB9BD380A11")), "a0eebc99-9c0b-4ef8-bb6d-6bb9bd380a11"},
      {V::unknown("abc", "tsvector"), "<tsvector: 3 bytes>"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.value.displayString(), c.expected) << (c.expected ? *c.expected : "null");
}

// How an instant is shown is not part of it: the same instant shown with or without its
// zone is one value; with a zone or without is not.
TEST(OrvelValue, HowAnInstantIsShownIsNotPartOfIt) {
  const auto when = at(2024, 3, 5, 14, 7, 9, 1);
  EXPECT_EQ(V::timestamp(when, true, false), V::timestamp(when, true));
  EXPECT_EQ(V::timestamp(when, true, false).hash(), V::timestamp(when, true).hash());
  EXPECT_TRUE(V::timestamp(when, true, false).hasTimezone());
  EXPECT_NE(V::timestamp(when, false), V::timestamp(when, true));
  std::string exported;
  V::timestamp(when, true, false).appendExportText(exported);
  EXPECT_EQ(exported, "2024-03-05T14:07:09.000001Z");
}

// A zoned ISO 8601 text as the same instant in UTC without a zone, the fraction digit for
// digit; anything else, a wall-clock reading included, is none.
TEST(CivilTime, ZonedDateTimeTextsAreReadAsUTC) {
  struct Case {
    const char* text;
    std::optional<std::string> expected;
  };
  const Case cases[] = {
      {"2026-12-27T10:11:12.654321Z", "2026-12-27 10:11:12.654321"},
      {"2026-12-27 13:11:12.5+03:00", "2026-12-27 10:11:12.5"},
      {"2026-12-27 13:11:12+03", "2026-12-27 10:11:12"},
      {"2026-12-27T00:30:00-0130", "2026-12-27 02:00:00"},
      {"2026-01-01T00:00:00.000000001+00:01", "2025-12-31 23:59:00.000000001"},
      {"2024-02-29T23:59:59-01:00", "2024-03-01 00:59:59"},
      {"2026-12-27T10:11Z", "2026-12-27 10:11:00"},
      {"2026-12-27T10:11:12.123456", std::nullopt},
      {"2026-12-27 10:11:12", std::nullopt},
      {"2026-12-27", std::nullopt},
      {"2026-12-27T10:11:12Zx", std::nullopt},
      {"2026-13-27T10:11:12Z", std::nullopt},
      {"2026-12-27T10:11:12.Z", std::nullopt},
      {"2026-12-27T10:11:12+3", std::nullopt},
      {"2026-12-27T25:11:12Z", std::nullopt},
      {" 2026-12-27T10:11:12Z", std::nullopt},
      {"Z", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(civil::zonedDateTimeAsUTC(c.text), c.expected) << c.text;
}

// The export text leaves nothing out: every byte, every microsecond, the engine's own text
// of an unknown value; where the display text leaves nothing out, it is that text.
TEST(OrvelValue, ExportTextKeepsWhatTheDisplayLeavesOut) {
  std::string hex70;
  for (int i = 0; i < 70; ++i) hex70 += "ab";
  struct Case {
    V value;
    std::optional<std::string> expected;
  };
  const Case cases[] = {
      {V::null(), std::nullopt},
      {V::bytes(""), "0x"},
      {V::bytes(std::string(70, '\xAB')), "0x" + hex70},
      {V::bytes(std::string("\x00\x0F", 2)), "0x000f"},
      {V::timestamp(at(2024, 3, 5, 14, 7, 9, 123456), true), "2024-03-05T14:07:09.123456Z"},
      {V::timestamp(at(2024, 3, 5, 14, 7, 9, 0), false), "2024-03-05T14:07:09.000000"},
      {V::timestamp(at(1969, 12, 31, 23, 59, 59, 999999), true), "1969-12-31T23:59:59.999999Z"},
      {V::timestamp(at(10000, 1, 2, 3, 4, 5, 6), false), "10000-01-02T03:04:05.000006"},
      {V::timestamp(at(-44, 3, 15, 12, 0, 0, 1), true), "-044-03-15T12:00:00.000001Z"},
      {V::unknown("abc", "tsvector"), "<tsvector: 3 bytes>"},
      {V::unknown(std::string(100, 'r'), "_int4", "{1,2}"), "{1,2}"},
      {V::unknown("", "_int4", ""), ""},
      {V::fromDouble(-0.0), "-0.0"},
      {V::text("plain"), "plain"},
      {V::date({2024, 3, 5}), "2024-03-05"},
  };
  for (const auto& c : cases) {
    std::string out = "prefix ";
    EXPECT_EQ(c.value.appendExportText(out), c.expected.has_value());
    EXPECT_EQ(out, "prefix " + c.expected.value_or("")) << c.expected.value_or("null");
  }
  // The display stays the grid's.
  EXPECT_EQ(V::unknown(std::string(100, 'r'), "_int4", "{1,2}").displayString(), "<_int4: 100 bytes>");
  const V withText = V::unknown("ab", "x", "t"), copy = withText;
  EXPECT_EQ(copy.engineText(), "t");
  EXPECT_EQ(V::unknown("ab", "x").engineText(), std::nullopt);
  EXPECT_EQ(V::text("t").engineText(), std::nullopt);
}

TEST(OrvelValue, NullIsTheOnlyNull) {
  EXPECT_TRUE(V::null().isNull());
  for (const V& v : {V::text(""), V::fromInt(0), V::bytes(""), V::fromBool(false)}) EXPECT_FALSE(v.isNull());
}

TEST(OrvelValue, NumericValues) {
  struct Case {
    V value;
    std::optional<double> expected;
  };
  const Case cases[] = {
      {V::fromInt(7), 7.0},
      {V::fromInt(std::numeric_limits<std::int64_t>::max()), 9223372036854775808.0},
      {V::fromDouble(2.5), 2.5},
      {V::decimal("12.50"), 12.5},
      {V::decimal("-3"), -3.0},
      {V::decimal("+4.5"), 4.5},
      {V::decimal("1e3"), 1000.0},
      {V::decimal("abc"), std::nullopt},
      {V::decimal(" 5"), std::nullopt},
      {V::decimal("5 "), std::nullopt},
      {V::decimal("+-5"), std::nullopt},
      {V::decimal(""), std::nullopt},
      {V::text("5"), std::nullopt},
      {V::fromBool(true), std::nullopt},
      {V::null(), std::nullopt},
  };
  for (const auto& c : cases)
    EXPECT_EQ(c.value.numericValue(), c.expected) << c.value.displayString().value_or("null");
}

TEST(OrvelValue, EqualityAndHashing) {
  const V composed = V::text("caf\xC3\xA9"), decomposed = V::text("cafe\xCC\x81");
  EXPECT_EQ(composed, decomposed);
  EXPECT_EQ(composed.hash(), decomposed.hash());
  EXPECT_EQ(V::fromDouble(-0.0), V::fromDouble(0.0));
  EXPECT_EQ(V::fromDouble(-0.0).hash(), V::fromDouble(0.0).hash());
  EXPECT_NE(V::fromDouble(NAN), V::fromDouble(NAN));

  auto instant = at(2024, 3, 5);
  EXPECT_NE(V::timestamp(instant, true), V::timestamp(instant, false));
  EXPECT_EQ(V::timestamp(instant, true), V::timestamp(instant, true));
  EXPECT_NE(V::timestamp(instant, true).hash(), V::timestamp(instant, false).hash());

  // Different cases never compare equal, even when they display alike.
  EXPECT_NE(V::fromInt(1), V::fromDouble(1.0));
  EXPECT_NE(V::text("1"), V::decimal("1"));
  EXPECT_NE(V::bytes("ab"), V::unknown("ab", "x"));
  EXPECT_NE(V::unknown("ab", "x"), V::unknown("ab", "y"));
  EXPECT_EQ(V::unknown("ab", "x"), V::unknown("ab", "x"));

  EXPECT_NE(V::date({2024, std::nullopt, 1}), V::date({2024, 0, 1}));  // absent is not zero
  EXPECT_EQ(V::null(), V::null());

  std::unordered_set<V> set{V::text("x"), V::text("x"), V::fromInt(1), V::fromDouble(1.0)};
  EXPECT_EQ(set.size(), 3u);
}

TEST(OrvelValue, StaysSmallAndKeepsShortPayloadsInline) {
  EXPECT_EQ(sizeof(V), 24u);
  // Inline and shared payloads of every size around the inline capacity read back
  // unchanged, each byte in its place, including embedded NULs.
  std::vector<std::size_t> sizes(31);
  std::iota(sizes.begin(), sizes.end(), 0u);
  sizes.push_back(1000);
  for (std::size_t size : sizes) {
    std::string payload;
    for (std::size_t i = 0; i < size; ++i) payload.push_back(static_cast<char>('a' + i % 26));
    if (size > 2) payload[1] = '\0';
    EXPECT_EQ(V::text(payload).textValue(), payload) << size;
    V v = V::bytes(payload);
    V copy = v;
    V moved = std::move(copy);
    EXPECT_EQ(moved.bytesValue(), payload) << size;
    EXPECT_EQ(v, moved);
  }
  V big = V::unknown(std::string(100, 'r'), "geometry");
  V assigned;
  assigned = big;
  EXPECT_EQ(assigned.typeName(), "geometry");
  EXPECT_EQ(assigned.bytesValue().size(), 100u);
}
