#pragma once
// Starts es_fixture.py on a free loopback port with a script, and reads the requests
// it logged.
#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "OrvelDriverKit/ConnectionConfig.h"

namespace orvel::testing {

class ESFixture {
 public:
  // `script` as es_fixture.py documents it.
  explicit ESFixture(nlohmann::json script = nlohmann::json::object());
  ~ESFixture();
  ESFixture(const ESFixture&) = delete;
  ESFixture& operator=(const ESFixture&) = delete;

  int port() const { return port_; }
  // A profile for this fixture: plain HTTP on 127.0.0.1.
  ConnectionConfig config() const;

  // Every logged request, in order.
  std::vector<nlohmann::json> requests() const;
  // Those with this method whose last decoded path segment is `lastSegment`.
  std::vector<nlohmann::json> requests(const std::string& method, const std::string& lastSegment) const;

 private:
  std::filesystem::path dir_;
  pid_t pid_ = -1;
  int port_ = 0;
};

// A loopback port that nothing listens on.
int closedPort();

}  // namespace orvel::testing
