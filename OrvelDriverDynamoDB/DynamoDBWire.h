#pragma once
// DynamoDB AttributeValue objects ({"S": "text"}, {"N": "12"}, {"M": {...}}, ...) as
// result cells: scalars become their own kinds, maps, lists and sets compact JSON text.
#include <string>
#include <string_view>
#include <vector>

#include "OrvelDriverDynamoDB/DynamoDBJSON.h"
#include "OrvelDriverKit/OrvelValue.h"

namespace orvel {

class DynamoDBWire {
 public:
  DynamoDBWire() = delete;

  // Never fails: what cannot be read becomes an `unknown` value or a fallback JSON text.
  static OrvelValue orvelValue(const DynamoDBJSON& attributeValue);
  // The type descriptor of the first item in `firstBatch` that carries `attribute` as a
  // non-empty object; empty when none does.
  static std::string declaredType(std::string_view attribute, const std::vector<DynamoDBJSON>& firstBatch);
};

}  // namespace orvel
