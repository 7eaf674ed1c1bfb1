// Remote turns end to end: streaming, tool calls through the executor, storage and reload.
#include "ChatSessionSupport.h"
#include "OrvelPlatform/HTTPSession.h"

namespace orvel::chattest {
namespace {

TEST_F(ChatSessionTest, TurnStreamsTextAndToolCallsAndIsStored) {
  session = makeSession();
  const Uuid artifactID = Uuid::random();
  Artifact artifact;
  artifact.id = artifactID;
  artifact.profileID = Uuid::random();
  artifact.kind = Artifact::Kind::editorTab;
  artifact.title = "Monthly revenue";
  artifact.createdAt = artifact.updatedAt = clock;
  store->saveArtifact(artifact);
  // Holds two ordinary fields and the two that name an artifact. The ordinary ones become the
  // outputs of the step, the others a reference on the answer.
  executor->outcomes["run_sql"] = ToolOutcome::ok(R"({"rows":[1,2,3],"meta":{"a":1,"b":2},"artifact_id":")" +
                                                  artifactID.uppercaseString() + R"(","artifact_version":2})");
  // The position of the text decides its place: what comes before the tool call becomes the
  // narration of that work step, what comes after it becomes the answer. The two completions add
  // up to 42 tokens.
  transport->script({{ev(AIEvent::Plan{"Look at the table"}), delta("Let me check. "),
                      ev(AIEvent::ToolCall{toolCall("c1", "run_sql", {{"sql", "SELECT 1"}, {"limit", "10"}})}),
                      delta("There are "), delta("3 rows."), complete(40), complete(2)},
                     nullptr,
                     {}});

  // The spaces around the question are removed before it is posted, stored and used as the title,
  // as the checks further down show.
  offMain([&] { session->send(" How many rows? "); });

  ASSERT_EQ(session->transcript().size(), 2u);
  const auto& answer = session->transcript()[1];
  EXPECT_EQ(answer.plan, "Look at the table");
  EXPECT_EQ(answer.text, "There are 3 rows.");
  ASSERT_EQ(answer.workSteps().size(), 1u);
  const auto& step = answer.workSteps()[0];
  EXPECT_EQ(step.narration, "Let me check. ");
  ASSERT_EQ(step.actions.size(), 1u);
  EXPECT_EQ(step.actions[0].status, AIToolAction::Status::completed);
  // The SQL is shown as the payload of the action, so it is not repeated among the inputs, which
  // leaves "limit".
  EXPECT_EQ(step.actions[0].payload, "SELECT 1");
  EXPECT_EQ(step.actions[0].inputs, std::vector<std::string>{"limit: 10"});
  // Arrays and objects are shown by their size and the lines are sorted by key, so "meta" comes
  // before "rows". The two artifact fields are not listed.
  EXPECT_EQ(step.actions[0].outputs, (std::vector<std::string>{"meta: 2 field(s)", "rows: 3 item(s)"}));
  ASSERT_EQ(answer.artifactRefs.size(), 1u);
  // The tool result carries only the id and the version. The title is the one saved with the
  // artifact above.
  EXPECT_EQ(answer.artifactRefs[0].title, "Monthly revenue");
  EXPECT_EQ(answer.artifactRefs[0].versionNumber, 2);
  EXPECT_EQ(session->totalTokens(), 42);
  EXPECT_FALSE(session->isStreaming());
  EXPECT_FALSE(session->lastError());

  ASSERT_EQ(transport->toolResults.size(), 1u);
  EXPECT_EQ(transport->toolResults[0].callID, "c1");
  // The nonce that came with the call has to go back with its result. A call without one ends the
  // turn, which the table of failures below covers.
  EXPECT_EQ(transport->toolResults[0].dispatchNonce, "nonce-1");
  EXPECT_EQ(transport->toolResults[0].status, "ok");
  // The tool result travels by its own request, so a turn with a tool call still posts one
  // message.
  ASSERT_EQ(transport->posted.size(), 1u);
  EXPECT_EQ(transport->posted[0].text, "How many rows?");
  EXPECT_EQ(transport->posted[0].dialect, "postgres");
  EXPECT_EQ(transport->posted[0].threadID, session->currentThreadID());

