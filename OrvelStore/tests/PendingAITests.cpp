// Pending AI interactions and report drafts.
#include <gtest/gtest.h>

#include "OrvelStore/OrvelStore.h"
#include "TestSupport.h"

namespace orvel {
namespace {

using test::dateAt;

// Checks that pending AI interactions and report drafts are stored once per thread, each test
// opening its own in-memory store so that no rows carry over. The interaction tests build records
// that differ in id, thread and expiry, save them, read them back by thread, and mark, reset or
// delete them by id. The table is also counted with raw SQL, because a read by thread returns one
// record and could not reveal a leftover row. Expiry is a plain number compared with a cut-off
// that the test passes in.
AIPendingInteractionRecord interaction(const std::string& id, const Uuid& thread, std::int64_t expiresAtUnix = 2000) {
  AIPendingInteractionRecord r;
  r.id = id;
  r.threadID = thread;
  r.kind = "clarify_request";
  r.argsJSON = R"({"question":"Which table?","reason":""})";
  r.resumeToken = "v1.key." + std::string(64, 'b');
  r.origin = "root";
  r.originThreadID = "t-1";
  r.originPath = "/";
  r.parentThreadID = "";
  r.expiresAtUnix = expiresAtUnix;
  r.registryVersion = "1";
  r.toolVersion = "2";
  r.schemaVersion = "3";
  r.allowedActionsJSON = R"(["answered","declined","cancelled"])";
  r.createdAt = dateAt(0);
  return r;
}

// count(*) yields one row even for an empty table, so at(0) is valid there too.
std::int64_t rows(OrvelStore& store) {
  return test::queryRaw(store, "SELECT count(*) AS n FROM ai_pending_interaction").at(0).get<std::int64_t>("n");
}

TEST(PendingAIInteractions, AThreadKeepsOnlyItsNewestInteraction) {
  OrvelStore store(":memory:");
  auto thread = Uuid::random();
  EXPECT_EQ(store.pendingAIInteraction(thread), std::nullopt);
  store.savePendingAIInteraction(interaction("call-1", thread));
  auto second = interaction("call-2", thread);
  // The id differs but the thread is the same, so this save has to push out call-1. The count of 1
  // shows that the old row is gone and not merely hidden by the read.
  store.savePendingAIInteraction(second);
  EXPECT_EQ(rows(store), 1);
  EXPECT_EQ(store.pendingAIInteraction(thread), second);
  // Saving the same id rewrites every column, state included.
  second.state = "resolving";
  second.responseText = "orders";
  second.expiresAtUnix = 5;
  store.savePendingAIInteraction(second);
  EXPECT_EQ(store.pendingAIInteraction(thread), second);  // expired rows are still read
}

TEST(PendingAIInteractions, MarkingAndResettingKeepTheAnswer) {
  OrvelStore store(":memory:");
  auto thread = Uuid::random();
  store.savePendingAIInteraction(interaction("call-1", thread));
  // An unknown id gives false and leaves the stored row of the thread as it was.
  EXPECT_FALSE(store.markPendingAIInteractionResolving("nope", "answered", "x", "r", "d"));
  EXPECT_EQ(store.pendingAIInteraction(thread)->state, "pending");
  EXPECT_TRUE(store.markPendingAIInteractionResolving("call-1", "answered", "orders", "req-1", "digest-1"));
  // True means that the id was found, not that the row was still pending. The second call
  // overwrites action, text, request id and digest together.
  EXPECT_TRUE(store.markPendingAIInteractionResolving("call-1", "declined", "", "req-2", "digest-2"));  // already resolving
  store.resetPendingAIInteraction("call-1");
  store.resetPendingAIInteraction("nope");
  auto read = *store.pendingAIInteraction(thread);
  EXPECT_EQ(read.state, "pending");
  EXPECT_EQ(read.selectedAction, "declined");
  // The empty text replaced "orders": an empty answer is written like any other.
  EXPECT_EQ(read.responseText, "");
  EXPECT_EQ(read.clientRequestID, "req-2");
  EXPECT_EQ(read.requestDigest, "digest-2");
}

TEST(PendingAIInteractions, DeletesByKeyAndByExpiry) {
  OrvelStore store(":memory:");
  EXPECT_EQ(store.deleteExpiredPendingAIInteractions(1000), 0);
  store.savePendingAIInteraction(interaction("due", Uuid::random(), 1000));
  store.savePendingAIInteraction(interaction("past", Uuid::random(), 10));
  auto resolving = interaction("resolving", Uuid::random(), 999);
  resolving.state = "resolving";
  store.savePendingAIInteraction(resolving);
  auto liveThread = Uuid::random();
  store.savePendingAIInteraction(interaction("live", liveThread, 1001));
  // The cut-off is inclusive: 1000, 10 and 999 go, 1001 stays. The row in state "resolving" gets
  // no exemption.
  EXPECT_EQ(store.deleteExpiredPendingAIInteractions(1000), 3);
  EXPECT_EQ(rows(store), 1);
  EXPECT_FALSE(store.deletePendingAIInteraction("due"));
  EXPECT_TRUE(store.deletePendingAIInteraction("live"));
  EXPECT_EQ(store.pendingAIInteraction(liveThread), std::nullopt);
}

TEST(PendingReportDrafts, OnePerThreadReplacedInPlace) {
  OrvelStore store(":memory:");
  auto thread = Uuid::random();
  EXPECT_FALSE(store.deletePendingReportDraft(thread));
  EXPECT_EQ(store.pendingReportDraft(thread), std::nullopt);
  AIPendingReportDraftRecord draft{thread, "crash on open", true, dateAt(0)};
  store.savePendingReportDraft(draft);
  draft.text = "crash on open, twice";
  draft.attachContext = false;
  // The creation time is replaced along with the text and the flag, so the draft read back carries
  // the time of the later save.
  draft.createdAt = dateAt(5);
  store.savePendingReportDraft(draft);
  EXPECT_EQ(store.pendingReportDraft(thread), draft);
  EXPECT_TRUE(store.deletePendingReportDraft(thread));
  EXPECT_EQ(store.pendingReportDraft(thread), std::nullopt);
}

}  // namespace
}  // namespace orvel
