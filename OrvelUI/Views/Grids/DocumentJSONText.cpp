/*
 * Writes a document as indented text and reads such text back. Writing first walks the whole tree
 * for numbers that are not finite, because the library would print them as null instead of
 * failing.
 */
#include "OrvelUI/Views/Grids/DocumentJSONText.h"

#include <cmath>

namespace orvel {

namespace {

bool writable(const OrvelDocument& document) {
  switch (document.kind()) {
    case OrvelDocument::Kind::double_: return std::isfinite(document.doubleValue());
    case OrvelDocument::Kind::vector:
      for (float f : document.vectorValue())
        if (!std::isfinite(f)) return false;
      return true;
    case OrvelDocument::Kind::array:
      for (const auto& element : document.arrayValue())
        if (!writable(element)) return false;
      return true;
    case OrvelDocument::Kind::object:
      for (const auto& [key, value] : document.objectValue())
        if (!writable(value)) return false;
      return true;
    default: return true;
  }
}

}  // namespace

std::string prettyDocumentText(const OrvelDocument& document) {
  if (!writable(document)) return "{}";
  try {
    // nlohmann::json keeps its objects sorted by key.
    nlohmann::json sorted = document.toJSON();
    // With its default settings dump throws on text that is not valid UTF-8, which the catch below
    // turns into "{}".
    return sorted.dump(2);
  } catch (const nlohmann::json::exception&) {
    return "{}";
  }
}

std::optional<OrvelDocument> parseDocumentText(const std::string& text) {
  // The false makes a syntax error come back as a discarded value instead of an exception.
  auto parsed = nlohmann::ordered_json::parse(text, nullptr, false);
  if (parsed.is_discarded() || !(parsed.is_object() || parsed.is_array())) return std::nullopt;
  return OrvelDocument::fromJSON(parsed);
}

}  // namespace orvel
