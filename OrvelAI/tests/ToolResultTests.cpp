// Tool-result delivery: sent exactly once, digested, and delivered only on a well-formed
// receipt; outcomes that cannot be known reach the caller as they are.
#include <gtest/gtest.h>

#include <algorithm>

#include "AgentServiceFixture.h"

namespace orvel {
namespace {

using nlohmann::json;
using testing::AgentServiceFixture;
using testing::TokenSource;

const std::string kPath = "/v1/agent/threads/thread-1/tool-results";
// The parentheses matter: they ask for 32 copies of the letter, while braces would give a string
// of two characters.
const std::string kNonce(32, 'n');

// Exactly the three members that a receipt may have. The parameter is a json value, so its type as
// well as its value is up to the caller.
json receipt(json duplicate = false) { return {{"delivered", true}, {"receipt_id", "r-1"}, {"duplicate", duplicate}}; }

// Holds all but the result and status fixed, so two posts differ only in what a test varies. A
// nullopt stands for a call without a result.
void post(AIClient& client, const std::optional<std::string>& result, const std::string& status = "ok") {
  client.postToolResult("thread-1", "call_1", kNonce, "csd", status, result);
}

TEST(ToolResult, BodyAndDigestKnownAnswer) {
  AgentServiceFixture fixture({testing::route("POST", kPath, {testing::jsonReply(200, receipt())})});
  TokenSource tokens;
  testing::ScratchLog log;
  auto client = testing::makeClient(fixture, tokens, &log.log());
  post(client, R"({"rows":[[1,"x"]],"a":1})");
  post(client, R"({"a":1,"rows":[[1,"x"]]})");  // member order carries no meaning
  const auto requests = fixture.requests();
  ASSERT_EQ(requests.size(), 2u);
  const json& body = requests[0]["json"];
  EXPECT_EQ(body["call_id"], "call_1");
  EXPECT_EQ(body["dispatch_nonce"], kNonce);
  EXPECT_EQ(body["capability_set_digest"], "csd");
  EXPECT_EQ(body["status"], "ok");
  EXPECT_EQ(body["result"], json::parse(R"({"a":1,"rows":[[1,"x"]]})"));
  // A fixed answer: a change to what is digested, or to how it is put in order, shows up here even
  // if both posts still agree with each other.
  EXPECT_EQ(body["request_digest"], "cd3a058ff9e9f1b234f6dd3299f73ee8ca3a3469ed935d56fc564832de31922c");
  // The seven are the five members compared above, the digest and the client request id. An added
  // member fails here even when all the others are right.
  EXPECT_EQ(body.size(), 7u);
  // The two posts have different client request ids but equal digests, so the id is not part of
  // what is digested.
  EXPECT_EQ(requests[1]["json"]["request_digest"], body["request_digest"]);
  const std::string id = body["client_request_id"];
  EXPECT_TRUE(Uuid::parse(id).has_value());
  EXPECT_EQ(id, Uuid::parse(id)->string());  // lower case
  // Each call of postToolResult is a delivery of its own and gets a new id, even for the same
  // result.
  EXPECT_NE(requests[1]["json"]["client_request_id"], body["client_request_id"]);

  const auto lines = log.lines();
  // Two posts with a begin and a done line each.
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_NE(lines[0].find("postToolResult begin call=call_1"), std::string::npos);
  EXPECT_NE(lines[1].find("postToolResult done call=call_1 http=200"), std::string::npos);
}

// The member is left out, not sent as null, while the digest is still present and pinned. The
// reply says duplicate = true, which also counts as delivered.
TEST(ToolResult, ADenialHasNoResultAndDigestsNull) {
  AgentServiceFixture fixture({testing::route("POST", kPath, {testing::jsonReply(200, receipt(true))})});
  TokenSource tokens;
  auto client = testing::makeClient(fixture, tokens);
  post(client, std::nullopt, "denied");
  const auto requests = fixture.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_FALSE(requests[0]["json"].contains("result"));
  EXPECT_EQ(requests[0]["json"]["request_digest"], "415967ccf53bfeebc7be767e46548c9766c71d46c55e2c291f46b8f86c4e8008");
}

TEST(ToolResult, AResultThatIsNotAnObjectOrArrayIsNeverSent) {
  AgentServiceFixture fixture({testing::route("POST", kPath, {testing::jsonReply(200, receipt())})});
  TokenSource tokens;
  auto client = testing::makeClient(fixture, tokens);
  // The first three are valid JSON but neither an object nor an array, the last does not parse.
  // All give the same error.
  for (const char* result : {"5", "\"text\"", "null", "{broken"}) {
    try {
      post(client, std::string(result));
      // Records the failure and lets the loop go on to the other values, where FAIL would leave
      // the test.
      ADD_FAILURE() << result;
    } catch (const AITransportError& error) {
      EXPECT_EQ(error, AITransportError::protocolViolation("invalid_tool_result_json"));
    }
  }
  // The check comes before any traffic: the caller gets the error and the service never sees a
  // request.
  EXPECT_TRUE(fixture.requests().empty());
}

// A success status is not enough. The body must have exactly the three members, with delivered
// true, a boolean duplicate (1 is refused) and a receipt id of 1 to 128 characters: 128 passes,
// 129 and the empty one do not.
TEST(ToolResult, ReceiptsAreCheckedExactly) {
  const struct {
    int status;
    json body;
    bool delivered;
  } cases[] = {
      {200, receipt(true), true},
      {201, receipt(false), true},
      {200, {{"delivered", true}, {"receipt_id", std::string(128, 'r')}, {"duplicate", false}}, true},
      {200, {{"delivered", true}, {"receipt_id", "r"}, {"duplicate", false}, {"extra", 1}}, false},
      {200, {{"delivered", false}, {"receipt_id", "r"}, {"duplicate", false}}, false},
      {200, {{"delivered", true}, {"receipt_id", ""}, {"duplicate", false}}, false},
      {200, {{"delivered", true}, {"receipt_id", std::string(129, 'r')}, {"duplicate", false}}, false},
      {200, {{"delivered", true}, {"receipt_id", "r"}, {"duplicate", 1}}, false},
      {200, json::array(), false},
  };
  for (const auto& c : cases) {
    // A new service for each row, so that each reply is the first one its client sees.
    AgentServiceFixture fixture({testing::route("POST", kPath, {testing::jsonReply(c.status, c.body)})});
    TokenSource tokens;
    auto client = testing::makeClient(fixture, tokens);
    if (c.delivered) {
      EXPECT_NO_THROW(post(client, "{}")) << c.body.dump();
    } else {
      try {
        post(client, "{}");
        ADD_FAILURE() << c.body.dump();
      } catch (const AITransportError& error) {
        EXPECT_EQ(error, AITransportError::protocolViolation("invalid_tool_result_receipt"));
      }
    }
  }
}

// 204 is a success in HTTP but has no body, so nothing confirms the delivery and it is reported
// like a malformed receipt.
TEST(ToolResult, AnEmptySuccessIsNoReceipt) {
  AgentServiceFixture fixture({testing::route("POST", kPath, {testing::textReply(204, "")})});
  TokenSource tokens;
  auto client = testing::makeClient(fixture, tokens);
  try {
    post(client, "{}");
    FAIL();
  } catch (const AITransportError& error) {
    EXPECT_EQ(error, AITransportError::protocolViolation("invalid_tool_result_receipt"));
  }
}

TEST(ToolResult, RefusalsAndUnknownOutcomesAreReportedAndNeverResent) {
  const struct {
    json replies;
    // The number of requests the service must have seen. A 500 or 400 ends after one; a 401 allows
    // one more attempt, and the second 401 becomes notAuthorized.
    std::size_t requests;
    AITransportError error;
  } cases[] = {
      {{testing::jsonReply(500, {{"error", "crashed"}})}, 1, AITransportError::badResponse(500, "crashed")},
      {{testing::jsonReply(400, json::object())}, 1, AITransportError::badResponse(400, "{}")},
      {{testing::jsonReply(401, json::object())}, 2, AITransportError::notAuthorized()},
  };
  for (const auto& c : cases) {
    AgentServiceFixture fixture({testing::route("POST", kPath, c.replies)});
    TokenSource tokens;
    testing::ScratchLog log;
    auto client = testing::makeClient(fixture, tokens, &log.log());
    try {
      post(client, "{}");
      ADD_FAILURE() << c.replies.dump();
    } catch (const AITransportError& error) {
      EXPECT_EQ(error, c.error) << error.what();
    }
    const auto requests = fixture.requests();
    ASSERT_EQ(requests.size(), c.requests);
    // A resend after 401 is the same delivery: the same id and body, a new token.
    EXPECT_EQ(requests.front()["body"], requests.back()["body"]);
    const auto lines = log.lines();
    // A refusal is an answer too, so it leaves a done line with its status, unlike the lost
    // connection in the next test.
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [&](const std::string& l) {
      return l.find("postToolResult done call=call_1 http=" + std::to_string(c.replies.back()["status"].get<int>())) !=
             std::string::npos;
    }));
  }
}

TEST(ToolResult, ALostConnectionIsNotRetriedAndItsOutcomeIsUnknown) {
  // The first delivery leaves a kept-alive connection behind; the second is dropped.
  AgentServiceFixture fixture({testing::route("POST", kPath, {testing::jsonReply(200, receipt()), testing::dropReply(),
                                                             testing::jsonReply(200, receipt())})});
  TokenSource tokens;
  testing::ScratchLog log;
  auto client = testing::makeClient(fixture, tokens, &log.log());
  post(client, "{}");
  // An HTTPError, not an AITransportError: there was neither a receipt nor a refusal. The service
  // did see the request, so a resend could deliver the result twice.
  EXPECT_THROW(post(client, "{}"), HTTPError);
  EXPECT_EQ(fixture.requests().size(), 2u);
  const auto lines = log.lines();
  ASSERT_EQ(lines.size(), 3u);  // begin, done, begin: no answer, no second "done" line
  EXPECT_NE(lines[2].find("postToolResult begin"), std::string::npos);
}

}  // namespace
}  // namespace orvel
