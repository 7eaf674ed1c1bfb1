// The request frame: addresses, headers, error bodies, the stale-connection retry and the
// re-authentication after 401, seen through createThread.
#include <gtest/gtest.h>

#include "AgentServiceFixture.h"
#include "OrvelAI/AIErrorBodies.h"
#include "OrvelAI/URLResolution.h"

namespace orvel {
namespace {

using nlohmann::json;
using testing::AgentServiceFixture;
using testing::TokenSource;

// The first two rows differ only in the base's final slash: "/api/" is kept whole, while "/api"
// loses its last segment. The row with "?q=1" shows that a reference with a path drops the base's
// query. The last two are refused, one for the space in the reference and one for a base without a
// scheme.
TEST(URLResolution, ResolvesAgainstTheBaseAsRFC3986Says) {
  const struct {
    const char* base;
    const char* reference;
    std::optional<std::string> expected;
  } cases[] = {
      {"http://h:1/api/", "v1/agent/threads", "http://h:1/api/v1/agent/threads"},
      {"http://h:1/api", "v1/agent/threads", "http://h:1/v1/agent/threads"},
      {"http://h:1", "v1/agent/threads", "http://h:1/v1/agent/threads"},
      {"https://h/a/b/", "v1/agent/threads?limit=20", "https://h/a/b/v1/agent/threads?limit=20"},
      {"http://h/api/", "v1/agent/threads/../x", "http://h/api/v1/agent/x"},
      {"http://h/api/?q=1", "v1/x", "http://h/api/v1/x"},
      {"http://h/api/", "v1/agent/threads/a b/messages", std::nullopt},
      {"not a url", "v1/x", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(urlres::resolve(c.base, c.reference), c.expected) << c.base << " " << c.reference;
}

// Encoding works on bytes, so "é" becomes the two escapes of its UTF-8 form, %C3%A9. The second
// value holds only unreserved characters and must come back unchanged.
TEST(URLResolution, QueryValuesCannotAddMembers) {
  EXPECT_EQ(urlres::queryValue("a b&c=d/é"), "a%20b%26c%3Dd%2F%C3%A9");
  EXPECT_EQ(urlres::queryValue("A-z_0.~"), "A-z_0.~");
}

// The rows fix the order of choice: an empty "error" is passed over, "message" wins over "detail",
// and a body without a usable text field is shown as it is. A capability code is found only beside
// a reason that is not empty. In the HTML row the title is dropped with the head, and "&lt;no&gt;"
// must be decoded after the tags are removed, or it would vanish as a tag itself.
TEST(ErrorBodies, MessageAndCodes) {
  const struct {
    const char* body;
    std::optional<std::string> message;
    std::optional<std::string> capabilityCode;
  } cases[] = {
      {R"({"error":"","message":"used"})", "used", std::nullopt},
      {R"({"detail":5})", R"({"detail":5})", std::nullopt},
      {R"({"detail":"d","message":"m"})", "m", std::nullopt},
      {"", std::nullopt, std::nullopt},
      {" \n\t ", std::nullopt, std::nullopt},
      {"  plain text  ", "plain text", std::nullopt},
      {R"({"code":"c"})", R"({"code":"c"})", std::nullopt},
      {R"({"code":"c","reason":""})", R"({"code":"c","reason":""})", std::nullopt},
      {R"({"code":"c","reason":"r"})", R"({"code":"c","reason":"r"})", "c"},
      // A proxy's error page reads as its text, on one line.
      {"<!DOCTYPE html>\n<html><head><title>500 Internal Server Error</title><style>p{}</style></head>\n"
       "<body><h1>Internal Server Error</h1>\n<p>The server said &lt;no&gt;.</p><!-- x --></body></html>\n",
       "Internal Server Error The server said <no>.", std::nullopt},
      {"first line\n\n  second\tline ", "first line second line", std::nullopt},
      {R"({"message":"two\nlines"})", "two lines", std::nullopt},
      {"<html><body>  </body></html>", std::nullopt, std::nullopt},
  };
  // Both parsers read the same bodies, so each row also shows that a body meant for one does not
  // mislead the other.
  for (const auto& c : cases) {
    EXPECT_EQ(aierrors::parseErrorMessage(c.body), c.message) << c.body;
    EXPECT_EQ(aierrors::parseCapabilityProtocolCode(c.body), c.capabilityCode) << c.body;
  }
  // A long body is cut at a character, not inside one.
  std::string long_(299, 'a');
  // Two "é" after 299 letters make 301 characters in 303 bytes. The expected text keeps 300
  // characters, ending in a whole "é", followed by the three bytes of an ellipsis.
  long_ += "\xC3\xA9\xC3\xA9";
  EXPECT_EQ(aierrors::parseErrorMessage(long_), std::string(299, 'a') + "\xC3\xA9\xE2\x80\xA6");
  // The type is matched without regard to case, and a parameter such as the charset does not
  // matter.
  EXPECT_TRUE(aierrors::isEventStreamType("Text/Event-Stream; charset=utf-8"));
  EXPECT_FALSE(aierrors::isEventStreamType("application/json"));
}

TEST(CreateThread, SendsDialectAndDigestWithTheBearerToken) {
  AgentServiceFixture fixture({testing::route("POST", "/v1/agent/threads", {testing::jsonReply(200, {{"thread_id", "t-1"}})})});
  TokenSource tokens;
  auto client = testing::makeClient(fixture, tokens);
  EXPECT_EQ(client.createThread("postgres", "abc"), "t-1");
  const auto requests = fixture.requests();
  // ASSERT rather than EXPECT: the test must stop here if nothing arrived, because the next lines
  // index the list.
  ASSERT_EQ(requests.size(), 1u);
  // The bodies are compared as parsed JSON, so the order of the keys and the spacing are free to
  // change.
  EXPECT_EQ(requests[0]["json"], json::parse(R"({"dialect":"postgres","schema_digest":"abc"})"));
  EXPECT_EQ(requests[0]["headers"]["authorization"], "Bearer token-1");
  EXPECT_EQ(requests[0]["headers"]["content-type"], "application/json");
}

TEST(CreateThread, BasePathsWithAndWithoutTrailingSlash) {
  // Both addresses lead to the same server, and each path answers with its own id. The id that
  // createThread returns therefore shows which path was requested.
  AgentServiceFixture fixture({testing::route("POST", "/api/v1/agent/threads", {testing::jsonReply(200, {{"thread_id", "a"}})}),
                               testing::route("POST", "/v1/agent/threads", {testing::jsonReply(200, {{"thread_id", "b"}})})});
  TokenSource tokens;
  AIClient withSlash(fixture.baseURL("api/"), tokens.provider(), tokens.reauthenticate());
  AIClient withoutSlash(fixture.baseURL("api"), tokens.provider(), tokens.reauthenticate());
  EXPECT_EQ(withSlash.createThread("", ""), "a");
  EXPECT_EQ(withoutSlash.createThread("", ""), "b");
}

// Only status 200 with a string thread_id is a thread: a 201 fails even though its body is well
// formed. That row's message is the body's raw text, as the body has no error field to quote. An
// empty body gives an error without a message.
TEST(CreateThread, AnswersThatAreNotAThread) {
  const struct {
    json reply;
    std::optional<AITransportError> error;  // none: the JSON reader's error
  } cases[] = {
      {testing::jsonReply(201, {{"thread_id", "t"}}), AITransportError::badResponse(201, R"({"thread_id": "t"})")},
      {testing::jsonReply(200, {{"thread_id", 5}}), AITransportError::badResponse(200, "Missing thread_id in response")},
      {testing::jsonReply(500, {{"error", "boom"}}), AITransportError::badResponse(500, "boom")},
      {testing::textReply(502, ""), AITransportError::badResponse(502, std::nullopt)},
      {testing::textReply(200, "not json"), std::nullopt},
  };
  for (const auto& c : cases) {
    AgentServiceFixture fixture({testing::route("POST", "/v1/agent/threads", {c.reply})});
    TokenSource tokens;
    auto client = testing::makeClient(fixture, tokens);
    if (c.error) {
      try {
        client.createThread("", "");
        // ADD_FAILURE lets the loop go on to the remaining rows, where FAIL would leave the test.
        ADD_FAILURE() << "no error for " << c.reply.dump();
      } catch (const AITransportError& error) {
        EXPECT_EQ(error, *c.error) << error.what();
      }
    } else {
      // A 200 whose body is not JSON is not wrapped in an AITransportError; the parser's own
      // exception reaches the caller.
      EXPECT_THROW(client.createThread("", ""), nlohmann::json::parse_error);
    }
  }
}

// The replies are given out in order, first the 401 and then the thread. The second request must
// carry token-2, which proves that the token is fetched again for the retry and the old header is
// not sent twice.
TEST(Reauthentication, A401IsAnsweredOnceWithAFreshToken) {
  AgentServiceFixture fixture({testing::route(
      "POST", "/v1/agent/threads", {testing::jsonReply(401, {{"error", "expired"}}), testing::jsonReply(200, {{"thread_id", "t"}})})});
  TokenSource tokens;
  auto client = testing::makeClient(fixture, tokens);
  EXPECT_EQ(client.createThread("", ""), "t");
  EXPECT_EQ(*tokens.reauthentications, 1);
  const auto requests = fixture.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0]["headers"]["authorization"], "Bearer token-1");
  EXPECT_EQ(requests[1]["headers"]["authorization"], "Bearer token-2");
}

// The one listed reply answers both requests, so the fresh token is refused as well. Two requests
// and one re-authentication show that the client gives up instead of looping, and the error is
// notAuthorized rather than a badResponse with status 401.
TEST(Reauthentication, ASecond401IsNotAuthorized) {
  AgentServiceFixture fixture({testing::route("POST", "/v1/agent/threads", {testing::jsonReply(401, json::object())})});
  TokenSource tokens;
  auto client = testing::makeClient(fixture, tokens);
  try {
    client.createThread("", "");
    FAIL() << "no error";
  } catch (const AITransportError& error) {
    EXPECT_EQ(error, AITransportError::notAuthorized());
  }
  EXPECT_EQ(*tokens.reauthentications, 1);
  EXPECT_EQ(fixture.requests().size(), 2u);
}

// Loading a thread is a GET, which can be repeated without changing anything on the service. The
// caller sees only the second, successful answer; the count of requests reveals the lost one.
TEST(StaleConnection, ALostConnectionIsRetriedOnceWhereAllowed) {
  AgentServiceFixture fixture({testing::route("GET", "/v1/agent/threads/t/messages",
                                              {testing::dropReply(), testing::jsonReply(200, {{"messages", json::array()}})})});
  TokenSource tokens;
  auto client = testing::makeClient(fixture, tokens);
  EXPECT_TRUE(client.loadThread("t").empty());
  EXPECT_EQ(fixture.requests().size(), 2u);
}

// Each attempt is dropped here. After one retry the HTTP layer's own error must reach the caller,
// still recognisable through isConnectionLost.
TEST(StaleConnection, ASecondLostConnectionIsPassedOn) {
  AgentServiceFixture fixture({testing::route("GET", "/v1/agent/threads/t/messages", {testing::dropReply()})});
  TokenSource tokens;
  auto client = testing::makeClient(fixture, tokens);
  try {
    client.loadThread("t");
    FAIL() << "no error";
  } catch (const HTTPError& error) {
    EXPECT_TRUE(AIClient::isConnectionLost(error)) << error.what();
  }
  EXPECT_EQ(fixture.requests().size(), 2u);
}

// The service may have created the thread before the connection was lost, so sending the POST
// again could leave two. The second reply would succeed, which means that a retry would show up
// here both as a missing exception and as a second request.
TEST(StaleConnection, CreatingAThreadIsNeverRepeated) {
  AgentServiceFixture fixture(
      {testing::route("POST", "/v1/agent/threads", {testing::dropReply(), testing::jsonReply(200, {{"thread_id", "t"}})})});
  TokenSource tokens;
  auto client = testing::makeClient(fixture, tokens);
  EXPECT_THROW(client.createThread("", ""), HTTPError);
  EXPECT_EQ(fixture.requests().size(), 1u);
}

TEST(ThreadIDs, AreCheckedOnArrivalAndEncodedInPaths) {
  EXPECT_EQ(AIClient::threadPath("t-1"), "v1/agent/threads/t-1");
  EXPECT_EQ(AIClient::threadPath("a/../b?c"), "v1/agent/threads/a%2F..%2Fb%3Fc");
  // Dots are unreserved, so plain percent-encoding would leave ".." as it is, and resolving the
  // path would then remove it together with the segment before it. In the previous id the dots may
  // stay, because the encoded slashes make them part of a longer segment.
  EXPECT_EQ(AIClient::threadPath(".."), "v1/agent/threads/%2E%2E");
  EXPECT_THROW(AIClient::threadPath(""), AITransportError);
  // An id that comes from the service is held to a stricter rule than one passed to threadPath: a
  // slash or a space is refused here, not encoded.
  for (const char* bad : {"", "a/b", "x y"}) {
    AgentServiceFixture fixture({testing::route("POST", "/v1/agent/threads", {testing::jsonReply(200, {{"thread_id", bad}})})});
    TokenSource tokens;
    auto client = testing::makeClient(fixture, tokens);
    try {
      client.createThread("", "");
      ADD_FAILURE() << "accepted " << bad;
    } catch (const AITransportError& error) {
      EXPECT_EQ(error, AITransportError::badResponse(200, "Invalid thread_id in response"));
    }
  }
  // A hostile id reaches the service as one segment, never as another path.
  AgentServiceFixture fixture({testing::route("GET", "/v1/agent/threads/a%2F..%2Fx/messages",
                                              {testing::jsonReply(200, {{"messages", json::array()}})})});
  TokenSource tokens;
  auto client = testing::makeClient(fixture, tokens);
  // The route is registered under the encoded path, so an answer arrives only if the slashes were
  // sent as %2F.
  EXPECT_TRUE(client.loadThread("a/../x").empty());
  EXPECT_EQ(fixture.requests().size(), 1u);
}

// Plain http is refused for a remote host and accepted for localhost. Comparing the whole error,
// with status 0 and its text, shows that the address itself was rejected; a failed attempt to
// connect would surface as a different error.
TEST(ServiceAddress, MustBeHTTPSExceptOnThisMachine) {
  TokenSource tokens;
  AIClient remote("http://agent.example.com/", tokens.provider(), tokens.reauthenticate(), nullptr, nullptr);
  try {
    remote.createThread("", "");
    FAIL() << "no error";
  } catch (const AITransportError& error) {
    EXPECT_EQ(error, AITransportError::badResponse(0, "The agent service address must use https"));
  }
  AgentServiceFixture fixture({testing::route("POST", "/v1/agent/threads", {testing::jsonReply(200, {{"thread_id", "t"}})})});
  // Written with the name localhost instead of the fixture's baseURL, so that the exception for
  // this name is what the test exercises.
  AIClient local("http://localhost:" + std::to_string(fixture.port()) + "/", tokens.provider(), tokens.reauthenticate(),
                 nullptr, nullptr);
  EXPECT_EQ(local.createThread("", ""), "t");
}

}  // namespace
}  // namespace orvel
