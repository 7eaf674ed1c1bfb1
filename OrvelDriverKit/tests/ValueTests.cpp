#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <memory>
#include <new>
#include <numeric>
#include <string>
#include <thread>
#include <unordered_set>
#include <vector>

#include "OrvelDriverKit/OrvelValue.h"
#include "OrvelPlatform/CivilTime.h"
#include "OrvelPlatform/Memory.h"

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
  // The grid shows the engine's text too, where there is one.
  EXPECT_EQ(V::unknown(std::string(100, 'r'), "_int4", "{1,2}").displayString(), "{1,2}");
  EXPECT_EQ(V::unknown(std::string(100, 'r'), "_int4").displayString(), "<_int4: 100 bytes>");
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

namespace {
// A payload of `size` bytes, each in its place, with an embedded NUL.
std::string payloadOf(std::size_t size, char first = 'a') {
  std::string payload;
  for (std::size_t i = 0; i < size; ++i) payload.push_back(static_cast<char>(first + i % 26));
  if (size > 2) payload[1] = '\0';
  return payload;
}

// Placed by `arena` into storage of its own, as a result store places a cell.
struct Placed {
  alignas(V) unsigned char storage[sizeof(V)];
  Placed(PayloadArena& arena, V& from) { arena.place(reinterpret_cast<V*>(storage), from); }
  ~Placed() { value().~V(); }
  Placed(const Placed&) = delete;
  Placed& operator=(const Placed&) = delete;
  V& value() { return *std::launder(reinterpret_cast<V*>(storage)); }
};
}  // namespace

// Every kind of payload at the sizes around what a cell holds inline and what an arena
// takes: the arena copies exactly the long plain ones, leaving the source as it was; every
// other value in a block of its own is moved, and one held inline copied, its source left
// as it was too. Either way the placed value reads, compares, hashes and shows as
// the original did, and copies of it outlive the arena and each other.
TEST(PayloadArena, TakesTheLongPlainPayloadsAndLeavesEveryValueAsItWas) {
  using Make = V (*)(std::string_view);
  const std::pair<const char*, Make> kinds[] = {
      {"text", [](std::string_view s) { return V::text(s); }},
      {"bytes", [](std::string_view s) { return V::bytes(s); }},
      {"decimal", [](std::string_view s) { return V::decimal(s); }},
      {"json", [](std::string_view s) { return V::json(s); }},
      {"unknown", [](std::string_view s) { return V::unknown(s, "geometry", "POINT(1 2)"); }},
  };
  const std::size_t sizes[] = {0, 1, 22, 23, 24, PayloadArena::kLargestPayload - 1, PayloadArena::kLargestPayload,
                               PayloadArena::kLargestPayload + 1, 5000};
  std::vector<V> kept;
  {
    PayloadArena arena;
    for (const auto& [name, make] : kinds)
      for (std::size_t size : sizes) {
        SCOPED_TRACE(std::string(name) + " of " + std::to_string(size) + " bytes");
        const std::string payload = payloadOf(size);
        const V original = make(payload);
        V from = make(payload);
        const char* before = from.bytesValue().data();
        Placed placed(arena, from);
        V& value = placed.value();
        const bool taken = std::string_view(name) != "unknown" && size > 22 && size <= PayloadArena::kLargestPayload;
        if (taken) {
          EXPECT_EQ(from, original) << "the source keeps its payload";
          EXPECT_EQ(from.bytesValue().data(), before);
          EXPECT_NE(value.bytesValue().data(), before) << "copied into the arena";
        } else if (size > 22 || std::string_view(name) == "unknown") {
          EXPECT_TRUE(from.isNull()) << "moved";
          if (size > 22) {
            EXPECT_EQ(value.bytesValue().data(), before) << "its own block, not copied";
          }
        } else {
          EXPECT_EQ(from, original) << "inline: copied, the source left as it was";
          EXPECT_EQ(from.bytesValue(), payload);
        }
        EXPECT_EQ(value.kind(), original.kind());
        EXPECT_EQ(value.bytesValue(), payload);
        EXPECT_EQ(value, original);
        EXPECT_EQ(original, value);
        EXPECT_EQ(value.hash(), original.hash());
        EXPECT_EQ(value.displayString(), original.displayString());
        std::string exported, expected;
        value.appendExportText(exported);
        original.appendExportText(expected);
        EXPECT_EQ(exported, expected);
        EXPECT_EQ(value.typeName(), original.typeName());
        EXPECT_EQ(value.engineText(), original.engineText());
        // Copied, assigned over and moved, it stays the same value.
        V copy = value;
        V assigned = V::text(payloadOf(40, 'k'));
        assigned = value;
        V moved = std::move(copy);
        EXPECT_EQ(moved, original);
        EXPECT_EQ(assigned, original);
        assigned = assigned;  // self-assignment keeps it
        EXPECT_EQ(assigned.bytesValue(), payload);
        kept.push_back(moved);
        kept.push_back(std::move(assigned));
      }
  }
  // The arena and the placed values are gone; the copies hold what they refer to.
  std::size_t i = 0;
  for (const auto& [name, make] : kinds)
    for (std::size_t size : sizes) {
      EXPECT_EQ(kept[i++], make(payloadOf(size))) << name << " " << size;
      EXPECT_EQ(kept[i++].bytesValue(), payloadOf(size)) << name << " " << size;
    }
}

