#include "OrvelDriverQdrant/QdrantWire.h"

#include <cmath>
#include <limits>

namespace orvel {

OrvelDocument QdrantWire::orvelDocument(const QdrantJSON& pointID) {
  if (pointID.is_string()) return OrvelDocument::string(pointID.get<std::string>());
  if (pointID.is_number_unsigned()) {
    const auto value = pointID.get<std::uint64_t>();
    if (value > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
      return OrvelDocument::string(std::to_string(value));
    return OrvelDocument::fromInt(static_cast<std::int64_t>(value));
  }
  if (pointID.is_number_integer()) return OrvelDocument::fromInt(pointID.get<std::int64_t>());
  if (pointID.is_number_float()) {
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
  if (auto vector = point.find("vector"); vector != point.end() && vector->is_array()) {
    OrvelDocument::Vector components;
    for (const auto& element : *vector)
      if (element.is_number()) components.push_back(static_cast<float>(element.get<double>()));
    members.emplace_back("vector", OrvelDocument::vector(std::move(components)));
  }
  return OrvelDocument::object(std::move(members));
}

std::optional<std::vector<double>> QdrantWire::vectorArray(const OrvelDocument& document) {
  if (document.kind() == OrvelDocument::Kind::vector)
    return std::vector<double>(document.vectorValue().begin(), document.vectorValue().end());
  if (document.kind() != OrvelDocument::Kind::array) return std::nullopt;
  std::vector<double> values;
  for (const auto& element : document.arrayValue()) {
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
