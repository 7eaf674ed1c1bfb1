// The assistant panel's controller against a real SQLite file, a real store and the
// agent-service fixture: settings and consent, a streamed reply, approvals (approved,
// refused, queued, dropped by a rebinding), and a conversation reopened from history.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <future>

#include "OrvelAI/tests/AgentServiceFixture.h"
#include "OrvelAI/tests/ToolTestSupport.h"
#include "OrvelAI/GraphToolExecutor.h"
#include "OrvelCore/QueryService.h"
#include "OrvelPlatform/MainActor.h"
#include "OrvelPlatform/Task.h"
#include "OrvelUI/Models/Assistant/AIPanelController.h"

namespace orvel::testing {
namespace {

using nlohmann::json;
using Availability = AIPanelController::Availability;

// Builds one server-sent event that asks for a tool call. dump() writes the JSON without line
// breaks, so it fits the single data line, and the blank line after it ends the event. The thread
// id stays a marker because the text is built before any thread exists.
std::string toolCallEvent(const std::string& id, const std::string& name, const json& args) {
  json call = {{"call_id", id},
               {"dispatch_nonce", std::string(32, 'A')},
               {"name", name},
               {"args", args},
               {"registry_version", "r1"},
               {"tool_version", "1.0.0"},
               {"schema_version", "s1"},
               {"risk", "read"},
               {"approval", "auto"},
               {"capability_set_digest", "digest"},
               {"thread_id", "{{thread_id}}"}};
  return "event: tool.call\ndata: " + call.dump() + "\n\n";
}

// Short form for the common case, a run_sql call whose only argument is the statement.
std::string toolCallEvent(const std::string& id, const std::string& sql) {
  return toolCallEvent(id, "run_sql", {{"sql", sql}});
}

// Going through JSON matters here: line breaks in the text are escaped, so a Markdown table or
// code block cannot split the data line and break the event.
std::string deltaEvent(const std::string& text) {
  return "event: message.delta\ndata: " + json{{"text", text}}.dump() + "\n\n";
}

const std::string kComplete = "event: message.complete\ndata: {}\n\n";

json toolResultsRoute() {
  return json{{"method", "POST"},
              {"path_suffix", "/tool-results"},
              {"replies", {jsonReply(200, {{"delivered", true}, {"receipt_id", "r"}, {"duplicate", false}})}}};
}

// Replies are given in the order of the posts, so a test with two turns lists the reply to its
// first message first.
json messagesRoute(std::vector<json> replies) {
  return json{{"method", "POST"}, {"path_suffix", "/messages"}, {"replies", std::move(replies)}};
}

json legacy() { return {{"X-DizuvAD-Capability-Mode", "legacy"}}; }

// Joins a controller to a real conversation store, a SQLite database with two rows and a map that
// plays the workspace's saved settings. The controller works through the test's main loop, so its
// later effects become visible only after settle() or runUntil(). Each test builds its own
// controller with make(), because the service address differs from test to test.
class AIPanelControllerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    loop = TestMainLoop::install();
    store = std::make_shared<OrvelStore>(folder.file("store.sqlite"));
    database = sessions.sqlite(folder.file("data.sqlite"));
    tooltest::run(database, {"CREATE TABLE t (id INTEGER)", "INSERT INTO t VALUES (1), (2)"});
  }
  void TearDown() override {
    // The controller goes first, then the loop runs once more so that work it left behind can
    // finish, and only then is the main actor removed. Uninstalling earlier would leave that work
    // without a loop.
    controller.reset();
    settle();
    MainActor::uninstall();
  }

  // The callbacks capture the fixture itself. That holds because the controller is released in
  // TearDown(), while the settings map is still alive.
  std::shared_ptr<AIPanelController> make(const std::string& baseURL) {
    auto made = AIPanelController::make({[] { return std::string("token-1"); }, [] {}}, baseURL, store);
    AIPanelController::WorkspaceCallbacks callbacks;
    callbacks.loadSettings = [this](const Uuid& id) -> std::optional<AIPanelController::AIConnectionSettings> {
      auto found = stored.find(id.string());
      // Nothing stored is reported as no value, which leaves the controller to choose its own
      // defaults for the connection.
      if (found == stored.end()) return std::nullopt;
      return found->second;
    };
    callbacks.saveSettings = [this](const Uuid& id, const AIPanelController::AIConnectionSettings& settings) {
      stored[id.string()] = settings;
      // Counted separately from the map, so a test can also notice a save that would store the
      // same values again.
      ++saves;
    };
    made->setCallbacks(std::move(callbacks));
    return made;
  }

