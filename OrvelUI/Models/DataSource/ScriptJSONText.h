#pragma once
// The JSON text of the search and vector query scripts: reading a script strictly (an
// object or array at the top) or a form field leniently, and writing a value back either
// pretty-printed with sorted keys ("key" : value, two spaces per level) or compactly.
// Whole numbers are written without a fraction; a number that is not finite cannot be
// written, and the writers then give none.
#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace orvel::scriptjson {

// The text trimmed of white space and line breaks at both ends.
std::string trimmed(const std::string& text);
// A whole script: none unless it parses and its top level is an object or an array.
std::optional<nlohmann::ordered_json> parseStrict(const std::string& text);
// A form field: any JSON value, none for empty or unreadable text.
std::optional<nlohmann::ordered_json> parseLenient(const std::string& text);

// Pretty-printed, keys of every object in ascending byte order, "/" not escaped.
std::optional<std::string> pretty(const nlohmann::ordered_json& value);
// One line, no spaces, keys in their given order.
std::optional<std::string> compact(const nlohmann::ordered_json& value);

// A JSON number or boolean (true 1, false 0); none for any other value. Text never counts.
std::optional<double> number(const nlohmann::ordered_json& value);

// A count the script gives ("from", "size", "top"): the number's whole part. None when
// absent or not a number, so the caller takes its default; an error text naming the key
// when the number is negative or beyond a 64-bit integer.
struct Count {
  std::optional<std::int64_t> value;
  std::optional<std::string> error;
};
Count count(const nlohmann::ordered_json& object, const std::string& key);

}  // namespace orvel::scriptjson
