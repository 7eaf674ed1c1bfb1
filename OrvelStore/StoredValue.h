#pragma once
// The fixed forms in which values sit in the store file, and the conversions both ways.
// UUIDs are 16-byte blobs, dates UTC text "yyyy-MM-dd HH:mm:ss.SSS", Booleans 0 or 1,
// absent optionals NULL.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "OrvelPlatform/Uuid.h"

namespace orvel {

using StoreDate = std::chrono::system_clock::time_point;

struct StoreBlob {
  std::vector<std::uint8_t> bytes;
  bool operator==(const StoreBlob&) const = default;
};

// One SQLite value: NULL, INTEGER, REAL, TEXT or BLOB.
using DatabaseValue = std::variant<std::monostate, std::int64_t, double, std::string, StoreBlob>;

inline bool isNull(const DatabaseValue& v) { return std::holds_alternative<std::monostate>(v); }

// Writing: the stored form of each kind of field.
inline DatabaseValue storedValue(std::nullopt_t) { return {}; }
inline DatabaseValue storedValue(bool v) { return std::int64_t{v ? 1 : 0}; }
inline DatabaseValue storedValue(int v) { return std::int64_t{v}; }
inline DatabaseValue storedValue(long v) { return std::int64_t{v}; }
inline DatabaseValue storedValue(long long v) { return std::int64_t{v}; }
inline DatabaseValue storedValue(double v) { return v; }
inline DatabaseValue storedValue(const std::string& v) { return v; }
inline DatabaseValue storedValue(std::string_view v) { return std::string(v); }
inline DatabaseValue storedValue(const char* v) { return std::string(v); }
inline DatabaseValue storedValue(const StoreBlob& v) { return v; }
DatabaseValue storedValue(const Uuid& v);
DatabaseValue storedValue(StoreDate v);
template <class T>
DatabaseValue storedValue(const std::optional<T>& v) {
  return v ? storedValue(*v) : DatabaseValue{};
}

// "yyyy-MM-dd HH:mm:ss.SSS" in UTC, milliseconds truncated toward the past.
std::string storedDateText(StoreDate date);
// The stored date text and SQLite's other date texts: date only; hours and minutes;
// seconds with or without a fraction; "T" or a space between date and time; an optional
// zone "Z" or "+HH:MM"/"-HH:MM" (without one the text is UTC). None when unparsable.
std::optional<StoreDate> parseStoredDate(std::string_view text);

// Reading: each throws StoreError::decoding naming `column` when the value does not fit.
// The optional forms give none for NULL.
template <class T>
struct StoredDecoder;

template <class T>
T decodeStored(const DatabaseValue& v, std::string_view column) {
  return StoredDecoder<T>::decode(v, column);
}

template <>
struct StoredDecoder<Uuid> {
  static Uuid decode(const DatabaseValue& v, std::string_view column);
};
template <>
struct StoredDecoder<StoreDate> {
  static StoreDate decode(const DatabaseValue& v, std::string_view column);
};
template <>
struct StoredDecoder<bool> {
  static bool decode(const DatabaseValue& v, std::string_view column);
};
template <>
struct StoredDecoder<std::int64_t> {
  static std::int64_t decode(const DatabaseValue& v, std::string_view column);
};
template <>
struct StoredDecoder<int> {
  static int decode(const DatabaseValue& v, std::string_view column);
};
template <>
struct StoredDecoder<double> {
  static double decode(const DatabaseValue& v, std::string_view column);
};
template <>
struct StoredDecoder<std::string> {
  static std::string decode(const DatabaseValue& v, std::string_view column);
};
template <>
struct StoredDecoder<StoreBlob> {
  static StoreBlob decode(const DatabaseValue& v, std::string_view column);
};
template <class T>
struct StoredDecoder<std::optional<T>> {
  static std::optional<T> decode(const DatabaseValue& v, std::string_view column) {
    if (isNull(v)) return std::nullopt;
    return StoredDecoder<T>::decode(v, column);
  }
};

}  // namespace orvel