  // Each call creates a new catalog around the given session but keeps the fixture's profile, so
  // two bindings of one session differ only in their catalog.
  AIPanelController::Binding binding(const Session& session) {
    AIPanelController::Binding b;
    b.session = session;
    b.catalog = std::make_shared<SchemaCatalog>(session, nullptr);
    b.profileID = profile;
    return b;
  }

  void settle() { tooltest::settle(*loop); }

  // Consent given and a message sent; returns when the turn and the list refresh ended.
  void sendMessage(const std::string& text) {
    controller->setDraft(text);
    // A blank draft yields nothing to send, and callers are expected to have given consent
    // already. The turn runs on the main loop, so a caller drives it with settle(), or with
    // runUntil() when the turn will stop to wait for an answer.
    auto prepared = controller->prepareSend();
    ASSERT_TRUE(prepared);
    controller->send(*prepared);
  }

  // Declared first and therefore destroyed last: the store and the databases keep their files in
  // this folder.
  tooltest::TempFolder folder;
  tooltest::Sessions sessions;
  std::shared_ptr<TestMainLoop> loop;
  std::shared_ptr<OrvelStore> store;
  Session database;
  Uuid profile = Uuid::random();
  std::map<std::string, AIPanelController::AIConnectionSettings> stored;
  int saves = 0;
  std::shared_ptr<AIPanelController> controller;
};

TEST_F(AIPanelControllerTest, AvailabilityFollowsTheConnectionTheSettingsAndConsent) {
  controller = make("http://127.0.0.1:9/");
  EXPECT_EQ(controller->availability(), Availability::noConnection);
  // An empty binding builds nothing, and the controller reports the same state as before its first
  // bind.
  controller->bind({});
  EXPECT_FALSE(controller->isBuilt());
  EXPECT_EQ(controller->availability(), Availability::noConnection);

  auto production = sessions.sqlite(folder.file("prod.sqlite"), true);
  controller->bind(binding(production));
  // Nothing is stored for this profile yet, so this is the default for a production connection:
  // off. The same profile on the ordinary database below only lacks consent.
  EXPECT_EQ(controller->availability(), Availability::disabledForConnection);
  EXPECT_TRUE(controller->isProduction());

  controller->bind(binding(database));
  EXPECT_EQ(controller->availability(), Availability::needsConsent);
  EXPECT_TRUE(controller->autoApproveSelects());
  EXPECT_FALSE(controller->allowSampleRows());
  // Binding only reads the settings. If it saved its defaults, merely opening a connection would
  // leave a record the user never chose.
  EXPECT_EQ(saves, 0) << "restoring stores nothing";
  EXPECT_FALSE(controller->prepareSend());

  controller->giveConsentAndEnable();
  EXPECT_EQ(controller->availability(), Availability::ready);
  ASSERT_TRUE(stored.contains(profile.string()));
  EXPECT_TRUE(stored[profile.string()].consentGiven);
  EXPECT_TRUE(stored[profile.string()].enabled);

  // Another connection of the same profile restores the stored settings.
  auto again = sessions.sqlite(folder.file("data.sqlite"));
  // This is a new session on the same file. It is ready without asking again because settings are
  // looked up by profile and not by session.
  controller->bind(binding(again));
  EXPECT_EQ(controller->availability(), Availability::ready);
  settle();
}

TEST_F(AIPanelControllerTest, ABlankDraftSendsNothingAndStaysInTheComposer) {
  controller = make("http://127.0.0.1:9/");
  controller->bind(binding(database));
  // Consent is given first, so the blank text is the only reason left for prepareSend() to refuse.
  controller->giveConsentAndEnable();
  controller->setDraft("  \n ");
  EXPECT_FALSE(controller->prepareSend());
  EXPECT_EQ(controller->draft(), "  \n ");
  settle();
}

