/*
 * Lets session tests run whole chat turns without a network: replies, tool results and report
 * answers are queued beforehand, and what the session sends is recorded for checking. A test
 * builds a session with makeSession, scripts the transport, runs blocking calls through offMain
 * and then reads the records. Those calls run on a worker while the test thread pumps the main
 * loop, so the fakes guard their queues and records with a mutex. Sessions made in one test share
 * the transport, the executor and the store, which is how a test can reopen a thread in a second
 * session.
 */
#pragma once
// What the chat-session tests share: a scripted agent transport, a scripted tool executor,
// a store on a real file in a private folder, and a test main loop that the blocking
// session calls are pumped through.
#include <gtest/gtest.h>

#include <atomic>
#include <deque>
#include <filesystem>
#include <functional>
#include <future>
#include <mutex>

#include "OrvelAI/AISession.h"
#include "OrvelAI/tests/ToolTestSupport.h"
#include "OrvelPlatform/Task.h"
#include "OrvelPlatform/testing/Patience.h"

namespace orvel::chattest {

inline AIStreamEvent ev(AIEvent event, std::optional<std::string> thread = std::nullopt) {
  return AIStreamEvent{std::move(thread), std::move(event)};
}
inline AIStreamEvent delta(std::string text, std::optional<std::string> segment = std::nullopt) {
  return ev(AIEvent::Delta{AIEventDelta(std::move(text), std::nullopt, std::move(segment))});
}
inline AIStreamEvent complete(std::int64_t tokens) { return ev(AIEvent::Complete{tokens}); }
// Without the nonce, both dispatch fields keep their defaults, for calls that were not properly
// dispatched.
inline AIToolCall toolCall(std::string id, std::string name, AIToolCall::Arguments args, bool withNonce = true) {
  AIToolCall call(std::move(id), std::move(name), std::move(args));
  if (withNonce) {
    call.dispatchNonce = "nonce-1";
    call.capabilitySetDigest = std::string(64, 'a');
  }
  return call;
}

// Holds copies, so a test can inspect a post long after the call has returned.
struct PostedMessage {
  std::string threadID;
  std::string text;
  std::vector<AIToolSpec> tools;
  std::optional<AITurnContext> context;
  std::string dialect;
  std::optional<AIInteractionResume> resume;
};

struct PostedToolResult {
  std::string threadID, callID, dispatchNonce, capabilitySetDigest, status;
  std::optional<std::string> resultJSON;
};

// One reply: the events, then a normal end or the failure. A reply may instead be built
// from the posted message (to echo a resume's request id in its receipt).
struct Reply {
  std::vector<AIStreamEvent> events;
  std::exception_ptr failure;
  // When set, its result replaces `events`; `failure` still applies.
  std::function<std::vector<AIStreamEvent>(const PostedMessage&)> build;
};

class ScriptedTransport : public AITransport {
 public:
  using AITransport::postMessage;

  // Guards the queues and records. rankSkills does not take it, so set rankedNames and rankDelay
  // before the session runs.
  std::mutex mutex;
  std::deque<Reply> replies;
  std::vector<PostedMessage> posted;
  std::vector<PostedToolResult> toolResults;
  // A null entry lets that delivery succeed, so a failure can be placed at a later one.
  std::deque<std::exception_ptr> toolResultFailures;  // consumed one per delivery
  std::vector<std::string> rankedNames;
  std::chrono::milliseconds rankDelay{0};
  std::atomic<int> rankCalls{0};
  std::string summary;
  std::vector<std::pair<std::string, std::vector<AIContextMessage>>> summarizeCalls;
  std::deque<std::function<AIReportReceipt()>> reportAnswers;
  std::vector<AIReportSubmission> submissions;

  void script(Reply reply) {
    std::lock_guard lock(mutex);
    replies.push_back(std::move(reply));
  }

