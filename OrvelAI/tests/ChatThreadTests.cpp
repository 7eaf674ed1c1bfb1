// Threads, edit branches, context building and summaries, all over a real store file.
#include "ChatSessionSupport.h"

namespace orvel::chattest {
namespace {

// Adds two ways to build history: converse goes through the session as a user would, while
// storedThread writes rows straight to the store, which gives a test exact seq numbers and a
// summary cursor.
class ChatThreadTest : public ChatSessionTest {
 protected:
  // One stored exchange per text, each answered "re: <text>".
  void converse(const std::vector<std::string>& texts) {
    for (const auto& text : texts) {
      // The reply has to be queued before send, because the turn consumes it while offMain runs.
      transport->script({{delta("re: " + text)}, nullptr, {}});
      offMain([&] { session->send(text); });
      clock += std::chrono::seconds(1);
    }
  }
  // A thread of `count` alternating stored messages, with optional summary cursor.
  Uuid storedThread(int count, std::optional<std::int64_t> summaryThrough = std::nullopt, std::string summary = {}) {
    AIThreadRecord thread;
    thread.id = Uuid::random();
    thread.dialect = "postgres";
    thread.connectionKey = "PROFILE-1";
    thread.createdAt = thread.updatedAt = clock;
    std::optional<Uuid> parent;
    for (int i = 0; i < count; ++i) {
      // Seq starts at 0, even ones are the user's and odd ones the assistant's, and each row names
      // the one before as its parent. With count 0 the loop is skipped and the thread has no leaf.
      AIMessageRecord m{Uuid::random(), thread.id, i, i % 2 ? "assistant" : "user", "m" + std::to_string(i),
                        std::nullopt, std::nullopt, clock + std::chrono::seconds(i), std::nullopt, parent};
      store->appendAIMessage(m);
      parent = m.id;
    }
    thread.activeLeafMessageID = parent;
    thread.summaryThroughSeq = summaryThrough;
    if (!summary.empty()) thread.summary = summary;
    store->saveAIThread(thread);
    return thread.id;
  }
};

TEST_F(ChatThreadTest, EditStartsASiblingBranchThatBecomesActive) {
  session = makeSession();
  converse({"first", "second", "third"});
  ASSERT_EQ(session->transcript().size(), 6u);
  // Index 2 is the second question: 0 is "first", 1 is "re: first".
  const Uuid edited = *session->transcript()[2].messageID;

  auto admission = session->prepareEdit(edited, "second, edited");
  ASSERT_TRUE(admission);
  ASSERT_EQ(admission->kind, AISession::SendAdmission::Kind::run);
  // The transcript is cut at admission, before the run: the first exchange, the edited question
  // and the turn that will take its answer make four.
  ASSERT_EQ(session->transcript().size(), 4u);
  EXPECT_EQ(session->transcript()[1].text, "re: first");
  EXPECT_EQ(session->transcript()[2].text, "second, edited");
  transport->script({{delta("re: edited")}, nullptr, {}});
  offMain([&] { session->run(*admission); });

  const Uuid fresh = *session->transcript()[2].messageID;
  // Both versions of the question hang under the same parent, the older one first. The edit adds a
  // row and leaves the old one in place.
  EXPECT_EQ(session->siblings(fresh), (std::vector<Uuid>{edited, fresh}));
  const auto threadID = *Uuid::parse(*session->currentThreadID());
  auto branch = store->activeAIMessages(threadID);
  ASSERT_EQ(branch.size(), 4u);
  EXPECT_EQ(branch[3].content, "re: edited");
  // The context of the edited turn carried only the first exchange.
  ASSERT_TRUE(transport->posted.back().context);
  // These two are "first" and "re: first". The old second question and all that followed it belong
  // to the other branch.
  EXPECT_EQ(transport->posted.back().context->recentMessages.size(), 2u);

  // Back to the old branch: its newest continuation at every level.
  offMain([&] { session->selectSibling(edited); });
  ASSERT_EQ(session->transcript().size(), 6u);
  EXPECT_EQ(session->transcript()[5].text, "re: third");
  EXPECT_EQ(store->aiThread(threadID)->summary, "");

  // Refused edits: an assistant message, a marked message, a busy session.
  EXPECT_FALSE(session->prepareEdit(*session->transcript()[1].messageID, "x"));
  // Admitting a message without running it leaves the session busy, so even a user message, which
  // could otherwise be edited, is refused on the next line.
  session->admitSend("busy");
  EXPECT_FALSE(session->prepareEdit(*session->transcript()[0].messageID, "x"));
}

TEST_F(ChatThreadTest, ThreadListPagesAndOpenFailures) {
  session = makeSession();
  for (int i = 0; i < 23; ++i) {
    storedThread(0);
    // The step gives the 23 threads different update times, so the page order is fixed.
    clock += std::chrono::seconds(1);
  }
  auto first = offMain([&] { return session->availableThreads(20); });
  ASSERT_EQ(first.size(), 20u);
  EXPECT_EQ(first[0].title, "Untitled");
  auto second = offMain([&] {
    // A page continues from the update time and id of the last row shown. 23 threads less the 20
    // on the first page leave 3, and no id may turn up on both.
    return session->availableThreads(20, static_cast<std::int64_t>(first.back().updatedAt), first.back().id);
  });
  EXPECT_EQ(second.size(), 3u);
  for (const auto& s : second)
    for (const auto& f : first) EXPECT_NE(s.id, f.id);

  offMain([&] { session->openThread("not-a-uuid"); });
  EXPECT_EQ(session->lastError(), "AI Server error (HTTP 400): Invalid thread ID");
  // A well-formed id that the store does not hold gets the 404 text, a malformed one the 400 text
  // above.
  offMain([&] { session->openThread(Uuid::random().uppercaseString()); });
  EXPECT_EQ(session->lastError(), "AI Server error (HTTP 404): Thread not found");

  converse({"keep me"});
  // The id is copied here because deleting the open thread clears it in the session, and the store
  // is still asked about it afterwards.
  const auto open = *session->currentThreadID();
  offMain([&] { session->deleteThread(first[0].id); });
  EXPECT_EQ(session->currentThreadID(), open);
  offMain([&] { session->deleteThread(open); });
  EXPECT_FALSE(session->currentThreadID());
  EXPECT_TRUE(session->transcript().empty());
  EXPECT_FALSE(store->aiThread(*Uuid::parse(open)));
}

TEST_F(ChatThreadTest, ContextSendsShortThreadsWholeAndFoldsLongOnes) {
  session = makeSession();
  // Twenty messages is still short: all are sent, and the stored summary is left out although its
  // cursor stands at 3, since it would repeat what is sent anyway.
  auto whole = storedThread(20, 3, "old summary");
  auto [shortContext, noFold] = offMain([&] { return session->buildContext(whole.uppercaseString()); });
  EXPECT_EQ(shortContext.summary, "");
  EXPECT_EQ(shortContext.recentMessages.size(), 20u);
  EXPECT_FALSE(noFold);

  auto longer = storedThread(21);
  auto [context, fold] = offMain([&] { return session->buildContext(longer.uppercaseString()); });
  EXPECT_EQ(context.summary, "");
  ASSERT_EQ(context.recentMessages.size(), 21u);
  ASSERT_TRUE(fold);
  EXPECT_EQ(fold->previous, "");
  // One message over the limit asks for a fold. The last eight, seq 13 to 20, stay out of it, so
  // seq 0 to 12 make 13 messages and the cursor is the last seq folded.
  EXPECT_EQ(fold->delta.size(), 13u);
  EXPECT_EQ(fold->newCursor, 12);

  transport->summary = "folded";
  AISession::applySummaryFold(*fold, *store, *transport);
  EXPECT_EQ(store->aiThread(longer)->summary, "folded");
  EXPECT_EQ(store->aiThread(longer)->summaryThroughSeq, 12);
  auto stale = *fold;
  // A fold that ends at 11 arrives after one that reached 12. It must not replace the newer
  // summary, or the text would fall behind its cursor.
  stale.newCursor = 11;
  transport->summary = "older";
  AISession::applySummaryFold(stale, *store, *transport);
  EXPECT_EQ(store->aiThread(longer)->summary, "folded");

  // 78 messages after the cursor: 48 older ones fit, 22 are left out and the fold starts.
  auto big = storedThread(80, 1, "kept");
  transport->summary = "";
  auto [bounded, none] = offMain([&] { return session->buildContext(big.uppercaseString()); });
  EXPECT_FALSE(none);
  // Of seq 2 to 79, the last eight always go. Of the 70 before them 48 fit, giving 56, and the
  // other 22 are counted in the note after the kept summary. The texts are two or three characters
  // long, so the count decides here, not the size.
  EXPECT_EQ(bounded.recentMessages.size(), 56u);
  EXPECT_EQ(bounded.summary,
            "kept\n\n[22 older message(s) omitted from this turn's context \u2014 a summary refresh is in progress.]");
}

TEST(ChatBoundedTailTest, BudgetsStopAtTheFirstMessageThatDoesNotFit) {
  // The recent messages alone use up the whole size budget, so not even a text of one character
  // fits beside them.
  std::vector<AIContextMessage> recent{{"user", std::string(229376, 'x')}};
  auto [none, dropped] = AISession::boundedTail({{"user", "a"}, {"user", "b"}}, recent);
  EXPECT_TRUE(none.empty());
  EXPECT_EQ(dropped, 2u);
  // Read from the newest back: 1000 and 3 fit, 229000 more would pass 229376, and there it stops.
  // "small" would still fit, but taking it would leave a gap in the conversation.
  std::vector<AIContextMessage> older{{"user", "small"}, {"user", std::string(229000, 'y')}, {"user", "new"}};
  auto [tail, left] = AISession::boundedTail(older, {{"user", std::string(1000, 'r')}});
  ASSERT_EQ(tail.size(), 1u);
  EXPECT_EQ(tail[0].content, "new");
  EXPECT_EQ(left, 2u);
}

TEST(ChatRoundCursorTest, SegmentsRoundsAndLegacyBoundaries) {
  AISession::RoundCursor cursor;
  EXPECT_TRUE(cursor.startsNewRound(std::nullopt, "A"));
  EXPECT_FALSE(cursor.startsNewRound(std::nullopt, "A"));
  EXPECT_TRUE(cursor.startsNewRound(std::nullopt, "B"));
  AISession::RoundCursor rounds;
  EXPECT_TRUE(rounds.startsNewRound(3, std::nullopt));
  // The number 3 and the text "3" name the same round, so the second event continues it. An event
  // with neither marker continues it too, unless a legacy boundary is pending.
  EXPECT_FALSE(rounds.startsNewRound(std::nullopt, "3"));
  EXPECT_FALSE(rounds.startsNewRound(std::nullopt, std::nullopt));
  rounds.legacyBoundaryPending = true;
  EXPECT_TRUE(rounds.startsNewRound(std::nullopt, std::nullopt));
}

TEST(ChatArtifactRefTest, RoundTripAndStrictDecoding) {
  ArtifactRef ref{Uuid::random(), 3, "Title", Artifact::Kind::view};
  auto text = AISession::encodeArtifactRefs({ref, ref});
  ASSERT_TRUE(text);
  EXPECT_NE(text->find(ref.artifactID.uppercaseString()), std::string::npos);
  EXPECT_EQ(AISession::decodeArtifactRefs(text), (std::vector<ArtifactRef>{ref, ref}));
  // An empty list encodes to no value at all, not to an empty array.
  EXPECT_FALSE(AISession::encodeArtifactRefs({}));
  auto broken = ref.toJSON();
  broken.erase("kind");
  auto extra = ref.toJSON();
  extra["other"] = 1;
  // One entry without a required field empties the whole list, the good entry included. An unknown
  // extra field, as in the next check, does no harm.
  EXPECT_TRUE(AISession::decodeArtifactRefs(nlohmann::json::array({ref.toJSON(), broken}).dump()).empty());
  EXPECT_EQ(AISession::decodeArtifactRefs(nlohmann::json::array({extra}).dump()).size(), 1u);
}

}  // namespace
}  // namespace orvel::chattest
