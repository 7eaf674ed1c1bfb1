/*
 * Compares, hashes and converts a document by switching on kind(), which is the index of the
 * active variant alternative, so the enum and the variant must keep the same order. Equality,
 * hash() and toJSON() recurse into nested arrays and objects. Equality and hashing form a pair:
 * whatever == treats as equal has to feed the hasher the same input. Reading JSON counts the depth
 * as it descends; writing JSON turns bytes, object ids, dates and vectors into plain strings and
 * arrays, so reading them back does not restore their kind.
 */
#include "OrvelDataSourceKit/OrvelDocument.h"

#include <bit>
#include <cmath>
#include <cstdio>
#include <limits>

#include "OrvelDataSourceKit/DataSourceError.h"
#include "OrvelPlatform/BoundedJSON.h"
#include "OrvelPlatform/CivilTime.h"
#include "OrvelPlatform/Hasher.h"

namespace orvel {

namespace {

// The number hashing feeds first for each kind.
std::uint8_t caseNumber(OrvelDocument::Kind kind) {
  // null is the last enumerator but feeds 0; the others move up by one to make room, so bool_ (0)
  // feeds 1 and object (9) feeds 10.
  return kind == OrvelDocument::Kind::null ? 0 : static_cast<std::uint8_t>(kind) + 1;
}

// Equal values must hash equal, and 0 == -0.
std::uint64_t doubleBits(double value) { return value == 0 ? 0 : std::bit_cast<std::uint64_t>(value); }
// -0.0f differs from 0.0f in its sign bit, hence the test before the cast. A NaN keeps its bits,
// which breaks no rule because it equals nothing.
std::uint32_t floatBits(float value) { return value == 0 ? 0 : std::bit_cast<std::uint32_t>(value); }

// Three bytes become four characters of six bits each, and a shorter tail is padded: "Man" gives
// TWFu, "Ma" gives TWE= and "M" gives TQ==. Empty input gives an empty string.
std::string base64(const OrvelDocument::Bytes& bytes) {
  static constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  // Written as i + 2 < size because size - 2 would wrap around for an input of fewer than two
  // bytes.
  for (; i + 2 < bytes.size(); i += 3) {
    std::uint32_t n = (bytes[i] << 16) | (bytes[i + 1] << 8) | bytes[i + 2];
    out += alphabet[(n >> 18) & 63];
    out += alphabet[(n >> 12) & 63];
    out += alphabet[(n >> 6) & 63];
    out += alphabet[n & 63];
  }
  if (i + 1 == bytes.size()) {
    std::uint32_t n = bytes[i] << 16;
    out += alphabet[(n >> 18) & 63];
    out += alphabet[(n >> 12) & 63];
    out += "==";
  } else if (i + 2 == bytes.size()) {
    std::uint32_t n = (bytes[i] << 16) | (bytes[i + 1] << 8);
    out += alphabet[(n >> 18) & 63];
    out += alphabet[(n >> 12) & 63];
    out += alphabet[(n >> 6) & 63];
    out += '=';
  }
  return out;
}

// The internet date-time form in UTC with whole seconds: 2024-03-05T14:07:09Z.
std::string internetDateTime(Instant instant) {
  // The raw tick count is passed on as microseconds, so this relies on Instant ticking in
  // microseconds.
  civil::DateTime t = civil::fromMicroseconds(instant.time_since_epoch().count());
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%04lld-%02d-%02dT%02d:%02d:%02dZ", static_cast<long long>(t.year), t.month,
                t.day, t.hour, t.minute, t.second);
  return buffer;
}

// A whole double that an int64 holds exactly reads as an integer.
bool isWholeInt64(double value) {
  // The upper bound is exclusive since 2^63 itself does not fit an int64, while -2^63 does. NaN
  // and the infinities fail the range test, so the cast that callers make afterwards is defined.
  constexpr double limit = 9223372036854775808.0;  // 2^63
  return value >= -limit && value < limit && std::trunc(value) == value;
}

}  // namespace

const std::string& OrvelDocument::stringValue() const {
  // Alternatives 3 and 5 are both std::string, so they can be told apart by index but not by type.
  // Any other kind falls through to get<3>, which throws.
  if (payload_.index() == 5) return std::get<5>(payload_);
  return std::get<3>(payload_);
}

const OrvelDocument* OrvelDocument::operator[](std::string_view key) const {
  if (kind() != Kind::object) return nullptr;
  // A linear scan. The pointer refers into this document and lasts only while the object's pairs
  // are left unchanged. A key whose value is null yields a pointer to that null document, not
  // nullptr.
  for (const auto& [k, value] : objectValue())
    if (k == key) return &value;
  return nullptr;
}

bool OrvelDocument::operator==(const OrvelDocument& other) const {
  // Must come first: the cases below read the other payload as this kind, which would throw on a
  // mismatch. It also makes int 1 differ from double 1.0, and a string differ from an objectID
  // with the same text.
  if (payload_.index() != other.payload_.index()) return false;
  switch (kind()) {
    case Kind::bool_: return boolValue() == other.boolValue();
    case Kind::int_: return intValue() == other.intValue();
    case Kind::double_: return doubleValue() == other.doubleValue();
    case Kind::string:
    case Kind::objectID: return stringValue() == other.stringValue();
    case Kind::binary: return binaryValue() == other.binaryValue();
    case Kind::date: return dateValue() == other.dateValue();
    case Kind::vector: return vectorValue() == other.vectorValue();  // float ==, element by element
    case Kind::array: return arrayValue() == other.arrayValue();
    case Kind::object: return objectValue() == other.objectValue();
    case Kind::null: return true;
  }
  return false;
}

