/*
 * Turns the raw bytes of one column into a cell value, chosen by the column's type code.
 * Variable-length types are handled first, because for them length 0 is a real value; for the
 * remaining types it means null. A fixed-size type is read only after its length is checked, and
 * whatever cannot be read is kept as an unknown value with its bytes and type name. Nothing is
 * stored between calls.
 */
#include "OrvelDriverSQLServer/SQLServerValues.h"

#include <sybdb.h>
#include <sybfront.h>

#include <cstdint>
#include <cstring>

#include "OrvelPlatform/Unicode.h"

namespace orvel {

namespace {

// 1900-01-01T00:00:00Z, the base of TDS dates, in microseconds from the Unix epoch.
constexpr std::int64_t kTdsEpochMicros = -2208988800LL * 1000000;

// Copies instead of casting the pointer, since the column data need not be aligned for T. It reads
// sizeof(T) bytes unchecked, so callers test the length with has() first.
template <class T>
T read(const unsigned char* data) {
  T value;
  std::memcpy(&value, data, sizeof value);
  return value;
}

// The view does not own the bytes. A negative length would turn into a huge size, so callers rule
// it out beforehand.
std::string_view bytesOf(const unsigned char* data, int length) {
  return {reinterpret_cast<const char*>(data), static_cast<std::size_t>(length)};
}

// UTF-8 as sent by the library; invalid sequences become U+FFFD.
OrvelValue textValue(const unsigned char* data, int length) {
  auto text = bytesOf(data, length);
  if (unicode::isValidUTF8(text)) return OrvelValue::text(text);
  return OrvelValue::text(unicode::toUTF8(unicode::toUTF16(text)));
}

// Money and decimals become text, not double, so their digits are not rounded to binary. No
// connection is needed for the conversion.
OrvelValue convertedDecimal(int typeCode, const unsigned char* data, int length) {
  BYTE buffer[64];
  DBINT converted = dbconvert(nullptr, typeCode, data, length, SYBCHAR, buffer, sizeof buffer);
  // dbconvert returns -1 on failure; the result is then a decimal with empty text, not null.
  if (converted <= 0) return OrvelValue::decimal("");
  // Keeps the view inside the buffer whatever length is reported.
  int used = converted < 64 ? converted : 64;
  auto text = bytesOf(buffer, used);
  if (unicode::isValidUTF8(text)) return OrvelValue::decimal(text);
  return OrvelValue::decimal(unicode::toUTF8(unicode::toUTF16(text)));
}

// Day 25567 is 2208988800 seconds after the base, which cancels the constant and gives 1970-01-01.
OrvelValue timestampAt(std::int64_t microsFromTdsEpoch) {
  return OrvelValue::timestamp(Instant(std::chrono::microseconds(kTdsEpochMicros + microsFromTdsEpoch)), false);
}

bool has(int length, int needed) { return length >= needed; }

}  // namespace

// Some codes share a name: both money sizes are "money" and both date sizes "datetime", so the
// name alone does not tell how many bytes a value has.
std::string sqlServerTypeName(int typeCode) {
  switch (typeCode) {
    case SYBIMAGE: return "image";
    case SYBTEXT: return "text";
    case SYBVARBINARY: return "varbinary";
    case SYBVARCHAR: return "varchar";
    case SYBBINARY: return "binary";
    case SYBCHAR: return "char";
    case SYBINT1: return "tinyint";
    case SYBBIT:
    case SYBBITN: return "bit";
    case SYBINT2: return "smallint";
    case SYBINT4: return "int";
    case SYBINT8: return "bigint";
    case SYBREAL: return "real";
    case SYBFLT8: return "float";
    case SYBMONEY:
    case SYBMONEYN:
    case SYBMONEY4: return "money";
    case SYBDECIMAL: return "decimal";
    case SYBNUMERIC: return "numeric";
    case SYBDATETIME4:
    case SYBDATETIME: return "datetime";
    default: return "unknown(" + std::to_string(typeCode) + ")";
  }
}

OrvelValue sqlServerValue(int typeCode, const unsigned char* data, int length) {
  if (!data || length < 0) return OrvelValue::null();
  switch (typeCode) {
    case SYBIMAGE:
    case SYBVARBINARY:
    case SYBBINARY:
      return OrvelValue::bytes(bytesOf(data, length));
    case SYBTEXT:
    case SYBVARCHAR:
    case SYBCHAR:
      return textValue(data, length);
    default:
      break;
  }
  // Every other type has a fixed size; a shorter buffer holds no value of it.
  if (length == 0) return OrvelValue::null();
  switch (typeCode) {
    case SYBINT1:
      // Unsigned, unlike the wider integers: byte 0xFF is 255, not -1.
      if (has(length, 1)) return OrvelValue::fromInt(read<std::uint8_t>(data));
      break;
    case SYBBIT:
    case SYBBITN:
      if (has(length, 1)) return OrvelValue::fromBool(data[0] != 0);
      break;
    case SYBINT2:
      if (has(length, 2)) return OrvelValue::fromInt(read<std::int16_t>(data));
      break;
    case SYBINT4:
      if (has(length, 4)) return OrvelValue::fromInt(read<std::int32_t>(data));
      break;
    case SYBINT8:
      if (has(length, 8)) return OrvelValue::fromInt(read<std::int64_t>(data));
      break;
    case SYBREAL:
      if (has(length, 4)) return OrvelValue::fromDouble(read<float>(data));
      break;
    case SYBFLT8:
      if (has(length, 8)) return OrvelValue::fromDouble(read<double>(data));
      break;
    case SYBMONEY:
    case SYBMONEYN:
    case SYBMONEY4:
    case SYBDECIMAL:
    case SYBNUMERIC:
      return convertedDecimal(typeCode, data, length);
    case SYBDATETIME4:
      if (has(length, 4)) {
        // Two unsigned 16-bit halves, days then minutes. Days 1 and minutes 90 make 86400 + 5400 =
        // 91800 seconds, that is 1900-01-02 01:30.
        std::int64_t days = read<std::uint16_t>(data);
        std::int64_t minutes = read<std::uint16_t>(data + 2);
        return timestampAt((days * 86400 + minutes * 60) * 1000000);
      }
      break;
    case SYBDATETIME:
      if (has(length, 8)) {
        // Signed, because dates before 1900 have a negative day count; the ticks still run forward
        // from midnight of that day.
        std::int64_t days = read<std::int32_t>(data);
        std::int64_t ticks = read<std::uint32_t>(data + 4);  // 1/300 seconds
        // One tick is 10000/3 microseconds, and the + 1 makes the division round to the nearest: 1
        // tick gives 3333, 2 ticks 6667 (6666 without it) and 3 ticks 10000.
        return timestampAt(days * 86400 * 1000000 + (ticks * 10000 + 1) / 3);
      }
      break;
    default:
      return OrvelValue::unknown(bytesOf(data, length), sqlServerTypeName(typeCode));
  }
  // Reached when a known type has too few bytes: an int column with 2 bytes gives an unknown value
  // labelled "int" that holds those 2 bytes.
  return OrvelValue::unknown(bytesOf(data, length), sqlServerTypeName(typeCode));
}

}  // namespace orvel