TEST_F(AIPanelControllerTest, AMessageStreamsItsReplyAndTheThreadReopensFromHistory) {
  // The reply arrives in two pieces that must be joined, without anything between them, into one
  // assistant entry. Only one reply is scripted, so the later reopening has to take its text from
  // the store.
  AgentServiceFixture fixture({messagesRoute({sseReply(
      {deltaEvent("Here:\n\n| id |\n|---|\n| 1 |\n\n"), deltaEvent("```sql\nSELECT 1;\n```"), kComplete}, legacy())})});
  controller = make(fixture.baseURL());
  controller->bind(binding(database));
  controller->giveConsentAndEnable();
  sendMessage("  show me the table \n");
  // The draft is emptied as soon as the message is sent, before the loop has run the turn.
  EXPECT_EQ(controller->draft(), "");
  settle();
  auto session = controller->aiSession();
  ASSERT_TRUE(session);
  EXPECT_FALSE(session->lastError()) << *session->lastError();
  ASSERT_EQ(session->transcript().size(), 2u);
  // The spaces and line break around the typed text are trimmed; the text inside is kept.
  EXPECT_EQ(session->transcript()[0].text, "show me the table");
  EXPECT_EQ(session->transcript()[1].text, "Here:\n\n| id |\n|---|\n| 1 |\n\n```sql\nSELECT 1;\n```");
  ASSERT_EQ(controller->threads().size(), 1u);
  EXPECT_FALSE(controller->hasMoreThreads());
  const std::string threadID = controller->threads()[0].id;

  controller->newChat();
  settle();
  // The session object stays the same when a new chat starts. Only its transcript is emptied, so
  // the pointer taken above remains usable and shows the reopened thread later.
  EXPECT_TRUE(session->transcript().empty());
  controller->openThread(threadID);
  settle();
  ASSERT_EQ(session->transcript().size(), 2u);
  EXPECT_EQ(session->transcript()[0].text, "show me the table");
  EXPECT_EQ(session->currentThreadID(), threadID);
}

TEST_F(AIPanelControllerTest, AStatementThatNeedsApprovalRunsWhenApprovedAndIsDeniedOtherwise) {
  AgentServiceFixture fixture(
      {messagesRoute({sseReply({toolCallEvent("c1", "DELETE FROM t WHERE id = 1"), deltaEvent("Done."), kComplete},
                               legacy()),
                      sseReply({toolCallEvent("c2", "DELETE FROM t"), deltaEvent("Refused."), kComplete}, legacy())}),
       toolResultsRoute()});
  controller = make(fixture.baseURL());
  controller->bind(binding(database));
  controller->giveConsentAndEnable();

  sendMessage("delete the first row");
  // The turn is now waiting for the user, so the test runs the loop until the card appears. The
  // ASSERT also protects the dereference on the next line.
  ASSERT_TRUE(loop->runUntil([&] { return controller->pendingApproval().has_value(); }));
  EXPECT_EQ(controller->pendingApproval()->sql, "DELETE FROM t WHERE id = 1");
  controller->resolveApproval(true, false);
  // The card disappears at once, before the loop has carried the approved statement any further.
  EXPECT_FALSE(controller->pendingApproval());
  settle();

  sendMessage("delete everything");
  ASSERT_TRUE(loop->runUntil([&] { return controller->pendingApproval().has_value(); }));
  // Without a WHERE clause the DELETE would empty the table, and the card has to mark it as
  // dangerous.
  EXPECT_TRUE(controller->pendingApproval()->isDangerous());
  controller->resolveApproval(false, false);
  settle();

  auto posted = fixture.requests();
  std::vector<std::string> statuses;
  for (const auto& request : posted)
    if (request["path"].get<std::string>().ends_with("/tool-results")) statuses.push_back(request["json"]["status"]);
  // A refusal is reported to the agent like any other result, with its own status. Otherwise the
  // agent would wait for an answer, and "Refused." would never follow.
  EXPECT_EQ(statuses, (std::vector<std::string>{"ok", "denied"}));
  // The table starts with two rows. The approved DELETE removes id 1 and leaves one; had the
  // refused one run as well, the count would be 0.
  auto count = QueryService::execute("SELECT COUNT(*) FROM t", database, std::nullopt, false, true);
  std::optional<std::string> rows;
  // The result is a stream of events, so it is read to its end and the value is taken from the
  // event that carries rows.
  while (auto event = count.next())
    if (event->kind() == ResultEvent::Kind::rows) rows = event->rowBatch()[0][0].displayString();
  EXPECT_EQ(rows, "1") << "the approved DELETE ran, the refused one did not";
  auto session = controller->aiSession();
  EXPECT_EQ(session->transcript().back().text, "Refused.");
}

