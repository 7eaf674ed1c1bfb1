#pragma once
// Test support, included by tests and benchmarks only: the variables that
// scripts/test-services writes to its env file.
#include <cstdlib>
#include <stdexcept>
#include <string>

namespace orvel::testing {

// The variable's value; throws, failing the test, when it is not set or empty.
inline std::string requiredEnv(const char* name) {
  const char* value = std::getenv(name);
  if (!value || !*value)
    throw std::runtime_error(std::string(name) + " is not set: start scripts/test-services and source its env file");
  return value;
}

inline std::string requiredEnv(const std::string& name) { return requiredEnv(name.c_str()); }

}  // namespace orvel::testing
