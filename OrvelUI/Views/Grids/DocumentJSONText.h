#pragma once
// A document as the indented JSON text of the document viewer, and that text read back.
#include <optional>
#include <string>

#include "OrvelDataSourceKit/OrvelDocument.h"

namespace orvel {

// Sorted keys, one member per line; a scalar document as its bare value. "{}" when the
// document cannot be written (a number that is not finite, text that is not UTF-8).
std::string prettyDocumentText(const OrvelDocument& document);
// The document of a JSON object or array text; none for anything else (a bare scalar,
// empty text, a syntax error).
std::optional<OrvelDocument> parseDocumentText(const std::string& text);

}  // namespace orvel
