#pragma once
// The process-wide map from an engine to the SQL-family driver that serves it.
#include "OrvelDriverKit/Registry.h"
#include "OrvelDriverKit/DatabaseDriver.h"

namespace orvel {

using DriverRegistry = Registry<DatabaseDriver>;
template <>
DriverRegistry::Table& DriverRegistry::table();

}  // namespace orvel
