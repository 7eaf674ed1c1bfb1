#pragma once
// Test support, included by tests and benchmarks only: profiles for the database servers
// of scripts/test-services.
#include <string>

#include "OrvelDriverKit/ConnectionConfig.h"
#include "OrvelPlatform/testing/TestEnvironment.h"

namespace orvel::testing {

// The server whose variables begin with `prefix` ("DIZUVAD_TEST_PG", "DIZUVAD_TEST_MYSQL"):
// its host, port, user, password and database, without TLS.
inline ConnectionConfig testServerConfig(DriverID driver, const std::string& prefix, const std::string& name = "test") {
  ConnectionConfig config;
  config.driver = driver;
  config.name = name;
  config.host = requiredEnv(prefix + "_HOST");
  config.port = std::stoi(requiredEnv(prefix + "_PORT"));
  config.username = requiredEnv(prefix + "_USER");
  config.password = requiredEnv(prefix + "_PASSWORD");
  config.database = requiredEnv(prefix + "_DATABASE");
  config.tlsMode = TLSMode::disable;
  return config;
}

inline ConnectionConfig testPostgresConfig(const std::string& name = "test") {
  return testServerConfig(DriverID::postgres, "DIZUVAD_TEST_PG", name);
}

inline ConnectionConfig testMySQLConfig(const std::string& name = "test") {
  return testServerConfig(DriverID::mysql, "DIZUVAD_TEST_MYSQL", name);
}

}  // namespace orvel::testing
