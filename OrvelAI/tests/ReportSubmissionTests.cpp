// Submitting a confirmed bug report, and its one idempotent re-send.
#include <gtest/gtest.h>

#include "AgentServiceFixture.h"
#include "OrvelAI/AIReportRetry.h"
#include "OrvelAI/AIRequestIntegrity.h"

namespace orvel {
namespace {

using nlohmann::json;
using testing::AgentServiceFixture;
using testing::TokenSource;

// Drives the client's report submission against a scripted agent service and checks both what was
// sent and what came back. One helper builds the same submission each time and another builds a
// successful receipt, so each test varies only the scripted replies. The first tests call
// submitReport directly, for the request body and for how replies become errors. The later ones go
// through submitWithIdempotentRetry and count the recorded requests to see whether a second one
// was sent.
const std::string kPath = "/v1/agent/report";

// The braces fill the fields by position, so a reordered struct would silently swap strings here.
// Passing std::nullopt leaves out the summary, and the request id stays the same in every call.
AIReportSubmission submission(std::optional<std::string> summary = "Summary") {
  return {"t1", "c1", "rr1.tok", "The draft", std::move(summary), "7f0c1a52-0000-4000-8000-000000000001"};
}

// The extra key makes each successful parse also show that unknown fields are tolerated.
json receipt() { return {{"submission_id", "s-1"}, {"duplicate", false}, {"extra", "ignored"}}; }

TEST(SubmitReport, SendsTheConfirmedReport) {
  AgentServiceFixture fixture({testing::route("POST", kPath, {testing::jsonReply(200, receipt())})});
  TokenSource tokens;
  auto client = testing::makeClient(fixture, tokens);
  EXPECT_EQ(client.submitReport(submission()), (AIReportReceipt{"s-1", false}));
  // Without a summary the body must say include_context false and omit the context key altogether,
  // rather than send it as null.
  EXPECT_EQ(client.submitReport(submission(std::nullopt)), (AIReportReceipt{"s-1", false}));
  const auto requests = fixture.requests();
  // This must stop the test on a mismatch, because the lines below index into the recorded
  // requests.
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0]["json"], json::parse(R"({
    "thread_id":"t1","call_id":"c1","report_ready_token":"rr1.tok","draft":"The draft","include_context":true,
    "confirmation":{"client_request_id":"7f0c1a52-0000-4000-8000-000000000001",
                    "submission_digest":"164c3a4557c83b7511856245a7d3547c6fcbe3194c24ea4587a0a744e0793c35"},
    "context":{"conversation_summary":"Summary"}})"));
  EXPECT_EQ(requests[1]["json"]["include_context"], false);
  EXPECT_FALSE(requests[1]["json"].contains("context"));
}