  std::string createThread(const std::string&, const std::string&) override {
    // Marks the test as failed but lets it run on.
    ADD_FAILURE() << "the session must not create threads on the service";
    return {};
  }
  EventStream postMessage(const std::string& threadID, const std::string& text,
                          const std::vector<AIToolSpec>& tools) override {
    return postMessage(threadID, text, tools, std::nullopt, std::nullopt, "", std::nullopt);
  }
  EventStream postMessage(const std::string& threadID, const std::string& text, const std::vector<AIToolSpec>& tools,
                          const std::optional<AICapabilityAdvertisement>&, const std::optional<AITurnContext>& context,
                          const std::string& dialect, const std::optional<AIInteractionResume>& resume) override {
    Reply reply;
    PostedMessage message{threadID, text, tools, context, dialect, resume};
    {
      std::lock_guard lock(mutex);
      posted.push_back(message);
      // With nothing scripted, the default reply is used: a stream that ends at once without
      // events or failure.
      if (!replies.empty()) {
        reply = std::move(replies.front());
        replies.pop_front();
      }
    }
    // Runs after the lock is released, so a builder may itself call script(), which takes the same
    // mutex.
    if (reply.build) reply.events = reply.build(message);
    // The reply is captured by value because the stream may be read after this call has returned.
    return EventStream::make([reply](const EventStream::Continuation& out) {
      for (const auto& event : reply.events) out.yield(event);
      if (reply.failure) std::rethrow_exception(reply.failure);
    });
  }
  void postToolResult(const std::string& threadID, const std::string& callID, const std::string& dispatchNonce,
                      const std::string& capabilitySetDigest, const std::string& status,
                      const std::optional<std::string>& resultJSON) override {
    std::exception_ptr failure;
    {
      std::lock_guard lock(mutex);
      // Recorded before the failure is thrown, so refused deliveries are in the list too.
      toolResults.push_back({threadID, callID, dispatchNonce, capabilitySetDigest, status, resultJSON});
      if (!toolResultFailures.empty()) {
        failure = toolResultFailures.front();
        toolResultFailures.pop_front();
      }
    }
    if (failure) std::rethrow_exception(failure);
  }
  std::vector<std::string> rankSkills(const std::vector<SkillRankInput>&, const std::string&) override {
    ++rankCalls;
    // Really blocks the caller; a long enough delay makes the ranking overrun its time limit.
    std::this_thread::sleep_for(rankDelay);
    return rankedNames;
  }
  std::string summarize(const std::string& previous, const std::vector<AIContextMessage>& messages) override {
    std::lock_guard lock(mutex);
    summarizeCalls.emplace_back(previous, messages);
    return summary;
  }
  AIReportReceipt submitReport(const AIReportSubmission& submission) override {
    std::function<AIReportReceipt()> answer;
    {
      std::lock_guard lock(mutex);
      // Recorded before the answer is looked up, so failed and unscripted attempts count as well.
      submissions.push_back(submission);
      if (reportAnswers.empty()) throw AIReportSubmissionError::unavailable("unscripted");
      answer = std::move(reportAnswers.front());
      reportAnswers.pop_front();
    }
    // Called outside the lock and already off the queue, so an answer that throws is used up and
    // the next attempt gets the following one.
    return answer();
  }
};

class ScriptedExecutor : public AIToolExecutor {
 public:
  std::mutex mutex;
  std::vector<AIToolSpec> specs{{"run_sql", "Runs SQL", R"({"type":"object"})"}};
  std::map<std::string, ToolOutcome> outcomes;
  std::vector<AIToolCall> calls;
  std::vector<std::string> proposals;

  ToolOutcome execute(const AIToolCall& call) override {
    std::lock_guard lock(mutex);
    calls.push_back(call);
    auto it = outcomes.find(call.name);
    // Tools without an entry succeed with three rows. Entries are not consumed: the same outcome
    // serves each call of that name.
    return it == outcomes.end() ? ToolOutcome::ok(R"({"rows":[1,2,3]})") : it->second;
  }
  std::vector<AIToolSpec> toolSpecs() const override { return specs; }
  void streamPropose(const std::string& text) override {
    std::lock_guard lock(mutex);
    proposals.push_back(text);
  }
};

class ChatSessionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    loop = TestMainLoop::install();
    // The random name keeps tests that run at the same time off each other's store file.
    folder = std::filesystem::temp_directory_path() / ("chat-session-" + Uuid::random().string());
    std::filesystem::create_directories(folder);
    store = std::make_shared<OrvelStore>((folder / "store.sqlite").string());
    transport = std::make_shared<ScriptedTransport>();
    executor = std::make_shared<ScriptedExecutor>();
  }
  // The order matters. Detached work ends while the session still exists, the second settle
  // handles what its release sets off, and the store is let go before its folder is deleted. The
  // loop is uninstalled last among these, as both settles pump it.
  void TearDown() override {
    settle();
    session.reset();
    settle();
    store.reset();
    MainActor::uninstall();
    std::error_code ignored;
    // The error_code overload does not throw, so a folder that cannot be removed does not fail the
    // test.
    std::filesystem::remove_all(folder, ignored);
  }

  std::shared_ptr<AISession> makeSession(std::optional<std::string> connectionKey = "PROFILE-1") {
    // The lambda reads the fixture's clock at each call, so `clock +=` takes effect in sessions
    // already running. It captures the fixture, which must outlive the session.
    return AISession::make(transport, executor, "postgres", std::move(connectionKey), "digest", store, nullptr,
                           AISkillRankPolicy::rankTimeout, [this] { return clock; });
  }

  // Runs a blocking session call on a worker while the main loop is pumped.
  template <class F>
  auto offMain(F&& work) {
    // The async policy is required: a deferred task would never report ready, and the loop below
    // would wait in vain.
    auto result = std::async(std::launch::async, std::forward<F>(work));
    loop->runUntil([&] { return result.wait_for(std::chrono::seconds(0)) == std::future_status::ready; },
                   orvel::testing::kPatience);
    // Passes on the result and rethrows in the test thread whatever the work threw.
    return result.get();
  }

  // Pumps until every detached piece of work (queued turns, embeddings, folds) has ended.
  void settle() { tooltest::settle(*loop); }

  std::shared_ptr<TestMainLoop> loop;
  std::filesystem::path folder;
  std::shared_ptr<OrvelStore> store;
  std::shared_ptr<ScriptedTransport> transport;
  std::shared_ptr<ScriptedExecutor> executor;
  std::shared_ptr<AISession> session;
  // Starts at the real time and then stands still until a test moves it.
  AIInstant clock = std::chrono::system_clock::now();
};

}  // namespace orvel::chattest
