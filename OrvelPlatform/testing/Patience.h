#pragma once
// Test support: how long a test waits for what it checks before it calls it missing.
#include <chrono>

namespace orvel::testing {

// A passing test never waits this out, so it is set for a machine many times busier than
// its cores, where what takes a second on a quiet machine can take a minute. A test that
// checks something does not happen waits a time of its own choosing instead.
inline constexpr std::chrono::milliseconds kPatience = std::chrono::minutes(2);

}  // namespace orvel::testing
