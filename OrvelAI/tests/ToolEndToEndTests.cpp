// Tool calls end to end: the agent-service fixture streams tool calls, the capability host
// lets them through to the router and the query tool executor over a real SQLite file, the
// approval gate is asked or not by the rule, and each result is delivered to the service.
#include "AgentServiceFixture.h"
#include "OrvelAI/LocalCapabilityHost.h"
#include "OrvelAI/ToolRouter.h"
#include "OrvelCore/QueryService.h"
#include "ToolTestSupport.h"

namespace orvel::tooltest {
namespace {

using nlohmann::json;

// Builds one server-sent event. The dump has no indentation and so stays on one line, as the data
// field needs, and the blank line at the end closes the event. Only the id, name and args vary;
// the nonce has the 32 characters that the contract asks for.
std::string toolCallEvent(const std::string& id, const std::string& name, json args) {
  json call = {{"call_id", id},
               {"dispatch_nonce", std::string(32, 'A')},
               {"name", name},
               {"args", std::move(args)},
               {"registry_version", "r1"},
               {"tool_version", "1.0.0"},
               {"schema_version", "s1"},
               {"risk", "read"},
               {"approval", "auto"},
               {"capability_set_digest", "digest"},
               {"thread_id", "thread-1"}};
  return "event: tool.call\ndata: " + call.dump() + "\n\n";
}

TEST(ToolEndToEnd, CallsApprovalsAndDeliveredResults) {
  // Declared first and so destroyed last, after the session and the store whose files lie in it.
  TempFolder folder;
  Sessions sessions;
  auto session = sessions.sqlite(folder.file("data.sqlite"));
  run(session, {"CREATE TABLE t (id INTEGER)", "INSERT INTO t VALUES (1), (2), (3)"});
  auto store = std::make_shared<OrvelStore>(folder.file("store.sqlite"));
  // This gate refuses whatever it is asked, so a call that succeeds below cannot owe that to an
  // approval.
  auto gate = std::make_shared<RecordingGate>(false);

  QueryToolExecutor::Setup setup;
  setup.session = session;
  setup.catalog = std::make_shared<SchemaCatalog>(session, nullptr);
  setup.gate = gate;
  setup.options = {true, true};
  setup.store = store;
  setup.profileID = Uuid::random();
  // With no exact names and no prefixes, run_sql and get_schema both reach the query executor as
  // the fallback. The setup is moved into it and must not be used afterwards.
  auto router = std::make_shared<ToolRouter>(std::map<std::string, std::shared_ptr<AIToolExecutor>>{},
                                             std::vector<ToolRouter::PrefixRoute>{},
                                             std::make_shared<QueryToolExecutor>(std::move(setup)));
  LocalCapabilityHost host(router);

  const std::string messages = "/v1/agent/threads/thread-1/messages";
  const std::string results = "/v1/agent/threads/thread-1/tool-results";
  // The stream holds three calls and then the completion, and the single scripted receipt has to
  // answer all three result posts.
  testing::AgentServiceFixture fixture(
      {testing::route("POST", messages,
                      {testing::sseReply({toolCallEvent("c1", "run_sql", {{"sql", "SELECT id FROM t ORDER BY id"}}),
                                          toolCallEvent("c2", "run_sql", {{"sql", "DELETE FROM t"}}),
                                          toolCallEvent("c3", "get_schema", {{"mode", "ddl"}, {"tables", {"t"}}}),
                                          "event: message.complete\ndata: {}\n\n"},
                                         {{"X-DizuvAD-Capability-Mode", "legacy"}})}),
       testing::route("POST", results,
                      {testing::jsonReply(200, {{"delivered", true}, {"receipt_id", "r"}, {"duplicate", false}})})});
  testing::TokenSource tokens;
  auto client = testing::makeClient(fixture, tokens);

  // The turn must begin before the message is posted, because the advertisement it returns is sent
  // along with the message. Both calls take the specs from the same router, so what is advertised
  // matches what is offered.
  auto advertisement = host.beginTurn(router->toolSpecs());
  auto stream = client.postMessage("thread-1", "count rows", router->toolSpecs(), advertisement, std::nullopt,
                                   "sqlite");
  int delivered = 0;
  // Each call is executed and its result posted before the next element is pulled. The posts
  // therefore arrive in stream order, and indexes 0, 1 and 2 below stand for c1, c2 and c3.
  while (auto element = stream.next()) {
    // Passed on as soon as it arrives, so the host knows the mode before it executes the calls
    // that follow in the stream.
    if (auto mode = element->event.as<AIEvent::CapabilityMode>()) host.setTransportMode(mode->mode);
    if (auto toolCall = element->event.as<AIEvent::ToolCall>()) {
      const auto& call = toolCall->call;
      auto outcome = host.execute(call);
      // The nonce and the digest are optional in the call type. Dereferencing them relies on
      // toolCallEvent having set both. They go back unchanged, which ties the result to the call
      // it answers.
      client.postToolResult("thread-1", call.id, *call.dispatchNonce, *call.capabilitySetDigest, outcome.status,
                            outcome.resultJSON);
      ++delivered;
    }
  }
  host.finishTurn();
  ASSERT_EQ(delivered, 3);

  // The SELECT ran without a question; the DELETE was asked and refused.
  EXPECT_EQ(gate->asked(), std::vector<std::string>{"DELETE FROM t"});
  // Filtered by path, so the request that opened the stream does not shift the indexes.
  const auto posted = fixture.requests("POST", results);
  ASSERT_EQ(posted.size(), 3u);
  EXPECT_EQ(posted[0]["json"]["call_id"], "c1");
  EXPECT_EQ(posted[0]["json"]["status"], "ok");
  // The integers come back as text: the column is INTEGER, yet the rows hold "1", "2" and "3".
  EXPECT_EQ(posted[0]["json"]["result"]["rows"], json::parse(R"([["1"],["2"],["3"]])"));
  EXPECT_TRUE(posted[0]["json"]["result"].contains("artifact_id"));
  EXPECT_EQ(posted[1]["json"]["status"], "denied");
  // A denial may leave the result out or send it as null; only a real value fails.
  EXPECT_FALSE(posted[1]["json"].contains("result") && !posted[1]["json"]["result"].is_null());
  // An array argument reaches get_schema as its flattened JSON and still names the table.
  EXPECT_EQ(posted[2]["json"]["result"]["objects"][0]["name"], "t");
  // Asks the database itself instead of trusting the posted status. Had the refused DELETE run,
  // the count would be "0".
  auto count = QueryService::execute("SELECT COUNT(*) FROM t", session, std::nullopt, false, true);
  // Stays empty if no row batch arrives, and the comparison with "3" then fails instead of reading
  // a missing row.
  std::optional<std::string> value;
  while (auto event = count.next())
    if (event->kind() == ResultEvent::Kind::rows) value = event->rowBatch()[0][0].displayString();
  EXPECT_EQ(value, "3");
}

}  // namespace
}  // namespace orvel::tooltest