  // Stored: the thread with its title, two messages, the ids on the turns.
  const auto threadID = *Uuid::parse(*session->currentThreadID());
  auto thread = store->aiThread(threadID);
  ASSERT_TRUE(thread);
  EXPECT_EQ(thread->title, "How many rows?");
  EXPECT_EQ(thread->connectionKey, "PROFILE-1");
  auto messages = store->aiMessages(threadID);
  ASSERT_EQ(messages.size(), 2u);
  // Seq counts from 0 and the first question has no parent. The answer points to the question and
  // is the active leaf, and that chain is what a reload follows.
  EXPECT_EQ(messages[0].seq, 0);
  EXPECT_FALSE(messages[0].parentID);
  EXPECT_EQ(messages[1].parentID, messages[0].id);
  EXPECT_EQ(thread->activeLeafMessageID, messages[1].id);
  // The turns on screen learn the ids of their rows. Editing and switching branches later depend
  // on them.
  EXPECT_EQ(session->transcript()[0].messageID, messages[0].id);
  EXPECT_EQ(session->transcript()[1].messageID, messages[1].id);
  EXPECT_EQ(AISession::decodeArtifactRefs(messages[1].artifactsJSON), answer.artifactRefs);

  // Reload in a new session: the same texts and references, no work steps.
  auto reopened = makeSession();
  offMain([&] { reopened->openThread(threadID.uppercaseString()); });
  ASSERT_EQ(reopened->transcript().size(), 2u);
  EXPECT_EQ(reopened->transcript()[0].text, "How many rows?");
  EXPECT_EQ(reopened->transcript()[1].text, "There are 3 rows.");
  EXPECT_EQ(reopened->transcript()[1].artifactRefs, answer.artifactRefs);
  // Work steps live with the session that ran the turn. The text and the artifact references are
  // what a reload brings back.
  EXPECT_TRUE(reopened->transcript()[1].workSteps().empty());
  auto listed = offMain([&] { return reopened->availableThreads(20); });
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0].title, "How many rows?");
}

