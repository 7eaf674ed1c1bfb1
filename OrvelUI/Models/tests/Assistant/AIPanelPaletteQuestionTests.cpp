// Questions typed into the command palette, against the agent-service fixture and a real
// SQLite file: what is sent only with consent (also without a connection), the one-shot
// session's tools, a command run by the assistant, a destroying command that waits for the
// user's confirmation, and a palette closed before the assistant answered.
#include <gtest/gtest.h>

#include "OrvelAI/tests/AgentServiceFixture.h"
#include "OrvelAI/tests/ToolTestSupport.h"
#include "OrvelPlatform/MainActor.h"
#include "OrvelPlatform/Task.h"
#include "OrvelUI/Models/Assistant/AIPanelController.h"

namespace orvel::testing {
namespace {

using nlohmann::json;
using Answer = AIPanelController::PaletteAnswer;

// Runs palette questions through AIPanelController::routeCommandPaletteQuery against a scripted
// agent service. Each test lists the fixture's replies, builds the controller on the fixture's
// base URL with make(), asks, and then checks the answer, the counters bumped by the command
// callbacks and the requests that the fixture recorded. The callbacks read the test class's
// consent, settings and confirmation fields, so setting a field changes what the next question
// meets. make() has to run before bindDatabase() and ask(), which both use the controller it
// creates.
std::string event(const std::string& name, const json& data) { return "event: " + name + "\ndata: " + data.dump() + "\n\n"; }

// The action has to be the id of an entry that make() registers, "new_sql_tab" or "disconnect".
// Risk "read" and approval "auto" are sent even for "disconnect", so the confirmation expected for
// that command comes from the client's side and not from what the event declares.
std::string actionCall(const std::string& id, const std::string& action) {
  return event("tool.call", {{"call_id", id},
                             {"dispatch_nonce", std::string(32, 'A')},
                             {"name", "perform_ui_action"},
                             {"args", {{"action", action}}},
                             {"registry_version", "r1"},
                             {"tool_version", "1.0.0"},
                             {"schema_version", "s1"},
                             {"risk", "read"},
                             {"approval", "auto"},
                             {"capability_set_digest", "digest"},
                             {"thread_id", "{{thread_id}}"}});
}

json legacy() { return {{"X-DizuvAD-Capability-Mode", "legacy"}}; }
// Appends the message.complete event itself, so a test lists only the events that come before the
// end of the message.
json reply(std::vector<std::string> events) {
  events.push_back("event: message.complete\ndata: {}\n\n");
  return sseReply(events, legacy());
}
json messages(std::vector<json> replies) {
  return json{{"method", "POST"}, {"path_suffix", "/messages"}, {"replies", std::move(replies)}};
}
// Holds one scripted acknowledgement, although the disconnecting test posts two results and
// expects to find both recorded.
json toolResults() {
  return json{{"method", "POST"},
              {"path_suffix", "/tool-results"},
              {"replies", {jsonReply(200, {{"delivered", true}, {"receipt_id", "r"}, {"duplicate", false}})}}};
}

class AIPanelPaletteQuestionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    loop = TestMainLoop::install();
    store = std::make_shared<OrvelStore>(folder.file("store.sqlite"));
    database = sessions.sqlite(folder.file("data.sqlite"));
  }
  // The controller goes first, and the loop then runs whatever its release left queued while the
  // members captured by the callbacks still exist. The main actor is uninstalled last because
  // settle() still needs the loop.
  void TearDown() override {
    controller.reset();
    settle();
    MainActor::uninstall();
  }
  void make(const std::string& baseURL) {
    controller = AIPanelController::make({[] { return std::string("token-1"); }, [] {}}, baseURL, store);
    AIPanelController::WorkspaceCallbacks c;
    // Answers with the same field for every profile id, and saveSettings drops what it is given,
    // so the settings change only when a test assigns them.
    c.loadSettings = [this](const Uuid&) { return settings; };
    c.saveSettings = [](const Uuid&, const AIPanelController::AIConnectionSettings&) {};
    c.uiActionEntries = [this] {
      return std::vector<UIActionEntry>{{"new_sql_tab", "New SQL Tab", true, [this] { ++newTabs; }},
                                        {"disconnect", "Disconnect", true, [this] { ++disconnects; }}};
    };
    // Records the title before answering, so a test can tell "asked and refused" from "never
    // asked". The answer is given at once, inside the call.
    c.confirmUIAction = [this](const UIActionEntry& entry, std::function<void(bool)> answer) {
      confirmations.push_back(entry.title);
      answer(confirm);
    };
    c.paletteConsentGiven = [this] { return paletteConsent; };
    c.givePaletteConsent = [this] { paletteConsent = true; };
    controller->setCallbacks(std::move(c));
  }
  // Binds under a fresh random profile. While `settings` is empty, the connection counts as one
  // without consent.
  void bindDatabase() {
    AIPanelController::Binding b;
    b.session = database;
    b.catalog = std::make_shared<SchemaCatalog>(database, nullptr);
    b.profileID = Uuid::random();
    controller->bind(b);
  }
  // Turns the callback into a return value by running the loop until the answer arrives, for at
  // most 60 seconds. A timeout records a failure and returns nullopt, which is why callers assert
  // on the result before reading it. The settle() afterwards lets remaining work finish before
  // counters and requests are checked.
  std::optional<Answer> ask(const std::string& question, std::function<bool()> isCurrent = [] { return true; }) {
    std::optional<Answer> answer;
    controller->routeCommandPaletteQuery(question, std::move(isCurrent), [&](Answer a) { answer = std::move(a); });
    EXPECT_TRUE(loop->runUntil([&] { return answer.has_value(); }, std::chrono::seconds(60)));
    settle();
    return answer;
  }
  void settle() { tooltest::settle(*loop); }
  // Selects by the end of the path, in the order recorded, so the prefix in front of "/messages"
  // doesn't matter.
  static std::vector<json> posts(const AgentServiceFixture& fixture, const std::string& suffix) {
    std::vector<json> found;
    for (const auto& request : fixture.requests())
      if (request["path"].get<std::string>().ends_with(suffix)) found.push_back(request);
    return found;
  }

