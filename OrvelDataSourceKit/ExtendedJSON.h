#pragma once
// Documents as MongoDB Extended JSON, so that values JSON has no type for survive a trip
// through text: object ids as {"$oid": hex}, dates as {"$date": "…T…Z"} with
// milliseconds, binaries as {"$binary": {"base64": …, "subType": "00"}}, doubles as
// {"$numberDouble": "…"} and integers as {"$numberLong": "…"}. Vectors are written as
// arrays of doubles. Reading turns these wrappers back into their values and takes
// everything else as plain JSON.
#include <nlohmann/json.hpp>

#include "OrvelDataSourceKit/OrvelDocument.h"

namespace orvel::extendedJSON {

nlohmann::ordered_json encode(const OrvelDocument& document);
OrvelDocument decode(const nlohmann::ordered_json& json);

}  // namespace orvel::extendedJSON