TEST_F(ChatSessionTest, FailedTurnsLandInTheErrorFields) {
  // One row per kind of failure. The three optional fields are separate places for an error, and
  // an empty one means that it must stay unset, so a message that lands in the wrong place fails
  // the test too.
  struct Case {
    const char* name;
    Reply reply;
    std::optional<std::string> lastError;
    std::optional<std::string> controlKey;
    std::optional<std::string> capabilityKey;
    bool waitsForNetwork;
    bool keepsAssistant;
    AITurn::Delivery delivery;
  };
  using D = AITurn::Delivery;
  // The delivery tells how far the question got. Once a part of an answer exists, be it text or a
  // tool step as in "no nonce", the turn counts as answered in part and its answer is kept. With
  // nothing to show, the question stays alone.
  const std::vector<Case> cases{
      // The service took it and answered with an error: it reached the service.
      {"protocol", {{ev(AIEvent::ProtocolError{"bad_frame"})}, nullptr, {}}, "bad_frame", {}, {}, false, false,
       D::unanswered},
      {"server", {{}, std::make_exception_ptr(AITransportError::badResponse(500, "Internal")), {}},
       "AI Server error (HTTP 500): Internal", {}, {}, false, false, D::failed},
      // The network path is up: the service refused, and the message waits for Retry.
      {"refused", {{}, std::make_exception_ptr(HTTPError(HTTPError::Kind::transport, "Connection refused")), {}},
       "Could not connect to the AI Backend at . Check whether the AI backend server is running. "
       "The message was not sent.", {}, {}, false, false, D::failed},
      {"unresolved", {{}, std::make_exception_ptr(HTTPError(HTTPError::Kind::transport, "Could not resolve host: ai")), {}},
       "Could not reach the AI Backend (Could not resolve host: ai). The message was not sent.", {}, {}, false, false,
       D::failed},
      // A stream that ends without its completion and leaves nothing readable.
      {"unreadable", {{}, nullptr, {}}, "unreadable_reply", {}, {}, false, false, D::failed},
      {"partial", {{delta("half")}, std::make_exception_ptr(AITransportError::badResponse(502, std::nullopt)), {}},
       "AI Server returned an unexpected status (HTTP 502). The answer was cut off.", {}, {}, false, true,
       D::answeredInPart},
      {"capability", {{}, std::make_exception_ptr(AITransportError::capabilityRejected("capability_disabled")), {}},
       {}, {}, "An AI capability is not available.", false, false, D::failed},
      {"no nonce", {{ev(AIEvent::ToolCall{toolCall("c1", "run_sql", {{"sql", "x"}}, false)})}, nullptr, {}},
       "The operation couldn\u2019t be completed. (OrvelAI.AISession.SessionInteractionError error 0.) The answer was "
       "cut off.", {}, {}, false, true, D::answeredInPart},
  };
  for (const auto& c : cases) {
    // A new session for each row, so an error left by the row before cannot satisfy this one. The
    // store and the transport are shared.
    session = makeSession();
    transport->script(c.reply);
    offMain([&] { session->send("question"); });
    EXPECT_EQ(session->lastError(), c.lastError) << c.name;
    EXPECT_EQ(session->controlDeliveryErrorLocalizationKey(), c.controlKey) << c.name;
    EXPECT_EQ(session->capabilityErrorLocalizationKey(), c.capabilityKey) << c.name;
    EXPECT_EQ(session->isWaitingForNetwork(), c.waitsForNetwork) << c.name;
    EXPECT_EQ(session->transcript().size(), c.keepsAssistant ? 2u : 1u) << c.name;
    EXPECT_FALSE(session->isStreaming()) << c.name;
    ASSERT_FALSE(session->transcript().empty()) << c.name;
    EXPECT_EQ(session->transcript()[0].delivery, c.delivery) << c.name;
    EXPECT_TRUE(session->canRetryUnsentMessage()) << c.name;
    // The failed message is kept with the thread in its state, apart from the answered ones.
    auto id = Uuid::parse(*session->currentThreadID());
    ASSERT_TRUE(id) << c.name;
    // An exchange that failed has no rows among the thread's messages, so it cannot enter the
    // context of a later turn. Until it is answered, it is held in the pending list.
    EXPECT_TRUE(store->aiMessages(*id).empty()) << c.name;
    const auto pending = store->pendingAIMessages(*id);
    ASSERT_EQ(pending.size(), 1u) << c.name;
    EXPECT_EQ(pending[0].text, "question") << c.name;
    EXPECT_EQ(pending[0].state, AITurn::deliveryName(c.delivery)) << c.name;
    // A partial answer is stored with the pending question exactly when the transcript keeps the
    // assistant's turn.
    EXPECT_EQ(pending[0].partialAnswer.has_value(), c.keepsAssistant) << c.name;
    settle();
  }
}

TEST_F(ChatSessionTest, AmbiguousToolResultDeliveryIsNotRetried) {
  session = makeSession();
  // A 503 on the result does not tell whether the service had already taken it. Sending it again
  // could deliver it twice, so the turn stops after one try.
  transport->toolResultFailures.push_back(std::make_exception_ptr(AITransportError::badResponse(503, std::nullopt)));
  transport->script({{ev(AIEvent::ToolCall{toolCall("c1", "run_sql", {{"sql", "x"}})}), delta("never read")}, nullptr, {}});
  offMain([&] { session->send("go"); });
  EXPECT_EQ(session->controlDeliveryErrorLocalizationKey(),
            "The result may have been received, so DizuvAD stopped safely instead of sending it twice.");
  // The problem is reported in the control field alone, so the same failure does not show twice.
  EXPECT_FALSE(session->lastError());
  EXPECT_EQ(transport->toolResults.size(), 1u);
  EXPECT_EQ(transport->posted.size(), 1u);
}

