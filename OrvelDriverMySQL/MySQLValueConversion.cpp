/*
 * Sorts each result cell by its column's type code and builds the matching OrvelValue, along two
 * routes. orvelValueFromText parses the characters of a text-protocol cell, while
 * orvelValueFromBinary decodes a prepared-statement cell and moves its pointer to the next one, so
 * binary cells must be read in column order. Both routes meet in orvelValueFromInteger,
 * orvelValueFromTime and orvelValueFromBytes, which hold the rules on range, zero dates and
 * character sets. No state is kept between calls. Content that fails a check becomes an unknown
 * value or the server's own text, not an error.
 */
#include "OrvelDriverMySQL/MySQLValueConversion.h"

#include <bit>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <type_traits>

#include "OrvelPlatform/CivilTime.h"

namespace orvel {

namespace {

// The character set number MySQL gives binary strings. It alone separates BLOB from TEXT or BINARY
// from CHAR, since each pair shares a type code.
constexpr unsigned kBinaryCharset = 63;
// Type codes the client library's header may not name (they never reach it from
// MariaDB, but a MySQL server can send them).
constexpr unsigned kTypeTimestamp2 = 17, kTypeDatetime2 = 18, kTypeTime2 = 19, kTypeJSON = 245;

// Keeps the raw bytes beside the name of their type, so a cell that cannot be read still reaches
// the caller and the rest of its row goes on.
OrvelValue fallback(const MYSQL_FIELD& field, std::string_view raw) {
  return OrvelValue::unknown(raw, mysqlTypeName(field.type));
}

// A temporal value no cell kind holds (a TIME, a zero date) keeps the server's own text:
// shown as the server shows it, and written back as a literal the server reads the same.
OrvelValue temporalTextValue(std::string_view text) { return OrvelValue::text(text); }

// YEAR counts as an integer. BIT does not: its bytes come most significant first, so it goes
// through orvelValueFromBytes to bitValue.
bool isIntegerType(unsigned type) {
  switch (type) {
    case MYSQL_TYPE_TINY:
    case MYSQL_TYPE_SHORT:
    case MYSQL_TYPE_LONG:
    case MYSQL_TYPE_LONGLONG:
    case MYSQL_TYPE_INT24:
    case MYSQL_TYPE_YEAR:
      return true;
    default:
      return false;
  }
}

// Both the binary decoder and bindKind rely on this list, so a type code added here is read as a
// date or time cell in either protocol.
bool isTemporalType(unsigned type) {
  switch (type) {
    case MYSQL_TYPE_TIMESTAMP:
    case kTypeTimestamp2:
    case MYSQL_TYPE_DATETIME:
    case kTypeDatetime2:
    case MYSQL_TYPE_DATE:
    case MYSQL_TYPE_TIME:
    case kTypeTime2:
      return true;
    default:
      return false;
  }
}

// These codes do not tell text from binary data; orvelValueFromBytes decides that by character
// set. JSON and the decimals are left out because it handles them before it asks here.
bool isStringType(unsigned type) {
  switch (type) {
    case MYSQL_TYPE_VARCHAR:
    case MYSQL_TYPE_ENUM:
    case MYSQL_TYPE_SET:
    case MYSQL_TYPE_TINY_BLOB:
    case MYSQL_TYPE_MEDIUM_BLOB:
    case MYSQL_TYPE_LONG_BLOB:
    case MYSQL_TYPE_BLOB:
    case MYSQL_TYPE_VAR_STRING:
    case MYSQL_TYPE_STRING:
    case MYSQL_TYPE_GEOMETRY:
      return true;
    default:
      return false;
  }
}

// A BIT value is sent as its bytes, most significant first, in both protocols.
OrvelValue bitValue(const MYSQL_FIELD& field, std::string_view bytes) {
  // A ninth byte would push the first one out of the 64 bits and change the number silently.
  if (bytes.size() > 8) return fallback(field, bytes);
  std::uint64_t value = 0;
  // The bytes 1 and 2 give 1, then 1 * 256 + 2 = 258. No bytes at all give 0.
  for (unsigned char c : bytes) value = (value << 8) | c;
  // A BIT(64) with its top bit set would turn negative as a signed integer, so it is kept as
  // unknown bytes.
  if (value > static_cast<std::uint64_t>(INT64_MAX)) return fallback(field, bytes);
  return OrvelValue::fromInt(static_cast<std::int64_t>(value));
}

// The server's text form of a date, date-time or time value.
std::string temporalText(const MYSQL_FIELD& field, const MYSQL_TIME& t) {
  char buffer[64];
  int n = 0;
  switch (field.type) {
    case MYSQL_TYPE_DATE:
      n = std::snprintf(buffer, sizeof buffer, "%04u-%02u-%02u", t.year, t.month, t.day);
      break;
    case MYSQL_TYPE_TIME:
    case kTypeTime2:
      // Days are folded into the hours, so 2 days and 3 hours print as 51. Values from binaryTime
      // have their days folded in already and a day of 0, so nothing is counted twice.
      n = std::snprintf(buffer, sizeof buffer, "%s%02u:%02u:%02u", t.neg ? "-" : "", t.day * 24 + t.hour, t.minute,
                        t.second);
      break;
    default:
      n = std::snprintf(buffer, sizeof buffer, "%04u-%02u-%02u %02u:%02u:%02u", t.year, t.month, t.day, t.hour,
                        t.minute, t.second);
  }
  std::string text(buffer, static_cast<std::size_t>(n));
  // The fraction is printed with all six digits, then cut to the column's own count: 120000
  // microseconds with 2 decimals give ".120000", of which ".12" is kept. A decimals value above 6
  // means the count is not known, and no fraction is added.
  if (field.type != MYSQL_TYPE_DATE && field.decimals > 0 && field.decimals <= 6) {
    std::snprintf(buffer, sizeof buffer, ".%06lu", t.second_part);
    text.append(buffer, 1 + field.decimals);
  }
  return text;
}

// Reads "YYYY-MM-DD", "YYYY-MM-DD HH:MM:SS[.ffffff]" or "[-]H:MM:SS[.ffffff]".
bool parseTemporal(std::string_view s, unsigned type, MYSQL_TIME& t) {
  // Parts the text does not mention stay zero, so a date alone reads as midnight.
  std::memset(&t, 0, sizeof t);
  const char* p = s.data();
  const char* end = s.data() + s.size();
  // Takes digits of any count and no sign, and checks no range: a month of 13 passes here and is
  // caught in orvelValueFromTime.
  auto number = [&](unsigned& out) {
    auto r = std::from_chars(p, end, out);
    if (r.ec != std::errc() || r.ptr == p) return false;
    p = r.ptr;
    return true;
  };
  auto expect = [&](char c) {
    if (p == end || *p != c) return false;
    ++p;
    return true;
  };
  // Having no fraction is fine, but a dot needs at least one digit after it. The digits are scaled
  // to microseconds: ".5" reads as 5 and is multiplied by ten five times, giving 500000. Digits
  // past the sixth are stepped over without rounding.
  auto fraction = [&] {
    if (p == end || *p != '.') return true;
    ++p;
    unsigned long value = 0;
    int digits = 0;
    for (; p != end && *p >= '0' && *p <= '9'; ++p, ++digits)
      if (digits < 6) value = value * 10 + static_cast<unsigned long>(*p - '0');
    for (int d = digits; d < 6; ++d) value *= 10;
    t.second_part = value;
    return digits > 0;
  };
  if (type == MYSQL_TYPE_TIME || type == kTypeTime2) {
    if (p != end && *p == '-') {
      t.neg = 1;
      ++p;
    }
    return number(t.hour) && expect(':') && number(t.minute) && expect(':') && number(t.second) && fraction() &&
           p == end;
  }
  // Each step moves p forward, so the order of the && chain is the order of the text. Anything
  // left over at the end fails the parse.
  if (!(number(t.year) && expect('-') && number(t.month) && expect('-') && number(t.day))) return false;
  if (p == end) return true;
  return expect(' ') && number(t.hour) && expect(':') && number(t.minute) && expect(':') && number(t.second) &&
         fraction() && p == end;
}

}  // namespace

// The cases are plain numbers, so codes the client library's header may not name, such as 245,
// still get a name.
std::string mysqlTypeName(unsigned typeCode) {
  const char* name = nullptr;
  switch (typeCode) {
    case 0: name = "DECIMAL"; break;
    case 1: name = "TINY"; break;
    case 2: name = "SHORT"; break;
    case 3: name = "LONG"; break;
    case 4: name = "FLOAT"; break;
    case 5: name = "DOUBLE"; break;
    case 6: name = "NULL"; break;
    case 7: name = "TIMESTAMP"; break;
    case 8: name = "LONGLONG"; break;
    case 9: name = "INT24"; break;
    case 10: name = "DATE"; break;
    case 11: name = "TIME"; break;
    case 12: name = "DATETIME"; break;
    case 13: name = "YEAR"; break;
    case 14: name = "NEWDATE"; break;
    case 15: name = "VARCHAR"; break;
    case 16: name = "BIT"; break;
    case 17: name = "TIMESTAMP2"; break;
    case 18: name = "DATETIME2"; break;
    case 19: name = "TIME2"; break;
    case 245: name = "JSON"; break;
    case 246: name = "NEWDECIMAL"; break;
    case 247: name = "ENUM"; break;
    case 248: name = "SET"; break;
    case 249: name = "TINY_BLOB"; break;
    case 250: name = "MEDIUM_BLOB"; break;
    case 251: name = "LONG_BLOB"; break;
    case 252: name = "BLOB"; break;
    case 253: name = "VAR_STRING"; break;
    case 254: name = "STRING"; break;
    case 255: name = "GEOMETRY"; break;
    default:
      return "MYSQL_TYPE_UNKNOWN (" + std::to_string(typeCode) + ")";
  }
  return std::string("MYSQL_TYPE_") + name;
}

std::vector<ColumnMeta> columnMetas(const MYSQL_FIELD* fields, unsigned count) {
  std::vector<ColumnMeta> columns;
  columns.reserve(count);
  // The label is taken by its length. This needs the library's own fields: the copies
  // MySQLPreparedResult keeps for making values have their name pointers cleared.
  for (unsigned i = 0; i < count; ++i)
    columns.push_back({std::string(fields[i].name, fields[i].name_length), mysqlTypeName(fields[i].type)});
  return columns;
}

// Whatever no earlier test claims is bytes, which covers decimals, BIT, JSON, strings and codes
// not known here; orvelValueFromBytes then sorts those out.
MySQLBindKind bindKind(const MYSQL_FIELD& field) {
  if (field.type == MYSQL_TYPE_NULL) return MySQLBindKind::null;
  if (isIntegerType(field.type)) return MySQLBindKind::integer;
  if (field.type == MYSQL_TYPE_FLOAT || field.type == MYSQL_TYPE_DOUBLE) return MySQLBindKind::floating;
  if (isTemporalType(field.type)) return MySQLBindKind::temporal;
  return MySQLBindKind::bytes;
}

// The bits of a signed column must already be sign-extended to 64. With all 64 bits set, a signed
// column gives -1 and an unsigned one the decimal 18446744073709551615.
OrvelValue orvelValueFromInteger(const MYSQL_FIELD& field, std::uint64_t bits) {
  // An unsigned value beyond the signed range stays exact as decimal digits, which
  // read as the number and write back through a literal unchanged.
  if ((field.flags & UNSIGNED_FLAG) && bits > static_cast<std::uint64_t>(INT64_MAX))
    return OrvelValue::decimal(std::to_string(bits));
  return OrvelValue::fromInt(static_cast<std::int64_t>(bits));
}

OrvelValue orvelValueFromTime(const MYSQL_FIELD& field, const MYSQL_TIME& t) {
  // MySQL can store dates with a zero part, such as 2024-00-00. They name no calendar day, so they
  // keep their text.
  const bool noDate = t.year == 0 || t.month == 0 || t.day == 0;
  switch (field.type) {
    case MYSQL_TYPE_TIMESTAMP:
    case kTypeTimestamp2:
    case MYSQL_TYPE_DATETIME:
    case kTypeDatetime2: {
      // The upper bounds matter for cells parsed from text, where parseTemporal lets any number
      // through.
      if (noDate || t.month > 12 || t.day > 31) return temporalTextValue(temporalText(field, t));
      civil::DateTime fields{t.year, static_cast<int>(t.month), static_cast<int>(t.day), static_cast<int>(t.hour),
                             static_cast<int>(t.minute), static_cast<int>(t.second),
                             static_cast<int>(t.second_part)};
      Instant instant{std::chrono::microseconds(civil::toMicroseconds(fields))};
      // TIMESTAMP and DATETIME turn into an instant by the same arithmetic; this flag is what
      // tells a real point in time from a wall-clock reading without a zone.
      bool aware = field.type == MYSQL_TYPE_TIMESTAMP || field.type == kTypeTimestamp2;
      // The session prints a TIMESTAMP in its zone (UTC) without naming the zone, and
      // every value with its column's fractional digits (unknown above 6).
      const int digits = field.decimals <= 6 ? static_cast<int>(field.decimals) : -1;
      return OrvelValue::timestamp(instant, aware, false, digits);
    }
    case MYSQL_TYPE_DATE:
      if (noDate) return temporalTextValue(temporalText(field, t));
      return OrvelValue::date({static_cast<int>(t.year), static_cast<int>(t.month), static_cast<int>(t.day)});
    default:
      // TIME has no cell of its own; it keeps the server's text form.
      return temporalTextValue(temporalText(field, t));
  }
}

// Text cells of integer, floating and temporal columns are dealt with before this point, so the
// default case sees strings and types with no rule of their own, which become unknown values.
OrvelValue orvelValueFromBytes(const MYSQL_FIELD& field, std::string_view bytes) {
  switch (field.type) {
    case MYSQL_TYPE_DECIMAL:
    case MYSQL_TYPE_NEWDECIMAL:
      return OrvelValue::decimal(bytes);
    case MYSQL_TYPE_BIT:
      return bitValue(field, bytes);
    case kTypeJSON:
      return OrvelValue::json(bytes);
    case MYSQL_TYPE_NULL:
      return OrvelValue::null();
    default:
      if (isStringType(field.type))
        return field.charsetnr == kBinaryCharset ? OrvelValue::bytes(bytes) : OrvelValue::text(bytes);
      return fallback(field, bytes);
  }
}

namespace {

// Little-endian numbers of the wire.
template <class T>
T littleEndian(const unsigned char* at) {
  // Built up unsigned, so that the shifts below never touch a sign bit; the cast at the end gives
  // a signed T its sign back.
  std::make_unsigned_t<T> bits = 0;
  if constexpr (std::endian::native == std::endian::little) {
    // A cell can start at any address in the packet, so the bytes are copied instead of being read
    // through a cast pointer.
    std::memcpy(&bits, at, sizeof bits);
  } else {
    // Runs from the last byte, the most significant, to the first: the bytes 1 and 2 give 2, then
    // 2 * 256 + 1 = 513.
    for (std::size_t i = sizeof(T); i-- > 0;) bits = static_cast<std::make_unsigned_t<T>>((bits << 8) | at[i]);
  }
  return static_cast<T>(bits);
}

// Reads a number of type T and moves `at` past it.
template <class T>
T takeLittleEndian(const unsigned char*& at) {
  const T value = littleEndian<T>(at);
  at += sizeof(T);
  return value;
}

// Widens a cell to the 64 bits orvelValueFromInteger takes. A TINY byte of 0xFF becomes 255 when
// unsigned, and -1, with all 64 bits set, when signed.
template <class Signed>
std::uint64_t binaryIntegerBits(const MYSQL_FIELD& field, const unsigned char*& cell) {
  using Unsigned = std::make_unsigned_t<Signed>;
  if (field.flags & UNSIGNED_FLAG) return takeLittleEndian<Unsigned>(cell);
  return static_cast<std::uint64_t>(static_cast<std::int64_t>(takeLittleEndian<Signed>(cell)));
}

// A date, date-time or time cell: its length (0, 4, 7 or 11 bytes for dates, 0, 8 or 12
// for times), then the fields that length holds; a TIME's days count into its hours.
MYSQL_TIME binaryTime(unsigned type, const unsigned char* at, std::size_t length) {
  MYSQL_TIME t;
  // The server leaves out trailing parts that are zero, so a length of 0 is a zero date or
  // 00:00:00, and a DATETIME of 4 bytes is midnight.
  std::memset(&t, 0, sizeof t);
  if (type == MYSQL_TYPE_TIME || type == kTypeTime2) {
    t.time_type = MYSQL_TIMESTAMP_TIME;
    if (length >= 8) {
      t.neg = at[0] != 0;
      // The sign byte is followed by a four-byte day count and then the hours: 1 day and 2 hours
      // become 26 hours, and t.day stays 0.
      t.hour = littleEndian<std::uint32_t>(at + 1) * 24 + at[5];
      t.minute = at[6];
      t.second = at[7];
    }
    if (length >= 12) t.second_part = littleEndian<std::uint32_t>(at + 8);
    return t;
  }
  t.time_type = type == MYSQL_TYPE_DATE ? MYSQL_TIMESTAMP_DATE : MYSQL_TIMESTAMP_DATETIME;
  if (length >= 4) {
    t.year = littleEndian<std::uint16_t>(at);
    t.month = at[2];
    t.day = at[3];
  }
  if (type == MYSQL_TYPE_DATE) return t;
  if (length >= 7) {
    t.hour = at[4];
    t.minute = at[5];
    t.second = at[6];
  }
  if (length >= 11) t.second_part = littleEndian<std::uint32_t>(at + 7);
  return t;
}

// The length a prefix gives, and where the bytes after it start.
std::size_t prefixedLength(const unsigned char*& at) {
  // A first byte below 251 is the length itself. Otherwise it says how many length bytes follow:
  // 252, 44, 1 means 44 + 256 = 300, with `at` left three bytes further on.
  const unsigned char first = *at++;
  std::size_t length = first;
  if (first == 252) {
    length = littleEndian<std::uint16_t>(at);
    at += 2;
  } else if (first == 253) {
    // The length has three bytes but four are read; the fourth already belongs to the value, so it
    // is masked off.
    length = littleEndian<std::uint32_t>(at) & 0xffffff;
    at += 3;
  } else if (first == 254) {
    length = static_cast<std::size_t>(littleEndian<std::uint64_t>(at));
    at += 8;
  } else if (first == 251) {
    length = 0;  // the text protocol's NULL; a binary row marks NULL in its bitmap instead
  }
  return length;
}

}  // namespace

// Must agree with the number of bytes orvelValueFromBinary consumes for the same type.
// MySQLPreparedResult copies and steps over cells by these widths, and a mismatch would shift
// every later cell of the row. A width of 0 means the cell has no bytes, unlike -1.
int binaryCellWidth(unsigned typeCode) {
  switch (typeCode) {
    case MYSQL_TYPE_NULL:
      return 0;
    case MYSQL_TYPE_TINY:
      return 1;
    case MYSQL_TYPE_SHORT:
    case MYSQL_TYPE_YEAR:
      return 2;
    case MYSQL_TYPE_LONG:
    case MYSQL_TYPE_INT24:
    case MYSQL_TYPE_FLOAT:
      return 4;
    case MYSQL_TYPE_LONGLONG:
    case MYSQL_TYPE_DOUBLE:
      return 8;
    default:
      return -1;
  }
}

// Adds the bytes of the prefix to those of the value: a prefix of 252, 44, 1 gives 3 + 300 = 303.
std::size_t longPrefixedCellSize(const unsigned char* cell) {
  const unsigned char* at = cell;
  const std::size_t length = prefixedLength(at);
  return static_cast<std::size_t>(at - cell) + length;
}

// The caller checks the row's bitmap first, since a NULL cell has no bytes here and reading one
// would consume the next cell.
OrvelValue orvelValueFromBinary(const MYSQL_FIELD& field, const unsigned char*& cell) {
  switch (field.type) {
    case MYSQL_TYPE_NULL:
      return OrvelValue::null();
    case MYSQL_TYPE_TINY:
      return orvelValueFromInteger(field, binaryIntegerBits<std::int8_t>(field, cell));
    case MYSQL_TYPE_SHORT:
    case MYSQL_TYPE_YEAR:
      return orvelValueFromInteger(field, binaryIntegerBits<std::int16_t>(field, cell));
    case MYSQL_TYPE_LONG:
    case MYSQL_TYPE_INT24:
      return orvelValueFromInteger(field, binaryIntegerBits<std::int32_t>(field, cell));
    case MYSQL_TYPE_LONGLONG:
      return orvelValueFromInteger(field, binaryIntegerBits<std::int64_t>(field, cell));
    case MYSQL_TYPE_FLOAT:
      // A FLOAT keeps the float's own shortest value.
      return OrvelValue::fromFloat(std::bit_cast<float>(takeLittleEndian<std::uint32_t>(cell)));
    case MYSQL_TYPE_DOUBLE:
      return OrvelValue::fromDouble(std::bit_cast<double>(takeLittleEndian<std::uint64_t>(cell)));
    default:
      break;
  }
  const std::size_t length = prefixedLength(cell);
  // The start of the value is kept before `cell` moves on, so the pointer is past the whole value
  // however many bytes the decoder below looks at.
  const unsigned char* at = cell;
  cell += length;
  if (isTemporalType(field.type)) return orvelValueFromTime(field, binaryTime(field.type, at, length));
  return orvelValueFromBytes(field, std::string_view(reinterpret_cast<const char*>(at), length));
}

OrvelValue orvelValueFromText(const MYSQL_FIELD& field, const char* data, unsigned long length) {
  // Only a null pointer is SQL NULL; an empty string comes with a pointer and a length of 0.
  if (!data) return OrvelValue::null();
  std::string_view text(data, length);
  switch (bindKind(field)) {
    case MySQLBindKind::null:
      return OrvelValue::null();
    case MySQLBindKind::integer: {
      std::uint64_t value = 0;
      // The minus is taken off by hand because the digits are parsed as unsigned, which gives room
      // for the largest unsigned BIGINT.
      bool negative = !text.empty() && text[0] == '-';
      auto r = std::from_chars(text.data() + negative, text.data() + text.size(), value);
      if (r.ec != std::errc() || r.ptr != text.data() + text.size() || r.ptr == text.data() + negative)
        return fallback(field, text);
      if (negative) {
        // A negative number may reach one further than a positive one: 9223372036854775808 is
        // allowed after a minus, and subtracting it from 0 wraps to exactly INT64_MIN.
        if (value > static_cast<std::uint64_t>(INT64_MAX) + 1) return fallback(field, text);
        return OrvelValue::fromInt(static_cast<std::int64_t>(0 - value));
      }
      return orvelValueFromInteger(field, value);
    }
    case MySQLBindKind::floating: {
      // A FLOAT's text is read as a double here, whereas the binary route keeps it a float. Text
      // not consumed to its end becomes unknown.
      double value = 0;
      auto r = std::from_chars(text.data(), text.data() + text.size(), value);
      if (r.ec != std::errc() || r.ptr != text.data() + text.size()) return fallback(field, text);
      return OrvelValue::fromDouble(value);
    }
    case MySQLBindKind::temporal: {
      MYSQL_TIME t;
      // TIME values, zero dates and text that does not parse keep the server's characters
      // untouched. The order matters: t holds nothing until parseTemporal has filled it.
      if (field.type == MYSQL_TYPE_TIME || field.type == kTypeTime2 || !parseTemporal(text, field.type, t) ||
          t.year == 0 || t.month == 0 || t.day == 0)
        return temporalTextValue(text);
      return orvelValueFromTime(field, t);
    }
    case MySQLBindKind::bytes:
      break;
  }
  return orvelValueFromBytes(field, text);
}

Row orvelValuesFromText(MYSQL_ROW row, const unsigned long* lengths, const MYSQL_FIELD* fields, unsigned count) {
  Row cells;
  cells.reserve(count);
  // Lengths come from the library because a cell may contain zero bytes, so its end cannot be
  // found by looking for one.
  for (unsigned i = 0; i < count; ++i) cells.push_back(orvelValueFromText(fields[i], row[i], lengths[i]));
  return cells;
}

}  // namespace orvel
