/*
 * Merges default credentials into the script, starts the scripted service with it, and offers a
 * matching connection profile and filtered views of the request log. statements builds on
 * requests, which reads the log through process_.
 */
#include "DynamoFixture.h"

namespace orvel::testing {

namespace {
// Credentials already in the script win. config() still uses the constants, so a script with other
// keys won't match that profile.
nlohmann::json withDefaults(nlohmann::json script) {
  if (!script.contains("accessKeyID")) script["accessKeyID"] = kAccessKey;
  if (!script.contains("secretAccessKey")) script["secretAccessKey"] = kSecret;
  return script;
}
}  // namespace

DynamoFixture::DynamoFixture(nlohmann::json script)
    : process_(ORVEL_PYTHON3, ORVEL_DYNAMODB_FIXTURE, withDefaults(std::move(script)), "DynamoDB") {}

ConnectionConfig DynamoFixture::config() const {
  ConnectionConfig config;
  config.driver = DriverID::dynamodb;
  config.name = "fixture";
  config.host = "127.0.0.1";
  config.port = port();
  config.tlsMode = TLSMode::disable;
  config.awsAccessKeyID = kAccessKey;
  config.awsSecretAccessKey = kSecret;
  config.awsRegion = "eu-west-1";
  return config;
}

std::vector<nlohmann::json> DynamoFixture::requests(const std::string& operation) const {
  std::vector<nlohmann::json> result;
  // requests() returns its own vector, so moving entries out of it leaves the log intact.
  for (auto& request : requests())
    if (request["target"] == "DynamoDB_20120810." + operation) result.push_back(std::move(request));
  return result;
}

std::vector<std::string> DynamoFixture::statements() const {
  std::vector<std::string> result;
  for (const auto& request : requests("ExecuteStatement")) result.push_back(request["body"]["Statement"]);
  return result;
}

}  // namespace orvel::testing