TEST_F(ChatSessionTest, UnknownThreadOnTheServiceIsRetriedOnceInAFreshThread) {
  session = makeSession();
  // A 404 for the thread means the service no longer knows it. The session then posts the same
  // question under a new thread id, without the user doing anything, and the second script answers
  // it.
  transport->script({{}, std::make_exception_ptr(AITransportError::badResponse(404, "gone")), {}});
  transport->script({{delta("fresh answer")}, nullptr, {}});
  offMain([&] { session->send("hello"); });
  ASSERT_EQ(transport->posted.size(), 2u);
  EXPECT_NE(transport->posted[0].threadID, transport->posted[1].threadID);
  EXPECT_EQ(session->currentThreadID(), transport->posted[1].threadID);
  // Two rows, the question and its answer, belong to the new thread: the failed first try adds no
  // second question.
  EXPECT_EQ(store->aiMessages(*Uuid::parse(transport->posted[1].threadID)).size(), 2u);
  EXPECT_EQ(session->transcript().back().text, "fresh answer");
}

// Keeps the handler it is given, so that a test can report the path up or down by calling it. The
// handler is set by start, which AISession::make has to reach before the first such call.
class ScriptedPathMonitor : public NetworkPathMonitor {
 public:
  Handler handler;
  void start(Handler h) override { handler = std::move(h); }
  void cancel() override { handler = nullptr; }
};

TEST_F(ChatSessionTest, ConnectivityFailureWaitsForTheNetworkAndSendsOnce) {
  auto monitor = std::make_shared<ScriptedPathMonitor>();
  session = AISession::make(transport, executor, "postgres", std::nullopt, "d", store, nullptr,
                            AISkillRankPolicy::rankTimeout, {}, monitor);
  transport->script({{}, std::make_exception_ptr(HTTPError(HTTPError::Kind::timedOut, "timed out")), {}});
  transport->script({{delta("back online")}, nullptr, {}});
  // The path is reported down before the send. That is what makes the failure a wait for the
  // network, where the same kind of error with the path up would be a failed message.
  monitor->handler(false);
  settle();
  offMain([&] { session->send("ping"); });
  EXPECT_TRUE(session->isWaitingForNetwork());
  EXPECT_EQ(session->pendingNetworkRetryText(), "ping");
  // Waiting is a state of its own and not an error, so the error field stays empty.
  EXPECT_FALSE(session->lastError());
  monitor->handler(false);
  // The first report of a working path sends the message. The repeated one must not send it again:
  // two posts are the one that timed out and one more.
  monitor->handler(true);
  monitor->handler(true);
  settle();
  EXPECT_EQ(transport->posted.size(), 2u);
  EXPECT_FALSE(session->isWaitingForNetwork());
  // The unsent turn gave way to the one that sent it; its empty answer went.
  ASSERT_EQ(session->transcript().size(), 2u);
  EXPECT_EQ(session->transcript()[0].text, "ping");
  EXPECT_EQ(session->transcript()[1].text, "back online");
}

