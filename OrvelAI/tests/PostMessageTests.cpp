// Posting a message: the request, the checks before sending, the judging of the answer
// and the server-sent events turned into stream elements.
#include <gtest/gtest.h>

#include <algorithm>

#include "AgentServiceFixture.h"
#include "OrvelPlatform/testing/Patience.h"

namespace orvel {
namespace {

using nlohmann::json;
using testing::AgentServiceFixture;
using testing::TokenSource;

// Runs AIClient::postMessage against a local fixture server that replies from a script and records
// the requests it got. A test makes a client, drains the returned stream into events and an error,
// and then looks at the recorded requests and the log. Problems with the input, the status or the
// capability header reach the caller through the stream, so a test must drain it before judging
// either the error or the request count. The thread id "t" in this path is the one passed to
// postMessage throughout.
const std::string kPath = "/v1/agent/threads/t/messages";

// Matches a part of a line, so that a test need not fix the rest of what the log writes around it.
bool hasLineContaining(const std::vector<std::string>& lines, const std::string& text) {
  return std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return l.find(text) != std::string::npos; });
}

// Gives a copy of the error if it is an E, and nothing if there was no error or it is of another
// type. Comparing the result with an expected error therefore fails in both of those cases,
// without the foreign exception escaping into the test.
template <class E>
std::optional<E> errorOf(std::exception_ptr error) {
  try {
    if (error) std::rethrow_exception(error);
  } catch (const E& e) {
    return e;
  } catch (...) {
  }
  return std::nullopt;
}

// One handler and one dynamic tool under protocol version 1. The dynamic tool's schema is an
// object, as the client demands; the schema test starts from this value and spoils it.
AICapabilityAdvertisement advertisement() {
  return {1, {{"run_sql", "1.0.0"}}, {{"mcp:srv:tool", "A tool", R"({"type":"object"})", "1.0.0", "1.0.0"}}};
}

// The chunk borders fall inside a JSON string and between an event's data and the blank line that
// ends it, so the decoder must keep its state from chunk to chunk. The plan event uses CRLF and
// two data lines, which are joined by a newline before parsing; a newline between tokens is valid
// JSON.
TEST(PostMessage, DecodesEventsSplitAcrossChunksWithMixedLineEndings) {
  AgentServiceFixture fixture({testing::route(
      "POST", kPath,
      {testing::sseReply({": keep-alive comment\n\n", "event: message.delta\ndata: {\"text\":\"Hel",
                          "lo\",\"thread_id\":\"t-sub1\"}\n", "\n",
                          "event: plan.delta\r\ndata: {\"text\":\r\ndata: \"step\"}\r\n\r\n",
                          "event: unknown.thing\ndata: {}\n\n", "event: message.delta\ndata: not json\n\n",
                          "event: message.complete\ndata: {\"usage\":{\"total_tokens\":7}}\n\n"})})});
  TokenSource tokens;
  testing::ScratchLog log;
  auto client = testing::makeClient(fixture, tokens, &log.log());
  auto stream = client.postMessage("t", "hello", {});
  std::exception_ptr error;
  const auto events = testing::drain(stream, error);
  EXPECT_FALSE(error);
  // The comment and unknown.thing produce no element. A message.delta whose data is not JSON still
  // produces one and does not end the stream. The thread id is set only where the payload carries
  // it.
  const std::vector<AIStreamEvent> expected = {
      {"t-sub1", AIEvent::Delta{"Hello"}},
      {std::nullopt, AIEvent::Plan{"step"}},
      {std::nullopt, AIEvent::Delta{""}},
      {std::nullopt, AIEvent::Complete{7}},
  };
  EXPECT_EQ(events, expected);

  const auto requests = fixture.requests();
  ASSERT_EQ(requests.size(), 1u);
  // With no tools and no optional arguments the body is the text alone, without empty or null
  // fields.
  EXPECT_EQ(requests[0]["json"], json::parse(R"({"text":"hello"})"));
  EXPECT_EQ(requests[0]["headers"]["accept"], "text/event-stream");
  EXPECT_EQ(requests[0]["headers"]["authorization"], "Bearer token-1");

  const auto lines = log.lines();
  EXPECT_TRUE(hasLineContaining(lines, "producer: SSE loop open thread=t"));
  // Log counts go by event name: the unreadable message.delta is counted with the good one, and
  // the unknown event is counted although it yields nothing.
  EXPECT_TRUE(hasLineContaining(lines, "producer: message.delta x2"));
  EXPECT_TRUE(hasLineContaining(lines, "producer: unknown.thing x1"));
  ASSERT_FALSE(lines.empty());
  // The end of the loop must be the last line logged, after the counts.
  EXPECT_NE(lines.back().find("producer: SSE loop EOF thread=t"), std::string::npos) << lines.back();
}

