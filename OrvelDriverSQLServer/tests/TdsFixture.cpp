/*
 * Runs a scripted TDS server as a Python child process and turns its log into data that tests can
 * check. The constructor completes the script and starts the process, config() gives a profile
 * that reaches it on loopback, and events() filters the log by kind, with batches() built on top.
 */
#include "TdsFixture.h"

namespace orvel::testing {

namespace {

nlohmann::json withPassword(nlohmann::json script) {
  // Matches the password config() sends; a script's own password is kept, but config() still sends
  // "pw".
  if (!script.contains("password")) script["password"] = "pw";
  return script;
}

}  // namespace

TdsFixture::TdsFixture(nlohmann::json script)
    : process_(ORVEL_PYTHON3, ORVEL_TDS_FIXTURE, withPassword(std::move(script)), "TDS") {}

ConnectionConfig TdsFixture::config() const {
  ConnectionConfig config;
  config.driver = DriverID::sqlserver;
  config.name = "fixture";
  config.host = "127.0.0.1";
  config.port = port();
  config.username = "bob";
  config.password = "pw";
  config.tlsMode = TLSMode::prefer;
  return config;
}

std::vector<nlohmann::json> TdsFixture::events(const std::string& kind) const {
  std::vector<nlohmann::json> result;
  for (auto& event : process_.requests())
    if (event["event"] == kind) result.push_back(std::move(event));
  return result;
}

std::vector<std::string> TdsFixture::batches() const {
  std::vector<std::string> result;
  for (const auto& event : events("batch")) result.push_back(event["sql"].get<std::string>());
  return result;
}

nlohmann::json resultSet(nlohmann::json columns, nlohmann::json rows) {
  return {{"columns", std::move(columns)}, {"rows", std::move(rows)}};
}

}  // namespace orvel::testing
