#pragma once
// One result cell, as libpq delivers it, to an OrvelValue.
#include <bit>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <type_traits>

#include "OrvelDriverKit/OrvelValue.h"
#include "OrvelDriverPostgres/PostgresTypes.h"
#include "OrvelPlatform/Unicode.h"

namespace orvel {

struct PostgresCell {
  const char* bytes = nullptr;  // null for SQL NULL
  int length = 0;
  pgtype::Oid type = 0;
  bool binary = true;  // the result format of the column
};

// Every cell postgresValue does not decode in line: NULL, text format, and the kinds
// after the commonest.
OrvelValue postgresOtherValue(const PostgresCell& cell);

// The wire's big-endian integers, read in one load and one swap.
template <class T>
T loadBigEndian(const char* bytes) {
  using U = std::make_unsigned_t<T>;
  U value;
  std::memcpy(&value, bytes, sizeof value);
  if constexpr (std::endian::native == std::endian::little) {
    if constexpr (sizeof(U) == 2) value = __builtin_bswap16(value);
    if constexpr (sizeof(U) == 4) value = __builtin_bswap32(value);
    if constexpr (sizeof(U) == 8) value = __builtin_bswap64(value);
  }
  return static_cast<T>(value);
}

// Decodes the binary wire formats of the mapped types; a cell of any other type, or one
// whose bytes do not decode (infinite dates, a jsonb of an unknown version), is `unknown`.
// The commonest kinds in line: every cell of a result passes here.
inline OrvelValue postgresValue(const PostgresCell& cell) {
  if (cell.bytes && cell.binary) {
    using namespace pgtype;
    switch (cell.type) {
      case kInt4:
        if (cell.length == 4) return OrvelValue::fromInt(loadBigEndian<std::int32_t>(cell.bytes));
        break;
      case kInt8:
        if (cell.length == 8) return OrvelValue::fromInt(loadBigEndian<std::int64_t>(cell.bytes));
        break;
      case kInt2:
        if (cell.length == 2) return OrvelValue::fromInt(loadBigEndian<std::int16_t>(cell.bytes));
        break;
      case kFloat8:
        if (cell.length == 8)
          return OrvelValue::fromDouble(std::bit_cast<double>(loadBigEndian<std::uint64_t>(cell.bytes)));
        break;
      case kBool:
        if (cell.length == 1) return OrvelValue::fromBool(cell.bytes[0] != 0);
        break;
      case kText:
      case kVarchar:
      case kBpchar:
      case kName: {
        // Always UTF-8 but from a SQL_ASCII database read in its own encoding, whose other
        // bytes postgresOtherValue keeps.
        const std::string_view text(cell.bytes, static_cast<std::size_t>(cell.length));
        if (unicode::isValidUTF8(text)) return OrvelValue::text(text);
        break;
      }
      default:
        break;
    }
  }
  return postgresOtherValue(cell);
}

// Text-format cells become text; binary ones keep their raw bytes and the type's name.
OrvelValue postgresUnknownValue(const PostgresCell& cell);

}  // namespace orvel
