#pragma once
// Starts es_fixture.py on a free loopback port with a script, and reads the requests
// it logged.
#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "OrvelDriverKit/ConnectionConfig.h"
#include "OrvelPlatform/testing/ScriptedFixture.h"

namespace orvel::testing {

class ESFixture {
 public:
  // `script` as es_fixture.py documents it.
  explicit ESFixture(nlohmann::json script = nlohmann::json::object());
  ESFixture(const ESFixture&) = delete;
  ESFixture& operator=(const ESFixture&) = delete;

  int port() const { return process_.port(); }
  // A profile for this fixture: plain HTTP on 127.0.0.1.
  ConnectionConfig config() const;

  // Every logged request, in order.
  std::vector<nlohmann::json> requests() const { return process_.requests(); }
  // Those with this method whose last decoded path segment is `lastSegment`.
  std::vector<nlohmann::json> requests(const std::string& method, const std::string& lastSegment) const;

 private:
  ScriptedFixture process_;
};

}  // namespace orvel::testing
