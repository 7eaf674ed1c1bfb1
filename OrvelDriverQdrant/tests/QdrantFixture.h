#pragma once
// Starts qdrant_fixture.py on a free loopback port with a script, and reads the requests
// it logged.
#include "OrvelDataSourceKit/testing/HTTPServiceFixture.h"

namespace orvel::testing {

class QdrantFixture : public HTTPServiceFixture {
 public:
  // `script` as qdrant_fixture.py documents it.
  explicit QdrantFixture(const nlohmann::json& script = nlohmann::json::object())
      : HTTPServiceFixture(ORVEL_PYTHON3, ORVEL_QDRANT_FIXTURE, "Qdrant", DriverID::qdrant, script) {}
};

}  // namespace orvel::testing
