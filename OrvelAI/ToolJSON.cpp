/*
 * Small stateless helpers for tool executors: arguments come in as text and are looked up, trimmed
 * or parsed strictly, and results or thrown errors go out as text. A missing argument or a
 * malformed number gives an empty optional, and an unwritable JSON value gives the fallback,
 * instead of an exception.
 */
#include "OrvelAI/ToolJSON.h"

#include <charconv>

namespace orvel::tooljson {

std::string compact(const nlohmann::json& value, std::string_view fallback) {
  try {
    return value.dump();
  } catch (const nlohmann::json::exception&) {
    return std::string(fallback);
  }
}

std::optional<std::string> argument(const AIToolCall& call, const std::string& name) {
  auto found = call.args.find(name);
  if (found == call.args.end()) return std::nullopt;
  return found->second;
}

std::optional<std::int64_t> strictInteger(std::string_view text) {
  std::string_view digits = text;
  bool negative = false;
  if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
    negative = digits.front() == '-';
    digits.remove_prefix(1);
  }
  if (digits.empty()) return std::nullopt;
  for (char c : digits)
    if (c < '0' || c > '9') return std::nullopt;
  // Parsed with its sign so that the lowest value fits.
  std::string signedText = (negative ? "-" : "") + std::string(digits);
  std::int64_t value = 0;
  // from_chars takes a leading "-" but no "+", which is why the plus was dropped above. It reports
  // 9223372036854775808 as out of range, and that becomes nullopt.
  auto [end, error] = std::from_chars(signedText.data(), signedText.data() + signedText.size(), value);
  if (error != std::errc() || end != signedText.data() + signedText.size()) return std::nullopt;
  return value;
}

// The result points into the caller's text, so that text must outlive it.
std::string_view trimmedBlanks(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

std::string unknownTool(const std::string& name) { return "Unknown tool '" + name + "'"; }

}  // namespace orvel::tooljson

#include "OrvelDriverKit/DriverError.h"
#include "OrvelStore/StoreError.h"

namespace orvel::tooljson {
std::string errorText(const std::exception& error) {
  // A pointer dynamic_cast gives null for another type, so what() is reached only when neither
  // error class matches.
  if (auto driver = dynamic_cast<const DriverError*>(&error)) return driver->description();
  if (auto store = dynamic_cast<const StoreError*>(&error)) return store->description();
  return error.what();
}
}  // namespace orvel::tooljson