TEST(PostMessage, TheBodyCarriesWhatIsGiven) {
  AgentServiceFixture fixture({testing::route("POST", kPath, {testing::sseReply({}, {{"X-DizuvAD-Capability-Mode", "negotiated"}})})});
  TokenSource tokens;
  AIClient client(fixture.baseURL(), tokens.provider(), tokens.reauthenticate(),
                  [] { return std::optional<std::string>("concise"); }, [] { return std::optional<std::string>(""); });
  // The second tool's schema is valid JSON but no object. For an ordinary tool it is sent as an
  // empty object, whereas a dynamic tool with such a schema fails the call.
  const std::vector<AIToolSpec> tools = {{"run_sql", "Runs SQL", R"({"type":"object"})", "1.0.0", "1.0.0"},
                                         {"odd", "Array schema", "[1]", "1.0.0", "2.0.0"}};
  // 128 characters is the longest request id accepted here, as 129 is refused in the next test;
  // the digests are 64 lowercase hex digits.
  AIInteractionResume resume{"v1.tok", AIInteractionResume::Action::accepted, std::string(128, 'c'),
                             std::string(64, 'a'), AIReportConfirmation{std::string(64, 'b'), false, std::nullopt}};
  auto stream = client.postMessage("t", "hi", tools, advertisement(), AITurnContext{"sum", {{"user", "q"}}}, "mysql",
                                   resume);
  std::exception_ptr error;
  const auto events = testing::drain(stream, error);
  EXPECT_FALSE(error);
  // The body holds no events, so this element comes from the response header alone.
  EXPECT_EQ(events, (std::vector<AIStreamEvent>{{"t", AIEvent::CapabilityMode{AICapabilityTransportMode::negotiated}}}));

  const auto requests = fixture.requests();
  ASSERT_EQ(requests.size(), 1u);
  // Parsed JSON is compared, so key order does not matter but array order does. The report's
  // absent last member leaves no key behind.
  EXPECT_EQ(requests[0]["json"], json::parse(R"({
    "text": "hi",
    "tools": [
      {"name":"run_sql","version":"1.0.0","handler_version":"1.0.0","description":"Runs SQL","parameters":{"type":"object"}},
      {"name":"odd","version":"1.0.0","handler_version":"2.0.0","description":"Array schema","parameters":{}}],
    "capabilities": {"protocol_version":1,"handlers":[{"id":"run_sql","handler_version":"1.0.0"}],
      "dynamic_tools":[{"name":"mcp:srv:tool","version":"1.0.0","handler_version":"1.0.0","description":"A tool",
                        "parameters":{"type":"object"}}]},
    "context": {"summary":"sum","recent_messages":[{"role":"user","content":"q"}]},
    "dialect": "mysql",
    "detail_level": "concise",
    "resume": {"token":"v1.tok","action":"accepted","client_request_id":")" +
                                             std::string(128, 'c') + R"(","request_digest":")" + std::string(64, 'a') +
                                             R"(","report":{"draft_digest":")" + std::string(64, 'b') +
                                             R"(","include_context":false}}})"));
}

