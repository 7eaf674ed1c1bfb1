/*
 * Converts DynamoDB attribute values into result cells. Scalars are converted directly, while maps
 * and lists are first rebuilt without their type descriptors by three mutually recursive plainJSON
 * functions and then written out by jsonCell. The descriptor checks also test the type of the
 * payload, so a malformed value falls through to the later checks and ends as unknown, or as null
 * when nested. Numbers arrive as text: a cell of its own keeps a non-integer as decimal text,
 * whereas a nested one may become a double.
 */
#include "OrvelDriverDynamoDB/DynamoDBWire.h"

#include <locale.h>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <optional>

#include "OrvelPlatform/Crypto.h"

namespace orvel {

namespace {

using JSON = DynamoDBJSON;

// The result points into `object`, which must outlive it. A value that is not an object gives
// null, so callers need no check of their own.
const JSON* member(const JSON& object, const char* key) {
  if (!object.is_object()) return nullptr;
  auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

const JSON* stringMember(const JSON& object, const char* key) {
  const JSON* value = member(object, key);
  return value && value->is_string() ? value : nullptr;
}

// One element that is not a string rejects the whole array, so a set is never shown in part.
const JSON* stringArrayMember(const JSON& object, const char* key) {
  const JSON* value = member(object, key);
  if (!value || !value->is_array()) return nullptr;
  for (const auto& element : *value)
    if (!element.is_string()) return nullptr;
  return value;
}

// Optional sign, then ASCII digits only, within 64 bits.
std::optional<std::int64_t> exactInteger(std::string_view text) {
  // "+7" gives 7, while "1.0", "-" and 9223372036854775808, one above the 64-bit maximum, give
  // none.
  std::string_view digits = text;
  if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) digits.remove_prefix(1);
  if (digits.empty()) return std::nullopt;
  for (char c : digits)
    if (c < '0' || c > '9') return std::nullopt;
  // from_chars takes a "-" but no "+".
  std::string_view parsed = text.front() == '-' ? text : digits;
  std::int64_t value = 0;
  auto [end, error] = std::from_chars(parsed.data(), parsed.data() + parsed.size(), value);
  if (error != std::errc() || end != parsed.data() + parsed.size()) return std::nullopt;
  return value;
}

// The whole text as a C-locale floating-point literal, with no white space in front.
std::optional<double> exactDouble(const std::string& text) {
  if (text.empty()) return std::nullopt;
  const char first = text.front();
  // strtod skips leading white space by itself, which would let " 12" pass as a number.
  if (first == '\t' || first == '\n' || first == '\v' || first == '\f' || first == '\r' || first == ' ') return std::nullopt;
  // A fixed locale is needed because strtod otherwise follows the process locale, where the
  // decimal separator may be a comma. It is made once and kept.
  static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", locale_t(0));
  char* end = nullptr;
  const double value = strtod_l(text.c_str(), &end, cLocale);
  // Parsing must reach the end of the text, so "12abc" fails. "1e400" does pass, as infinity, and
  // isWritable catches it later.
  if (end != text.c_str() + text.size()) return std::nullopt;
  return value;
}

// DynamoDB numbers can have up to 38 digits, more than a double holds. "12" becomes an integer,
// while "12.50" goes on as its original text.
OrvelValue numberValue(std::string_view text) {
  if (auto integer = exactInteger(text)) return OrvelValue::fromInt(*integer);
  return OrvelValue::decimal(text);
}

// Standard base64 with "=" padding, nothing skipped.
std::optional<std::string> decodeBase64(std::string_view text) {
  // Padded base64 comes in groups of four characters, so a text of any other length is rejected
  // before decoding.
  if (text.size() % 4 != 0) return std::nullopt;
  return crypto::base64Decode(text);
}

JSON plainJSONValue(const JSON& attributeValue);

JSON plainJSONObject(const JSON& map) {
  JSON out = JSON::object();
  // Members whose value is not an object cannot be attribute values and are dropped.
  for (auto it = map.begin(); it != map.end(); ++it)
    if (it.value().is_object()) out[it.key()] = plainJSONValue(it.value());
  return out;
}

JSON plainJSONArray(const JSON& list) {
  JSON out = JSON::array();
  for (const auto& element : list)
    if (element.is_object()) out.push_back(plainJSONValue(element));
  return out;
}

// {"M": {"n": {"N": "5"}}} becomes {"n": 5}. Binary values stay base64 text, since JSON has no
// byte type, and a value that matches no descriptor becomes null.
JSON plainJSONValue(const JSON& attributeValue) {
  if (const JSON* s = stringMember(attributeValue, "S")) return *s;
  if (const JSON* n = stringMember(attributeValue, "N")) {
    const auto& text = n->get_ref<const std::string&>();
    // Integers are tried first because a double is exact only up to 2^53, which would alter long
    // ids.
    if (auto integer = exactInteger(text)) return *integer;
    if (auto number = exactDouble(text)) return *number;
    return text;
  }
  if (const JSON* b = member(attributeValue, "BOOL"); b && b->is_boolean()) return *b;
  if (const JSON* null = member(attributeValue, "NULL"); null && null->is_boolean() && null->get<bool>()) return nullptr;
  if (const JSON* b = stringMember(attributeValue, "B")) return *b;
  if (const JSON* m = member(attributeValue, "M"); m && m->is_object()) return plainJSONObject(*m);
  if (const JSON* l = member(attributeValue, "L"); l && l->is_array()) return plainJSONArray(*l);
  for (const char* key : {"SS", "NS", "BS"})
    if (const JSON* set = stringArrayMember(attributeValue, key)) return *set;
  return nullptr;
}

// Only finite numbers can be written as JSON.
bool isWritable(const JSON& value) {
  // The JSON library writes infinity as null without an error, so it has to be caught before dump.
  if (value.is_number_float()) return std::isfinite(value.get<double>());
  if (value.is_structured())
    for (const auto& element : value)
      if (!isWritable(element)) return false;
  return true;
}

// The fallback replaces the whole cell, not just the part that could not be written.
OrvelValue jsonCell(const JSON& value, std::string_view fallback) {
  if (!isWritable(value)) return OrvelValue::json(fallback);
  try {
    return OrvelValue::json(value.dump());
  } catch (const nlohmann::json::exception&) {  // text that is not UTF-8
    return OrvelValue::json(fallback);
  }
}

}  // namespace

OrvelValue DynamoDBWire::orvelValue(const DynamoDBJSON& attributeValue) {
  if (const JSON* s = stringMember(attributeValue, "S")) return OrvelValue::text(s->get_ref<const std::string&>());
  if (const JSON* n = stringMember(attributeValue, "N")) return numberValue(n->get_ref<const std::string&>());
  if (const JSON* b = member(attributeValue, "BOOL"); b && b->is_boolean()) return OrvelValue::fromBool(b->get<bool>());
  if (const JSON* null = member(attributeValue, "NULL"); null && null->is_boolean() && null->get<bool>())
    return OrvelValue::null();
  if (const JSON* b = stringMember(attributeValue, "B")) {
    const auto& text = b->get_ref<const std::string&>();
    if (auto bytes = decodeBase64(text)) return OrvelValue::bytes(*bytes);
    // The undecodable text is kept, so the user still sees what the service sent.
    return OrvelValue::unknown(text, "DynamoDB.B(invalid base64)");
  }
  if (const JSON* m = member(attributeValue, "M"); m && m->is_object()) return jsonCell(plainJSONObject(*m), "{}");
  if (const JSON* l = member(attributeValue, "L"); l && l->is_array()) return jsonCell(plainJSONArray(*l), "[]");
  for (const char* key : {"SS", "NS", "BS"})
    if (const JSON* set = stringArrayMember(attributeValue, key)) return jsonCell(*set, "[]");
  // The first key shows which descriptor was not understood: {"X": 1} is labelled "DynamoDB(X)",
  // and an empty object "DynamoDB(?)".
  const std::string firstKey =
      attributeValue.is_object() && !attributeValue.empty() ? attributeValue.begin().key() : std::string("?");
  return OrvelValue::unknown("", "DynamoDB(" + firstKey + ")");
}

// Items may hold different types under one name, and the first usable one decides. If the first
// item lacks the attribute and the second has {"N": "3"}, the result is "N".
std::string DynamoDBWire::declaredType(std::string_view attribute, const std::vector<DynamoDBJSON>& firstBatch) {
  for (const auto& item : firstBatch) {
    if (!item.is_object() || item.empty()) continue;
    auto it = item.find(attribute);
    if (it == item.end() || !it->is_object() || it->empty()) continue;
    return it->begin().key();
  }
  return "";
}

}  // namespace orvel
