// On-device turns: the unavailable model of this platform, and a scripted one.
#include "ChatSessionSupport.h"
#include "OrvelAI/LocalCompletionProvider.h"

namespace orvel::chattest {
namespace {

// Runs chat turns on an on-device provider, first the unavailable one and then a scripted model,
// and tests the work timeline by itself without a session. The scripted model hands out its
// answers in order, records each prompt, and returns an empty string once the answers run out. The
// session tests use the shared fixture, so they can also check what reaches the transcript and the
// store.
class ScriptedModel : public LocalCompletionProvider {
 public:
  std::mutex mutex;
  std::deque<std::string> answers;
  std::vector<std::string> prompts;
  bool isAvailable() const override { return true; }
  // Called from the worker that offMain starts, hence the lock.
  std::string complete(const std::string& prompt) override {
    std::lock_guard lock(mutex);
    prompts.push_back(prompt);
    if (answers.empty()) return "";
    auto answer = answers.front();
    answers.pop_front();
    return answer;
  }
};

TEST_F(ChatSessionTest, UnavailableOnDeviceModelTakesTheUnavailableBranch) {
  session = makeSession();
  auto provider = std::make_shared<AppleFoundationProvider>();
  EXPECT_FALSE(provider->isAvailable());
  // Blank text is turned away before the provider is remembered.
  EXPECT_EQ(session->admitSendLocal(" \n ", provider).kind, AISession::SendLocalAdmission::Kind::ignored);
  EXPECT_FALSE(session->lastLocalProvider());
  // The report command has no special meaning here: the text shows up in the transcript as typed.
  offMain([&] { session->sendLocal("/report hi", provider); });
  EXPECT_EQ(session->lastError(), "The on-device model didn't return an answer.");
  ASSERT_EQ(session->transcript().size(), 2u);
  EXPECT_EQ(session->transcript()[0].text, "/report hi");
  EXPECT_FALSE(session->isStreaming());
  EXPECT_TRUE(transport->posted.empty());
  auto stored = store->aiMessages(*Uuid::parse(*session->currentThreadID()));
  ASSERT_EQ(stored.size(), 1u);  // the blank answer is not stored
  EXPECT_EQ(stored[0].role, "user");
}

TEST_F(ChatSessionTest, OnDeviceTurnsAnswerAskAndResume) {
  session = makeSession();
  auto model = std::make_shared<ScriptedModel>();
  // One answer per turn. The second is a tool call written as JSON, which the session turns into a
  // question instead of showing it.
  model->answers = {"Hello there.", R"({"tool":"clarify_request","args":{"question":"Which table?"}})", "Fine."};
  offMain([&] { session->sendLocal("  hi  ", model); });
  ASSERT_EQ(session->transcript().size(), 2u);
  EXPECT_EQ(session->transcript()[1].text, "Hello there.");
  EXPECT_EQ(session->localPromptTranscript(2), "User: hi\nAssistant: Hello there.\n");

  offMain([&] { session->sendLocal("count rows", model); });
  ASSERT_TRUE(session->pendingClarification());
  EXPECT_EQ(session->transcript()[3].text, "Which table?");
  ASSERT_EQ(model->prompts.size(), 2u);
  // The second prompt carries the earlier exchange.
  EXPECT_NE(model->prompts[1].find("Assistant: Hello there."), std::string::npos);
  const auto thread = *Uuid::parse(*session->currentThreadID());
  EXPECT_EQ(store->aiMessages(thread).back().toolCalls, "local:interaction");
  EXPECT_FALSE(store->pendingAIInteraction(thread));  // an on-device question is never stored

  clock += std::chrono::hours(24);  // and never expires
  offMain([&] { session->resolveClarification(AISession::ClarificationResolution::decline("Never mind")); });
  EXPECT_FALSE(session->activeInteraction());
  EXPECT_EQ(session->transcript()[4].text, "Never mind");
  EXPECT_EQ(session->transcript()[5].text, "Fine.");
  auto messages = store->aiMessages(thread);
  // Rows 0 to 3 are the two first turns and their replies; 4 and 5 are the decline and its reply,
  // both marked.
  ASSERT_EQ(messages.size(), 6u);
  EXPECT_EQ(messages[4].toolCalls, "local:interaction");
  EXPECT_EQ(messages[5].toolCalls, "local:interaction");
  EXPECT_FALSE(session->lastError());
}

TEST(ChatWorkTimelineTest, StepsOpenCloseAndSettle) {
  const AIInstant t0{}, t1 = t0 + std::chrono::seconds(1), t2 = t0 + std::chrono::seconds(3);
  AIWorkBlock block;
  EXPECT_TRUE(block.finish(t0));  // nothing recorded: always true, no duration
  EXPECT_FALSE(block.duration());
  block.note("Looking", t0);
  block.note("closer", t0);
  EXPECT_EQ(block.steps()[0].narration, "Looking closer");
  auto [s, a] = block.toolCallStarted("run_sql", {}, std::nullopt, t1);
  EXPECT_EQ(s, 0u);
  // Narration after a tool call closes step 0 and opens step 1.
  block.note("Next", t1);
  ASSERT_EQ(block.steps().size(), 2u);
  EXPECT_EQ(block.steps()[0].phase, AIWorkStep::Phase::closed);
  // A closed step still accepts the result of its call.
  block.toolCallFinished(0, a, AIToolAction::Status::denied, {"x"});
  // There is no step 5, so this changes nothing.
  block.toolCallFinished(5, 0, AIToolAction::Status::failed, {});
  EXPECT_EQ(block.steps()[0].actions[0].status, AIToolAction::Status::denied);
  ArtifactRef v1{Uuid::random(), 1, "t", Artifact::Kind::table}, v2 = v1;
  v2.versionNumber = 2;
  block.attachArtifact(v1, 1);
  // Differs from v1 only in its version, and the step keeps the first reference alone.
  block.attachArtifact(v2, 1);
  EXPECT_EQ(block.steps()[1].artifactRefs, std::vector<ArtifactRef>{v1});
  block.closeOpenStep(t1);
  // Step 1 is closed, so this text opens a third step, which disappears when the text is promoted.
  block.appendProvisionalText("answer", t2);
  EXPECT_TRUE(block.finish(t2));
  EXPECT_FALSE(block.finish(t2 + std::chrono::seconds(9)));
  // Measured from t0 to the first finish at t2, 3 seconds; the later call at 12 seconds returns
  // false and leaves it alone.
  EXPECT_DOUBLE_EQ(block.duration()->count(), 3.0);
  EXPECT_EQ(block.promoteProvisionalText(), "answer");
  EXPECT_EQ(block.steps().size(), 2u);  // the step held only the provisional text
  AITurn built(Uuid::random(), AITurn::Role::assistant, "", "", block.steps(), true);
  // The one recorded call was denied, and it is not counted.
  EXPECT_EQ(built.toolCallCount(), 0);
  EXPECT_FALSE(built.hadReasoning());
  EXPECT_EQ(AIToolAction{}.statusLabel(), "Running");
}

}  // namespace
}  // namespace orvel::chattest
