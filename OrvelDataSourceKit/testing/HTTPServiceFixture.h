#pragma once
// Test support, included by tests only: one of the HTTP protocol fixtures (a Python
// script speaking a data source's REST protocol) started on a free loopback port, with
// the requests it logged.
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "OrvelDriverKit/ConnectionConfig.h"
#include "OrvelPlatform/testing/ScriptedFixture.h"

namespace orvel::testing {

class HTTPServiceFixture {
 public:
  // `script` as the fixture at `fixturePath` documents it; `name` labels its errors.
  HTTPServiceFixture(const std::string& python, const std::string& fixturePath, const std::string& name,
                     DriverID driver, const nlohmann::json& script)
      : process_(python, fixturePath, script, name), driver_(driver) {}
  HTTPServiceFixture(const HTTPServiceFixture&) = delete;
  HTTPServiceFixture& operator=(const HTTPServiceFixture&) = delete;

  int port() const { return process_.port(); }
  // A profile for this fixture: plain HTTP on 127.0.0.1.
  ConnectionConfig config() const {
    ConnectionConfig config;
    config.driver = driver_;
    config.name = "fixture";
    config.host = "127.0.0.1";
    config.port = port();
    config.tlsMode = TLSMode::disable;
    return config;
  }

  // Every logged request, in order.
  std::vector<nlohmann::json> requests() const { return process_.requests(); }
  // Those with this method whose last decoded path segment is `lastSegment`.
  std::vector<nlohmann::json> requests(const std::string& method, const std::string& lastSegment) const {
    std::vector<nlohmann::json> result;
    for (auto& request : requests())
      if (request["method"] == method && !request["segments"].empty() && request["segments"].back() == lastSegment)
        result.push_back(std::move(request));
    return result;
  }

 private:
  ScriptedFixture process_;
  DriverID driver_;
};

}  // namespace orvel::testing
