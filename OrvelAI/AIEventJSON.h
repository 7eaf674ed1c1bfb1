#pragma once
// Small readers over parsed JSON objects shared by the stream decoders.
#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace orvel::aijson {

// The member under `key`, or null when `object` is none, not an object, or lacks it.
inline const nlohmann::json* member(const nlohmann::json* object, const char* key) {
  if (!object || !object->is_object()) return nullptr;
  auto it = object->find(key);
  return it == object->end() ? nullptr : &*it;
}

// True when the object's keys are exactly `keys`.
inline bool hasExactKeys(const nlohmann::json& object, std::initializer_list<const char*> keys) {
  if (!object.is_object() || object.size() != keys.size()) return false;
  for (const char* key : keys)
    if (!object.contains(key)) return false;
  return true;
}

// True when every key of the object is one of `keys`.
inline bool hasOnlyKeys(const nlohmann::json& object, std::initializer_list<std::string_view> keys) {
  for (auto it = object.begin(); it != object.end(); ++it) {
    bool known = false;
    for (auto key : keys) known = known || it.key() == key;
    if (!known) return false;
  }
  return true;
}

inline std::optional<std::string> string(const nlohmann::json* value) {
  if (!value || !value->is_string()) return std::nullopt;
  return value->get<std::string>();
}

// A JSON number with a whole value (Booleans are not numbers here).
inline std::optional<std::int64_t> wholeNumber(const nlohmann::json* value) {
  if (!value) return std::nullopt;
  if (value->is_number_unsigned()) {
    const auto u = value->get<std::uint64_t>();
    if (u > static_cast<std::uint64_t>(INT64_MAX)) return std::nullopt;
    return static_cast<std::int64_t>(u);
  }
  if (value->is_number_integer()) return value->get<std::int64_t>();
  if (value->is_number_float()) {
    const double d = value->get<double>();
    if (std::isfinite(d) && std::floor(d) == d && d >= -9.2e18 && d <= 9.2e18) return static_cast<std::int64_t>(d);
  }
  return std::nullopt;
}

// Parses `data` and keeps it only when it is a JSON object.
inline std::optional<nlohmann::json> parseObject(std::string_view data) {
  auto parsed = nlohmann::json::parse(data.begin(), data.end(), nullptr, false);
  if (parsed.is_discarded() || !parsed.is_object()) return std::nullopt;
  return parsed;
}

}  // namespace orvel::aijson
