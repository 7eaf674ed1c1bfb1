/*
 * Checks DynamoDBHTTPClient from configuration to decoded reply: how credentials, host, port, TLS
 * mode and region become an endpoint, what is sent, and how failures turn into DriverError. Tests
 * that need a server describe a DynamoFixture in JSON, build a client from fixture.config(), make
 * their calls, then read fixture.requests() to see what arrived and whether its signature
 * verified. Tests that expect an error run the call through failure(), which returns the error so
 * that its kind, code and text can be compared. Fixtures and clients are local to each test, so no
 * recorded requests carry over.
 */
#include "OrvelDriverDynamoDB/DynamoDBHTTPClient.h"

#include <gtest/gtest.h>

#include <thread>

#include "DynamoFixture.h"

namespace orvel {
namespace {

using testing::DynamoFixture;
using nlohmann::json;

// Returns the DriverError that the work throws, so that one error can be checked in several ways.
// An exception of another type is not caught here and fails the test through GoogleTest. If
// nothing is thrown, the test is marked as failed but goes on, and the notConnected value merely
// satisfies the return type.
DriverError failure(const std::function<void()>& work) {
  try {
    work();
  } catch (const DriverError& error) {
    return error;
  }
  ADD_FAILURE() << "no DriverError was thrown";
  return DriverError::notConnected();
}

// Every call creates its own HTTPSession, so clients made here share no session. The client
// constructor validates the configuration, so this call can itself throw a DriverError.
DynamoDBHTTPClient clientFor(const ConnectionConfig& config) {
  return DynamoDBHTTPClient(config, std::make_shared<HTTPSession>());
}

// Sets just the driver and both credentials, which is enough to build a client. Host, port and
// region keep their defaults, so a test overrides only the fields it is about.
ConnectionConfig awsConfig() {
  ConnectionConfig config;
  config.driver = DriverID::dynamodb;
  config.awsAccessKeyID = "AKID";
  config.awsSecretAccessKey = "secret";
  return config;
}

TEST(DynamoDBHTTPClientTest, ConfigurationErrors) {
  struct Case {
    std::function<void(ConnectionConfig&)> change;
    std::string description;
  };
  // A missing credential and an empty one must give the same message. A host is refused when it
  // contains a scheme, a space or a path, since only a bare host name or address is accepted.
  const std::vector<Case> cases{
      {[](ConnectionConfig& c) { c.awsAccessKeyID.reset(); }, "Connection failed: Missing AWS access key / secret access key"},
      {[](ConnectionConfig& c) { c.awsSecretAccessKey = ""; }, "Connection failed: Missing AWS access key / secret access key"},
      {[](ConnectionConfig& c) {
         // Two faults at once: the expected text is the credential one, so credentials are checked
         // before the host.
         c.awsAccessKeyID = "";
         c.host = "http://bad host";
       },
       "Connection failed: Missing AWS access key / secret access key"},
      {[](ConnectionConfig& c) { c.host = "http://localhost"; }, "Connection failed: Invalid host/port"},
      {[](ConnectionConfig& c) { c.host = "local host"; }, "Connection failed: Invalid host/port"},
      {[](ConnectionConfig& c) { c.host = "localhost/path"; }, "Connection failed: Invalid host/port"},
      {[](ConnectionConfig& c) {
         c.host = "localhost";
         // The host is valid here, so the port alone causes the error: 70000 is above 65535, the
         // highest TCP port.
         c.port = 70000;
       },
       "Connection failed: Invalid host/port"},
      {[](ConnectionConfig& c) { c.awsRegion = "eu west"; }, "Connection failed: Invalid AWS region: eu west"},
  };
  for (const auto& c : cases) {
    auto config = awsConfig();
    c.change(config);
    // Building the client is enough to raise the error. No method is called, so these cases need
    // no server.
    const auto error = failure([&] { clientFor(config); });
    EXPECT_EQ(error.kind(), DriverError::Kind::connectionFailed);
    EXPECT_EQ(error.description(), c.description);
  }
}

TEST(DynamoDBHTTPClientTest, EndpointAndRegionFromTheConfiguration) {
  struct Case {
    std::optional<std::string> host;
    std::optional<int> port;
    TLSMode tls;
    std::optional<std::string> region;
    std::string baseURL, signingRegion;
  };
  const std::vector<Case> cases{
      {std::nullopt, std::nullopt, TLSMode::disable, std::nullopt, "https://dynamodb.us-east-1.amazonaws.com", "us-east-1"},
      {"", std::nullopt, TLSMode::prefer, "", "https://dynamodb.us-east-1.amazonaws.com", "us-east-1"},
      {std::nullopt, std::nullopt, TLSMode::prefer, "eu-central-1", "https://dynamodb.eu-central-1.amazonaws.com", "eu-central-1"},
      {std::nullopt, std::nullopt, TLSMode::prefer, "cn-north-1", "https://dynamodb.cn-north-1.amazonaws.com.cn", "cn-north-1"},
      {"localhost", std::nullopt, TLSMode::disable, std::nullopt, "http://localhost:8000", "us-east-1"},
      {"localhost", std::nullopt, TLSMode::prefer, std::nullopt, "https://localhost:8000", "us-east-1"},
      {"db.internal", 4566, TLSMode::verifyFull, "eu-west-1", "https://db.internal:4566", "eu-west-1"},
      {"::1", 8001, TLSMode::disable, std::nullopt, "http://[::1]:8001", "us-east-1"},
  };
  for (const auto& c : cases) {
    auto config = awsConfig();
    config.host = c.host;
    config.port = c.port;
    config.tlsMode = c.tls;
    config.awsRegion = c.region;
    const auto client = clientFor(config);
    EXPECT_EQ(client.baseURL(), c.baseURL);
    // The region matters even with a custom host, because it is part of the credential scope of
    // each signature.
    EXPECT_EQ(client.region(), c.signingRegion);
  }
}

TEST(DynamoDBHTTPClientTest, RequestsAreSignedAndTheFixtureVerifiesThem) {
  DynamoFixture fixture(json{{"region", "eu-west-1"}, {"tables", {{"Music", json::object()}, {"Books", json::object()}}}});
  const auto client = clientFor(fixture.config());
  // The names are expected in alphabetical order, not in the order they were given to the fixture.
  EXPECT_EQ(client.listTables(), (std::vector<std::string>{"Books", "Music"}));
  // This must stay the second call, because requests[0] and requests[1] are matched below to
  // ListTables and this statement.
  client.executeStatement("SELECT * FROM \"Music\"", std::nullopt, 10);

  const auto requests = fixture.requests();
  // ASSERT stops the test here on a wrong count, so the indexing below cannot run past the end.
  ASSERT_EQ(requests.size(), 2u);
  for (const auto& request : requests) {
    EXPECT_TRUE(request["signatureValid"].get<bool>());
    EXPECT_EQ(request["path"], "/");
    EXPECT_EQ(request["headers"]["content-type"], "application/x-amz-json-1.0");
    EXPECT_EQ(request["headers"]["host"], "127.0.0.1:" + std::to_string(fixture.port()));
    const std::string authorization = request["headers"]["authorization"];
    // Signed header names are in alphabetical order. The closing comma ends the list, so an
    // additional signed header after x-amz-target would fail the check.
    EXPECT_NE(authorization.find("SignedHeaders=content-type;host;x-amz-date;x-amz-target,"), std::string::npos);
    EXPECT_NE(authorization.find("Credential=" + std::string(testing::kAccessKey) + "/"), std::string::npos);
    EXPECT_NE(authorization.find("/eu-west-1/dynamodb/aws4_request"), std::string::npos);
    EXPECT_EQ(authorization.find(testing::kSecret), std::string::npos);
  }
  EXPECT_EQ(requests[0]["headers"]["x-amz-target"], "DynamoDB_20120810.ListTables");
  // The first ListTables request has an empty object as its body rather than a null start name.
  EXPECT_EQ(requests[0]["body"], json::object());
  // A nullopt token leaves NextToken out of the body altogether, while the limit is sent as a JSON
  // number.
  EXPECT_EQ(requests[1]["body"], (json{{"Statement", "SELECT * FROM \"Music\""}, {"Limit", 10}}));
}

TEST(DynamoDBHTTPClientTest, AWrongSecretGetsTheServicesSignatureError) {
  DynamoFixture fixture;
  auto config = fixture.config();
  config.awsSecretAccessKey = "wrong-secret-value";
  const auto error = failure([&] { clientFor(config).listTables(); });
  EXPECT_EQ(error.kind(), DriverError::Kind::queryFailed);
  EXPECT_EQ(error.code(), 400);
  // rfind with position 0 can match only at the start of the string, so it works as a prefix test
  // and ignores the rest of the service's message.
  EXPECT_EQ(error.description().rfind("Query failed (400): InvalidSignatureException: The request signature we calculated", 0), 0u)
      << error.description();
  EXPECT_EQ(error.description().find("wrong-secret-value"), std::string::npos);
  EXPECT_FALSE(fixture.requests()[0]["signatureValid"].get<bool>());
}

TEST(DynamoDBHTTPClientTest, SessionTokensAreSentAndSigned) {
  DynamoFixture fixture(json{{"sessionToken", "temporary-token"}});
  auto config = fixture.config();
  // The fixture expects temporary-token, and this configuration has none yet, so the request is
  // refused although its credentials are right.
  EXPECT_EQ(failure([&] { clientFor(config).listTables(); }).description(),
            "Query failed (400): UnrecognizedClientException: The security token included in the request is invalid.");
  config.awsSessionToken = "temporary-token";
  EXPECT_NO_THROW(clientFor(config).listTables());
  // back() is the accepted request; the refused one was recorded before it.
  const auto last = fixture.requests().back();
  EXPECT_TRUE(last["signatureValid"].get<bool>());
  EXPECT_NE(last["headers"]["authorization"].get<std::string>().find(
                "SignedHeaders=content-type;host;x-amz-date;x-amz-security-token;x-amz-target,"),
            std::string::npos);
}

TEST(DynamoDBHTTPClientTest, ListTablesFollowsThePages) {
  json tables = json::object();
  for (const char* name : {"a", "b", "c", "d", "e"}) tables[name] = json::object();
  DynamoFixture fixture(json{{"tables", tables}, {"listTablesPageSize", 2}});
  EXPECT_EQ(clientFor(fixture.config()).listTables(), (std::vector<std::string>{"a", "b", "c", "d", "e"}));
  const auto requests = fixture.requests("ListTables");
  // Five names at two a page take three requests: a and b, then c and d starting after b, then e
  // starting after d.
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[0]["body"], json::object());
  EXPECT_EQ(requests[1]["body"], (json{{"ExclusiveStartTableName", "b"}}));
  EXPECT_EQ(requests[2]["body"], (json{{"ExclusiveStartTableName", "d"}}));
}

TEST(DynamoDBHTTPClientTest, ServiceErrorsAreMappedFromTheirShape) {
  struct Case {
    int status;
    json body;
    std::string description;
  };
  // The error type is the part of __type after the '#', or all of it when there is none. "###"
  // leaves nothing, so "HTTP 400" takes its place. Message is preferred to message when both are
  // present. A body that yields neither puts the status in both positions, hence "HTTP 500: HTTP
  // 500".
  const std::vector<Case> cases{
      {400, {{"__type", "com.amazonaws.dynamodb.v20120810#ThrottlingException"}, {"Message", "Upper"}, {"message", "lower"}},
       "Query failed (400): ThrottlingException: Upper"},
      {400, {{"__type", "NoHashHere"}, {"Message", "m"}}, "Query failed (400): NoHashHere: m"},
      {400, {{"__type", "###"}, {"message", "lower only"}}, "Query failed (400): HTTP 400: lower only"},
      {500, "", "Query failed (500): HTTP 500: HTTP 500"},
      {503, "not json", "Query failed (503): HTTP 503: HTTP 503"},
  };
  for (const auto& c : cases) {
    DynamoFixture fixture(json{{"replies", {{"ListTables", {{"status", c.status}, {"body", c.body}}}}}});
    const auto error = failure([&] { clientFor(fixture.config()).listTables(); });
    EXPECT_EQ(error.code(), c.status);
    EXPECT_EQ(error.description(), c.description);
  }
}

TEST(DynamoDBHTTPClientTest, RepliesOfUnexpectedShape) {
  DynamoFixture fixture(json::parse(R"({"replies": {
      "ExecuteStatement": {"status": 200, "body": {"Items": [{"a": {"S": "x"}}, 5], "NextToken": 7}},
      "DescribeTable": {"status": 200, "body": ""},
      "ListTables": {"status": 200, "body": {"TableNames": ["a"], "LastEvaluatedTableName": 5}}}})"));
  const auto client = clientFor(fixture.config());
  const auto page = client.executeStatement("SELECT * FROM \"T\"", "", std::nullopt);
  // The non-object element 5 empties the whole list, so the well-formed first item is not returned
  // either. The numeric NextToken reads as no token.
  EXPECT_TRUE(page.items.empty());
  EXPECT_EQ(page.nextToken, std::nullopt);
  EXPECT_EQ(client.listTables(), std::vector<std::string>{"a"});
  // The numeric LastEvaluatedTableName ends the paging, so listTables returns its first page after
  // one request.
  EXPECT_EQ(fixture.requests("ListTables").size(), 1u);
  // The reply has status 200 but no table, which is still an error. Its text has no status in
  // parentheses, unlike errors reported by the service.
  EXPECT_EQ(failure([&] { client.describeTable("Music"); }).description(),
            "Query failed: DescribeTable returned no Table for Music");
  // An empty token is still sent.
  EXPECT_EQ(fixture.requests("ExecuteStatement")[0]["body"], (json{{"Statement", "SELECT * FROM \"T\""}, {"NextToken", ""}}));
}

