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
  TempFolder folder;
  Sessions sessions;
  auto session = sessions.sqlite(folder.file("data.sqlite"));
  run(session, {"CREATE TABLE t (id INTEGER)", "INSERT INTO t VALUES (1), (2), (3)"});
  auto store = std::make_shared<OrvelStore>(folder.file("store.sqlite"));
  auto gate = std::make_shared<RecordingGate>(false);

  QueryToolExecutor::Setup setup;
  setup.session = session;
  setup.catalog = std::make_shared<SchemaCatalog>(session, nullptr);
  setup.gate = gate;
  setup.options = {true, true};
  setup.store = store;
  setup.profileID = Uuid::random();
  auto router = std::make_shared<ToolRouter>(std::map<std::string, std::shared_ptr<AIToolExecutor>>{},
                                             std::vector<ToolRouter::PrefixRoute>{},
                                             std::make_shared<QueryToolExecutor>(std::move(setup)));
  LocalCapabilityHost host(router);

  const std::string messages = "/v1/agent/threads/thread-1/messages";
  const std::string results = "/v1/agent/threads/thread-1/tool-results";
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

  auto advertisement = host.beginTurn(router->toolSpecs());
  auto stream = client.postMessage("thread-1", "count rows", router->toolSpecs(), advertisement, std::nullopt,
                                   "sqlite");
  int delivered = 0;
  while (auto element = stream.next()) {
    if (auto mode = element->event.as<AIEvent::CapabilityMode>()) host.setTransportMode(mode->mode);
    if (auto toolCall = element->event.as<AIEvent::ToolCall>()) {
      const auto& call = toolCall->call;
      auto outcome = host.execute(call);
      client.postToolResult("thread-1", call.id, *call.dispatchNonce, *call.capabilitySetDigest, outcome.status,
                            outcome.resultJSON);
      ++delivered;
    }
  }
  host.finishTurn();
  ASSERT_EQ(delivered, 3);

  // The SELECT ran without a question; the DELETE was asked and refused.
  EXPECT_EQ(gate->asked(), std::vector<std::string>{"DELETE FROM t"});
  const auto posted = fixture.requests("POST", results);
  ASSERT_EQ(posted.size(), 3u);
  EXPECT_EQ(posted[0]["json"]["call_id"], "c1");
  EXPECT_EQ(posted[0]["json"]["status"], "ok");
  EXPECT_EQ(posted[0]["json"]["result"]["rows"], json::parse(R"([["1"],["2"],["3"]])"));
  EXPECT_TRUE(posted[0]["json"]["result"].contains("artifact_id"));
  EXPECT_EQ(posted[1]["json"]["status"], "denied");
  EXPECT_FALSE(posted[1]["json"].contains("result") && !posted[1]["json"]["result"].is_null());
  // An array argument reaches get_schema as its flattened JSON and still names the table.
  EXPECT_EQ(posted[2]["json"]["result"]["objects"][0]["name"], "t");
  auto count = QueryService::execute("SELECT COUNT(*) FROM t", session, std::nullopt, false, true);
  std::optional<std::string> value;
  while (auto event = count.next())
    if (event->kind() == ResultEvent::Kind::rows) value = event->rowBatch()[0][0].displayString();
  EXPECT_EQ(value, "3");
}

}  // namespace
}  // namespace orvel::tooltest
