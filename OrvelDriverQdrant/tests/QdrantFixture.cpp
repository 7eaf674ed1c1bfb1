/*
 * Points a test's connection at the scripted server process, with TLS off, and picks one kind of
 * call out of the requests it logged.
 */
#include "QdrantFixture.h"

namespace orvel::testing {

QdrantFixture::QdrantFixture(nlohmann::json script)
    : process_(ORVEL_PYTHON3, ORVEL_QDRANT_FIXTURE, script, "Qdrant") {}

ConnectionConfig QdrantFixture::config() const {
  ConnectionConfig config;
  config.driver = DriverID::qdrant;
  config.name = "fixture";
  config.host = "127.0.0.1";
  config.port = port();
  config.tlsMode = TLSMode::disable;
  return config;
}

std::vector<nlohmann::json> QdrantFixture::requests(const std::string& method, const std::string& lastSegment) const {
  std::vector<nlohmann::json> result;
  // The empty check must come first, because back() on an empty JSON array is undefined.
  for (auto& request : requests())
    if (request["method"] == method && !request["segments"].empty() && request["segments"].back() == lastSegment)
      result.push_back(std::move(request));
  return result;
}

}  // namespace orvel::testing
