#pragma once
// Starts es_fixture.py on a free loopback port with a script, and reads the requests
// it logged.
#include "OrvelDataSourceKit/testing/HTTPServiceFixture.h"

namespace orvel::testing {

class ESFixture : public HTTPServiceFixture {
 public:
  // `script` as es_fixture.py documents it.
  explicit ESFixture(const nlohmann::json& script = nlohmann::json::object())
      : HTTPServiceFixture(ORVEL_PYTHON3, ORVEL_ES_FIXTURE, "Elasticsearch", DriverID::elasticsearch, script) {}
};

}  // namespace orvel::testing