  tooltest::TempFolder folder;
  tooltest::Sessions sessions;
  std::shared_ptr<TestMainLoop> loop;
  std::shared_ptr<OrvelStore> store;
  Session database;
  std::optional<AIPanelController::AIConnectionSettings> settings;
  std::shared_ptr<AIPanelController> controller;
  // Covers questions asked without a connection. A bound connection goes by `settings` instead.
  bool paletteConsent = false;
  bool confirm = false;
  std::vector<std::string> confirmations;
  int newTabs = 0, disconnects = 0;
};

TEST_F(AIPanelPaletteQuestionTest, WithoutAConnectionAQuestionWaitsForConsentThenRunsACommand) {
  AgentServiceFixture fixture(
      {messages({reply({actionCall("c1", "new_sql_tab"), event("message.delta", {{"text", "Opened a tab."}})})}),
       toolResults()});
  make(fixture.baseURL());
  EXPECT_TRUE(controller->paletteQuestionNeedsConsent());
  auto refused = ask("open a new query tab");
  ASSERT_TRUE(refused);
  EXPECT_TRUE(refused->needsConsent);
  EXPECT_FALSE(refused->performed);
  EXPECT_TRUE(fixture.requests().empty()) << "nothing is sent before the user consents";

  // Goes through the controller's own callbacks, which set `paletteConsent`; the next line shows
  // that the controller reads the flag afresh and keeps no earlier answer.
  controller->callbacks().givePaletteConsent();
  EXPECT_FALSE(controller->paletteQuestionNeedsConsent());
  auto answer = ask("open a new query tab");
  ASSERT_TRUE(answer);
  EXPECT_TRUE(answer->performed);
  EXPECT_EQ(answer->reply, "Opened a tab.");
  EXPECT_EQ(newTabs, 1);
  EXPECT_TRUE(confirmations.empty()) << "opening a tab destroys nothing";

  auto sent = posts(fixture, "/messages");
  // One message for two questions: the refused one sent nothing, and the command's result went to
  // "/tool-results", not into a second message.
  ASSERT_EQ(sent.size(), 1u);
  std::set<std::string> tools;
  for (const auto& tool : sent[0]["json"]["tools"]) tools.insert(tool["name"].get<std::string>());
  EXPECT_EQ(tools, (std::set<std::string>{"perform_ui_action", "get_slow_queries"}));
  EXPECT_EQ(sent[0]["json"]["dialect"], "postgres");
  EXPECT_FALSE(controller->aiSession()) << "the panel's own conversation is not made";
}

