// The transport protocol's defaults, seen through a transport that implements only what
// it must.
#include <gtest/gtest.h>

#include "OrvelAI/AITransport.h"

namespace orvel {
namespace {

// Overrides one form of postMessage, which would hide the base class's other overloads; the using
// declaration brings them back, so the tests can call the defaults on this type.
class MinimalTransport : public AITransport {
 public:
  using AITransport::postMessage;
  // Tells the tests whether a richer form of postMessage ended up in the plain one.
  int plainPosts = 0;

  std::string createThread(const std::string&, const std::string&) override { return "t"; }
  EventStream postMessage(const std::string& threadID, const std::string&, const std::vector<AIToolSpec>&) override {
    ++plainPosts;
    // The event and the end of the stream are both queued before the caller gets the stream, so a
    // test can read it without a second thread.
    auto [stream, out] = EventStream::makeWithContinuation();
    out.yield(AIStreamEvent{threadID, AIEvent::Complete{1}});
    out.finish();
    // A structured binding is not moved implicitly on return, so the move has to be spelled out.
    return std::move(stream);
  }
  void postToolResult(const std::string&, const std::string&, const std::string&, const std::string&,
                      const std::string&, const std::optional<std::string>&) override {}
  std::vector<std::string> rankSkills(const std::vector<SkillRankInput>&, const std::string&) override { return {}; }
};

// The call itself returns a stream, and the error arrives with the first next(). The zero count at
// the end shows that the answer was not dropped and the message posted without it.
TEST(TransportContract, AnInteractionAnswerFailsAtOnceWithoutSending) {
  MinimalTransport transport;
  AIInteractionResume resume{"v1.x.y", AIInteractionResume::Action::answered, "id", std::string(64, 'a'), {}};
  auto stream = transport.postMessage("t", "hi", {}, std::nullopt, std::nullopt, "", resume);
  try {
    stream.next();
    FAIL() << "the stream should have failed";
  } catch (const AITransportError& error) {
    EXPECT_EQ(error, AITransportError::interactionResumeUnsupported());
  }
  EXPECT_EQ(transport.plainPosts, 0);
}

TEST(TransportContract, TheRicherFormsDegradeToThePlainOne) {
  MinimalTransport transport;
  auto full = transport.postMessage("t", "hi", {}, AICapabilityAdvertisement{}, AITurnContext{}, "postgres",
                                    std::nullopt);
  // next() gives an optional, so a stream that ended without an event would fail this comparison
  // too.
  EXPECT_EQ(full.next(), (AIStreamEvent{"t", AIEvent::Complete{1}}));
  auto context = transport.postMessage("t", "hi", {}, AITurnContext{}, "postgres");
  EXPECT_TRUE(context.next());
  // One post for each of the two forms above.
  EXPECT_EQ(transport.plainPosts, 2);
}

TEST(TransportContract, DefaultsAnswerEmptyResults) {
  MinimalTransport transport;
  EXPECT_TRUE(transport.listThreads(std::nullopt, 20, std::nullopt, std::nullopt).empty());
  EXPECT_TRUE(transport.loadThread("t").empty());
  EXPECT_NO_THROW(transport.deleteThread("t"));
  EXPECT_TRUE(transport.embed("x").empty());
  EXPECT_EQ(transport.summarize("", {}), "");
  // Unlike the calls above, this default throws, so a caller cannot take an unsent report for a
  // delivered one.
  try {
    transport.submitReport(AIReportSubmission{});
    FAIL() << "submitReport should have thrown";
  } catch (const AIReportSubmissionError& error) {
    EXPECT_EQ(error, AIReportSubmissionError::unavailable("report_submission_unsupported"));
  }
}

TEST(TransportContract, ResumeActionsAreTheFourLowerCaseRawValues) {
  EXPECT_EQ(AIInteractionResume::actionFromRawValue("declined"), AIInteractionResume::Action::declined);
  // Matching is case-sensitive, and an unknown value gives nullopt rather than an exception.
  EXPECT_EQ(AIInteractionResume::actionFromRawValue("Accepted"), std::nullopt);
  EXPECT_EQ(AIInteractionResume::rawValue(AIInteractionResume::Action::cancelled), "cancelled");
}

TEST(TransportContract, ErrorsCompareByCaseAndPayload) {
  // An absent second value and an empty one are different errors, even with the same status 500.
  EXPECT_NE(AITransportError::badResponse(500, std::nullopt), AITransportError::badResponse(500, ""));
  EXPECT_EQ(AITransportError::badResponse(500, "x"), AITransportError::badResponse(500, "x"));
  // The same text "a" under two different cases must not compare equal.
  EXPECT_NE(AITransportError::protocolViolation("a"), AITransportError::capabilityRejected("a"));
}

}  // namespace
}  // namespace orvel
