#include "OrvelDriverPostgres/PostgresValueDecoder.h"

#include <bit>
#include <cstdint>
#include <cstring>
#include <limits>
#include <optional>

#include "OrvelDriverPostgres/PostgresNumeric.h"
#include "OrvelPlatform/Unicode.h"

namespace orvel {

namespace {

using namespace std::chrono;

// PostgreSQL counts dates and timestamps from 2000-01-01 00:00:00 UTC.
constexpr std::int64_t kEpoch2000Micros = 946'684'800'000'000;
constexpr std::int64_t kEpoch2000Days = 10'957;

template <class T>
std::optional<T> readBigEndian(std::string_view bytes) {
  using U = std::make_unsigned_t<T>;
  if (bytes.size() != sizeof(T)) return std::nullopt;
  U value = 0;
  for (unsigned char c : bytes) value = static_cast<U>((value << 8) | c);
  return static_cast<T>(value);
}

std::optional<OrvelValue> decodeInstant(std::string_view bytes, bool hasTimezone) {
  auto micros = readBigEndian<std::int64_t>(bytes);
  // The extremes are -infinity and infinity, which no instant represents.
  if (!micros || *micros == std::numeric_limits<std::int64_t>::min() ||
      *micros == std::numeric_limits<std::int64_t>::max())
    return std::nullopt;
  std::int64_t sinceUnix;
  if (__builtin_add_overflow(*micros, kEpoch2000Micros, &sinceUnix)) return std::nullopt;
  return OrvelValue::timestamp(Instant(microseconds(sinceUnix)), hasTimezone);
}

std::optional<OrvelValue> decodeDate(std::string_view bytes) {
  auto days = readBigEndian<std::int32_t>(bytes);
  if (!days || *days == std::numeric_limits<std::int32_t>::min() ||
      *days == std::numeric_limits<std::int32_t>::max())
    return std::nullopt;
  const std::int64_t micros = (static_cast<std::int64_t>(*days) + kEpoch2000Days) * 86'400'000'000LL;
  return OrvelValue::timestamp(Instant(microseconds(micros)), false);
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
      if (auto v = readBigEndian<std::uint32_t>(bytes)) return OrvelValue::fromDouble(std::bit_cast<float>(*v));
      return std::nullopt;
    case kFloat8:
      if (auto v = readBigEndian<std::uint64_t>(bytes)) return OrvelValue::fromDouble(std::bit_cast<double>(*v));
      return std::nullopt;
    case kNumeric:
      if (auto text = numericText(bytes)) return OrvelValue::decimal(*text);
      return std::nullopt;
    case kText:
    case kVarchar:
    case kBpchar:
    case kName:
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

// Invalid UTF-8 sequences become U+FFFD (ICU's conversion replaces them).
std::string withValidUTF8(std::string_view bytes) {
  if (unicode::isValidUTF8(bytes)) return std::string(bytes);
  return unicode::toUTF8(unicode::toUTF16(bytes));
}

}  // namespace

OrvelValue postgresValue(const PostgresCell& cell) {
  if (!cell.bytes) return OrvelValue::null();
  if (!cell.binary) return postgresUnknownValue(cell);
  if (auto value = decodeKnown(cell.type, std::string_view(cell.bytes, cell.length))) return std::move(*value);
  return postgresUnknownValue(cell);
}

OrvelValue postgresUnknownValue(const PostgresCell& cell) {
  if (!cell.bytes) return OrvelValue::unknown({}, pgtype::typeName(cell.type));
  std::string_view bytes(cell.bytes, cell.length);
  if (!cell.binary) return OrvelValue::text(withValidUTF8(bytes));
  return OrvelValue::unknown(bytes, pgtype::typeName(cell.type));
}

}  // namespace orvel
