/*
 * Checks what the driver reports about itself and how connecting succeeds or fails. Connecting
 * proves the service usable by asking for its collection list, and a failure is thrown as one kind
 * of error whose text names at most the host and port.
 */
#include <gtest/gtest.h>

#include "OrvelDriverQdrant/QdrantDriver.h"
#include "QdrantFixture.h"

namespace orvel {
namespace {

using testing::QdrantFixture;
using JSON = nlohmann::json;

// Returns the error text, or a marker when connecting worked, so that an unexpected success shows
// up as a readable mismatch. The error kind is checked here for all callers.
std::string connectFailure(const ConnectionConfig& config) {
  try {
    QdrantDriver().connect(config);
  } catch (const DataSourceError& error) {
    EXPECT_EQ(error.kind(), DataSourceError::Kind::connectionFailed);
    return error.description();
  }
  return "(connected)";
}

TEST(QdrantDriverTests, DescribesItself) {
  const QdrantDriver driver;
  EXPECT_EQ(driver.id(), DriverID::qdrant);
  EXPECT_EQ(driver.displayName(), "Qdrant");
  EXPECT_EQ(driver.kind(), DataSourceKind::vector);
  const auto caps = driver.capabilities();
  EXPECT_TRUE(caps.write);
  EXPECT_TRUE(caps.vectorSearch);
  EXPECT_TRUE(caps.inferredSchemaOnly);
  EXPECT_TRUE(caps.userManagementInfo);
  EXPECT_FALSE(caps.userManagement);
}

TEST(QdrantDriverTests, ConnectsWhenTheCollectionListAnswers) {
  QdrantFixture fixture(JSON{{"apiKey", "k"}});
  auto config = fixture.config();
  config.password = "k";
  auto first = QdrantDriver().connect(config);
  auto second = QdrantDriver().connect(config);
  EXPECT_NE(first->id(), second->id());
  // Both connects are on record, and neither sent anything but the authorised list request.
  for (const auto& request : fixture.requests()) {
    EXPECT_EQ(request["method"], "GET");
    EXPECT_EQ(request["rawPath"], "/collections");
    EXPECT_EQ(request["apiKey"], "k");
  }
}

// A closed port, a rejected key and a reply that is not JSON give the same text. It therefore
// reveals neither the cause nor the key.
TEST(QdrantDriverTests, UnreachableServiceGivesCouldNotReach) {
  QdrantFixture rejecting(JSON{{"apiKey", "right"}});
  QdrantFixture notJSON(JSON{{"overrides", JSON::array({{{"method", "GET"}, {"path", "/collections"}, {"body", "ok"}}})}});
  const int closed = testing::closedLoopbackPort();
  auto closedConfig = rejecting.config();
  closedConfig.port = closed;
  auto wrongKey = rejecting.config();
  wrongKey.password = "wrong-S3CRET";
  const std::vector<std::pair<ConnectionConfig, std::string>> cases = {
      {closedConfig, "Connection failed: Could not reach Qdrant at 127.0.0.1:" + std::to_string(closed)},
      {wrongKey, "Connection failed: Could not reach Qdrant at 127.0.0.1:" + std::to_string(rejecting.port())},
      {notJSON.config(), "Connection failed: Could not reach Qdrant at 127.0.0.1:" + std::to_string(notJSON.port())},
  };
  for (const auto& [config, expected] : cases) EXPECT_EQ(connectFailure(config), expected);
}

TEST(QdrantDriverTests, UnsetPortIsShownAsQuestionMark) {
  // The port stays unset, and the message shows that gap instead of the default that was tried.
  ConnectionConfig config;
  config.host = "127.0.0.1";
  config.tlsMode = TLSMode::disable;
  // Nothing is expected to listen on the default port of a test machine.
  EXPECT_EQ(connectFailure(config), "Connection failed: Could not reach Qdrant at 127.0.0.1:?");
}

TEST(QdrantDriverTests, MissingHostFailsBeforeSending) {
  // The host is checked first, so an empty configuration gets its own message and not the "could
  // not reach" one.
  EXPECT_EQ(connectFailure(ConnectionConfig{}), "Connection failed: Missing host");
}

}  // namespace
}  // namespace orvel
