#pragma once
// The process-wide map from an engine to the key-value driver that serves it.
#include "OrvelDriverKit/Registry.h"
#include "OrvelKeyValueKit/KeyValueDriver.h"

namespace orvel {

using KeyValueRegistry = Registry<KeyValueDriver>;
template <>
KeyValueRegistry::Table& KeyValueRegistry::table();

}  // namespace orvel
