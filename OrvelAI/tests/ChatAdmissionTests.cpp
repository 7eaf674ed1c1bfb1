// Send admission, the message queue, the slash commands and the error texts.
#include "ChatSessionSupport.h"
#include "OrvelAI/LocalCompletionProvider.h"
#include "OrvelPlatform/HTTPSession.h"

namespace orvel::chattest {
namespace {

using Kind = AISession::SendAdmission::Kind;

TEST_F(ChatSessionTest, AdmissionDecidesByTextAndBusyState) {
  session = makeSession();
  struct Case {
    std::string text;
    Kind kind;
    std::string payload;
  };
  // Only "/report" followed by a message is a report draft; alone it is sent as ordinary text. The
  // command ignores case, and just one space after it is removed, so two spaces leave " two
  // spaces" as the payload.
  const std::vector<Case> idle{{" \n  ", Kind::ignored, ""},
                               {"/report", Kind::run, "/report"},
                               {"/REPORT the grid froze", Kind::reportDraft, "the grid froze"},
                               {"/report  two spaces", Kind::reportDraft, " two spaces"}};
  for (const auto& c : idle) {
    // An admitted message makes its session busy, which would turn the next row's result into
    // `queued`.
    auto fresh = makeSession();
    auto admission = fresh->admitSend(c.text);
    EXPECT_EQ(admission.kind, c.kind) << c.text;
    EXPECT_EQ(admission.text, c.payload) << c.text;
  }

  auto first = session->admitSend("  hello ");
  ASSERT_EQ(first.kind, Kind::run);
  // Admission already adds both turns, the trimmed user text at 0 and the assistant's turn at 1,
  // and marks the session as streaming before run() is called.
  EXPECT_EQ(first.assistantIndex, 1u);
  EXPECT_TRUE(session->isStreaming());
  ASSERT_EQ(session->transcript().size(), 2u);
  EXPECT_EQ(session->transcript()[0].text, "hello");
  EXPECT_EQ(session->transcript()[1].id, first.assistantTurnID);

  EXPECT_EQ(session->admitSend(" word ").kind, Kind::queued);
  // A report draft bypasses the queue even while a reply is pending, and neither call adds to the
  // transcript.
  EXPECT_EQ(session->admitSend("/report while busy").kind, Kind::reportDraft);
  EXPECT_EQ(session->queuedMessages(), std::vector<std::string>{"word"});
  EXPECT_EQ(session->transcript().size(), 2u);
  // An index past the end is ignored: the one queued message stays.
  session->removeQueuedMessage(5);
  EXPECT_EQ(session->queuedMessages().size(), 1u);
  session->removeQueuedMessage(0);
  EXPECT_TRUE(session->queuedMessages().empty());
}

TEST_F(ChatSessionTest, QueueDrainsMergedRunsInOrderAfterEachTurn) {
  session = makeSession();
  // Two replies are scripted for four messages: "start" takes the first, "one" and "two" share the
  // second, and the on-device message doesn't go through the transport.
  transport->script({{delta("first answer"), complete(1)}, nullptr, {}});
  transport->script({{delta("merged answer"), complete(1)}, nullptr, {}});
  auto admission = session->admitSend("start");
  ASSERT_EQ(session->admitSend("one").kind, Kind::queued);
  ASSERT_EQ(session->admitSend("two").kind, Kind::queued);
  auto provider = std::make_shared<AppleFoundationProvider>();
  // A local message joins the same queue but ends the run being merged, since it goes to a
  // different provider.
  ASSERT_EQ(session->admitSendLocal("three", provider).kind, AISession::SendLocalAdmission::Kind::queued);

  offMain([&] { session->run(admission); });
  settle();

  ASSERT_EQ(transport->posted.size(), 2u);
  // Merged messages are numbered in the order they were queued, and the transcript shows the same
  // text as a single user turn.
  EXPECT_EQ(transport->posted[1].text, "1) one\n2) two");
  // The on-device message went out alone afterwards and met the unavailable model.
  const auto& turns = session->transcript();
  // Stops the test before the indexes up to 4 below could read past the end. Turns 0 and 1 are
  // "start" and its answer.
  ASSERT_GE(turns.size(), 5u);
  EXPECT_EQ(turns[2].text, "1) one\n2) two");
  EXPECT_EQ(turns[3].text, "merged answer");
  EXPECT_EQ(turns[4].text, "three");
  EXPECT_TRUE(session->queuedMessages().empty());
  EXPECT_FALSE(session->isStreaming());
  EXPECT_EQ(session->lastError(), "The on-device model didn't return an answer.");
}

TEST_F(ChatSessionTest, ObservedFieldsNotifyOnlyOnChange) {
  session = makeSession();
  std::vector<AISession::Field> seen;
  // Declared after `seen`, which the slot captures by reference, so the connection is destroyed
  // first.
  auto connection = ScopedConnection(session->changed.connect([&](AISession::Field f) { seen.push_back(f); }));
  session->admitSend("hi");
  // Drops what the first admission reported, leaving only the changes made by the queued message.
  seen.clear();
  session->admitSend("queued");  // queue fields change; isStreaming is already true
  EXPECT_EQ(std::count(seen.begin(), seen.end(), AISession::Field::isStreaming), 0);
  EXPECT_EQ(std::count(seen.begin(), seen.end(), AISession::Field::queuedMessages), 1);
  seen.clear();
  // Setting this field notifies each time, even when an empty callback replaces an empty one,
  // hence the count of 2.
  session->setOnTurnAdmitted({});
  session->setOnTurnAdmitted({});
  EXPECT_EQ(std::count(seen.begin(), seen.end(), AISession::Field::onTurnAdmitted), 2);
}

TEST(ChatCommandsTest, MatchingIsCaseInsensitivePrefix) {
  // An empty prefix matches every command, and there is one. Matching uses the name without its
  // slash, so "/r" finds nothing.
  EXPECT_EQ(ChatCommands::matching("").size(), 1u);
  EXPECT_EQ(ChatCommands::matching("RE").size(), 1u);
  EXPECT_TRUE(ChatCommands::matching("/r").empty());
  EXPECT_TRUE(ChatCommands::matching("x").empty());
  EXPECT_EQ(ChatCommands::all()[0].usageHint, "/report {message}");
}

// Keeps the concrete type of `e` inside the pointer, so code that rethrows it can still catch by
// type.
std::exception_ptr error(auto e) { return std::make_exception_ptr(e); }

TEST(ChatErrorTextsTest, DescribeTable) {
  const std::string address = "127.0.0.1:8787";
  // A missing body and an empty one give the same text. Transport errors are told apart by their
  // message: a reset and a refused connection get their own wording, and "Network is unreachable"
  // is passed on as it is. The refused row names port 9 but expects 8787, because the text shows
  // the address given to describe().
  const std::vector<std::pair<std::exception_ptr, std::string>> cases{
      {error(AITransportError::badResponse(500, "Internal")), "AI Server error (HTTP 500): Internal"},
      {error(AITransportError::badResponse(502, std::nullopt)), "AI Server returned an unexpected status (HTTP 502)."},
      {error(AITransportError::badResponse(502, "")), "AI Server returned an unexpected status (HTTP 502)."},
      {error(AITransportError::capabilityRejected("stale_capability")), "AI capability negotiation failed."},
      {error(AITransportError::protocolViolation("rate_limited")), "rate_limited"},
      {error(AITransportError::clientUpdateRequired()), "This AI backend requires a newer client."},
      {error(AITransportError::capabilityNegotiationFailed()), "AI capability negotiation did not complete."},
      {error(AITransportError::interactionResumeUnsupported()), "This AI transport cannot resume an interaction."},
      {error(AITransportError::interactionResumeAmbiguous()), "interaction_resume_ambiguous"},
      {error(AITransportError::toolResultDeliveryAmbiguous()), "tool_result_delivery_ambiguous"},
      {error(AITransportError::notAuthorized()), "Your session has expired or is not authorized (401)."},
      {error(HTTPError(HTTPError::Kind::transport, "Recv failure: Connection reset by peer")),
       "The network connection to the AI Server was lost. Check the AI Backend Service (127.0.0.1:8787)."},
      {error(HTTPError(HTTPError::Kind::transport, "Failed to connect to 127.0.0.1 port 9: Connection refused")),
       "Could not connect to the AI Backend at 127.0.0.1:8787. Check whether the AI backend server is running."},
      {error(HTTPError(HTTPError::Kind::timedOut, "The request timed out")), "The request to the AI Server timed out."},
      {error(HTTPError(HTTPError::Kind::transport, "Network is unreachable")), "Network is unreachable"},
  };
  for (const auto& [e, text] : cases) EXPECT_EQ(AISession::describe(e, address), text);
  // The number at the end stands for the error kind; invalidPayload gives 0.
  EXPECT_EQ(AISession::describe(error(AISession::SessionInteractionError(
                AISession::SessionInteractionError::Kind::invalidPayload))),
            "The operation couldn\u2019t be completed. (OrvelAI.AISession.SessionInteractionError error 0.)");
}

TEST(ChatErrorTextsTest, CapabilityKeysAndConnectivity) {
  EXPECT_EQ(AISession::capabilityErrorLocalizationKey("unknown_capability"), "The local AI capability set is invalid.");
  EXPECT_EQ(AISession::capabilityErrorLocalizationKey("capability_disabled"), "An AI capability is not available.");
  EXPECT_EQ(AISession::capabilityErrorLocalizationKey("stale_capability"), "Update DizuvAD to continue using AI.");
  // Keys are matched exactly, unlike the slash commands: another case or an empty code falls back
  // to the general text.
  EXPECT_EQ(AISession::capabilityErrorLocalizationKey("STALE_CAPABILITY"), "AI capability negotiation failed.");
  EXPECT_EQ(AISession::capabilityErrorLocalizationKey(""), "AI capability negotiation failed.");
  EXPECT_TRUE(AISession::isConnectivityError(error(HTTPError(HTTPError::Kind::timedOut, "t"))));
  // The kind alone doesn't decide for transport errors: a failed host lookup counts as
  // connectivity, a certificate problem does not.
  EXPECT_TRUE(AISession::isConnectivityError(error(HTTPError(HTTPError::Kind::transport, "Could not resolve host: x"))));
  EXPECT_FALSE(AISession::isConnectivityError(error(HTTPError(HTTPError::Kind::transport, "SSL certificate problem"))));
  EXPECT_FALSE(AISession::isConnectivityError(error(AITransportError::notAuthorized())));
  // After a 429 it is treated as unclear whether the one-shot request was delivered; a 400 is a
  // definite answer.
  EXPECT_TRUE(AISession::isAmbiguousOneShotDeliveryError(error(AITransportError::badResponse(429, std::nullopt))));
  EXPECT_FALSE(AISession::isAmbiguousOneShotDeliveryError(error(AITransportError::badResponse(400, std::nullopt))));
}

}  // namespace
}  // namespace orvel::chattest
