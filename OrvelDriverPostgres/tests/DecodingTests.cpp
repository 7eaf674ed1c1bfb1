/*
 * Feeds hand-built wire bytes to the PostgreSQL decoding functions and compares the text, type
 * names and values that come out, with no server involved. u16 and numericWire assemble a binary
 * numeric, and cell wraps a byte string as one result cell. A malformed numeric must yield no
 * text, while a cell that cannot be decoded must still keep its bytes and type name.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "OrvelDriverPostgres/PostgresNumeric.h"
#include "OrvelDriverPostgres/PostgresTypes.h"
#include "OrvelDriverPostgres/PostgresValueDecoder.h"

namespace orvel {
namespace {

// High byte first, the network order of the wire: 5000 is 0x1388 and becomes the bytes 13 88. The
// braces build a string of exactly two characters, so a zero keeps both its NUL bytes.
std::string u16(std::uint16_t v) { return {static_cast<char>(v >> 8), static_cast<char>(v & 0xFF)}; }

// The binary wire form of a numeric.
std::string numericWire(std::int16_t weight, std::uint16_t sign, std::uint16_t scale, std::vector<std::uint16_t> digits) {
  std::string out = u16(static_cast<std::uint16_t>(digits.size())) + u16(static_cast<std::uint16_t>(weight)) + u16(sign) + u16(scale);
  for (auto d : digits) out += u16(d);
  return out;
}

// Each digit is a base-10000 group worth 10000^(weight - position), and the scale sets how many
// decimals are written: weight 0 with {12, 5000} is 12 + 5000/10000, shown at scale 2 as 12.50.
TEST(PostgresNumeric, ExactTextFromWireDigits) {
  struct Case {
    std::string wire;
    std::string text;
  };
  const Case cases[] = {
      {numericWire(0, 0, 0, {}), "0"},
      {numericWire(0, 0, 2, {}), "0.00"},
      {numericWire(0, 0, 2, {12, 5000}), "12.50"},
      {numericWire(-1, 0x4000, 3, {10}), "-0.001"},
      {numericWire(-2, 0, 8, {1}), "0.00000001"},
      {numericWire(1, 0, 0, {1}), "10000"},  // trailing zero groups are left out on the wire
      {numericWire(2, 0x4000, 1, {1, 2, 3, 4000}), "-100020003.4"},
      {numericWire(9, 0, 0, {1234, 5678, 9012, 3456, 7890, 1234, 5678, 9012, 3456, 7890}),
       "1234567890123456789012345678901234567890"},
      {numericWire(0, 0xC000, 0, {}), "NaN"},
      {numericWire(0, 0xD000, 0, {}), "Infinity"},
      {numericWire(0, 0xF000, 0, {}), "-Infinity"},
  };
  for (const auto& c : cases) EXPECT_EQ(numericText(c.wire), c.text);
}

TEST(PostgresNumeric, RejectsMalformedWire) {
  EXPECT_FALSE(numericText("abc"));
  // The header takes 8 bytes and the digit 2; cutting at 9 leaves half of the digit that the count
  // promises.
  EXPECT_FALSE(numericText(numericWire(0, 0, 0, {1}).substr(0, 9)));  // digit cut short
  EXPECT_FALSE(numericText(numericWire(0, 0, 0, {10000})));             // not a base-10000 digit
  EXPECT_FALSE(numericText(numericWire(0, 0x1234, 0, {1})));            // no such sign
}

TEST(PostgresTypes, Names) {
  const std::pair<pgtype::Oid, const char*> cases[] = {
      {16, "BOOLEAN"}, {21, "SMALLINT"}, {23, "INTEGER"}, {20, "BIGINT"}, {700, "REAL"},
      {701, "DOUBLE PRECISION"}, {1700, "NUMERIC"}, {25, "TEXT"}, {1043, "VARCHAR"}, {1042, "CHARACTER"},
      {18, "CHAR"}, {19, "NAME"}, {17, "BYTEA"}, {2950, "UUID"}, {1082, "DATE"}, {1083, "TIME"},
      {1114, "TIMESTAMP"}, {1184, "TIMESTAMPTZ"}, {114, "JSON"}, {3802, "JSONB"}, {1007, "INTEGER[]"},
      {1009, "TEXT[]"}, {3614, "UNKNOWN 3614"}};
  for (const auto& [oid, name] : cases) EXPECT_EQ(pgtype::typeName(oid), name) << oid;
}

PostgresCell cell(const std::string& bytes, pgtype::Oid type, bool binary = true) {
  return {bytes.data(), static_cast<int>(bytes.size()), type, binary};
}

TEST(PostgresValueDecoder, UndecodableCellsBecomeUnknown) {
  // The largest 64-bit integer is how the server sends an infinite timestamp, which is no point in
  // time; binary jsonb starts with version byte 1, not 2; an int4 needs four bytes, not one.
  const std::string infinity("\x7f\xff\xff\xff\xff\xff\xff\xff", 8);
  const std::string jsonbV2 = std::string("\x02") + "{}";
  const std::string shortInt("\x01", 1);
  const std::pair<std::string, pgtype::Oid> cases[] = {
      {infinity, pgtype::kTimestamp}, {jsonbV2, pgtype::kJsonb}, {shortInt, pgtype::kInt4}};
  for (const auto& [bytes, type] : cases) {
    OrvelValue v = postgresValue(cell(bytes, type));
    ASSERT_EQ(v.kind(), OrvelValue::Kind::unknown) << type;
    EXPECT_EQ(v.bytesValue(), bytes);
    EXPECT_EQ(v.typeName(), pgtype::typeName(type));
  }
}

TEST(PostgresValueDecoder, NullTextFormatAndUnknownNull) {
  EXPECT_TRUE(postgresValue({nullptr, 0, pgtype::kNumeric, true}).isNull());
  // Text format is not parsed by its type: an int4 cell holding letters stays text, and the byte
  // FF, which is not UTF-8, becomes U+FFFD.
  EXPECT_EQ(postgresValue(cell("ok\xff", pgtype::kInt4, false)), OrvelValue::text("ok\xEF\xBF\xBD"));
  // Unlike postgresValue, this function turns a NULL cell into an unknown value with no bytes that
  // still carries its type name.
  EXPECT_EQ(postgresUnknownValue({nullptr, 0, pgtype::kTime, true}), OrvelValue::unknown("", "TIME"));
}

}  // namespace
}  // namespace orvel