// A message the service did not take while the network was up waits for Retry, and goes
// once; a later turn that goes through clears the bar, and a message that waited for the
// network goes as soon as a turn shows the service answers.
TEST_F(ChatSessionTest, AnUnsentMessageGoesOnRetryOrWhenTheServiceAnswers) {
  auto monitor = std::make_shared<ScriptedPathMonitor>();
  session = AISession::make(transport, executor, "postgres", std::nullopt, "d", store, nullptr,
                            AISkillRankPolicy::rankTimeout, {}, monitor);
  // With the path up, a refused connection is the service's doing. The message is then marked as
  // not sent and waits for the user, not for the network.
  monitor->handler(true);
  settle();
  transport->script({{}, std::make_exception_ptr(HTTPError(HTTPError::Kind::transport, "Connection refused")), {}});
  transport->script({{delta("first answer")}, nullptr, {}});
  offMain([&] { session->send("one"); });
  EXPECT_FALSE(session->isWaitingForNetwork());
  ASSERT_TRUE(session->lastError());
  EXPECT_TRUE(session->lastError()->ends_with("The message was not sent.")) << *session->lastError();
  EXPECT_TRUE(session->canRetryUnsentMessage());
  // Retry posts "one" again and takes the second script. The failed turn is replaced, so the
  // transcript holds one question and one answer.
  offMain([&] { session->retryUnsentMessage(); });
  settle();
  EXPECT_EQ(transport->posted.size(), 2u);
  EXPECT_FALSE(session->lastError());
  EXPECT_FALSE(session->canRetryUnsentMessage());
  ASSERT_EQ(session->transcript().size(), 2u);
  EXPECT_EQ(session->transcript()[0].text, "one");
  EXPECT_EQ(session->transcript()[1].text, "first answer");

  // Offline, the message waits; another message that goes through ends the wait and sends it.
  monitor->handler(false);
  // Three replies for what follows: the reset makes "two" wait, and the others answer "two" and
  // "three" once a turn gets through, though the path is never reported up again.
  transport->script({{}, std::make_exception_ptr(HTTPError(HTTPError::Kind::transport, "Connection reset by peer")), {}});
  transport->script({{delta("second answer")}, nullptr, {}});
  transport->script({{delta("third answer")}, nullptr, {}});
  offMain([&] { session->send("two"); });
  EXPECT_TRUE(session->isWaitingForNetwork());
  offMain([&] { session->send("three"); });
  settle();
  EXPECT_FALSE(session->isWaitingForNetwork());
  EXPECT_FALSE(session->lastError());
  // Two posts for "one", two for "two" and one for "three". A sixth would mean that a message was
  // sent again after its answer.
  EXPECT_EQ(transport->posted.size(), 5u);
  EXPECT_FALSE(session->pendingNetworkRetryText());
  ASSERT_FALSE(session->transcript().empty());
  EXPECT_EQ(session->transcript().back().text, "third answer");
}

// Two messages the service refused are both kept, with the thread, in the order written:
// the second waits behind the first and is not sent before it. Opened again in a new
// session, both show failed; Retry sends each once, in order, and the answered turns move
// into the thread's messages.
TEST_F(ChatSessionTest, EveryUnsentMessageIsKeptAndGoesOnRetryInTheOrderWritten) {
  auto refused = [] {
    return Reply{{}, std::make_exception_ptr(HTTPError(HTTPError::Kind::transport, "Connection refused")), {}};
  };
  // Reads the posts at the moment of the call. The transport outlives the session that is replaced
  // below, so the list covers both.
  auto texts = [&] {
    std::vector<std::string> out;
    for (const auto& message : transport->posted) out.push_back(message.text);
    return out;
  };
  session = makeSession();
  // Both refusals are used up by "first": once when it is sent, and once when sending "second"
  // tries the waiting message again.
  transport->script(refused());
  transport->script(refused());
  offMain([&] { session->send("first"); });
  offMain([&] { session->send("second"); });
  settle();
  // Sending the second tried the first again; the second was not sent ahead of it.
  EXPECT_EQ(texts(), (std::vector<std::string>{"first", "first"}));
  ASSERT_EQ(session->transcript().size(), 2u);
  for (const auto& turn : session->transcript()) EXPECT_EQ(turn.delivery, AITurn::Delivery::failed) << turn.text;
  // Copied before the next line replaces the session it comes from.
  const std::string thread = *session->currentThreadID();

  session = makeSession();
  offMain([&] { session->openThread(thread); });
  // Neither message was ever answered, so both turns come from the pending list of the store, in
  // the order they were written.
  ASSERT_EQ(session->transcript().size(), 2u);
  EXPECT_EQ(session->transcript()[0].text, "first");
  EXPECT_EQ(session->transcript()[1].text, "second");
  EXPECT_TRUE(session->canRetryUnsentMessage());
  ASSERT_TRUE(session->unsentProblem());
  EXPECT_TRUE(session->unsentProblem()->ends_with(AISession::messageNotSentText)) << *session->unsentProblem();

  transport->script({{delta("one")}, nullptr, {}});
  transport->script({{delta("two")}, nullptr, {}});
  // One Retry empties the whole queue: "first" is answered, and only then does "second" go.
  offMain([&] { session->retryUnsentMessage(); });
  settle();
  EXPECT_EQ(texts(), (std::vector<std::string>{"first", "first", "first", "second"}));
  std::vector<std::string> shown;
  for (const auto& turn : session->transcript()) {
    shown.push_back(turn.text);
    EXPECT_EQ(turn.delivery, AITurn::Delivery::answered) << turn.text;
  }
  // Each answer stands directly after its own question, although both questions were on screen
  // before the first answer came.
  EXPECT_EQ(shown, (std::vector<std::string>{"first", "one", "second", "two"}));
  auto id = Uuid::parse(thread);
  EXPECT_EQ(store->activeAIMessages(*id).size(), 4u);
  // An answered message leaves the pending list. If it stayed, the next opening would offer it for
  // Retry again.
  EXPECT_TRUE(store->pendingAIMessages(*id).empty());
}