// The digest must be exactly 64 lowercase hex digits: 64 times 'A' and 63 times 'a' both fail. A
// request id of 129 characters is too long.
TEST(PostMessage, ABadInteractionAnswerFailsBeforeAnythingIsSent) {
  const struct {
    std::string clientRequestID;
    std::string digest;
  } cases[] = {{"id", std::string(64, 'A')}, {"id", std::string(63, 'a')}, {"", std::string(64, 'a')},
               {std::string(129, 'c'), std::string(64, 'a')}};
  AgentServiceFixture fixture({testing::route("POST", kPath, {testing::sseReply({})})});
  TokenSource tokens;
  auto client = testing::makeClient(fixture, tokens);
  for (const auto& c : cases) {
    AIInteractionResume resume{"v1.tok", AIInteractionResume::Action::answered, c.clientRequestID, c.digest, {}};
    auto stream = client.postMessage("t", "hi", {}, std::nullopt, std::nullopt, "", resume);
    std::exception_ptr error;
    testing::drain(stream, error);
    EXPECT_EQ(errorOf<AITransportError>(error), AITransportError::protocolViolation("invalid_interaction_resume_integrity"));
  }
  // The route would have answered, so an empty list shows that the client refused by itself.
  EXPECT_TRUE(fixture.requests().empty());
}

TEST(PostMessage, ADynamicToolNeedsAnObjectSchema) {
  AgentServiceFixture fixture({testing::route("POST", kPath, {testing::sseReply({})})});
  TokenSource tokens;
  auto client = testing::makeClient(fixture, tokens);
  auto capabilities = advertisement();
  // This parses, but as an array, so the client's own error names the tool.
  capabilities.dynamicTools[0].parametersJSON = "[]";
  auto notObject = client.postMessage("t", "hi", {}, capabilities, std::nullopt, "");
  std::exception_ptr error;
  testing::drain(notObject, error);
  EXPECT_EQ(errorOf<LocalCapabilityError>(error), LocalCapabilityError::invalidDynamicSchema("mcp:srv:tool"));

  // This does not parse at all, and the JSON library's exception is passed on as it is.
  capabilities.dynamicTools[0].parametersJSON = "{oops";
  auto notJSON = client.postMessage("t", "hi", {}, capabilities, std::nullopt, "");
  testing::drain(notJSON, error);
  EXPECT_TRUE(errorOf<nlohmann::json::parse_error>(error));
  EXPECT_TRUE(fixture.requests().empty());
}

// One row of the table: what the client allows, what the server says, and the outcome expected.
// Without `advertised` the mode is not looked at.
struct ModeCase {
  // Becomes part of the test's name, so it must be unique in the table and use only characters
  // GoogleTest accepts there.
  const char* name;
  AICapabilityCompatibilityPolicy policy;
  // None means that the reply has no such header, which the policies treat differently from an
  // unknown value.
  std::optional<std::string> header;
  bool advertised;
  std::optional<AICapabilityTransportMode> mode;  // none with `advertised`: negotiation fails
};

class CapabilityModes : public ::testing::TestWithParam<ModeCase> {};

TEST_P(CapabilityModes, AreJudgedUnderThePolicy) {
  const auto& c = GetParam();
  json headers = json::object();
  if (c.header) headers["X-DizuvAD-Capability-Mode"] = *c.header;
  // The one event in the body shows whether reading went on after the header was judged.
  AgentServiceFixture fixture({testing::route("POST", kPath, {testing::sseReply({"event: plan.delta\ndata: {}\n\n"}, headers)})});
  TokenSource tokens;
  auto client = testing::makeClient(fixture, tokens, nullptr, c.policy);
  auto stream = client.postMessage("t", "hi", {}, c.advertised ? std::optional(advertisement()) : std::nullopt,
                                   std::nullopt, "");
  std::exception_ptr error;
  const auto events = testing::drain(stream, error);
  // With nothing advertised there is nothing to negotiate: even the header "v2" is ignored and no
  // mode element is produced.
  if (!c.advertised) {
    EXPECT_FALSE(error);
    EXPECT_EQ(events, (std::vector<AIStreamEvent>{{std::nullopt, AIEvent::Plan{""}}}));
  } else if (c.mode) {
    EXPECT_FALSE(error);
    // The mode precedes the first event of the body, so a consumer knows it before handling any
    // content.
    EXPECT_EQ(events, (std::vector<AIStreamEvent>{{"t", AIEvent::CapabilityMode{*c.mode}},
                                                  {std::nullopt, AIEvent::Plan{""}}}));
  } else {
    // The plan event in the body must not get through once negotiation has failed.
    EXPECT_TRUE(events.empty());
    EXPECT_EQ(errorOf<AITransportError>(error), AITransportError::capabilityNegotiationFailed());
  }
}

