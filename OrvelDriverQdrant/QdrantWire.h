#pragma once
// Conversions between Qdrant's point JSON and documents.
#include <optional>
#include <vector>

#include <nlohmann/json.hpp>

#include "OrvelDataSourceKit/OrvelDocument.h"

namespace orvel {

using QdrantJSON = nlohmann::ordered_json;

struct QdrantWire {
  QdrantWire() = delete;

  // A text id gives `string`, a numeric one `int` (a fraction is cut to its integer
  // part); anything else `null`. An unsigned id beyond the 64-bit signed range, which
  // `int` cannot hold, gives its decimal text instead of a wrong number.
  static OrvelDocument orvelDocument(const QdrantJSON& pointID);
  // An object of "id", "score", "payload" and "vector", each only when the point has it
  // in a usable shape. Named vectors give a "vector" object of one `vector` per name.
  static OrvelDocument document(const QdrantJSON& point);
  // A `vector`, or an `array` of numbers only; none for anything else.
  static std::optional<std::vector<double>> vectorArray(const OrvelDocument& document);
  // A point's vector as the service takes it: an array of numbers, or for named vectors
  // an object of such arrays by name. None for any other shape (and an empty object).
  static std::optional<QdrantJSON> vectorJSON(const OrvelDocument& document);
};

}  // namespace orvel