std::size_t OrvelDocument::hash() const {
  Hasher hasher;
  hasher.add(caseNumber(kind()));
  switch (kind()) {
    case Kind::bool_: hasher.add(static_cast<std::uint8_t>(boolValue())); break;
    case Kind::int_: hasher.add(static_cast<std::uint64_t>(intValue())); break;
    case Kind::double_: hasher.add(doubleBits(doubleValue())); break;
    case Kind::string:
    case Kind::objectID: hasher.add(stringValue()); break;
    case Kind::binary: {
      const auto& bytes = binaryValue();
      hasher.add(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
      break;
    }
    case Kind::date: hasher.add(dateValue().time_since_epoch().count()); break;
    case Kind::vector:
      hasher.add(vectorValue().size());
      for (float component : vectorValue()) hasher.add(floatBits(component));
      break;
    case Kind::array:
      hasher.add(arrayValue().size());
      for (const auto& element : arrayValue()) hasher.addHash(element.hash());
      break;
    case Kind::object:
      // Pairs are fed in stored order without sorting, since == already treats a reordered object
      // as a different value.
      for (const auto& [key, value] : objectValue()) {
        hasher.add(key);
        hasher.addHash(value.hash());
      }
      break;
    case Kind::null: break;
  }
  return hasher.value();
}

namespace {
OrvelDocument documentFromJSON(const nlohmann::ordered_json& json, int depth);
}

OrvelDocument OrvelDocument::fromJSON(const nlohmann::ordered_json& json) { return documentFromJSON(json, 1); }

namespace {

OrvelDocument documentFromJSON(const nlohmann::ordered_json& json, int depth) {
  using Type = nlohmann::ordered_json::value_t;
  // The root is level 1 and only containers are checked, so a number at level 257 passes while an
  // array there throws. Checking before descending bounds the recursion.
  if (depth > kMaxJSONDepth && (json.is_array() || json.is_object()))
    throw DataSourceError::queryFailed("The document is nested more than " + std::to_string(kMaxJSONDepth) +
                                       " levels deep");
  switch (json.type()) {
    case Type::null: return OrvelDocument::null();
    case Type::boolean: return OrvelDocument::fromBool(json.get<bool>());
    case Type::number_integer: return OrvelDocument::fromInt(json.get<std::int64_t>());
    case Type::number_unsigned: {
      auto value = json.get<std::uint64_t>();
      // 2^63 - 1 is the last value kept as an integer. From 2^63 on the value becomes a double and
      // may be rounded: 2^63 + 1 reads as 2^63.
      if (value <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
        return OrvelDocument::fromInt(static_cast<std::int64_t>(value));
      return OrvelDocument::fromDouble(static_cast<double>(value));
    }
    case Type::number_float: {
      double value = json.get<double>();
      // 1e3 becomes int 1000 and -0.0 becomes int 0, while 2.5 and 1e19 stay doubles.
      if (isWholeInt64(value)) return OrvelDocument::fromInt(static_cast<std::int64_t>(value));
      return OrvelDocument::fromDouble(value);
    }
    case Type::string: return OrvelDocument::string(json.get<std::string>());
    case Type::array: {
      OrvelDocument::Array elements;
      elements.reserve(json.size());
      for (const auto& element : json) elements.push_back(documentFromJSON(element, depth + 1));
      return OrvelDocument::array(std::move(elements));
    }
    case Type::object: {
      OrvelDocument::Object pairs;
      pairs.reserve(json.size());
      for (const auto& [key, value] : json.items()) pairs.emplace_back(key, documentFromJSON(value, depth + 1));
      return OrvelDocument::object(std::move(pairs));
    }
    // These two have no counterpart here and read as null without an error.
    case Type::binary:
    case Type::discarded: return OrvelDocument::null();
  }
  return OrvelDocument::null();
}

}  // namespace

nlohmann::ordered_json OrvelDocument::toJSON() const {
  switch (kind()) {
    case Kind::bool_: return boolValue();
    case Kind::int_: return intValue();
    case Kind::double_: return doubleValue();
    case Kind::string:
    case Kind::objectID: return stringValue();
    case Kind::binary: return base64(binaryValue());
    case Kind::date: return internetDateTime(dateValue());
    case Kind::vector: {
      auto out = nlohmann::ordered_json::array();
      // Widening is exact, so the digits of the float show: 0.1f is written as
      // 0.10000000149011612.
      for (float component : vectorValue()) out.push_back(static_cast<double>(component));
      return out;
    }
    case Kind::array: {
      auto out = nlohmann::ordered_json::array();
      for (const auto& element : arrayValue()) out.push_back(element.toJSON());
      return out;
    }
    case Kind::object: {
      auto out = nlohmann::ordered_json::object();
      // A repeated key overwrites the value but keeps its first position: a:1, b:2, a:3 comes out
      // as a:3, b:2.
      for (const auto& [key, value] : objectValue()) out[key] = value.toJSON();
      return out;
    }
    case Kind::null: return nullptr;
  }
  return nullptr;
}

}  // namespace orvel