using Policy = AICapabilityCompatibilityPolicy;
using Mode = AICapabilityTransportMode;

// requireNegotiation takes nothing but "negotiated". allowServerDeclaredLegacy also takes "legacy"
// if the server says so, but not a missing header. allowHeaderlessLegacy reads a missing header as
// legacy, yet still refuses an unknown value such as "v2". Case is ignored: "LEGACY" and
// "Negotiated" are both understood.
INSTANTIATE_TEST_SUITE_P(
    Table, CapabilityModes,
    ::testing::Values(
        ModeCase{"requireNegotiated", Policy::requireNegotiation, "negotiated", true, Mode::negotiated},
        ModeCase{"requireLegacy", Policy::requireNegotiation, "legacy", true, std::nullopt},
        ModeCase{"requireNone", Policy::requireNegotiation, std::nullopt, true, std::nullopt},
        ModeCase{"declaredUpperLegacy", Policy::allowServerDeclaredLegacy, "LEGACY", true, Mode::legacy},
        ModeCase{"declaredNone", Policy::allowServerDeclaredLegacy, std::nullopt, true, std::nullopt},
        ModeCase{"declaredOther", Policy::allowServerDeclaredLegacy, "local", true, std::nullopt},
        ModeCase{"headerlessNone", Policy::allowHeaderlessLegacy, std::nullopt, true, Mode::legacy},
        ModeCase{"headerlessNegotiated", Policy::allowHeaderlessLegacy, "Negotiated", true, Mode::negotiated},
        ModeCase{"headerlessOther", Policy::allowHeaderlessLegacy, "v2", true, std::nullopt},
        ModeCase{"notAdvertisedNoHeader", Policy::requireNegotiation, std::nullopt, false, std::nullopt},
        ModeCase{"notAdvertisedOddHeader", Policy::requireNegotiation, "v2", false, std::nullopt}),
    [](const auto& info) { return info.param.name; });

// A 409 counts as a capability rejection when it has both a code and a reason; with the code alone
// it is a bad response carrying the raw body. The 503 gives its "message" as the text. A 202 is
// refused even with an event stream as its body, whose trailing newlines are trimmed from the
// error.
TEST(PostMessage, StatusesEndTheStreamWithTheirErrors) {
  const struct {
    json replies;
    AITransportError error;
  } cases[] = {
      {{testing::jsonReply(401, json::object())}, AITransportError::notAuthorized()},
      {{testing::jsonReply(426, json::object())}, AITransportError::clientUpdateRequired()},
      {{testing::jsonReply(409, {{"code", "tool_unknown"}, {"reason", "no such tool"}})},
       AITransportError::capabilityRejected("tool_unknown")},
      {{testing::jsonReply(409, {{"code", "tool_unknown"}})}, AITransportError::badResponse(409, R"({"code": "tool_unknown"})")},
      {{testing::jsonReply(503, {{"message", "busy"}})}, AITransportError::badResponse(503, "busy")},
      {{testing::sseReply({"data: {}\n\n"}, json::object(), 202)}, AITransportError::badResponse(202, "data: {}")},
  };
  for (const auto& c : cases) {
    AgentServiceFixture fixture({testing::route("POST", kPath, c.replies)});
    TokenSource tokens;
    testing::ScratchLog log;
    auto client = testing::makeClient(fixture, tokens, &log.log());
    auto stream = client.postMessage("t", "hi", {});
    std::exception_ptr error;
    EXPECT_TRUE(testing::drain(stream, error).empty());
    EXPECT_EQ(errorOf<AITransportError>(error), c.error) << c.replies.dump();
    EXPECT_TRUE(hasLineContaining(log.lines(), std::string("producer: SSE loop threw thread=t error=") + c.error.what()));
  }
}