// On a SQL connection whose graph the workspace can build, the chat offers the graph
// tools, the daily review and the migration preview. A preview that the workspace ends on
// another thread reaches the agent as its findings.
TEST_F(AIPanelControllerTest, TheChatOffersTheSchemaToolsAndAwaitsAPreviewEndedElsewhere) {
  const json args = {{"table", "t"}, {"column_name", "owner_id"}, {"column_type", "INTEGER"}};
  AgentServiceFixture fixture(
      {messagesRoute({sseReply({toolCallEvent("p1", "preview_migration", args), deltaEvent("Reviewed."), kComplete},
                               legacy())}),
       toolResultsRoute()});
  controller = make(fixture.baseURL());
  // Works on a copy of what make() installed and sets it back whole, so loading and saving
  // settings keep working. This happens before bind(), so the new callbacks are in place when the
  // session is built.
  auto callbacks = controller->callbacks();
  callbacks.makeGraphExecutor = [this](const Uuid& id) -> std::shared_ptr<AIToolExecutor> {
    return std::make_shared<GraphToolExecutor>(GraphStore(store), id);
  };
  std::vector<std::string> previewed;
  callbacks.previewNewColumn = [&](const std::string& table, const ColumnDesign& column, auto done) {
    previewed.push_back(table + "." + column.name + " " + column.type);
    // The answer is given from another task, possibly after this callback has returned. The
    // completion is therefore captured by value; a reference to the parameter could dangle.
    runDetached([done] {
      done(std::vector<Insight>{{"schema.x", Insight::Severity::warning, Insight::Category::schema, "A title", "Why"}});
    });
  };
  controller->setCallbacks(std::move(callbacks));
  controller->bind(binding(database));
  controller->giveConsentAndEnable();
  sendMessage("add an owner to t");
  // The transcript is empty until the turn starts, so that is checked before its last entry is
  // read. The text "Reviewed." shows that the turn went on after the preview.
  ASSERT_TRUE(loop->runUntil([&] {
    return !controller->aiSession()->transcript().empty() && controller->aiSession()->transcript().back().text == "Reviewed.";
  }));
  settle();

  // The table, name and type from the agent's JSON arguments reach the workspace as a table name
  // and a column design.
  EXPECT_EQ(previewed, std::vector<std::string>{"t.owner_id INTEGER"});
  std::set<std::string> tools;
  std::optional<json> result;
  // The offered tools are read from what was really posted with the message, and the preview's
  // outcome from the posted tool result, so both checks cover what the agent sees.
  for (const auto& request : fixture.requests()) {
    const auto path = request["path"].get<std::string>();
    if (path.ends_with("/messages"))
      for (const auto& tool : request["json"]["tools"]) tools.insert(tool["name"].get<std::string>());
    if (path.ends_with("/tool-results")) result = request["json"];
  }
  for (const char* name :
       {"graph_query", "get_stats", "get_daily_review", "preview_migration", "get_slow_queries", "simulate_impact"})
    EXPECT_TRUE(tools.contains(name)) << name;
  ASSERT_TRUE(result);
  EXPECT_EQ((*result)["status"], "ok");
  EXPECT_EQ((*result)["result"]["findings"][0]["title"], "A title");
  EXPECT_EQ((*result)["result"]["findings"][0]["severity"], "warning");
}

