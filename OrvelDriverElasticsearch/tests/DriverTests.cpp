/*
 * Checks how ElasticsearchDriver describes itself and how it connects. Connecting sends one health
 * request, and a connection is returned only if that succeeds. Failures to reach a usable service
 * are folded into one message with host and port, so the cause and the credentials stay out of the
 * text.
 */
#include <gtest/gtest.h>

#include "ESFixture.h"
#include "OrvelDriverElasticsearch/ElasticsearchDriver.h"

namespace orvel {
namespace {

using testing::ESFixture;
using JSON = nlohmann::json;

// Returns a marker instead of failing when the connect succeeds, so the comparison in the test
// shows what happened. Exceptions of other types are not caught and fail the test.
std::string connectFailure(const ConnectionConfig& config) {
  try {
    ElasticsearchDriver().connect(config);
  } catch (const DataSourceError& error) {
    EXPECT_EQ(error.kind(), DataSourceError::Kind::connectionFailed);
    return error.description();
  }
  return "(connected)";
}

TEST(ElasticsearchDriverTests, DescribesItself) {
  const ElasticsearchDriver driver;
  EXPECT_EQ(driver.id(), DriverID::elasticsearch);
  EXPECT_EQ(driver.displayName(), "Elasticsearch");
  EXPECT_EQ(driver.kind(), DataSourceKind::search);
  const auto caps = driver.capabilities();
  EXPECT_TRUE(caps.write);
  EXPECT_TRUE(caps.userManagementInfo);
  EXPECT_FALSE(caps.vectorSearch);
  EXPECT_FALSE(caps.inferredSchemaOnly);
  EXPECT_FALSE(caps.userManagement);
}

// Each connect makes a separate connection with its own id and sends exactly one request, which
// already carries the key.
TEST(ElasticsearchDriverTests, ConnectsAfterAHealthCheck) {
  ESFixture fixture(JSON{{"apiKey", "the-key"}});
  auto config = fixture.config();
  config.elasticsearchAPIKey = "the-key";
  auto first = ElasticsearchDriver().connect(config);
  auto second = ElasticsearchDriver().connect(config);
  EXPECT_NE(first->id(), second->id());
  const auto requests = fixture.requests();
  ASSERT_EQ(requests.size(), 2u);
  for (const auto& request : requests) {
    EXPECT_EQ(request["method"], "GET");
    EXPECT_EQ(request["rawPath"], "/_cluster/health");
    EXPECT_EQ(request["authorization"], "ApiKey the-key");
  }
}

// A closed port, a health reply that is not JSON and a rejected key all give the same text.
TEST(ElasticsearchDriverTests, UnreachableServiceGivesCouldNotReach) {
  ESFixture fixture(JSON{{"apiKey", "right-key"},
                     {"overrides", JSON::array({{{"method", "GET"}, {"path", "/_cluster/health"}, {"body", "ok"}}})}});
  ESFixture rejecting(JSON{{"apiKey", "right-key"}});
  const int closed = testing::closedLoopbackPort();

  auto closedConfig = fixture.config();
  closedConfig.port = closed;
  auto notJSON = fixture.config();
  auto wrongKey = rejecting.config();
  wrongKey.elasticsearchAPIKey = "wrong-key-S3CRET";
  const std::vector<std::pair<ConnectionConfig, std::string>> cases = {
      {closedConfig, "Connection failed: Could not reach Elasticsearch at 127.0.0.1:" + std::to_string(closed)},
      {notJSON, "Connection failed: Could not reach Elasticsearch at 127.0.0.1:" + std::to_string(fixture.port())},
      {wrongKey, "Connection failed: Could not reach Elasticsearch at 127.0.0.1:" + std::to_string(rejecting.port())},
  };
  for (const auto& [config, expected] : cases) EXPECT_EQ(connectFailure(config), expected);
  // The rejected key was tried once, with no second attempt.
  EXPECT_EQ(rejecting.requests().size(), 1u);
}

// The client falls back to port 9200, but the message shows the port as configured, and "?" stands
// for none.
TEST(ElasticsearchDriverTests, UnsetPortIsShownAsQuestionMark) {
  ConnectionConfig config;
  config.host = "127.0.0.1";
  config.tlsMode = TLSMode::disable;
  config.username = "elastic";
  config.password = "pw-S3CRET";
  // Nothing is expected to listen on the default port of a test machine.
  EXPECT_EQ(connectFailure(config), "Connection failed: Could not reach Elasticsearch at 127.0.0.1:?");
}

// The missing host keeps its own message and is not reported as an unreachable service.
TEST(ElasticsearchDriverTests, MissingHostFailsBeforeSending) {
  ConnectionConfig config;
  config.host = "";
  EXPECT_EQ(connectFailure(config), "Connection failed: Missing host");
}

}  // namespace
}  // namespace orvel
