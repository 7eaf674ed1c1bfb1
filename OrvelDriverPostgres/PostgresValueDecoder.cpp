#include "OrvelDriverPostgres/PostgresValueDecoder.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <optional>
#include <vector>

#include "OrvelDriverPostgres/PostgresNumeric.h"
#include "OrvelPlatform/CivilTime.h"
#include "OrvelPlatform/Unicode.h"

namespace orvel {

namespace {

using namespace std::chrono;

// PostgreSQL counts dates and timestamps from 2000-01-01 00:00:00 UTC.
constexpr std::int64_t kEpoch2000Micros = 946'684'800'000'000;
constexpr std::int64_t kEpoch2000Days = 10'957;

template <class T>
std::optional<T> readBigEndian(std::string_view bytes) {
  if (bytes.size() != sizeof(T)) return std::nullopt;
  return loadBigEndian<T>(bytes.data());
}

constexpr std::int64_t kMicrosPerDay = 86'400'000'000LL;
// 0001-01-01 00:00:00 UTC, 719,162 days before 1970: the first instant of year 1.
constexpr std::int64_t kYearOneMicros = -719'162 * kMicrosPerDay;

// Days since 1970 and microseconds into that day of a count since 1970, for any sign.
void splitDay(std::int64_t sinceUnix, std::int64_t& days, std::int64_t& intoDay) {
  days = sinceUnix / kMicrosPerDay;
  intoDay = sinceUnix % kMicrosPerDay;
  if (intoDay < 0) {
    intoDay += kMicrosPerDay;
    --days;
  }
}

// Years before 1 are the server's "BC" years, which the ISO text of an instant cannot
// write: such a value keeps the server's own text instead (see `edgeTimeText`).
std::optional<OrvelValue> decodeInstant(std::string_view bytes, bool hasTimezone) {
  auto micros = readBigEndian<std::int64_t>(bytes);
  // The extremes are -infinity and infinity, which no instant represents.
  if (!micros || *micros == std::numeric_limits<std::int64_t>::min() ||
      *micros == std::numeric_limits<std::int64_t>::max())
    return std::nullopt;
  std::int64_t sinceUnix;
  if (__builtin_add_overflow(*micros, kEpoch2000Micros, &sinceUnix)) return std::nullopt;
  // Every cell of a timestamp column passes here: one comparison rather than the calendar.
  if (sinceUnix < kYearOneMicros) return std::nullopt;
  return OrvelValue::timestamp(Instant(microseconds(sinceUnix)), hasTimezone);
}

// A calendar date, shown and written back as the server's yyyy-mm-dd (years before 1 and
// after 9999 keep the server's text, which no date cell holds).
std::optional<OrvelValue> decodeDate(std::string_view bytes) {
  auto days = readBigEndian<std::int32_t>(bytes);
  if (!days || *days == std::numeric_limits<std::int32_t>::min() ||
      *days == std::numeric_limits<std::int32_t>::max())
    return std::nullopt;
  std::int64_t year = 0;
  int month = 0, day = 0;
  civil::civilFromDays(static_cast<std::int64_t>(*days) + kEpoch2000Days, year, month, day);
  if (year < 1 || year > 9999) return std::nullopt;
  return OrvelValue::date({static_cast<int>(year), month, day});
}

// Seconds with the fraction the server prints: up to six digits, trailing zeros dropped.
void appendSeconds(std::string& out, std::int64_t seconds, std::int64_t micros) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%02lld", static_cast<long long>(seconds));
  out += buffer;
  if (micros == 0) return;
  std::snprintf(buffer, sizeof buffer, ".%06lld", static_cast<long long>(micros));
  std::string fraction = buffer;
  while (fraction.back() == '0') fraction.pop_back();
  out += fraction;
}

// hh:mm:ss[.ffffff] of a non-negative count of microseconds.
std::string clockText(std::int64_t micros) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%02lld:%02lld:", static_cast<long long>(micros / 3'600'000'000LL),
                static_cast<long long>(micros / 60'000'000LL % 60));
  std::string out = buffer;
  appendSeconds(out, micros / 1'000'000 % 60, micros % 1'000'000);
  return out;
}