// Payloads by the thousand fill block after block, none of them moving once written;
// values released while the arena still fills, or long after it is gone, free each block
// once (the sanitizer build sees a block freed early, twice or never).
TEST(PayloadArena, FillsBlockAfterBlockAndEachIsFreedWithItsLastValue) {
  std::vector<std::string> payloads;
  for (std::size_t i = 0; i < 20000; ++i) payloads.push_back(payloadOf(23 + i % (PayloadArena::kLargestPayload - 22), static_cast<char>('A' + i % 7)));
  std::vector<std::unique_ptr<Placed>> placed;
  std::vector<V> sources;
  sources.reserve(payloads.size());
  std::vector<const char*> addresses;
  PayloadArena arena;
  for (const auto& payload : payloads) {
    sources.push_back(V::text(payload));
    placed.push_back(std::make_unique<Placed>(arena, sources.back()));
    addresses.push_back(placed.back()->value().textValue().data());
    // Every third one is dropped at once, while its block is still being filled.
    if (placed.size() % 3 == 0) placed.back().reset();
  }
  std::vector<V> copies;
  for (std::size_t i = 0; i < placed.size(); ++i)
    if (placed[i]) {
      EXPECT_EQ(placed[i]->value().textValue(), payloads[i]) << i;
      EXPECT_EQ(placed[i]->value().textValue().data(), addresses[i]) << i;
      if (i % 2 == 0) copies.push_back(placed[i]->value());
    }
  sources.clear();
  placed.clear();
  arena.finishBlock();
  std::size_t c = 0;
  for (std::size_t i = 0; i < payloads.size(); ++i)
    if ((i + 1) % 3 != 0 && i % 2 == 0) {
      ASSERT_EQ(copies[c++].textValue(), payloads[i]) << i;
    }
  EXPECT_EQ(c, copies.size());

  // A moved arena goes on filling; the one moved from starts afresh.
  PayloadArena moved = std::move(arena);
  V from = V::json(payloadOf(30));
  Placed again(moved, from);
  EXPECT_EQ(again.value(), V::json(payloadOf(30)));
  arena = std::move(moved);
  V other = V::bytes(payloadOf(100));
  Placed third(arena, other);
  EXPECT_EQ(third.value().bytesValue(), payloadOf(100));
}

// Values of one block copied to another thread and released there while this one goes on
// writing into the same block: the count is shared, the bytes a value refers to are never
// written again (the thread sanitizer build checks both).
TEST(PayloadArena, ValuesMayBeReleasedOnAnotherThreadWhileTheArenaFills) {
  PayloadArena arena;
  std::vector<std::unique_ptr<Placed>> placed;
  std::vector<V> sources;
  sources.reserve(2000);
  for (int i = 0; i < 1000; ++i) {
    sources.push_back(V::text(payloadOf(40)));
    placed.push_back(std::make_unique<Placed>(arena, sources.back()));
  }
  std::vector<V> handed;
  for (auto& p : placed) handed.push_back(p->value());
  std::size_t sameOnTheOtherSide = 0;
  std::thread other([&, values = std::move(handed)]() mutable {
    for (const auto& v : values) sameOnTheOtherSide += v.textValue() == payloadOf(40) ? 1 : 0;
    values.clear();
  });
  for (int i = 0; i < 1000; ++i) {
    sources.push_back(V::text(payloadOf(50)));
    placed.push_back(std::make_unique<Placed>(arena, sources.back()));
  }
  placed.clear();
  other.join();
  EXPECT_EQ(sameOnTheOtherSide, 1000u);
}