#include "ChatSessionSupport.h"

namespace orvel::chattest {
namespace {

using nlohmann::json;

// The whole road: a chat turn of the session, the client against the fixture service, the
// capability host, the router and the query tool executor over a real SQLite file.
TEST_F(ChatSessionTest, AToolCallOfATurnRunsAndItsResultIsDelivered) {
  tooltest::TempFolder data;
  tooltest::Sessions sessions;
  auto database = sessions.sqlite(data.file("data.sqlite"));
  tooltest::run(database, {"CREATE TABLE t (id INTEGER)", "INSERT INTO t VALUES (7)"});
  // This gate would approve, so the empty list of questions checked below shows that the SELECT
  // was never put to it. A refusing gate would not tell the two apart as clearly.
  auto gate = std::make_shared<tooltest::RecordingGate>(true);
  QueryToolExecutor::Setup setup;
  setup.session = database;
  setup.catalog = std::make_shared<SchemaCatalog>(database, nullptr);
  setup.gate = gate;
  setup.options = {true, true};
  // The store is not created in this test: it comes from the test fixture, and the same one goes
  // to the session below. The executor and the chat thus work on one store.
  setup.store = store;
  setup.profileID = Uuid::random();
  auto router = std::make_shared<ToolRouter>(std::map<std::string, std::shared_ptr<AIToolExecutor>>{},
                                             std::vector<ToolRouter::PrefixRoute>{},
                                             std::make_shared<QueryToolExecutor>(std::move(setup)));
  auto host = std::make_shared<LocalCapabilityHost>(router);

  // The test does not fix the thread's id in advance, so the call carries a placeholder for it and
  // the routes below match on the end of the path.
  json call = {{"call_id", "c1"},
               {"dispatch_nonce", std::string(32, 'A')},
               {"name", "run_sql"},
               {"args", {{"sql", "SELECT id FROM t"}}},
               {"registry_version", "r1"},
               {"tool_version", "1.0.0"},
               {"schema_version", "s1"},
               {"risk", "read"},
               {"approval", "auto"},
               {"capability_set_digest", "digest"},
               {"thread_id", "{{thread_id}}"}};
  // The tool call comes before the text in the same reply, so one turn has to run the tool,
  // deliver its result and still collect the answer.
  testing::AgentServiceFixture fixture(
      {json{{"method", "POST"},
            {"path_suffix", "/messages"},
            {"replies", {testing::sseReply({"event: tool.call\ndata: " + call.dump() + "\n\n",
                                            "event: message.delta\ndata: {\"text\":\"One row.\"}\n\n",
                                            "event: message.complete\ndata: {}\n\n"},
                                           {{"X-DizuvAD-Capability-Mode", "legacy"}})}}},
       json{{"method", "POST"},
            {"path_suffix", "/tool-results"},
            {"replies", {testing::jsonReply(200, {{"delivered", true}, {"receipt_id", "r"}, {"duplicate", false}})}}}});
  testing::TokenSource tokens;
  auto client = std::make_shared<AIClient>(testing::makeClient(fixture, tokens));
  session = AISession::make(client, host, "sqlite", "PROFILE-1", "digest", store);

  offMain([&] { session->send("How many rows?"); });
  // The streamed part is evaluated only when the expectation fails, that is when an error is
  // present, so the dereference is never reached on an empty value.
  EXPECT_FALSE(session->lastError()) << *session->lastError();
  // An assertion and not an expectation, because entry 1, the reply, is indexed below.
  ASSERT_EQ(session->transcript().size(), 2u);
  EXPECT_EQ(session->transcript()[1].text, "One row.");
  EXPECT_TRUE(gate->asked().empty());
  // Must outlive the pointer below, which points into this list.
  const auto results = fixture.requests();
  const json* delivered = nullptr;
  for (const auto& request : results)
    if (request["path"].get<std::string>().ends_with("/tool-results")) delivered = &request;
  // Stops the test if no result was posted, before the pointer is dereferenced.
  ASSERT_TRUE(delivered);
  EXPECT_EQ((*delivered)["json"]["status"], "ok");
  EXPECT_EQ((*delivered)["json"]["result"]["rows"], json::parse(R"([["7"]])"));
  // The reply's entry carries one reference to the run, which links the chat text to the stored
  // result.
  ASSERT_EQ(session->transcript()[1].artifactRefs.size(), 1u);
  EXPECT_EQ(session->transcript()[1].artifactRefs[0].title, "Ad-hoc run");
}

}  // namespace
}  // namespace orvel::chattest