std::optional<OrvelValue> decodeTime(std::string_view bytes) {
  auto micros = readBigEndian<std::int64_t>(bytes);
  if (!micros || *micros < 0 || *micros > 86'400'000'000LL) return std::nullopt;
  return OrvelValue::text(clockText(*micros));
}

// time with time zone: the clock, then the zone's offset east of UTC as +hh[:mm[:ss]]
// (the wire carries seconds west).
std::optional<OrvelValue> decodeTimetz(std::string_view bytes) {
  if (bytes.size() != 12) return std::nullopt;
  auto micros = readBigEndian<std::int64_t>(bytes.substr(0, 8));
  auto west = readBigEndian<std::int32_t>(bytes.substr(8, 4));
  if (!micros || !west || *micros < 0 || *micros > 86'400'000'000LL) return std::nullopt;
  std::string out = clockText(*micros);
  const std::int64_t east = -static_cast<std::int64_t>(*west);
  const std::int64_t offset = east < 0 ? -east : east;
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%c%02lld", east < 0 ? '-' : '+', static_cast<long long>(offset / 3600));
  out += buffer;
  if (offset % 3600 != 0) {
    std::snprintf(buffer, sizeof buffer, ":%02lld", static_cast<long long>(offset / 60 % 60));
    out += buffer;
    if (offset % 60 != 0) {
      std::snprintf(buffer, sizeof buffer, ":%02lld", static_cast<long long>(offset % 60));
      out += buffer;
    }
  }
  return OrvelValue::text(out);
}

// An interval in the server's default output style ("postgres"): "1 year 2 mons -3 days
// +04:05:06.5"; the clock part shows when it is not zero or nothing else does.
std::optional<OrvelValue> decodeInterval(std::string_view bytes) {
  if (bytes.size() != 16) return std::nullopt;
  auto time = readBigEndian<std::int64_t>(bytes.substr(0, 8));
  auto days = readBigEndian<std::int32_t>(bytes.substr(8, 4));
  auto months = readBigEndian<std::int32_t>(bytes.substr(12, 4));
  if (!time || !days || !months) return std::nullopt;
  std::string out;
  bool before = false, zero = true;
  auto part = [&](std::int64_t value, const char* unit) {
    if (value == 0) return;
    out += (zero ? "" : " ") + std::string(before && value > 0 ? "+" : "") + std::to_string(value) + " " + unit +
           (value != 1 ? "s" : "");
    before = value < 0;
    zero = false;
  };
  part(*months / 12, "year");
  part(*months % 12, "mon");
  part(*days, "day");
  if (zero || *time != 0) {
    const bool minus = *time < 0;
    // The magnitude of the most negative count does not fit; no interval reaches it.
    if (*time == std::numeric_limits<std::int64_t>::min()) return std::nullopt;
    out += std::string(zero ? "" : " ") + (minus ? "-" : (before ? "+" : "")) + clockText(minus ? -*time : *time);
  }
  return OrvelValue::text(out);
}

// Invalid UTF-8 sequences become U+FFFD (ICU's conversion replaces them).
std::string withValidUTF8(std::string_view bytes) {
  if (unicode::isValidUTF8(bytes)) return std::string(bytes);
  return unicode::toUTF8(unicode::toUTF16(bytes));
}

std::optional<OrvelValue> decodeKnown(pgtype::Oid type, std::string_view bytes) {
  using namespace pgtype;
  switch (type) {
    case kBool:
      if (bytes.size() != 1) return std::nullopt;
      return OrvelValue::fromBool(bytes[0] != 0);
    case kInt2:
      if (auto v = readBigEndian<std::int16_t>(bytes)) return OrvelValue::fromInt(*v);
      return std::nullopt;
    case kInt4:
      if (auto v = readBigEndian<std::int32_t>(bytes)) return OrvelValue::fromInt(*v);
      return std::nullopt;
    case kInt8:
      if (auto v = readBigEndian<std::int64_t>(bytes)) return OrvelValue::fromInt(*v);
      return std::nullopt;
    case kFloat4:
      if (auto v = readBigEndian<std::uint32_t>(bytes)) return OrvelValue::fromFloat(std::bit_cast<float>(*v));
      return std::nullopt;
    case kFloat8:
      if (auto v = readBigEndian<std::uint64_t>(bytes)) return OrvelValue::fromDouble(std::bit_cast<double>(*v));
      return std::nullopt;
    case kNumeric:
      return numericValue(bytes);
    case kText:
    case kVarchar:
    case kBpchar:
    case kName:
      // Bytes that are no UTF-8 come only from a database that keeps any (SQL_ASCII) read
      // in its own encoding: shown with U+FFFD, and kept for what writes them back.
      if (!unicode::isValidUTF8(bytes)) return OrvelValue::textWithBytes(withValidUTF8(bytes), bytes);
      return OrvelValue::text(bytes);
    case kBytea:
      return OrvelValue::bytes(bytes);
    case kUuid: {
      if (bytes.size() != 16) return std::nullopt;
      Uuid uuid;
      std::memcpy(uuid.bytes.data(), bytes.data(), 16);
      return OrvelValue::uuid(uuid);
    }
    case kDate:
      return decodeDate(bytes);
    case kTime:
      return decodeTime(bytes);
    case kTimetz:
      return decodeTimetz(bytes);
    case kInterval:
      return decodeInterval(bytes);
    case kTimestamp:
      return decodeInstant(bytes, false);
    case kTimestamptz:
      return decodeInstant(bytes, true);
    case kJson:
      return OrvelValue::json(bytes);
    case kJsonb:
      // A version byte precedes the document text; only version 1 exists.
      if (bytes.empty() || bytes[0] != 1) return std::nullopt;
      return OrvelValue::json(bytes.substr(1));
    default:
      return std::nullopt;
  }
}


// Types made by CREATE TYPE (object ids from 16384 on) whose binary form is their text: an
// enum sends its label. Binary forms of composite, array and range types open with
// 32-bit counts and flags, so they hold NUL bytes or other control characters, and stay
// unknown. An enum label is shown and exported as the server writes it.
bool isTextOfUserType(pgtype::Oid type, std::string_view bytes) {
  constexpr pgtype::Oid kFirstUserObject = 16384;
  if (type < kFirstUserObject || bytes.empty() || !unicode::isValidUTF8(bytes)) return false;
  for (unsigned char c : bytes)
    if (c < 0x20 || c == 0x7F) return false;
  return true;
}

// A double as the server writes it (shortest digits; a whole number without ".0").
std::string serverDoubleText(double value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value < 0 ? "-Infinity" : "Infinity";
  std::string text = shortestDoubleText(value);
  if (text.ends_with(".0")) text.resize(text.size() - 2);
  return text;
}

// The server's text of one array element: as its own column would be exported, but for
// the forms whose text input differs from that (truth values, bytes, floats).
std::optional<std::string> elementText(pgtype::Oid type, std::string_view bytes) {
  auto value = decodeKnown(type, bytes);
  if (!value) return std::nullopt;
  switch (value->kind()) {
    case OrvelValue::Kind::bool_:
      return value->boolValue() ? "t" : "f";
    case OrvelValue::Kind::double_:
      return serverDoubleText(value->doubleValue());
    case OrvelValue::Kind::bytes: {
      std::string text;
      value->appendExportText(text);
      return "\\x" + text.substr(2);
    }
    default: {
      std::string text;
      value->appendExportText(text);
      return text;
    }
  }
}

// An element as array_out quotes it: when empty, NULL-like, or holding braces, quotes,
// the delimiter, a backslash or white space; quotes and backslashes then escaped.
void appendArrayElement(std::string& out, const std::string& text) {
  bool quoted = text.empty() || (text.size() == 4 && (text[0] | 0x20) == 'n' && (text[1] | 0x20) == 'u' &&
                                 (text[2] | 0x20) == 'l' && (text[3] | 0x20) == 'l');
  for (char c : text)
    if (std::strchr("{},\"\\ \t\n\r\v\f", c) != nullptr && c != '\0') quoted = true;
  if (!quoted) {
    out += text;
    return;
  }
  out.push_back('"');
  for (char c : text) {
    if (c == '"' || c == '\\') out.push_back('\\');
    out.push_back(c);
  }
  out.push_back('"');
}

// The server's text of an array in its binary form ("{1,2}", "[0:1]={a,NULL}",
// "{{1,2},{3,4}}"), when every element is of a type the decoder reads; none otherwise.
std::optional<std::string> arrayText(pgtype::Oid type, std::string_view bytes) {
  const pgtype::Oid element = pgtype::arrayElement(type);
  if (element == 0 || bytes.size() < 12) return std::nullopt;
  auto int32At = [&](std::size_t at) { return readBigEndian<std::int32_t>(bytes.substr(at, 4)); };
  const auto dimensions = int32At(0);
  const auto sentElement = readBigEndian<std::uint32_t>(bytes.substr(8, 4));
  if (!dimensions || !sentElement || *sentElement != element || *dimensions < 0 || *dimensions > 6) return std::nullopt;
  if (*dimensions == 0) return bytes.size() == 12 ? std::optional<std::string>("{}") : std::nullopt;
  const std::size_t n = static_cast<std::size_t>(*dimensions);
  if (bytes.size() < 12 + 8 * n) return std::nullopt;
  std::vector<std::int64_t> sizes(n), lowers(n);
  std::int64_t count = 1;
  bool ordinaryBounds = true;
  for (std::size_t d = 0; d < n; ++d) {
    const auto size = int32At(12 + 8 * d), lower = int32At(16 + 8 * d);
    if (!size || !lower || *size < 1 || *size > (1 << 27)) return std::nullopt;
    sizes[d] = *size;
    lowers[d] = *lower;
    count *= *size;
    if (count > (1 << 27)) return std::nullopt;
    if (*lower != 1) ordinaryBounds = false;
  }
  std::string out;
  if (!ordinaryBounds) {
    for (std::size_t d = 0; d < n; ++d)
      out += "[" + std::to_string(lowers[d]) + ":" + std::to_string(lowers[d] + sizes[d] - 1) + "]";
    out += "=";
  }
  std::size_t at = 12 + 8 * n;
  // The elements come in row-major order; braces open and close at each dimension's turn.
  std::vector<std::int64_t> index(n, 0);
  out.append(n, '{');
  for (std::int64_t i = 0; i < count; ++i) {
    if (at + 4 > bytes.size()) return std::nullopt;
    const auto length = int32At(at);
    at += 4;
    if (!length) return std::nullopt;
    if (*length == -1) {
      out += "NULL";
    } else {
      if (*length < 0 || at + static_cast<std::size_t>(*length) > bytes.size()) return std::nullopt;
      auto text = elementText(element, bytes.substr(at, static_cast<std::size_t>(*length)));
      if (!text) return std::nullopt;
      appendArrayElement(out, *text);
      at += static_cast<std::size_t>(*length);
    }
    // Advance the index from the last dimension: each dimension that wraps closes its
    // brace, and opens it again before the next element.
    std::size_t wrapped = 0;
    for (std::size_t d = n; d > 0; --d) {
      if (++index[d - 1] < sizes[d - 1]) break;
      index[d - 1] = 0;
      ++wrapped;
    }
    out.append(wrapped, '}');
    if (i + 1 < count) {
      out.push_back(',');
      out.append(wrapped, '{');
    }
  }
  if (at != bytes.size()) return std::nullopt;
  return out;
}

// The server's text (DateStyle ISO) of the dates and timestamps no date or instant cell
// holds: infinity and -infinity, years before 1 ("0044-03-15 BC") and, for dates, years
// after 9999. A timestamp with a zone is written in UTC, which the server reads back as the
// same instant.
std::optional<std::string> edgeTimeText(pgtype::Oid type, std::string_view bytes) {
  const bool isDate = type == pgtype::kDate;
  std::int64_t count = 0;
  if (isDate) {
    auto days = readBigEndian<std::int32_t>(bytes);
    if (!days) return std::nullopt;
    if (*days == std::numeric_limits<std::int32_t>::max()) return "infinity";
    if (*days == std::numeric_limits<std::int32_t>::min()) return "-infinity";
    count = *days;
  } else {
    auto micros = readBigEndian<std::int64_t>(bytes);
    if (!micros) return std::nullopt;
    if (*micros == std::numeric_limits<std::int64_t>::max()) return "infinity";
    if (*micros == std::numeric_limits<std::int64_t>::min()) return "-infinity";
    count = *micros;
  }
  std::int64_t days = count + kEpoch2000Days, intoDay = 0;
  if (!isDate) {
    std::int64_t sinceUnix;
    if (__builtin_add_overflow(count, kEpoch2000Micros, &sinceUnix)) return std::nullopt;
    splitDay(sinceUnix, days, intoDay);
  }
  std::int64_t year = 0;
  int month = 0, day = 0;
  civil::civilFromDays(days, year, month, day);
  const bool beforeChrist = year < 1;
  char buffer[48];
  std::snprintf(buffer, sizeof buffer, "%04lld-%02d-%02d", static_cast<long long>(beforeChrist ? 1 - year : year),
                month, day);
  std::string out = buffer;
  if (!isDate) {
    out += ' ';
    out += clockText(intoDay);
    if (type == pgtype::kTimestamptz) out += "+00";
  }
  if (beforeChrist) out += " BC";
  return out;
}

// The server's own text of a value the decoder holds as unknown, where it can make it:
// arrays of the types it reads, points, XML and object ids.
std::optional<std::string> engineTextOf(pgtype::Oid type, std::string_view bytes) {
  switch (type) {
    case pgtype::kDate:
    case pgtype::kTimestamp:
    case pgtype::kTimestamptz:
      return edgeTimeText(type, bytes);
    case pgtype::kPoint: {
      if (bytes.size() != 16) return std::nullopt;
      auto x = readBigEndian<std::uint64_t>(bytes.substr(0, 8)), y = readBigEndian<std::uint64_t>(bytes.substr(8, 8));
      return "(" + serverDoubleText(std::bit_cast<double>(*x)) + "," + serverDoubleText(std::bit_cast<double>(*y)) +
             ")";
    }
    case pgtype::kXml:
      if (!unicode::isValidUTF8(bytes)) return std::nullopt;
      return std::string(bytes);
    case pgtype::kOid:
      if (auto v = readBigEndian<std::uint32_t>(bytes)) return std::to_string(*v);
      return std::nullopt;
    default:
      return arrayText(type, bytes);
  }
}

}  // namespace

OrvelValue postgresOtherValue(const PostgresCell& cell) {
  if (!cell.bytes) return OrvelValue::null();
  if (!cell.binary) return postgresUnknownValue(cell);
  if (auto value = decodeKnown(cell.type, std::string_view(cell.bytes, cell.length))) return std::move(*value);
  return postgresUnknownValue(cell);
}

OrvelValue postgresUnknownValue(const PostgresCell& cell) {
  if (!cell.bytes) return OrvelValue::unknown({}, pgtype::typeName(cell.type));
  std::string_view bytes(cell.bytes, cell.length);
  if (!cell.binary) return OrvelValue::text(withValidUTF8(bytes));
  if (isTextOfUserType(cell.type, bytes)) return OrvelValue::text(bytes);
  if (auto text = engineTextOf(cell.type, bytes)) return OrvelValue::unknown(bytes, pgtype::typeName(cell.type), *text);
  return OrvelValue::unknown(bytes, pgtype::typeName(cell.type));
}

}  // namespace orvel