// A receipt needs status 200, a non-empty id (129 characters is too long) and a real boolean, so
// the string "true" is refused. Even a valid receipt under 201 is a bad response. A 400 whose body
// is not JSON still maps to malformedSubmission, with an empty code, while a 403 drops the code it
// was given.
TEST(SubmitReport, AnswersMapToTheirErrors) {
  // Each row fills exactly one of the two optionals; the other stays nullopt.
  const struct {
    json reply;
    std::optional<AIReportSubmissionError> submissionError;
    std::optional<AITransportError> transportError;
  } cases[] = {
      {testing::jsonReply(200, {{"submission_id", ""}, {"duplicate", false}}), std::nullopt,
       AITransportError::protocolViolation("invalid_report_submission_receipt")},
      {testing::jsonReply(200, {{"submission_id", std::string(129, 's')}, {"duplicate", false}}), std::nullopt,
       AITransportError::protocolViolation("invalid_report_submission_receipt")},
      {testing::jsonReply(200, {{"submission_id", "s"}, {"duplicate", "true"}}), std::nullopt,
       AITransportError::protocolViolation("invalid_report_submission_receipt")},
      {testing::jsonReply(201, receipt()), std::nullopt, AITransportError::badResponse(201, std::nullopt)},
      {testing::jsonReply(400, {{"code", "bad_token"}}), AIReportSubmissionError::malformedSubmission("bad_token"),
       std::nullopt},
      {testing::textReply(400, "nope"), AIReportSubmissionError::malformedSubmission(""), std::nullopt},
      {testing::jsonReply(403, {{"code", "x"}}), AIReportSubmissionError::notReady(""), std::nullopt},
      {testing::jsonReply(409, json::object()), AIReportSubmissionError::alreadySubmitted(), std::nullopt},
      {testing::jsonReply(413, json::object()), AIReportSubmissionError::tooLarge(), std::nullopt},
      {testing::jsonReply(426, json::object()), AIReportSubmissionError::refinementRequired(), std::nullopt},
      {testing::jsonReply(503, {{"reason", "maintenance"}}), AIReportSubmissionError::unavailable("maintenance"),
       std::nullopt},
      {testing::jsonReply(500, {{"reason", "r"}}), std::nullopt, AITransportError::badResponse(500, std::nullopt)},
      {testing::jsonReply(502, {{"code", "gateway"}}), std::nullopt, AITransportError::badResponse(502, "gateway")},
      {testing::jsonReply(401, json::object()), std::nullopt, AITransportError::notAuthorized()},
  };
  for (const auto& c : cases) {
    AgentServiceFixture fixture({testing::route("POST", kPath, {c.reply})});
    TokenSource tokens;
    auto client = testing::makeClient(fixture, tokens);
    try {
      client.submitReport(submission());
      ADD_FAILURE() << "no error for " << c.reply.dump();
    } catch (const AIReportSubmissionError& error) {
      // If the wrong error family is thrown, the expected optional here is nullopt and never
      // equals an engaged one, so the case fails.
      EXPECT_EQ(std::optional(error), c.submissionError) << error.what() << " for " << c.reply.dump();
    } catch (const AITransportError& error) {
      EXPECT_EQ(std::optional(error), c.transportError) << error.what() << " for " << c.reply.dump();
    }
  }
}

TEST(SubmitWithIdempotentRetry, ResendsTheSameSubmissionOnceAfterUnavailable) {
  AgentServiceFixture fixture({testing::route(
      "POST", kPath, {testing::jsonReply(503, {{"reason", "busy"}}), testing::jsonReply(200, receipt())})});
  TokenSource tokens;
  auto client = testing::makeClient(fixture, tokens);
  EXPECT_EQ(submitWithIdempotentRetry(client, submission()), (AIReportReceipt{"s-1", false}));
  const auto requests = fixture.requests();
  ASSERT_EQ(requests.size(), 2u);
  // Raw bodies are compared, so any change between the attempts shows, even in fields not named
  // here.
  EXPECT_EQ(requests[0]["body"], requests[1]["body"]);
  EXPECT_EQ(requests[1]["json"]["confirmation"]["client_request_id"], "7f0c1a52-0000-4000-8000-000000000001");
}

TEST(SubmitWithIdempotentRetry, ResendsOnceAfterALostConnection) {
  AgentServiceFixture fixture({testing::route("POST", kPath, {testing::dropReply(), testing::jsonReply(200, receipt())})});
  TokenSource tokens;
  auto client = testing::makeClient(fixture, tokens);
  EXPECT_EQ(submitWithIdempotentRetry(client, submission()).submissionID, "s-1");
  // The dropped attempt counts too: the service recorded it although the client got no answer.
  EXPECT_EQ(fixture.requests().size(), 2u);
}

// The single 503 reply serves both attempts, giving two requests and then the error; a 409 is
// thrown after the first.
TEST(SubmitWithIdempotentRetry, ASecondFailureOrAnyOtherIsFinal) {
  const struct {
    json reply;
    std::size_t requests;
  } cases[] = {{testing::jsonReply(503, json::object()), 2}, {testing::jsonReply(409, json::object()), 1}};
  for (const auto& c : cases) {
    AgentServiceFixture fixture({testing::route("POST", kPath, {c.reply})});
    TokenSource tokens;
    auto client = testing::makeClient(fixture, tokens);
    EXPECT_THROW(submitWithIdempotentRetry(client, submission()), AIReportSubmissionError);
    EXPECT_EQ(fixture.requests().size(), c.requests);
  }
}

}  // namespace
}  // namespace orvel