// The gate is asked from tool threads: each request waits in order, the card shows the
// oldest, and a rebinding answers every waiting one with no.
TEST_F(AIPanelControllerTest, ApprovalRequestsQueueAndARebindingAnswersEveryOneWithNo) {
  controller = make("http://127.0.0.1:9/");
  controller->bind(binding(database));
  auto gate = controller->approvalGate();
  // approve() blocks its thread until the user answers, so each call needs a thread of its own
  // while the test thread runs the loop. Waiting for the first card before starting the others
  // fixes which request is oldest.
  auto first = std::async(std::launch::async, [gate] { return gate->approve("DELETE FROM t", DangerLevel::confirm({}), false); });
  ASSERT_TRUE(loop->runUntil([&] { return controller->pendingApproval().has_value(); }));
  auto second = std::async(std::launch::async, [gate] { return gate->approve("UPDATE t SET id = 2", DangerLevel::confirm({}), false); });
  auto third = std::async(std::launch::async, [gate] { return gate->approve("INSERT INTO t VALUES (3)", DangerLevel::safe(), false); });
  // The count includes the request on the card. The second and third start on separate threads, so
  // either may be queued first, and the rest of the test allows for both orders.
  ASSERT_TRUE(loop->runUntil([&] { return controller->queuedApprovalCount() == 3; }));
  EXPECT_EQ(controller->pendingApproval()->sql, "DELETE FROM t");

  controller->resolveApproval(true, false);
  // The next request takes the card's place as soon as the first is answered.
  EXPECT_TRUE(first.get());
  ASSERT_TRUE(controller->pendingApproval());
  EXPECT_NE(controller->pendingApproval()->sql, "DELETE FROM t");

  // "Run All Safe" on one card lets the queued safe statement through too, but not a
  // statement that needs confirming.
  const bool secondIsShown = controller->pendingApproval()->sql == "UPDATE t SET id = 2";
  // The second argument turns on "Run All Safe". If the UPDATE is shown, it is approved itself and
  // the safe INSERT passes with it, leaving the queue empty. If the INSERT is shown, the UPDATE
  // still needs confirming and stays on the card.
  controller->resolveApproval(true, true);
  if (secondIsShown) {
    EXPECT_TRUE(second.get());
    EXPECT_TRUE(third.get());
  } else {
    EXPECT_TRUE(third.get());
    ASSERT_TRUE(controller->pendingApproval());
  }
  EXPECT_TRUE(controller->runAllSafe());

  auto fourth = std::async(std::launch::async, [gate] { return gate->approve("DROP TABLE t", DangerLevel::confirm({}), false); });
  // One request if only the DROP waits, two if the UPDATE was left over. The DROP has to be queued
  // before the rebinding, or the test would not show that waiting requests are answered.
  const std::size_t waitingNow = secondIsShown ? 1u : 2u;
  ASSERT_TRUE(loop->runUntil([&] { return controller->queuedApprovalCount() == waitingNow; }));
  auto other = sessions.sqlite(folder.file("other.sqlite"));
  controller->bind(binding(other));
  EXPECT_FALSE(fourth.get());
  // A future can be read only once, so the second is read here only when the branch above has not
  // already done so.
  if (!secondIsShown) { EXPECT_FALSE(second.get()); }
  EXPECT_FALSE(controller->pendingApproval());
  EXPECT_EQ(controller->queuedApprovalCount(), 0u);
  EXPECT_FALSE(controller->runAllSafe()) << "Run All Safe does not carry over to another connection";
  settle();
}

// The gate is held by tool threads and can outlive the controller, so it has to answer both a call
// already waiting and one made afterwards.
TEST_F(AIPanelControllerTest, AGateWhoseControllerIsGoneAnswersNo) {
  controller = make("http://127.0.0.1:9/");
  auto gate = controller->approvalGate();
  auto waiting = std::async(std::launch::async, [gate] { return gate->approve("DELETE FROM t", DangerLevel::confirm({}), false); });
  ASSERT_TRUE(loop->runUntil([&] { return controller->pendingApproval().has_value(); }));
  controller.reset();
  // get() blocks the thread that runs the loop, so the controller's end must itself have released
  // the waiting call; nothing else could deliver the answer here.
  EXPECT_FALSE(waiting.get());
  auto late = std::async(std::launch::async, [gate] { return gate->approve("DELETE FROM t", DangerLevel::confirm({}), false); });
  // The late call may need the main loop to find out that the controller is gone. The loop is run
  // while the future is polled without waiting, since calling get() straight away could block both
  // sides.
  loop->runUntil([&] { return late.wait_for(std::chrono::seconds(0)) == std::future_status::ready; });
  EXPECT_FALSE(late.get());
}

