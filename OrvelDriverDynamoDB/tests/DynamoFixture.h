#pragma once
// Starts dynamodb_fixture.py on a free loopback port with a script, and reads the
// requests it logged.
#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "OrvelDriverKit/ConnectionConfig.h"
#include "OrvelPlatform/testing/ScriptedFixture.h"

namespace orvel::testing {

inline constexpr const char* kAccessKey = "AKIDFIXTURE";
inline constexpr const char* kSecret = "fixture/Secret+Key0123456789abcdefghijklm";

class DynamoFixture {
 public:
  // `script` as dynamodb_fixture.py documents it; the credentials default to kAccessKey
  // and kSecret.
  explicit DynamoFixture(nlohmann::json script = nlohmann::json::object());
  DynamoFixture(const DynamoFixture&) = delete;
  DynamoFixture& operator=(const DynamoFixture&) = delete;

  int port() const { return process_.port(); }
  // A DynamoDB profile for this fixture: plain HTTP on 127.0.0.1, region eu-west-1.
  ConnectionConfig config() const;

  // Every logged request, in order.
  std::vector<nlohmann::json> requests() const { return process_.requests(); }
  // The logged requests of one operation ("ExecuteStatement", "ListTables", ...).
  std::vector<nlohmann::json> requests(const std::string& operation) const;
  // The statement texts of every ExecuteStatement, in order.
  std::vector<std::string> statements() const;

 private:
  ScriptedFixture process_;
};

// A loopback port that nothing listens on.
inline int closedPort() { return closedLoopbackPort(); }

}  // namespace orvel::testing
