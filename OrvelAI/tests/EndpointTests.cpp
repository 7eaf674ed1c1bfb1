// The thread list, thread messages, deletion, ranking, embedding and summary endpoints.
#include <gtest/gtest.h>

#include "AgentServiceFixture.h"

namespace orvel {
namespace {

using nlohmann::json;
using testing::AgentServiceFixture;
using testing::TokenSource;

template <class F>
std::optional<AITransportError> transportErrorOf(F call) {
  try {
    call();
  } catch (const AITransportError& error) {
    return error;
  }
  return std::nullopt;
}

TEST(ListThreads, BuildsTheQueryAndReadsSummaries) {
  const json threads = json::parse(R"([
    {"id":"a","title":"First","updated_at":1700000000.5},
    {"id":"b","updated_at":12},
    {"id":"c","title":"","updated_at":"soon"},
    {"title":"no id"}])");
  AgentServiceFixture fixture({
      testing::route("GET", "/v1/agent/threads?limit=20", {testing::jsonReply(200, threads)}),
      testing::route("GET", "/v1/agent/threads?limit=5&before_updated_at=99&before_id=x%26y%3D1&dialect=my%20sql",
                     {testing::jsonReply(200, json::array())}),
  });
  TokenSource tokens;
  auto client = testing::makeClient(fixture, tokens);
  const std::vector<AIThreadSummary> expected = {{"a", "First", 1700000000.5}, {"b", "Untitled", 12}, {"c", "Untitled", 0}};
  EXPECT_EQ(client.listThreads(std::nullopt, 20, std::nullopt, std::nullopt), expected);
  EXPECT_EQ(client.listThreads("", 20, 99, std::nullopt), expected);  // a half cursor and an empty dialect add nothing
  EXPECT_TRUE(client.listThreads("my sql", 5, 99, "x&y=1").empty());
  EXPECT_EQ(fixture.requests("GET", "/v1/agent/threads?limit=5&before_updated_at=99&before_id=x%26y%3D1&dialect=my%20sql").size(),
            1u);
}

TEST(ListThreads, AnyFailureIsAnEmptyList) {
  for (const json& reply : {testing::jsonReply(200, json::parse(R"([{"id":"a"},"b"])")), testing::jsonReply(500, json::array()),
                            testing::textReply(200, "not json"), testing::jsonReply(401, json::object())}) {
    AgentServiceFixture fixture({testing::route("GET", "/v1/agent/threads?limit=20", {reply})});
    TokenSource tokens;
    auto client = testing::makeClient(fixture, tokens);
    EXPECT_TRUE(client.listThreads(std::nullopt, 20, std::nullopt, std::nullopt).empty()) << reply.dump();
  }
}

TEST(LoadThread, TurnsMessagesIntoTurns) {
  const json messages = json::parse(R"({"messages":[
    {"role":"user","content":"  hi  "},
    {"role":"assistant","content":"hello","plan":" plan "},
    {"role":"system","content":"dropped"},
    {"role":"assistant","content":"  ","plan":""}]})");
  AgentServiceFixture fixture({testing::route("GET", "/v1/agent/threads/t1/messages", {testing::jsonReply(200, messages)}),
                               testing::route("GET", "/v1/agent/threads/t2/messages", {testing::jsonReply(200, json::array())})});
  TokenSource tokens;
  auto client = testing::makeClient(fixture, tokens);
  const auto turns = client.loadThread("t1");
  ASSERT_EQ(turns.size(), 2u);
  EXPECT_EQ(turns[0].role, AITurn::Role::user);
  EXPECT_EQ(turns[0].text, "hi");
  EXPECT_EQ(turns[1].role, AITurn::Role::assistant);
  EXPECT_EQ(turns[1].plan, "plan");
  EXPECT_NE(turns[0].id, turns[1].id);
  EXPECT_TRUE(client.loadThread("t2").empty());
}