TEST_F(AIPanelControllerTest, UnbindingDropsTheSessionAndAnswersWaitingCallsNo) {
  controller = make("http://127.0.0.1:9/");
  controller->bind(binding(database));
  EXPECT_TRUE(controller->isBuilt());
  auto gate = controller->approvalGate();
  auto waiting = std::async(std::launch::async, [gate] { return gate->approve("DELETE FROM t", DangerLevel::confirm({}), false); });
  ASSERT_TRUE(loop->runUntil([&] { return controller->pendingApproval().has_value(); }));
  controller->bind({});
  // As with a rebinding to another connection, removing the connection must not leave a tool
  // thread blocked on a card that no longer exists.
  EXPECT_FALSE(waiting.get());
  EXPECT_FALSE(controller->isBuilt());
  EXPECT_EQ(controller->availability(), Availability::noConnection);
  EXPECT_TRUE(controller->canChangeThread());
  settle();
}

TEST_F(AIPanelControllerTest, TheSameSessionsOnlyMoveTheProfile) {
  controller = make("http://127.0.0.1:9/");
  controller->bind(binding(database));
  auto session = controller->aiSession();
  // This binding has a new catalog object and a new profile but the same session. Keeping the AI
  // session shows that neither of the two forces a rebuild, so an open conversation survives the
  // change.
  auto b = binding(database);
  b.profileID = Uuid::random();
  controller->bind(b);
  EXPECT_EQ(controller->aiSession(), session);
  EXPECT_EQ(controller->currentProfileID(), b.profileID);
  settle();
}

// Builds the event with which the agent stops to ask the user. The resume token has the form of
// three parts joined by dots, and the expiry lies far enough ahead that the question cannot lapse
// during a run.
std::string clarificationEvent() {
  json data = {{"call_id", "call-1"},
               {"kind", "clarify_request"},
               {"args", {{"question", "Which table?"}, {"reason", "Two match"}, {"choices", {"t", "u"}}}},
               {"resume_token", "v1." + std::string(32, 'i') + "." + std::string(64, 'b')},
               {"origin", "root"},
               {"registry_version", "r1"},
               {"tool_version", "1.0.0"},
               {"schema_version", "s1"},
               {"thread_id", "{{thread_id}}"},
               {"origin_thread_id", "{{thread_id}}"},
               {"origin_path", "root"},
               {"parent_thread_id", "{{thread_id}}"},
               {"expires_at_unix", 4102444800}};
  return "event: interaction.required\ndata: " + data.dump() + "\n\n";
}

// Counts posts as the service received them, so a second click that slips through shows up even if
// the transcript hides it.
int messagePosts(const AgentServiceFixture& fixture) {
  int posts = 0;
  for (const auto& request : fixture.requests())
    if (request["path"].get<std::string>().ends_with("/messages")) ++posts;
  return posts;
}

TEST_F(AIPanelControllerTest, AClarificationIsAnsweredOnceAlthoughTheCardIsClickedTwice) {
  // The first reply ends with the question and has no completion event; the second reply is the
  // one that follows the answer.
  AgentServiceFixture fixture({messagesRoute({sseReply({clarificationEvent()}, legacy()),
                                              sseReply({deltaEvent("Using t."), kComplete}, legacy())})});
  controller = make(fixture.baseURL());
  controller->bind(binding(database));
  controller->giveConsentAndEnable();
  sendMessage("count the rows");
  ASSERT_TRUE(loop->runUntil([&] { return controller->aiSession()->pendingClarification().has_value(); }));
  // The question must still be pending after the first stream has ended, so the loop settles
  // before it is read.
  settle();
  auto question = controller->aiSession()->pendingClarification();
  ASSERT_TRUE(question);
  EXPECT_EQ(question->question, "Which table?");
  EXPECT_EQ(question->choices, (std::vector<std::string>{"t", "u"}));
  // While a question is open the thread is fixed, since the answer belongs to the turn that asked
  // it.
  EXPECT_FALSE(controller->canChangeThread());

  controller->resolveClarification(AISession::ClarificationResolution::answer("t"));
  // The state changes within the call and not on a later turn of the loop. That is what makes the
  // second click, made before the loop runs again, have no effect.
  EXPECT_TRUE(controller->isResolvingLocally());
  EXPECT_TRUE(controller->isInteractionResolving());
  controller->resolveClarification(AISession::ClarificationResolution::answer("u"));
  settle();
  EXPECT_FALSE(controller->isResolvingLocally());
  EXPECT_EQ(messagePosts(fixture), 2) << "one message, one answer";
  bool answeredT = false;
  for (const auto& request : fixture.requests())
    if (request["body"].get<std::string>().find("\"t\"") != std::string::npos &&
        request["path"].get<std::string>().ends_with("/messages"))
      answeredT = true;
  EXPECT_TRUE(answeredT);
}