TEST(DynamoDBHTTPClientTest, DescribeTableOfAMissingTable) {
  DynamoFixture fixture;
  EXPECT_EQ(failure([&] { clientFor(fixture.config()).describeTable("Nope"); }).description(),
            "Query failed (400): ResourceNotFoundException: Requested resource not found: Table: Nope not found");
}

TEST(DynamoDBHTTPClientTest, TransportFailuresAndCancellation) {
  auto config = awsConfig();
  config.host = "127.0.0.1";
  config.port = testing::closedLoopbackPort();
  config.tlsMode = TLSMode::disable;
  const auto refused = failure([&] { clientFor(config).listTables(); });
  EXPECT_EQ(refused.kind(), DriverError::Kind::connectionFailed);
  // "secret" is the secret key set by awsConfig(), which must not show up in the error text.
  EXPECT_EQ(refused.description().find("secret"), std::string::npos);

  // The reply is held back for 30 seconds, so the call is still waiting when the stop is requested
  // after 200 milliseconds.
  DynamoFixture fixture(json::parse(R"({"statements": {"SLOW": {"pages": [{"delaySeconds": 30}]}}})"));
  const auto client = clientFor(fixture.config());
  std::stop_source stop;
  // Declared after stop, so the thread is joined before the stop source it refers to is destroyed.
  std::jthread trigger([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    stop.request_stop();
  });
  const auto cancelled = failure([&] { client.executeStatement("SLOW", std::nullopt, std::nullopt, stop.get_token()); });
  EXPECT_EQ(cancelled.kind(), DriverError::Kind::cancelled);
}

TEST(DynamoDBHTTPClientTest, AStatementThatCannotBeEncodedIsNotSent) {
  DynamoFixture fixture;
  // The byte 0xFF never occurs in valid UTF-8, so the statement cannot be written as JSON.
  const auto error = failure([&] { clientFor(fixture.config()).executeStatement("SELECT '\xff'", std::nullopt, std::nullopt); });
  EXPECT_EQ(error.kind(), DriverError::Kind::queryFailed);
  // There is no code, since no HTTP reply was received; the fixture's empty request list below
  // confirms that nothing was sent.
  EXPECT_EQ(error.code(), std::nullopt);
  EXPECT_EQ(error.message().rfind("Could not encode request body: ", 0), 0u) << error.message();
  EXPECT_TRUE(fixture.requests().empty());
}

}  // namespace
}  // namespace orvel