// A session that takes over the transcript of another (the assistant rebuilt meanwhile) has
// nothing on its way: a message that was shows failed, offered for Retry.
TEST_F(ChatSessionTest, AMessageOnItsWayWhenTheSessionIsRebuiltIsOfferedAgain) {
  session = makeSession();
  AITurn sending;
  sending.text = "in flight";
  sending.delivery = AITurn::Delivery::sending;
  AITurn waiting = sending;
  // The copy above took over the id as well, and two turns in one transcript need different ones.
  waiting.id = Uuid::random();
  waiting.text = "behind it";
  waiting.delivery = AITurn::Delivery::waitingForService;
  // Loading is where the states change: one turn was being sent and the other was queued behind
  // it, but this session has no request running for either. Left as they were, they would wait for
  // an end that never comes.
  session->loadThread(Uuid::random().uppercaseString(), {sending, waiting});
  ASSERT_EQ(session->transcript().size(), 2u);
  for (const auto& turn : session->transcript()) {
    EXPECT_EQ(turn.delivery, AITurn::Delivery::failed) << turn.text;
    EXPECT_EQ(turn.deliveryProblem, AISession::interruptedText) << turn.text;
  }
  EXPECT_TRUE(session->canRetryUnsentMessage());
  // The oldest unsent message is the one offered, since the queue keeps its order.
  EXPECT_EQ(session->pendingNetworkRetryText(), "in flight");
}

// An answer cut off part way is marked so, kept, and asked again on Retry: the new answer
// takes its place and the question shows once.
TEST_F(ChatSessionTest, ACutOffAnswerIsMarkedAndAskedAgainWithoutDuplicatingTheQuestion) {
  session = makeSession();
  // Some text arrives before the connection breaks. This shows that the service had the question,
  // so the turn is answered in part and not failed.
  transport->script(
      {{delta("half")}, std::make_exception_ptr(HTTPError(HTTPError::Kind::transport, "Recv failure: Connection reset by peer")), {}});
  offMain([&] { session->send("why?"); });
  ASSERT_EQ(session->transcript().size(), 2u);
  EXPECT_EQ(session->transcript()[0].delivery, AITurn::Delivery::answeredInPart);
  EXPECT_TRUE(session->transcript()[1].incomplete);
  ASSERT_TRUE(session->lastError());
  EXPECT_TRUE(session->lastError()->ends_with(AISession::answerCutOffText)) << *session->lastError();
  // The two endings exclude each other: text that says the message was not sent would be untrue
  // here, because half an answer came back.
  EXPECT_EQ(session->lastError()->find(AISession::messageNotSentText), std::string::npos) << *session->lastError();

  transport->script({{delta("whole")}, nullptr, {}});
  offMain([&] { session->retryUnsentMessage(); });
  settle();
  ASSERT_EQ(transport->posted.size(), 2u);
  EXPECT_EQ(transport->posted[1].text, "why?");
  // Still two turns: the new answer replaces the half one and the question is not added a second
  // time, although it was posted twice.
  ASSERT_EQ(session->transcript().size(), 2u);
  EXPECT_EQ(session->transcript()[0].text, "why?");
  EXPECT_EQ(session->transcript()[1].text, "whole");
  EXPECT_FALSE(session->transcript()[1].incomplete);
  EXPECT_FALSE(session->lastError());
}

