#pragma once
// Starts qdrant_fixture.py on a free loopback port with a script, and reads the requests
// it logged.
#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "OrvelDriverKit/ConnectionConfig.h"
#include "OrvelPlatform/testing/ScriptedFixture.h"

namespace orvel::testing {

class QdrantFixture {
 public:
  // `script` as qdrant_fixture.py documents it.
  explicit QdrantFixture(nlohmann::json script = nlohmann::json::object());
  QdrantFixture(const QdrantFixture&) = delete;
  QdrantFixture& operator=(const QdrantFixture&) = delete;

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
