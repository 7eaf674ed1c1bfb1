/*
 * Decides which tools a client may advertise, by checking versions, names and parameter schemas.
 * The filter at the end applies the smaller checks to each tool in turn, with the name and schema
 * checks reserved for names that start with "mcp:" or "skill:".
 */
#include "OrvelAI/CapabilityRules.h"

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "OrvelAI/AIText.h"

namespace orvel::capability {

namespace {

// The result has at least one piece, even for empty text, so callers may use front() unchecked.
// Empty pieces are kept so that "mcp::x" or "1..2" fails later instead of passing as shorter.
std::vector<std::string_view> splitKeepingEmpty(std::string_view text, char separator) {
  std::vector<std::string_view> pieces;
  std::size_t start = 0;
  while (true) {
    const auto at = text.find(separator, start);
    if (at == std::string_view::npos) {
      pieces.push_back(text.substr(start));
      return pieces;
    }
    pieces.push_back(text.substr(start, at - start));
    start = at + 1;
  }
}

bool isASCIIAlnum(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }

bool isSafeSegment(std::string_view segment, std::size_t maxBytes) {
  if (segment.empty() || segment.size() > maxBytes || !isASCIIAlnum(segment.front())) return false;
  for (char c : segment)
    if (!isASCIIAlnum(c) && c != '-' && c != '.' && c != '_') return false;
  return true;
}

// Searches at every depth for a member named "$ref"; a plain string "$ref" as a value does not
// count.
bool holdsReference(const nlohmann::json& value) {
  if (value.is_object()) {
    if (value.contains("$ref")) return true;
    for (const auto& member : value)
      if (holdsReference(member)) return true;
  } else if (value.is_array()) {
    for (const auto& element : value)
      if (holdsReference(element)) return true;
  }
  return false;
}

}  // namespace

bool isDynamicToolName(std::string_view name) { return name.starts_with("mcp:") || name.starts_with("skill:"); }

// "skill:notes" and "mcp:files:read" pass; "mcp:files" and "skill:a:b" have the wrong number of
// pieces.
bool isValidDynamicName(std::string_view name) {
  const auto pieces = splitKeepingEmpty(name, ':');
  if (pieces.front() == "skill") return pieces.size() == 2 && isSafeSegment(pieces[1], 64);
  if (pieces.front() == "mcp") return pieces.size() == 3 && isSafeSegment(pieces[1], 64) && isSafeSegment(pieces[2], 96);
  return false;
}

// For "1.2.0-rc.1" the first dash splits off the core "1.2.0" and the prerelease "rc.1". "1.2",
// "1.02.0", "1.2.0-" and anything with a "+" are refused.
bool isCanonicalVersion(std::string_view version) {
  if (version.find('+') != std::string_view::npos) return false;
  const auto dash = version.find('-');
  // Without a dash the length is npos, which takes the whole version.
  const auto core = version.substr(0, dash);
  const auto pieces = splitKeepingEmpty(core, '.');
  if (pieces.size() != 3) return false;
  for (auto piece : pieces) {
    // ASCII digits only: other numeric characters are no version numbers.
    if (piece.empty() || !std::all_of(piece.begin(), piece.end(), [](char c) { return c >= '0' && c <= '9'; }))
      return false;
    if (piece.front() == '0' && piece != "0") return false;
  }
  if (dash != std::string_view::npos) {
    const auto prerelease = version.substr(dash + 1);
    if (prerelease.empty()) return false;
    for (char c : prerelease)
      if (!isASCIIAlnum(c) && c != '.' && c != '-') return false;
  }
  return true;
}

bool isValidObjectSchema(std::string_view parametersJSON) {
  // With exceptions turned off, malformed text gives a discarded value, tested next, instead of
  // throwing.
  const auto schema = nlohmann::json::parse(parametersJSON.begin(), parametersJSON.end(), nullptr, false);
  if (schema.is_discarded() || !schema.is_object()) return false;
  const auto type = schema.find("type");
  if (type == schema.end() || !type->is_string() || *type != "object") return false;
  return !holdsReference(schema);
}

// Keeps the input order, and the first valid tool of a name wins. A refused tool does not reserve
// its name, so a later valid one can still take it.
std::vector<AIToolSpec> advertisable(std::vector<AIToolSpec> tools,
                                     const std::function<void(const std::string&)>& leftOut) {
  std::vector<AIToolSpec> kept;
  std::set<std::string> names;
  for (auto& tool : tools) {
    bool valid = isCanonicalVersion(tool.version) && isCanonicalVersion(tool.handlerVersion) &&
                 !names.contains(tool.name);
    if (valid && isDynamicToolName(tool.name))
      valid = isValidDynamicName(tool.name) && isValidObjectSchema(tool.parametersJSON);
    if (!valid) {
      if (leftOut) leftOut(tool.name);
      continue;
    }
    // The name must be recorded before the move below, which may empty it.
    names.insert(tool.name);
    kept.push_back(std::move(tool));
  }
  return kept;
}

}  // namespace orvel::capability