TEST(LoadThread, ErrorsAreThrown) {
  AgentServiceFixture fixture({testing::route("GET", "/v1/agent/threads/bad/messages", {testing::textReply(200, "nope")}),
                               testing::route("GET", "/v1/agent/threads/gone/messages", {testing::jsonReply(404, {{"error", "no thread"}})}),
                               testing::route("GET", "/v1/agent/threads/auth/messages", {testing::jsonReply(401, json::object())})});
  TokenSource tokens;
  auto client = testing::makeClient(fixture, tokens);
  EXPECT_THROW(client.loadThread("bad"), nlohmann::json::parse_error);
  EXPECT_EQ(transportErrorOf([&] { client.loadThread("gone"); }), AITransportError::badResponse(404, "no thread"));
  EXPECT_EQ(transportErrorOf([&] { client.loadThread("auth"); }), AITransportError::notAuthorized());
}

TEST(DeleteThread, EverySuccessStatusSucceedsAndA401IsABadResponse) {
  AgentServiceFixture fixture({testing::route("DELETE", "/v1/agent/threads/t1", {testing::textReply(204, "")}),
                               testing::route("DELETE", "/v1/agent/threads/t2", {testing::jsonReply(404, json::object())}),
                               testing::route("DELETE", "/v1/agent/threads/t3", {testing::jsonReply(401, {{"error", "who"}})})});
  TokenSource tokens;
  auto client = testing::makeClient(fixture, tokens);
  EXPECT_NO_THROW(client.deleteThread("t1"));
  EXPECT_EQ(transportErrorOf([&] { client.deleteThread("t2"); }), AITransportError::badResponse(404, "{}"));
  EXPECT_EQ(transportErrorOf([&] { client.deleteThread("t3"); }), AITransportError::badResponse(401, "who"));
}

TEST(RankSkills, SendsTheSkillsAndReadsTheNames) {
  AgentServiceFixture fixture({testing::route("POST", "/v1/ai/skills/rank",
                                              {testing::jsonReply(200, {{"names", {"b", "a"}}}),
                                               testing::jsonReply(200, {{"names", {"b", 1}}}),
                                               testing::jsonReply(500, {{"names", {"b"}}})})});
  TokenSource tokens;
  auto client = testing::makeClient(fixture, tokens);
  EXPECT_EQ(client.rankSkills({{"a", "A skill", "h1"}, {"b", "B skill", "h2"}}, "find"),
            (std::vector<std::string>{"b", "a"}));
  EXPECT_TRUE(client.rankSkills({}, "find").empty());
  EXPECT_TRUE(client.rankSkills({}, "find").empty());
  const auto requests = fixture.requests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[0]["json"], json::parse(R"({"query":"find","skills":[
    {"name":"a","description":"A skill","content_hash":"h1"},{"name":"b","description":"B skill","content_hash":"h2"}]})"));
  EXPECT_EQ(requests[1]["json"], json::parse(R"({"query":"find","skills":[]})"));
}

TEST(Embed, ConvertsNumbersAndSwallowsFailures) {
  AgentServiceFixture fixture({testing::route("POST", "/v1/ai/embed",
                                              {testing::jsonReply(200, {{"vector", {1, 2, 0.5}}}),
                                               testing::jsonReply(500, {{"vector", {1}}}), testing::dropReply()})});
  TokenSource tokens;
  auto client = testing::makeClient(fixture, tokens);
  EXPECT_EQ(client.embed("hello"), (std::vector<float>{1.0f, 2.0f, 0.5f}));
  EXPECT_TRUE(client.embed("hello").empty());
  // Lost twice (on a connection of its own, so libcurl does not resend by itself):
  // retried once, then empty.
  auto freshClient = testing::makeClient(fixture, tokens);
  EXPECT_TRUE(freshClient.embed("hello").empty());
  EXPECT_EQ(fixture.requests().size(), 4u);
  EXPECT_EQ(fixture.requests()[0]["json"], json::parse(R"({"text":"hello"})"));
}

TEST(Summarize, KeepsTheSummaryAsItCame) {
  AgentServiceFixture fixture({testing::route("POST", "/v1/ai/summarize",
                                              {testing::jsonReply(200, {{"summary", "short.  "}}),
                                               testing::jsonReply(200, {{"summary", 3}})})});
  TokenSource tokens;
  auto client = testing::makeClient(fixture, tokens);
  EXPECT_EQ(client.summarize("before", {{"user", "q"}}), "short.  ");
  EXPECT_EQ(client.summarize("before", {}), "");
  EXPECT_EQ(fixture.requests()[0]["json"],
            json::parse(R"({"previous":"before","messages":[{"role":"user","content":"q"}]})"));
}

}  // namespace
}  // namespace orvel