// A block made ahead of need is asked for once the current one is half full and used as the
// next one; a second one offered meanwhile, or one never used, is freed (the sanitizer
// build sees a block lost or freed twice).
TEST(PayloadArena, UsesTheBlockSuppliedAheadAsItsNext) {
  PayloadArena arena;
  EXPECT_EQ(arena.blockWanted(), 0u) << "no block yet: the first is a small one of its own";
  std::vector<V> sources;
  sources.reserve(4000);
  std::vector<std::unique_ptr<Placed>> placed;
  auto place = [&](std::size_t size) {
    sources.push_back(V::text(payloadOf(size)));
    placed.push_back(std::make_unique<Placed>(arena, sources.back()));
    return placed.back()->value().textValue().data();
  };
  std::size_t used = 0;
  while (used * 2 < PayloadArena::kFirstBlockBytes) {
    place(100);
    used += 100;
    if (used * 2 < PayloadArena::kFirstBlockBytes) { EXPECT_EQ(arena.blockWanted(), 0u) << "less than half full"; }
  }
  const std::size_t wanted = arena.blockWanted();
  ASSERT_EQ(wanted, PayloadArena::kFirstBlockBytes * 2);
  auto* supplied = static_cast<char*>(std::malloc(PayloadArena::blockBytes(wanted)));
  arena.supplyBlock(supplied, wanted);
  EXPECT_EQ(arena.blockWanted(), 0u) << "it has a spare";
  arena.supplyBlock(std::malloc(PayloadArena::blockBytes(wanted)), wanted);  // one too many: freed
  const char* at = nullptr;
  while (used + 100 <= PayloadArena::kFirstBlockBytes) {
    at = place(100);
    used += 100;
    EXPECT_FALSE(at >= supplied && at < supplied + PayloadArena::blockBytes(wanted));
  }
  at = place(100);  // no room left: the supplied block is next
  EXPECT_TRUE(at >= supplied && at < supplied + PayloadArena::blockBytes(wanted));
  EXPECT_EQ(placed.back()->value(), V::text(payloadOf(100)));
  placed.clear();
  // A spare that is never used goes with the arena.
  PayloadArena other;
  other.supplyBlock(std::malloc(PayloadArena::blockBytes(wanted)), wanted);
}

// Once a store is complete the arena gives back its spare and the untouched pages of its
// block; the values already placed keep their bytes, and filling that block again later
// maps its pages afresh.
TEST(PayloadArena, ShrinkToFitGivesBackWhatIsUnusedAndFillingGoesOn) {
  const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  PayloadArena arena;
  std::vector<V> sources;
  sources.reserve(4000);
  std::vector<std::unique_ptr<Placed>> placed;
  auto place = [&](std::size_t size, char first) {
    sources.push_back(V::text(payloadOf(size, first)));
    placed.push_back(std::make_unique<Placed>(arena, sources.back()));
    return placed.back()->value().textValue().data();
  };
  // A large block made ahead, faulted in as the release thread makes it, used once the
  // first block is full.
  const std::size_t capacity = 64 * page;
  auto* supplied = static_cast<char*>(std::malloc(PayloadArena::blockBytes(capacity)));
  ASSERT_NE(supplied, nullptr);
  memory::prefault(supplied, PayloadArena::blockBytes(capacity));
  arena.supplyBlock(supplied, capacity);
  const char* at = nullptr;
  while (!(at >= supplied && at < supplied + PayloadArena::blockBytes(capacity))) at = place(200, 'a');
  for (int i = 0; i < 10; ++i) at = place(200, 'b');
  const char* filled = at + 200;  // the end of the last payload
  auto residentPagesAfter = [&](const char* from) {
    const auto first = (reinterpret_cast<std::uintptr_t>(from) / page + 1) * page;
    const auto end = reinterpret_cast<std::uintptr_t>(supplied + PayloadArena::blockBytes(capacity)) / page * page;
    std::vector<unsigned char> in((end - first) / page);
    EXPECT_EQ(mincore(reinterpret_cast<void*>(first), end - first, in.data()), 0);
    std::size_t count = 0;
    for (auto flag : in) count += flag & 1u;
    return count;
  };
  ASSERT_GT(residentPagesAfter(filled), 50u);

  arena.shrinkToFit();
  EXPECT_EQ(residentPagesAfter(filled), 0u);
  const std::size_t before = placed.size();
  for (std::size_t i = 0; i < before; ++i) EXPECT_EQ(placed[i]->value(), sources[i]) << "value " << i;
  // Filling goes on in the same block, then in blocks of its own again.
  while (placed.size() < before + 3000) place(150, 'c');
  for (std::size_t i = 0; i < placed.size(); ++i) ASSERT_EQ(placed[i]->value(), sources[i]) << "value " << i;
  EXPECT_GT(residentPagesAfter(filled), 50u);
  placed.clear();
}