TEST_F(ChatSessionTest, LivePreviewFlushesTheNewestValueAtTheToolCall) {
  session = makeSession();
  // The pieces are raw JSON that can break anywhere, here in the middle of SELECT. The preview
  // joins them and undoes the escapes, so \" shows as a plain quote.
  transport->script({{ev(AIEvent::ToolArgDelta{"propose_sql", R"({"sql": "SEL)"}),
                      ev(AIEvent::ToolArgDelta{"propose_sql", R"(ECT \"a\")"}),
                      ev(AIEvent::ToolCall{toolCall("p1", "propose_sql", {{"sql", "SELECT \"a\""}})})},
                     nullptr,
                     {}});
  offMain([&] { session->send("propose"); });
  ASSERT_FALSE(executor->proposals.empty());
  // Previews in between may be skipped, so the last one is what counts. It must be complete by the
  // time the tool call arrives, with no delayed task left to overwrite it.
  EXPECT_EQ(executor->proposals.back(), "SELECT \"a\"");
  EXPECT_FALSE(session->hasPendingProposeTask());
}

// Offers two skills for ranking. The name "missing" plays a ranked skill that has no tool to
// offer.
class InstalledSkills : public SkillRanking {
 public:
  std::vector<SkillRankInput> skillsForRanking() override { return {{"a", "A skill", "h1"}, {"b", "B skill", "h2"}}; }
  std::optional<AIToolSpec> skillToolSpec(const std::string& name) override {
    if (name == "missing") return std::nullopt;
    return AIToolSpec{"skill_" + name, "skill", R"({"type":"object"})"};
  }
};

TEST_F(ChatSessionTest, SkillRankingIsCachedPerNormalisedQuestionAndBounded) {
  // The key joins name and hash of each skill and then the question. The description is not part
  // of it, while a changed hash gives a new key.
  EXPECT_EQ(AISession::skillRankCacheKey({{"a", "", "h1"}, {"b", "", "h2"}}, "x"), "a#h1|b#h2::x");
  auto skills = std::make_shared<InstalledSkills>();
  session = AISession::make(transport, executor, "postgres", std::nullopt, "d", store, skills,
                            std::chrono::milliseconds(200));
  transport->rankedNames = {"b", "missing"};
  // The two texts differ in case and outer spaces alone, so they share one cache entry and the
  // second turn does not ask for a ranking.
  for (const char* text : {"Show Sales", "  show sales "}) {
    transport->script({{delta("ok")}, nullptr, {}});
    offMain([&] { session->send(text); });
  }
  EXPECT_EQ(transport->rankCalls.load(), 1);
  ASSERT_EQ(transport->posted.size(), 2u);
  // The executor's own tool comes first, then "skill_b". The ranked name "missing" has no spec and
  // is passed over.
  ASSERT_EQ(transport->posted[1].tools.size(), 2u);
  EXPECT_EQ(transport->posted[1].tools[1].name, "skill_b");

  // A ranking that is too slow is dropped; an empty one is not cached.
  transport->rankDelay = std::chrono::milliseconds(600);
  transport->script({{delta("ok")}, nullptr, {}});
  offMain([&] { session->send("slow question"); });
  EXPECT_EQ(transport->posted.back().tools.size(), 1u);
  transport->rankDelay = std::chrono::milliseconds(0);
  transport->rankedNames.clear();
  for (int i = 0; i < 2; ++i) {
    transport->script({{delta("ok")}, nullptr, {}});
    offMain([&] { session->send("nothing relevant"); });
  }
  // One call for the two spellings, one for the slow question and two for the last one: its empty
  // ranking is not kept, so the second round asks again.
  EXPECT_EQ(transport->rankCalls.load(), 4);
}

TEST(ChatPartialScanTest, ScansOnlyNewCharacters) {
  // Remembers how far the buffer was read. The same scan has to be passed with the same growing
  // buffer, and text may only be added at its end.
  AISession::PartialStringScan scan;
  std::string buffer = R"({"query":  "ab)";
  EXPECT_EQ(AISession::scanPartialStringValue({"query", "sql"}, buffer, scan), "ab");
  buffer += R"(\"c\\)";
  // The new characters are an escaped quote, a c and an escaped backslash, and the value is
  // returned with the escapes undone. The escaped quote does not end the string.
  EXPECT_EQ(AISession::scanPartialStringValue({"query", "sql"}, buffer, scan), "ab\"c\\");
  buffer += R"(" , "x")";
  // The closing quote ends the scan. From then on there is no partial value to show, which
  // finished tells apart from a value that has not begun.
  EXPECT_FALSE(AISession::scanPartialStringValue({"query", "sql"}, buffer, scan));
  EXPECT_TRUE(scan.finished);
  AISession::PartialStringScan tab;
  // Spaces after the colon are accepted, as in the buffer above, but with a tab there no value is
  // found.
  EXPECT_FALSE(AISession::scanPartialStringValue({"sql"}, "{\"sql\":\t\"x", tab));
}

