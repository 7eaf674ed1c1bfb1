/*
 * Converts documents to tagged JSON and back by two recursive walks. Encoding switches on the
 * document's kind and wraps the values that plain JSON would blur. Decoding tests for each
 * one-member wrapper first, then recurses into arrays and objects, and leaves plain scalars for
 * last. A wrapper whose payload does not parse falls through these tests and is kept as an
 * ordinary object, so decoding a malformed tag loses nothing. A vector comes back as an array,
 * since its encoding carries no tag.
 */
#include "OrvelDataSourceKit/ExtendedJSON.h"

#include <charconv>
#include <cmath>
#include <cstdio>

#include "OrvelPlatform/CivilTime.h"
#include "OrvelPlatform/Crypto.h"

namespace orvel::extendedJSON {
namespace {

using JSON = nlohmann::ordered_json;

// NaN and the infinities return early because to_chars would spell them "nan" and "inf", and the
// suffix step would then add ".0". For 3.0 the digits are "3" and the result "3.0"; 1e+20 already
// shows an exponent and stays as it is.
std::string doubleText(double value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value > 0 ? "Infinity" : "-Infinity";
  // The shortest form of a double takes at most 24 characters, so the conversion cannot run out of
  // room and `ec` needs no check.
  char buffer[32];
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
  std::string text(buffer, end);
  // Keep the double visible as one even when it has no fraction.
  if (text.find_first_of(".eE") == std::string::npos) text += ".0";
  return text;
}

// Takes the three special spellings that doubleText writes, then demands that the number fill the
// whole text: "1.5x" and an out-of-range "1e999" both give none.
std::optional<double> parseDouble(const std::string& text) {
  if (text == "NaN") return std::nan("");
  if (text == "Infinity") return HUGE_VAL;
  if (text == "-Infinity") return -HUGE_VAL;
  double value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// None unless every character is used and the value fits 64 bits: "12.0" stops at the dot, and
// "9223372036854775808" is one too large.
std::optional<std::int64_t> parseInteger(const std::string& text) {
  std::int64_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// "YYYY-MM-DDTHH:MM:SS[.fraction]Z"; none for any other form.
std::optional<Instant> parseDate(const std::string& text) {
  civil::DateTime fields;
  int year = 0, consumed = 0;
  // %n stores how many characters were read but does not count as a field, hence the comparison
  // with 6.
  if (std::sscanf(text.c_str(), "%5d-%2d-%2dT%2d:%2d:%2d%n", &year, &fields.month, &fields.day, &fields.hour,
                  &fields.minute, &fields.second, &consumed) != 6)
    return std::nullopt;
  fields.year = year;
  std::size_t at = static_cast<std::size_t>(consumed);
  // The fraction is scaled to microseconds: ".5" reads 5 with one digit, then five multiplications
  // give 500000. Digits after the sixth are skipped, so ".1234567" gives 123456.
  if (at < text.size() && text[at] == '.') {
    int digits = 0, micro = 0;
    for (++at; at < text.size() && std::isdigit(static_cast<unsigned char>(text[at])); ++at, ++digits)
      if (digits < 6) micro = micro * 10 + (text[at] - '0');
    for (; digits < 6; ++digits) micro *= 10;
    fields.microsecond = micro;
  }
  // Exactly one character, the Z, may remain. The length is compared first, so text[at] is not
  // read when the text has already ended.
  if (at + 1 != text.size() || text[at] != 'Z') return std::nullopt;
  return Instant(std::chrono::microseconds(civil::toMicroseconds(fields)));
}

// The value of a one-member wrapper object such as {"$oid": …}, when `json` is one.
const JSON* wrapped(const JSON& json, const char* key) {
  // A second member makes it an ordinary object. The returned pointer refers into `json` and lasts
  // only as long as that does.
  if (!json.is_object() || json.size() != 1) return nullptr;
  auto found = json.find(key);
  return found == json.end() ? nullptr : &*found;
}

}  // namespace

JSON encode(const OrvelDocument& document) {
  using K = OrvelDocument::Kind;
  switch (document.kind()) {
    case K::null: return nullptr;
    case K::bool_: return document.boolValue();
    // The digits travel as a string because many JSON readers hold numbers as doubles, which
    // cannot represent every integer above 2^53.
    case K::int_: return JSON{{"$numberLong", std::to_string(document.intValue())}};
    case K::double_: return JSON{{"$numberDouble", doubleText(document.doubleValue())}};
    case K::string: return document.stringValue();
    case K::objectID: return JSON{{"$oid", document.stringValue()}};
    case K::date:
      return JSON{{"$date", civil::iso8601Milliseconds(document.dateValue().time_since_epoch().count())}};
    case K::binary: {
      const auto& bytes = document.binaryValue();
      std::string raw(bytes.begin(), bytes.end());
      return JSON{{"$binary", JSON{{"base64", crypto::base64Encode(raw)}, {"subType", "00"}}}};
    }
    case K::vector: {
      JSON array = JSON::array();
      for (float component : document.vectorValue()) array.push_back(static_cast<double>(component));
      return array;
    }
    case K::array: {
      JSON array = JSON::array();
      for (const auto& element : document.arrayValue()) array.push_back(encode(element));
      return array;
    }
    case K::object: {
      JSON object = JSON::object();
      // If a key occurs twice, the later value replaces the earlier one but keeps its position.
      for (const auto& [key, value] : document.objectValue()) object[key] = encode(value);
      return object;
    }
  }
  return nullptr;
}

OrvelDocument decode(const JSON& json) {
  if (const JSON* oid = wrapped(json, "$oid"); oid && oid->is_string())
    return OrvelDocument::objectID(oid->get<std::string>());
  // Three forms are read: a date text, a {"$numberLong": "…"} object and a bare integer, the last
  // two counting milliseconds since the epoch. "1500" is thus 1.5 seconds after it.
  if (const JSON* date = wrapped(json, "$date")) {
    if (date->is_string()) {
      if (auto instant = parseDate(date->get<std::string>())) return OrvelDocument::date(*instant);
    } else if (const JSON* millis = wrapped(*date, "$numberLong"); millis && millis->is_string()) {
      if (auto ms = parseInteger(millis->get<std::string>()))
        return OrvelDocument::date(Instant(std::chrono::milliseconds(*ms)));
    } else if (date->is_number_integer()) {
      return OrvelDocument::date(Instant(std::chrono::milliseconds(date->get<std::int64_t>())));
    }
  }
  if (const JSON* binary = wrapped(json, "$binary"); binary && binary->is_object()) {
    // Only the bytes are taken; "subType" is not looked at.
    auto base64 = binary->find("base64");
    if (base64 != binary->end() && base64->is_string()) {
      if (auto raw = crypto::base64Decode(base64->get<std::string>()))
        return OrvelDocument::binary(OrvelDocument::Bytes(raw->begin(), raw->end()));
    }
  }
  if (const JSON* number = wrapped(json, "$numberDouble"); number && number->is_string()) {
    if (auto value = parseDouble(number->get<std::string>())) return OrvelDocument::fromDouble(*value);
  }
  // Both integer tags are read into the same 64-bit value, though encode writes only the first.
  for (const char* key : {"$numberLong", "$numberInt"}) {
    if (const JSON* number = wrapped(json, key); number && number->is_string()) {
      if (auto value = parseInteger(number->get<std::string>())) return OrvelDocument::fromInt(*value);
    }
  }
  if (json.is_array()) {
    OrvelDocument::Array elements;
    elements.reserve(json.size());
    for (const auto& element : json) elements.push_back(decode(element));
    return OrvelDocument::array(std::move(elements));
  }
  // Reached also by objects that look like a wrapper but failed above, such as {"$oid": 5}. Member
  // order is kept.
  if (json.is_object()) {
    OrvelDocument::Object members;
    members.reserve(json.size());
    for (const auto& [key, value] : json.items()) members.emplace_back(key, decode(value));
    return OrvelDocument::object(std::move(members));
  }
  return OrvelDocument::fromJSON(json);
}

}  // namespace orvel::extendedJSON