// The first request carries token-1. The 401 makes the client fetch a new token and send the
// message again, which the caller sees only as a normal stream.
TEST(PostMessage, A401IsFollowedByOneResendWithTheNewToken) {
  AgentServiceFixture fixture(
      {testing::route("POST", kPath, {testing::jsonReply(401, json::object()), testing::sseReply({"event: plan.delta\ndata: {}\n\n"})})});
  TokenSource tokens;
  auto client = testing::makeClient(fixture, tokens);
  auto stream = client.postMessage("t", "hi", {});
  std::exception_ptr error;
  EXPECT_EQ(testing::drain(stream, error).size(), 1u);
  EXPECT_FALSE(error);
  const auto requests = fixture.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[1]["headers"]["authorization"], "Bearer token-2");
}

// A dropped connection does not tell whether the server acted on the request. A plain message is
// sent again, making two requests; one that carries an interaction answer is sent once and the
// HTTPError reaches the caller.
TEST(PostMessage, ALostConnectionIsRetriedOnlyWithoutAnInteractionAnswer) {
  const json replies = {testing::dropReply(), testing::sseReply({"event: plan.delta\ndata: {}\n\n"})};
  {
    AgentServiceFixture fixture({testing::route("POST", kPath, replies)});
    TokenSource tokens;
    auto client = testing::makeClient(fixture, tokens);
    auto stream = client.postMessage("t", "hi", {});
    std::exception_ptr error;
    EXPECT_EQ(testing::drain(stream, error).size(), 1u);
    EXPECT_FALSE(error);
    EXPECT_EQ(fixture.requests().size(), 2u);
  }
  {
    // A fresh fixture starts the replies from the drop again and counts its own requests.
    AgentServiceFixture fixture({testing::route("POST", kPath, replies)});
    TokenSource tokens;
    auto client = testing::makeClient(fixture, tokens);
    AIInteractionResume resume{"v1.tok", AIInteractionResume::Action::answered, "id", std::string(64, 'a'), {}};
    auto stream = client.postMessage("t", "hi", {}, std::nullopt, std::nullopt, "", resume);
    std::exception_ptr error;
    EXPECT_TRUE(testing::drain(stream, error).empty());
    EXPECT_TRUE(errorOf<HTTPError>(error));
    EXPECT_EQ(fixture.requests().size(), 1u);
  }
}

TEST(PostMessage, CancellingTheStreamStopsReadingTheBody) {
  std::vector<std::string> chunks(200, "event: plan.delta\ndata: {}\n\n");
  json reply = testing::sseReply(chunks);
  reply["delay"] = 0.05;  // ten seconds in all: far longer than the test waits
  AgentServiceFixture fixture({testing::route("POST", kPath, {reply})});
  TokenSource tokens;
  testing::ScratchLog log;
  auto client = testing::makeClient(fixture, tokens, &log.log());
  {
    auto stream = client.postMessage("t", "hi", {});
    // Reading one event first makes sure that the producer is in the middle of the body when the
    // stream is dropped.
    EXPECT_TRUE(stream.next());
  }  // dropping the stream cancels its producer
  // The producer ends on its own time, so the log can be judged only after it has finished.
  ASSERT_TRUE(waitForDetachedWork(orvel::testing::kPatience));
  // Cancelling leaves the loop by the error path. Had the body been read to its end, the log would
  // show the EOF line instead.
  EXPECT_TRUE(hasLineContaining(log.lines(), "producer: SSE loop threw thread=t"));
}

}  // namespace
}  // namespace orvel