TEST(ChatToolActionsTest, InputsOutputsAndPayload) {
  EXPECT_FALSE(AISession::actionPayload("run_sql", {{"sql", ""}}));
  // With both keys present "sql" wins. The key is returned with the payload, so the inputs can
  // leave it out.
  EXPECT_EQ(AISession::actionPayload("propose_query", {{"sql", "a"}, {"query", "b"}})->key, "sql");
  // Short values come first, and the name decides between equal lengths: "a" has one character,
  // then x goes before y.
  EXPECT_EQ(AISession::actionInputs({{"z", "a"}, {"y", "bb"}, {"x", "cc"}}, std::nullopt),
            (std::vector<std::string>{"z: a", "x: cc", "y: bb"}));
  const std::string long121(121, 'q');
  // A value of 121 characters is cut to 120 and gets an ellipsis. Line breaks become spaces, so
  // that an input stays on one line.
  EXPECT_EQ(AISession::actionInputs({{"k", long121}}, std::nullopt)[0], "k: " + std::string(120, 'q') + "\u2026");
  EXPECT_EQ(AISession::actionInputs({{"k", "two\nlines"}}, std::nullopt)[0], "k: two lines");
  // The artifact fields and the nonce serve the program and not the reader, so a result made of
  // them shows no outputs.
  EXPECT_TRUE(AISession::actionOutputs(R"({"artifact_id":"x","artifact_version":1,"dispatch_nonce":"n"})").empty());
  EXPECT_TRUE(AISession::actionOutputs("[1,2]").empty());
  // Sorted by key, with null written as <null> and true as 1.
  EXPECT_EQ(AISession::actionOutputs(R"({"ok":true,"n":null})"), (std::vector<std::string>{"n: <null>", "ok: 1"}));
}

}  // namespace
}  // namespace orvel::chattest

namespace orvel::chattest {
namespace {

TEST_F(ChatSessionTest, OneBadDynamicToolIsLeftOutInsteadOfFailingTheTurn) {
  // The space in the server part makes the name unusable, and the next tool has an array where the
  // schema must be an object. Both are dropped before posting, and the good one keeps its place
  // after "run_sql".
  executor->specs.push_back({"mcp:bad server:tool", "Bad name", R"({"type":"object"})"});
  executor->specs.push_back({"mcp:srv:array", "Bad schema", "[]"});
  executor->specs.push_back({"mcp:srv:good", "Good", R"({"type":"object"})"});
  session = makeSession();
  transport->script({{delta("Fine."), complete(1)}, nullptr, {}});
  offMain([&] { session->send("hello"); });
  EXPECT_FALSE(session->lastError());
  ASSERT_EQ(transport->posted.size(), 1u);
  std::vector<std::string> names;
  for (const auto& tool : transport->posted[0].tools) names.push_back(tool.name);
  EXPECT_EQ(names, (std::vector<std::string>{"run_sql", "mcp:srv:good"}));
}

}  // namespace
}  // namespace orvel::chattest