TEST_F(AIPanelControllerTest, ATypedReportIsConfirmedOnceAndSentAsATurn) {
  AgentServiceFixture fixture({messagesRoute({sseReply({deltaEvent("Thanks, noted."), kComplete}, legacy())})});
  controller = make(fixture.baseURL());
  controller->bind(binding(database));
  controller->giveConsentAndEnable();
  // The /report prefix turns the text into a draft that waits for confirmation instead of a turn,
  // and the prefix itself is not part of the draft.
  sendMessage("/report The grid froze");
  settle();
  auto session = controller->aiSession();
  ASSERT_TRUE(session->pendingReportDraft());
  EXPECT_EQ(session->pendingReportDraft()->text, "The grid froze");
  EXPECT_EQ(messagePosts(fixture), 0) << "nothing is sent before the user confirms";

  controller->resolveReportDraft(true, false);
  // The repeated confirmation finds the draft already taken. Without that, the same report would
  // be posted twice.
  controller->resolveReportDraft(true, false);
  settle();
  EXPECT_FALSE(session->pendingReportDraft());
  EXPECT_EQ(messagePosts(fixture), 1);
  ASSERT_EQ(session->transcript().size(), 2u);
  // Once confirmed, the report appears as an ordinary user message, again without its prefix.
  EXPECT_EQ(session->transcript()[0].text, "The grid froze");
  EXPECT_EQ(session->transcript()[1].text, "Thanks, noted.");
}

// A store that cannot be opened where it belongs is said, not silently replaced.
TEST_F(AIPanelControllerTest, AStoreThatCannotBeOpenedIsReported) {
  const char* previous = std::getenv("XDG_DATA_HOME");
  // Copied at once, because setenv() may invalidate the pointer returned by getenv(). Afterwards
  // the pointer serves only to tell whether the variable was set at all.
  const std::string saved = previous ? previous : "";
  // An ordinary file stands where the data folder should be, so no folder can be created beneath
  // it and opening the store has to fail.
  const std::string blocker = folder.file("not-a-folder");
  { std::ofstream(blocker) << "x"; }
  setenv("XDG_DATA_HOME", blocker.c_str(), 1);
  // No store is passed, so the controller opens its own from the environment at this moment. The
  // variable is restored straight after, before any ASSERT could leave the test and pass the
  // broken value on to later tests.
  controller = AIPanelController::make({[] { return std::string(); }, [] {}}, "http://127.0.0.1:9/");
  if (previous)
    setenv("XDG_DATA_HOME", saved.c_str(), 1);
  else
    unsetenv("XDG_DATA_HOME");
  ASSERT_TRUE(controller->storeError());
  EXPECT_TRUE(controller->storeError()->starts_with("The conversation store could not be opened"));
  controller->bind(binding(database));
  EXPECT_TRUE(controller->isBuilt()) << "the panel still works, in memory";
  settle();
}

TEST_F(AIPanelControllerTest, DigestsHashTheSortedNamesOnly) {
  SchemaObject a{.kind = SchemaObjectKind::table, .name = "b"};
  SchemaObject b{.kind = SchemaObjectKind::view, .name = "a"};
  // The same objects in another order give the same digest, so a schema listed differently does
  // not count as changed.
  EXPECT_EQ(AIPanelController::digest({a, b}), AIPanelController::digest({b, a}));
  EXPECT_EQ(AIPanelController::digest({}), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  SchemaObject upper{.kind = SchemaObjectKind::table, .name = "B"};
  // Names are compared with their case: "b" and "B" lead to different digests.
  EXPECT_NE(AIPanelController::digest({a}), AIPanelController::digest({upper}));
  // Both collections are named "c" and differ in their first part. Only the length of the digest
  // is checked, 64 characters.
  EXPECT_EQ(AIPanelController::digestCollections({CollectionRef{"x", "c"}, CollectionRef{"y", "c"}}).size(), 64u);
}

}  // namespace
}  // namespace orvel::testing
