/*
 * Translates point JSON from the service into documents for reading, and a document's vector back
 * into JSON for writing. Reading a point builds its members in turn and passes the id through the
 * id conversion; writing tries a plain list of numbers first and then one list per name. An
 * unusable id becomes null, an unusable member is left out, and an unusable vector gives no value.
 * The functions share no state, so they can be called in any order.
 */
#include "OrvelDriverQdrant/QdrantWire.h"

#include <cmath>
#include <limits>

namespace orvel {

OrvelDocument QdrantWire::orvelDocument(const QdrantJSON& pointID) {
  if (pointID.is_string()) return OrvelDocument::string(pointID.get<std::string>());
  // Unsigned is tested before the general integer case because nlohmann counts unsigned numbers as
  // integers too. In the other order 9223372036854775808 would be forced into a signed value.
  if (pointID.is_number_unsigned()) {
    const auto value = pointID.get<std::uint64_t>();
    if (value > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
      return OrvelDocument::string(std::to_string(value));
    return OrvelDocument::fromInt(static_cast<std::int64_t>(value));
  }
  if (pointID.is_number_integer()) return OrvelDocument::fromInt(pointID.get<std::int64_t>());
  if (pointID.is_number_float()) {
    // Truncation goes toward zero, so 7.9 gives 7 and -7.9 gives -7. The range test must stay
    // ahead of the cast, since converting a double outside the int64 range is undefined. Its upper
    // bound is 2^63 itself, hence excluded, and the negated form also catches NaN.
    const double value = std::trunc(pointID.get<double>());
    // Out of range or not a number: no integer stands for it.
    if (!(value >= -9.2233720368547758e18 && value < 9.2233720368547758e18)) return OrvelDocument::null();
    return OrvelDocument::fromInt(static_cast<std::int64_t>(value));
  }
  return OrvelDocument::null();
}

OrvelDocument QdrantWire::document(const QdrantJSON& point) {
  OrvelDocument::Object members;
  if (!point.is_object()) return OrvelDocument::object(std::move(members));
  if (auto id = point.find("id"); id != point.end()) members.emplace_back("id", orvelDocument(*id));
  if (auto score = point.find("score"); score != point.end() && score->is_number())
    members.emplace_back("score", OrvelDocument::fromDouble(score->get<double>()));
  if (auto payload = point.find("payload"); payload != point.end() && payload->is_object())
    members.emplace_back("payload", OrvelDocument::fromJSON(*payload));
  auto components = [](const QdrantJSON& array) {
    OrvelDocument::Vector values;
    for (const auto& element : array)
      if (element.is_number()) values.push_back(static_cast<float>(element.get<double>()));
    return OrvelDocument::vector(std::move(values));
  };
  if (auto vector = point.find("vector"); vector != point.end() && vector->is_array()) {
    members.emplace_back("vector", components(*vector));
  } else if (vector != point.end() && vector->is_object()) {
    OrvelDocument::Object named;
    for (const auto& [name, value] : vector->items())
      if (value.is_array()) named.emplace_back(name, components(value));
    // A map in which no entry is an array ends up like a point without a vector.
    if (!named.empty()) members.emplace_back("vector", OrvelDocument::object(std::move(named)));
  }
  return OrvelDocument::object(std::move(members));
}

std::optional<QdrantJSON> QdrantWire::vectorJSON(const OrvelDocument& document) {
  if (auto values = vectorArray(document)) return QdrantJSON(*values);
  if (document.kind() != OrvelDocument::Kind::object || document.objectValue().empty()) return std::nullopt;
  QdrantJSON named = QdrantJSON::object();
  for (const auto& [name, value] : document.objectValue()) {
    auto values = vectorArray(value);
    // One unusable entry discards the whole map: {"text": [1, 2], "image": "x"} gives none, not a
    // map with just "text".
    if (!values) return std::nullopt;
    named[name] = *values;
  }
  return named;
}

std::optional<std::vector<double>> QdrantWire::vectorArray(const OrvelDocument& document) {
  if (document.kind() == OrvelDocument::Kind::vector)
    return std::vector<double>(document.vectorValue().begin(), document.vectorValue().end());
  if (document.kind() != OrvelDocument::Kind::array) return std::nullopt;
  std::vector<double> values;
  for (const auto& element : document.arrayValue()) {
    // Integers widen to double, so [1, 0.5] gives {1.0, 0.5}. An empty array never enters the loop
    // and gives an empty list, not none.
    if (element.kind() == OrvelDocument::Kind::int_)
      values.push_back(static_cast<double>(element.intValue()));
    else if (element.kind() == OrvelDocument::Kind::double_)
      values.push_back(element.doubleValue());
    else
      return std::nullopt;
  }
  return values;
}

}  // namespace orvel
