// Clarifications and bug reports: asked in a reply, answered once, stored and restored.
#include "ChatSessionSupport.h"
#include "OrvelAI/AIRequestIntegrity.h"
#include "OrvelPlatform/HTTPSession.h"

namespace orvel::chattest {
namespace {

// Drives a chat session through the questions a streamed reply can raise, a clarification or a
// report draft, and checks the session's state, the stored record and the posted messages after
// the steps. Order matters when scripting: the transport hands out one reply per post, first in,
// first out, so the reply to a resume has to be queued after the reply that asks. Both reply
// helpers build their events from the posted message, because the thread and the resume's request
// id and digest exist only once the session has posted. Time comes from the fixture's clock, so
// expiry is reached by moving that clock, not by waiting.
const std::string kToken = "v1.call1." + std::string(64, 'b');

class ChatInteractionTest : public ChatSessionTest {
 protected:
  // Whole seconds of the same clock the session reads. The cast drops the fraction, so a deadline
  // set from it is never late: at 1000.7 s, nowUnix() + 600 gives 1600, and a clock moved on by
  // 600 s stands at 1600.7, past it.
  std::int64_t nowUnix() const {
    return std::chrono::duration_cast<std::chrono::seconds>(clock.time_since_epoch()).count();
  }
  AIInteraction interaction(const std::string& threadID, AIInteraction::Kind kind = AIInteraction::Kind::clarifyRequest) {
    AIInteraction i;
    // The grants and the store calls below name this id, so it must change together with them.
    i.id = "call-1";
    i.kind = kind;
    i.resumeToken = kToken;
    i.threadID = i.originThreadID = i.parentThreadID = threadID;
    i.originPath = "root";
    // The expiry test advances the clock by exactly this much; a longer lifetime here would leave
    // its question open.
    i.expiresAtUnix = nowUnix() + 600;
    i.registryVersion = i.toolVersion = i.schemaVersion = "1";
    if (kind == AIInteraction::Kind::clarifyRequest) {
      i.question = "Which schema?";
      i.reason = "Two match";
      i.choices = {"public", "sales"};
    } else {
      i.draft = "The grid froze";
      i.category = "bug";
    }
    return i;
  }
  // A reply that asks the question of `interaction` on the posted thread.
  Reply asking(AIInteraction::Kind kind = AIInteraction::Kind::clarifyRequest, std::vector<AIStreamEvent> after = {}) {
    // Built late on purpose: the thread id comes from the post, and the expiry is counted from the
    // clock at that moment, not from when the reply was scripted.
    return Reply{{}, nullptr, [this, kind, after](const PostedMessage& m) {
                   std::vector<AIStreamEvent> events{delta("Let me ask."),
                                                     ev(AIEvent::InteractionRequired{interaction(m.threadID, kind)})};
                   for (auto& e : after) events.push_back(e);
                   return events;
                 }};
  }
  // A reply to a resume: the matching receipt, then `events`.
  static Reply receipted(std::vector<AIStreamEvent> events, std::exception_ptr failure = nullptr) {
    // The failure is thrown after the events have gone out, so a reply with both delivers its
    // receipt first and breaks off afterwards.
    return Reply{{}, failure, [events](const PostedMessage& m) {
                   std::vector<AIStreamEvent> out;
                   // The receipt echoes the id and digest of this very post. An ordinary send has
                   // no resume and gets just the events.
                   if (m.resume)
                     out.push_back(ev(AIEvent::InteractionReceipt{
                         AIInteractionReceipt{"r1", m.resume->clientRequestID, m.resume->requestDigest, false, m.threadID}}));
                   out.insert(out.end(), events.begin(), events.end());
                   return out;
                 }};
  }
  // Dereferences both optionals, so call it only once the session has a current thread.
  Uuid threadUUID() { return *Uuid::parse(*session->currentThreadID()); }
};

TEST_F(ChatInteractionTest, ClarificationIsStoredAnsweredOnceAndTheQueueMovesOn) {
  session = makeSession();
  transport->script(asking());
  offMain([&] { session->send("Count the orders"); });

  auto question = session->pendingClarification();
  ASSERT_TRUE(question);
  EXPECT_EQ(question->choices, (std::vector<std::string>{"public", "sales"}));
  // Text streamed before the question and the question itself form one assistant turn, joined by a
  // blank line.
  EXPECT_EQ(session->transcript()[1].text, "Let me ask.\n\nWhich schema?");
  auto record = store->pendingAIInteraction(threadUUID());
  ASSERT_TRUE(record);
  // Compared as exact text, so the alphabetical key order and the lack of spaces count too.
  EXPECT_EQ(record->argsJSON, R"({"choices":["public","sales"],"question":"Which schema?","reason":"Two match"})");
  EXPECT_EQ(record->allowedActionsJSON, R"(["answered","declined","cancelled"])");
  auto stored = store->aiMessages(threadUUID());
  ASSERT_EQ(stored.size(), 2u);
  // Only the assistant row that asks carries the marker; the user message before it has none.
  EXPECT_FALSE(stored[0].toolCalls);
  EXPECT_EQ(stored[1].toolCalls, "local:interaction");
  EXPECT_FALSE(session->canChangeThread());

  EXPECT_EQ(session->admitSend("afterwards").kind, AISession::SendAdmission::Kind::queued);
  // Queued in the order of the posts to come: the resume first, then the waiting message. Swapped,
  // the resume would get a reply without a receipt and count as an uncertain delivery.
  transport->script(receipted({delta("Counting in sales.")}));
  transport->script({{delta("done later")}, nullptr, {}});
  // The padding is deliberate: the posted text, the digest and the stored row all have to hold the
  // trimmed "sales".
  offMain([&] { session->resolveClarification(AISession::ClarificationResolution::answer("  sales ")); });
  settle();

  // Post 0 is the first question, post 1 the resume, post 2 the message that waited.
  ASSERT_EQ(transport->posted.size(), 3u);
  const auto& resumed = transport->posted[1];
  ASSERT_TRUE(resumed.resume);
  EXPECT_EQ(resumed.text, "sales");
  EXPECT_EQ(resumed.resume->token, kToken);
  EXPECT_EQ(resumed.resume->action, AIInteractionResume::Action::answered);
  // Computed here from the posted fields, so a change in what the digest covers shows up. The
  // context enters as a digest of its own, and nlohmann::json sorts object keys, so the order they
  // are listed in is irrelevant.
  EXPECT_EQ(resumed.resume->requestDigest,
            AIRequestIntegrity::digest(nlohmann::json{{"action", "answered"},
                                                      {"context_digest", AIRequestIntegrity::digest(
                                                                             AIRequestIntegrity::contextObject(*resumed.context))},
                                                      {"text", "sales"},
                                                      {"thread_id", resumed.threadID},
                                                      {"token", kToken}}));
  EXPECT_FALSE(session->activeInteraction());
  EXPECT_FALSE(store->pendingAIInteraction(threadUUID()));
  EXPECT_EQ(transport->posted[2].text, "afterwards");
  // The interaction exchange is stored marked and never enters a later context.
  auto messages = store->aiMessages(threadUUID());
  // Three exchanges of two rows each: the request and the question, "sales" and its reply,
  // "afterwards" and its reply. Index 2 is therefore the answer.
  ASSERT_EQ(messages.size(), 6u);
  EXPECT_EQ(messages[2].content, "sales");
  EXPECT_EQ(messages[2].toolCalls, "local:interaction");
  ASSERT_TRUE(transport->posted[2].context);
  for (const auto& m : transport->posted[2].context->recentMessages) EXPECT_NE(m.content, "sales");
}

// A 429 without a receipt leaves the question open, unlike the 502 in the next test, which ends
// it.
TEST_F(ChatInteractionTest, RetryableFailureKeepsTheQuestionAndReusesTheRequestID) {
  session = makeSession();
  transport->script(asking());
  offMain([&] { session->send("go"); });
  transport->script({{}, std::make_exception_ptr(AITransportError::badResponse(429, "slow down")), {}});
  offMain([&] { session->resolveClarification(AISession::ClarificationResolution::answer("public")); });
  ASSERT_TRUE(session->pendingClarification());
  EXPECT_FALSE(session->isInteractionResolving());
  EXPECT_EQ(session->lastError(), "AI Server error (HTTP 429): slow down");
  // The refused answer leaves no turn behind: just "go" and the question remain.
  EXPECT_EQ(session->transcript().size(), 2u);

  transport->script(receipted({delta("ok")}));
  offMain([&] { session->resolveClarification(AISession::ClarificationResolution::answer("public")); });
  ASSERT_EQ(transport->posted.size(), 3u);
  // The repeated answer must go out as the same request, with equal id and digest, or the two
  // attempts could be taken for two answers.
  EXPECT_EQ(transport->posted[1].resume->clientRequestID, transport->posted[2].resume->clientRequestID);
  EXPECT_EQ(transport->posted[1].resume->requestDigest, transport->posted[2].resume->requestDigest);
  EXPECT_FALSE(session->activeInteraction());
}

// Three ways to be left unsure whether the answer was handled: a normal end without a receipt, a
// 502, and a connection lost after the receipt. In each, the question ends and its stored record
// goes, so that nothing can send the answer twice.
TEST_F(ChatInteractionTest, UncertainDeliveryEndsTheQuestionWithoutResending) {
  const std::vector<std::pair<const char*, Reply>> cases{
      {"no receipt", Reply{{delta("text")}, nullptr, {}}},
      {"502", Reply{{}, std::make_exception_ptr(AITransportError::badResponse(502, std::nullopt)), {}}},
      {"lost after receipt", receipted({delta("half")}, std::make_exception_ptr(HTTPError(HTTPError::Kind::transport, "Connection reset")))},
  };
  for (const auto& [name, reply] : cases) {
    session = makeSession();
    transport->script(asking());
    offMain([&] { session->send("go"); });
    transport->script(reply);
    offMain([&] { session->resolveClarification(AISession::ClarificationResolution::decline("No thanks")); });
    EXPECT_FALSE(session->activeInteraction()) << name;
    EXPECT_EQ(session->controlDeliveryErrorLocalizationKey(),
              "Your response may have been received, so DizuvAD will not send it again automatically.")
        << name;
    // The uncertain outcome is reported through its own key, and the general error stays empty.
    EXPECT_FALSE(session->lastError()) << name;
    // Neither the decline text nor partial output such as "half" stays in the transcript.
    EXPECT_EQ(session->transcript().size(), 2u) << name;
    EXPECT_FALSE(store->pendingAIInteraction(threadUUID())) << name;
    // Lets this round's detached work end before the next round replaces the session.
    settle();
  }
}

TEST_F(ChatInteractionTest, StoredQuestionIsRestoredWhenTheThreadOpens) {
  session = makeSession();
  transport->script(asking());
  offMain([&] { session->send("go"); });
  const auto thread = *session->currentThreadID();

  // A new session over the same store: it has seen no stream, so the question can only come from
  // the stored record.
  auto reopened = makeSession();
  offMain([&] { reopened->openThread(thread); });
  ASSERT_TRUE(reopened->pendingClarification());
  EXPECT_EQ(reopened->pendingClarification()->question, "Which schema?");

  // A reply that was being delivered when the application stopped is not sent again.
  store->markPendingAIInteractionResolving("call-1", "answered", "x", "id", std::string(64, 'c'));
  // The record is now marked as resolving, so opening the thread ends the question, removes the
  // record and reports the uncertain delivery instead of offering the question again.
  auto third = makeSession();
  offMain([&] { third->openThread(thread); });
  EXPECT_FALSE(third->activeInteraction());
  EXPECT_EQ(third->controlDeliveryErrorLocalizationKey(),
            "Your response may have been received, so DizuvAD will not send it again automatically.");
  EXPECT_FALSE(store->pendingAIInteraction(*Uuid::parse(thread)));
}

TEST_F(ChatInteractionTest, ExpiredQuestionEndsOnReplyAndTheQueueMovesOn) {
  session = makeSession();
  transport->script(asking());
  offMain([&] { session->send("go"); });
  clock += std::chrono::seconds(600);  // the deadline itself has passed
  session->admitSend("queued meanwhile");
  // Collects the value at each change, since the queued turn that follows may replace it before
  // the test can look. Declared ahead of the connection, so it outlives the handler that writes to
  // it.
  std::vector<std::optional<std::string>> shown;
  auto connection = ScopedConnection(session->changed.connect([&](AISession::Field f) {
    if (f == AISession::Field::controlDeliveryErrorLocalizationKey)
      shown.push_back(session->controlDeliveryErrorLocalizationKey());
  }));
  transport->script({{delta("answer")}, nullptr, {}});
  offMain([&] { session->resolveClarification(AISession::ClarificationResolution::answer("public")); });
  settle();
  EXPECT_FALSE(session->activeInteraction());
  ASSERT_FALSE(shown.empty());
  EXPECT_EQ(shown.front(), "This AI request expired. Ask the agent to try again.");
  // The expired answer is never posted: the two posts are "go" and the queued message, and the
  // last carries no resume.
  ASSERT_EQ(transport->posted.size(), 2u);
  EXPECT_EQ(transport->posted.back().text, "queued meanwhile");
  EXPECT_FALSE(transport->posted.back().resume);
}

TEST_F(ChatInteractionTest, TypedReportDraftIsStoredAndSentAsAnUnstoredTurn) {
  session = makeSession();
  offMain([&] { session->send("/report  The grid froze  "); });
  ASSERT_TRUE(session->pendingReportDraft());
  // The command word and the surrounding spaces are gone, and the draft is keyed by the thread's
  // id.
  EXPECT_EQ(session->pendingReportDraft()->text, "The grid froze");
  EXPECT_EQ(session->pendingReportDraft()->id, session->currentThreadID());
  ASSERT_TRUE(store->pendingReportDraft(threadUUID()));
  session->updateReportDraftAttachContext(false);
  // The change reaches the stored draft at once, before anything is resolved.
  EXPECT_FALSE(store->pendingReportDraft(threadUUID())->attachContext);

  transport->script({{delta("I drafted a report")}, nullptr, {}});
  offMain([&] { session->resolveReportDraft(true, false); });
  EXPECT_FALSE(session->pendingReportDraft());
  EXPECT_FALSE(store->pendingReportDraft(threadUUID()));
  // A single post in total, so typing the command sent nothing by itself.
  ASSERT_EQ(transport->posted.size(), 1u);
  EXPECT_EQ(transport->posted[0].text, "The grid froze");
  // The context must be present but empty; an absent one would not compare equal.
  EXPECT_EQ(transport->posted[0].context, AITurnContext{});
  EXPECT_TRUE(store->aiMessages(threadUUID()).empty());
}

// Follows a proposed report through its stages: edit, confirm, receive a grant, submit. A single
// submit call covers both the failed attempt and its repeat.
TEST_F(ChatInteractionTest, ProposalIsConfirmedGrantedAndSubmittedWithOneRetry) {
  session = makeSession();
  transport->script(asking(AIInteraction::Kind::reportDraftReady));
  offMain([&] { session->send("please report it"); });
  ASSERT_TRUE(session->pendingReport());
  session->updateReportDescription("The grid froze twice");

  // Attaching the conversation needs its summary first.
  offMain([&] { session->resolveReport(true, true); });
  // No summary is scripted, so the attempt stops here without a post, and the report stays open
  // for the second try.
  EXPECT_TRUE(session->reportContextSummaryUnavailable());
  EXPECT_FALSE(session->isInteractionResolving());

  AIReportReadyGrant grant;
  grant.callID = "call-1";
  grant.reportReadyToken = "rr1.g." + std::string(64, 't');
  // Taken over the edited text, because the resume is checked below to carry this same digest.
  grant.draftDigest = AIRequestIntegrity::contentDigest("The grid froze twice");
  grant.expiresAtUnix = nowUnix() + 300;
  transport->script(receipted({ev(AIEvent::ReportReady{grant}), delta("Thanks")}));
  offMain([&] { session->resolveReport(true, false); });
  ASSERT_EQ(transport->posted.size(), 2u);
  ASSERT_TRUE(transport->posted[1].resume->report);
  EXPECT_EQ(transport->posted[1].resume->report->draftDigest, grant.draftDigest);
  EXPECT_FALSE(transport->posted[1].resume->report->contextDigest);
  ASSERT_TRUE(session->confirmedReportDraft());
  EXPECT_EQ(session->reportReadyToken(), grant.reportReadyToken);
  // The token holds only for the text it was granted for. An edit hides it without discarding it,
  // and restoring the exact text brings it back.
  session->updateConfirmedReportDraftText("edited");
  EXPECT_FALSE(session->reportReadyToken());
  session->updateConfirmedReportDraftText("The grid froze twice");
  EXPECT_EQ(session->reportReadyToken(), grant.reportReadyToken);

  // The return type must be spelled out: a body that only throws would be deduced as void and not
  // fit the queue's function type.
  transport->reportAnswers.push_back([]() -> AIReportReceipt { throw AIReportSubmissionError::unavailable("busy"); });
  transport->reportAnswers.push_back([] { return AIReportReceipt{"s1", true}; });
  offMain([&] { session->submitConfirmedReport(); });
  EXPECT_EQ(session->reportSubmissionState(), AISession::ReportSubmissionState::submitted(true));
  ASSERT_EQ(transport->submissions.size(), 2u);
  // The repeat has to be equal to the first submission in full, not a newly built report.
  EXPECT_EQ(transport->submissions[0], transport->submissions[1]);
  EXPECT_FALSE(session->confirmedReportDraft());
}

TEST_F(ChatInteractionTest, SubmissionFailuresAreRecorded) {
  using Failure = AISession::ReportSubmissionFailure;
  struct Case {
    std::vector<std::function<AIReportReceipt()>> answers;
    Failure failure;
    // Counts recorded submissions, including those that threw.
    std::size_t attempts;
    bool keepsDraft;
  };
  // Captures the error by value with its own static type, so the session can catch it by class
  // when the answer runs later.
  auto throwing = [](auto error) { return std::function<AIReportReceipt()>([error]() -> AIReportReceipt { throw error; }); };
  // Only the connection failure is tried again, hence its two answers and two attempts. Only the
  // not-ready case drops the draft; after the others it is kept.
  const std::vector<Case> cases{
      {{throwing(HTTPError(HTTPError::Kind::transport, "Connection reset")),
        throwing(HTTPError(HTTPError::Kind::transport, "Connection reset"))},
       Failure::unavailable, 2, true},
      {{throwing(AIReportSubmissionError::notReady("control_token_expired"))}, Failure::reviewExpired, 1, false},
      {{throwing(AIReportSubmissionError::tooLarge())}, Failure::tooLarge, 1, true},
      {{throwing(AITransportError::notAuthorized())}, Failure::notAuthorized, 1, true},
  };
  for (const auto& c : cases) {
    session = makeSession();
    // The transport is shared by all rounds, so without this the attempts of earlier cases would
    // be counted again.
    transport->submissions.clear();
    transport->script(asking(AIInteraction::Kind::reportDraftReady));
    offMain([&] { session->send("report"); });
    AIReportReadyGrant grant;
    grant.callID = "call-1";
    grant.reportReadyToken = "rr1.g." + std::string(64, 't');
    grant.draftDigest = AIRequestIntegrity::contentDigest("The grid froze");
    grant.expiresAtUnix = nowUnix() + 300;
    transport->script(receipted({ev(AIEvent::ReportReady{grant})}));
    offMain([&] { session->resolveReport(true, false); });
    ASSERT_TRUE(session->confirmedReportDraft());
    // Each case queues as many answers as it expects attempts, which leaves the queue empty for
    // the next one.
    for (const auto& a : c.answers) transport->reportAnswers.push_back(a);
    offMain([&] { session->submitConfirmedReport(); });
    EXPECT_EQ(session->reportSubmissionState(), AISession::ReportSubmissionState::failed(c.failure));
    EXPECT_EQ(transport->submissions.size(), c.attempts);
    EXPECT_EQ(session->confirmedReportDraft().has_value(), c.keepsDraft);
    settle();
  }
}

}  // namespace
}  // namespace orvel::chattest
