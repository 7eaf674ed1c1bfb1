#pragma once
// Answers of the nearest-neighbour searches over the two vector tables.
#include <cstdint>
#include <string>

namespace orvel {

struct NearestAIMessage {
  std::int64_t seq = 0;
  double distance = 0;  // Euclidean; smaller is nearer
  bool operator==(const NearestAIMessage&) const = default;
};

struct NearestSchemaObject {
  std::string name;
  double distance = 0;
  bool operator==(const NearestSchemaObject&) const = default;
};

}  // namespace orvel
