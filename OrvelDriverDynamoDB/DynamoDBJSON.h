#pragma once
// Replies are kept in the service's key order.
#include <nlohmann/json.hpp>

namespace orvel {
using DynamoDBJSON = nlohmann::ordered_json;
}  // namespace orvel