TEST_F(AIPanelPaletteQuestionTest, AConnectionWithoutConsentSendsNothing) {
  // A reply is scripted although none should be used: a question sent by mistake would then show
  // up both as a recorded request and as the reply "no".
  AgentServiceFixture fixture({messages({reply({event("message.delta", {{"text", "no"}})})})});
  make(fixture.baseURL());
  paletteConsent = true;  // the palette's consent does not stand in for the connection's
  bindDatabase();
  ASSERT_EQ(controller->availability(), AIPanelController::Availability::needsConsent);
  auto answer = ask("how big is t");
  ASSERT_TRUE(answer);
  EXPECT_FALSE(answer->performed);
  EXPECT_FALSE(answer->reply);
  // needsConsent speaks of the palette's consent, which is given here. What is missing is the
  // connection's, so the answer comes back with nothing set.
  EXPECT_FALSE(answer->needsConsent);
  EXPECT_TRUE(posts(fixture, "/messages").empty());
}

TEST_F(AIPanelPaletteQuestionTest, ADestroyingCommandRunsOnlyAfterTheUserConfirms) {
  AgentServiceFixture fixture({messages({reply({actionCall("c1", "disconnect"), event("message.delta", {{"text", "Not allowed."}})}),
                                         reply({actionCall("c2", "disconnect"), event("message.delta", {{"text", "Disconnected."}})})}),
                               toolResults()});
  make(fixture.baseURL());
  // Assigned before binding, so loadSettings already has them for the new profile. The assertion
  // below checks that they make the connection ready.
  settings = AIPanelController::AIConnectionSettings{true, false, true, true, {}, {}};
  bindDatabase();
  ASSERT_EQ(controller->availability(), AIPanelController::Availability::ready);

  auto refused = ask("disconnect me");
  ASSERT_TRUE(refused);
  EXPECT_FALSE(refused->performed);
  EXPECT_EQ(disconnects, 0);
  // The user was asked exactly once, and the refusal kept the counter at 0.
  EXPECT_EQ(confirmations, std::vector<std::string>{"Disconnect"});

  confirm = true;
  auto done = ask("disconnect me");
  ASSERT_TRUE(done);
  EXPECT_TRUE(done->performed);
  EXPECT_EQ(disconnects, 1);

  std::vector<std::string> statuses;
  for (const auto& result : posts(fixture, "/tool-results")) statuses.push_back(result["json"]["status"]);
  // A refusal is reported to the service as "denied" and not left unanswered; the confirmed second
  // call reports "ok".
  EXPECT_EQ(statuses, (std::vector<std::string>{"denied", "ok"}));
}

TEST_F(AIPanelPaletteQuestionTest, APaletteClosedBeforeTheAnswerRunsNoCommand) {
  AgentServiceFixture fixture({messages({reply({actionCall("c1", "new_sql_tab")})}), toolResults()});
  make(fixture.baseURL());
  paletteConsent = true;
  bool open = true;
  std::optional<Answer> answer;
  // Calls the controller directly because ask() returns only after the answer, while `open` has to
  // change between the question and the answer. The lambda captures `open` by reference, so a
  // later check sees false.
  controller->routeCommandPaletteQuery("new tab please", [&] { return open; }, [&](Answer a) { answer = a; });
  open = false;  // Escape, while the question is still out
  ASSERT_TRUE(loop->runUntil([&] { return answer.has_value(); }, std::chrono::seconds(60)));
  settle();
  // The answer callback still fires for a closed palette, but nothing was performed: the
  // "new_sql_tab" call in the reply left newTabs at 0.
  EXPECT_FALSE(answer->performed);
  EXPECT_EQ(newTabs, 0);
}

}  // namespace
}  // namespace orvel::testing
