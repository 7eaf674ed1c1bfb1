/*
 * Parses JSON with the library's exceptions turned off, so malformed text comes back as none, and
 * writes it through one recursive function that the pretty and compact writers share. That
 * function appends to a string and returns false at the first value it cannot write; the two
 * callers then drop the partial text. The readers for numbers turn a script's values into a double
 * or a range-checked 64-bit count.
 */
#include "OrvelUI/Models/DataSource/ScriptJSONText.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>

namespace orvel::scriptjson {
namespace {

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

// A whole number within the exact range of a double as an integer, else the shortest text
// that reads back as the same double; none when not finite.
std::optional<std::string> numberText(const nlohmann::ordered_json& value) {
  // Stored integers keep all their digits this way; a detour through double would round large
  // ones.
  if (value.is_number_integer() || value.is_number_unsigned()) return value.dump();
  double d = value.get<double>();
  if (!std::isfinite(d)) return std::nullopt;
  // 3.0 is written as 3 and -0.0 as 0, while 2.5 and 1e20 go on to dump(). The bound also keeps
  // the cast below within the range of a 64-bit integer.
  if (d == std::trunc(d) && std::fabs(d) < 9007199254740992.0) {
    return std::to_string(static_cast<std::int64_t>(d));
  }
  return value.dump();
}

// `depth` is the level of the value's own closing bracket; its members stand one level deeper.
// Pretty-printed, {"b":1,"a":[]} becomes an opening brace, "a" : [] and "b" : 1 on lines of their
// own with two spaces before them, and a closing brace without indent.
bool write(const nlohmann::ordered_json& value, bool pretty, int depth, std::string& out) {
  auto indent = [&](int level) {
    if (pretty) out += "\n" + std::string(static_cast<std::size_t>(level) * 2, ' ');
  };
  if (value.is_object()) {
    if (value.empty()) return out += "{}", true;
    // Pointers to the values, so that sorting moves only keys and pointers and copies no subtree.
    // They hold as long as `value` is unchanged.
    std::vector<std::pair<std::string, const nlohmann::ordered_json*>> members;
    for (auto it = value.begin(); it != value.end(); ++it) members.emplace_back(it.key(), &it.value());
    if (pretty) std::stable_sort(members.begin(), members.end(), [](auto& a, auto& b) { return a.first < b.first; });
    out += "{";
    for (std::size_t i = 0; i < members.size(); ++i) {
      if (i) out += ",";
      indent(depth + 1);
      out += nlohmann::ordered_json(members[i].first).dump();
      out += pretty ? " : " : ":";
      if (!write(*members[i].second, pretty, depth + 1, out)) return false;
    }
    indent(depth);
    return out += "}", true;
  }
  if (value.is_array()) {
    if (value.empty()) return out += "[]", true;
    out += "[";
    for (std::size_t i = 0; i < value.size(); ++i) {
      if (i) out += ",";
      indent(depth + 1);
      if (!write(value[i], pretty, depth + 1, out)) return false;
    }
    indent(depth);
    return out += "]", true;
  }
  if (value.is_number()) {
    auto text = numberText(value);
    if (!text) return false;
    return out += *text, true;
  }
  // Strings, booleans and null; invalid UTF-8 cannot be written.
  try {
    out += value.dump();
  } catch (const nlohmann::json::exception&) {
    return false;
  }
  return true;
}

}  // namespace

std::string trimmed(const std::string& text) {
  std::size_t start = 0, end = text.size();
  while (start < end && isBlank(text[start])) ++start;
  while (end > start && isBlank(text[end - 1])) --end;
  return text.substr(start, end - start);
}

std::optional<nlohmann::ordered_json> parseStrict(const std::string& text) {
  // The last argument turns exceptions off: unreadable text gives a discarded value, which has to
  // be tested before use.
  auto value = nlohmann::ordered_json::parse(text, nullptr, false);
  if (value.is_discarded() || !(value.is_object() || value.is_array())) return std::nullopt;
  return value;
}

std::optional<nlohmann::ordered_json> parseLenient(const std::string& text) {
  // Vertical tabs and form feeds at the ends are removed here too; JSON does not count them as
  // white space, so the parser would reject them.
  auto body = trimmed(text);
  if (body.empty()) return std::nullopt;
  auto value = nlohmann::ordered_json::parse(body, nullptr, false);
  if (value.is_discarded()) return std::nullopt;
  return value;
}

std::optional<std::string> pretty(const nlohmann::ordered_json& value) {
  std::string out;
  if (!write(value, true, 0, out)) return std::nullopt;
  return out;
}

std::optional<std::string> compact(const nlohmann::ordered_json& value) {
  std::string out;
  if (!write(value, false, 0, out)) return std::nullopt;
  return out;
}

std::optional<double> number(const nlohmann::ordered_json& value) {
  if (value.is_boolean()) return value.get<bool>() ? 1.0 : 0.0;
  if (value.is_number()) return value.get<double>();
  return std::nullopt;
}

Count count(const nlohmann::ordered_json& object, const std::string& key) {
  auto it = object.find(key);
  if (it == object.end()) return {};
  const auto& value = *it;
  auto error = [&] {
    return Count{std::nullopt, "\"" + key + "\" must be a whole number from 0 to " +
                                   std::to_string(std::numeric_limits<std::int64_t>::max()) + "."};
  };
  if (value.is_boolean()) return {value.get<bool>() ? 1 : 0, std::nullopt};
  // is_number_integer() is true for unsigned values as well, so these are handled first, against
  // the upper limit only.
  if (value.is_number_unsigned()) {
    auto n = value.get<std::uint64_t>();
    if (n > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return error();
    return {static_cast<std::int64_t>(n), std::nullopt};
  }
  if (value.is_number_integer()) {
    auto n = value.get<std::int64_t>();
    if (n < 0) return error();
    return {n, std::nullopt};
  }
  if (value.is_number_float()) {
    // The fraction goes before the range test, so -0.5 counts as 0 while -1.5 is an error.
    // Integers too long for 64 bits are parsed as doubles and end up here as well.
    double whole = std::trunc(value.get<double>());
    // 2^63 is the first double beyond the range.
    if (!std::isfinite(whole) || whole < 0 || whole >= 9223372036854775808.0) return error();
    return {static_cast<std::int64_t>(whole), std::nullopt};
  }
  // Text, null, arrays and objects read like an absent key.
  return {};
}

}  // namespace orvel::scriptjson
