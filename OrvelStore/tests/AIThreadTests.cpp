// AI threads and messages: listing, the marker rule, the asynchronous forms and the
// cascading delete.
#include <gtest/gtest.h>

#include "OrvelStore/OrvelStore.h"
#include "TestSupport.h"

namespace orvel {
namespace {

using test::dateAt;

// Exercises thread and message storage with a fresh in-memory store in each test, so no rows carry
// over. Records come from the shared test helpers, go in through the store's public calls, and are
// read back through the same API or by raw SQL where the number of rows itself matters. The
// asynchronous calls return futures, and get() delivers either the result or the exception. The
// delete tests share one fixture that fills five tables for a thread and one snapshot of five
// counts, so a single comparison before and after covers all of them.
std::vector<std::int64_t> seqs(const std::vector<AIMessageRecord>& messages) {
  std::vector<std::int64_t> out;
  for (const auto& m : messages) out.push_back(m.seq);
  return out;
}

// Reads column n of the first row, so the statement passed in has to alias its count as n.
std::int64_t count(OrvelStore& store, const std::string& sql) {
  return test::queryRaw(store, sql).at(0).get<std::int64_t>("n");
}

// Both filters compare exactly, case included: key "k1" is not "K1", and dialect "Postgres"
// matches nothing. An absent filter means two different things, though: without a dialect all
// dialects qualify, while without a key only threads stored without one do.
TEST(AIThreads, ListsSelectOneConnectionKeyNewestFirst) {
  OrvelStore store(":memory:");
  struct Stored {
    std::string dialect;
    std::optional<std::string> key;
  };
  const std::vector<Stored> stored = {
      {"postgres", "K1"}, {"mysql", "K1"}, {"postgres", std::nullopt}, {"postgres", "K2"}, {"postgres", "k1"},
  };
  std::vector<Uuid> ids;
  for (std::size_t i = 0; i < stored.size(); ++i) {
    auto t = test::aiThread(Uuid::random());
    t.dialect = stored[i].dialect;
    t.connectionKey = stored[i].key;
    // The index doubles as the update time, so later entries are newer and "K1" with no dialect
    // comes back as {1, 0}.
    t.updatedAt = dateAt(static_cast<std::int64_t>(i));
    store.saveAIThread(t);
    // Runs parallel to `stored`, which lets a case name its expected threads by index although the
    // ids are random.
    ids.push_back(t.id);
  }
  struct Case {
    std::optional<std::string> dialect, key;
    std::vector<std::size_t> expected;  // indexes into `stored`, newest first
  };
  // With neither filter set only thread 2 qualifies, the one stored without a key. "mysql" without
  // a key finds nothing, because the single mysql thread has key "K1".
  const std::vector<Case> cases = {
      {std::nullopt, "K1", {1, 0}},
      {"postgres", "K1", {0}},
      {"Postgres", "K1", {}},
      {std::nullopt, std::nullopt, {2}},
      {"mysql", std::nullopt, {}},
      {std::nullopt, "K3", {}},
  };
  for (const auto& c : cases) {
    std::vector<Uuid> got;
    for (const auto& t : store.aiThreads(c.dialect, c.key)) got.push_back(t.id);
    std::vector<Uuid> expected;
    for (auto i : c.expected) expected.push_back(ids[i]);
    EXPECT_EQ(got, expected) << c.dialect.value_or("-") << "/" << c.key.value_or("-");
  }
}

// The id decides between insert and update: the second save carries the same id, so it rewrites
// the row and the count stays at 1. The fields changed in between must all come back, since the
// whole record is compared.
TEST(AIThreads, SavingUpdatesOrInsertsAndReadsBackWhole) {
  OrvelStore store(":memory:");
  auto t = test::aiThread(Uuid::random());
  EXPECT_EQ(store.aiThread(t.id), std::nullopt);
  store.saveAIThread(t);
  t.title = "Slow joins";
  t.summary = "we looked at the plan";
  t.summaryThroughSeq = 4;
  t.activeLeafMessageID = Uuid::random();
  t.connectionKey = Uuid::random().uppercaseString();
  store.saveAIThread(t);
  EXPECT_EQ(store.aiThread(t.id), t);
  EXPECT_EQ(count(store, "SELECT count(*) AS n FROM ai_thread"), 1);
}

// A message is marked when its toolCalls is exactly "local:interaction". Seqs 1 and 4 carry the
// marker and are missing from the recent and since forms, while the upper-case spelling at 2 and
// "other" at 5 stay. The full listing returns all six, synchronous or not.
TEST(AIMessages, RecentAndSinceFormsLeaveOutMarkedMessages) {
  OrvelStore store(":memory:");
  auto thread = Uuid::random();
  const std::vector<std::optional<std::string>> toolCalls = {
      std::nullopt, "local:interaction", "LOCAL:INTERACTION", std::nullopt, "local:interaction", "other",
  };
  for (std::size_t seq = 0; seq < toolCalls.size(); ++seq) {
    auto m = test::aiMessage(thread, static_cast<std::int64_t>(seq), "user", std::nullopt);
    m.toolCalls = toolCalls[seq];
    store.appendAIMessage(m);
  }
  // Belongs to another thread and has the highest seq, so it would appear as the most recent
  // message if the queries were not bound to the thread.
  store.appendAIMessage(test::aiMessage(Uuid::random(), 9, "user", std::nullopt));

  EXPECT_EQ(seqs(store.aiMessages(thread)), (std::vector<std::int64_t>{0, 1, 2, 3, 4, 5}));
  EXPECT_EQ(seqs(store.aiMessagesAsync(thread).get()), (std::vector<std::int64_t>{0, 1, 2, 3, 4, 5}));
  struct Case {
    int limit;
    std::vector<std::int64_t> expected;
  };
  // The marker rule applies before the limit: limit 2 gives {3, 5}, whereas taking the last two
  // rows first and then dropping seq 4 would leave only {5}. The newest rows are chosen but
  // returned in ascending seq. A zero or negative limit yields nothing.
  for (const auto& c : std::vector<Case>{{2, {3, 5}}, {3, {2, 3, 5}}, {100, {0, 2, 3, 5}}, {0, {}}, {-1, {}}})
    EXPECT_EQ(seqs(store.aiRecentMessagesAsync(thread, c.limit).get()), c.expected) << "limit " << c.limit;
  struct Since {
    std::int64_t after;
    std::vector<std::int64_t> expected;
  };
  // The bound is exclusive: after 2 comes {3, 5}, and after the last seq nothing. Reading from the
  // start therefore takes -1, because seqs begin at 0.
  for (const auto& c : std::vector<Since>{{-1, {0, 2, 3, 5}}, {2, {3, 5}}, {5, {}}})
    EXPECT_EQ(seqs(store.aiMessagesAsync(thread, c.after).get()), c.expected) << "since " << c.after;
}

// An append never overwrites. A taken pair of thread and seq is refused even under a different
// message id, and a taken id is refused even at a free seq. The same seq in another thread is
// accepted.
TEST(AIMessages, AppendingIsAPlainInsertPerThreadAndSeq) {
  OrvelStore store(":memory:");
  auto thread = Uuid::random();
  auto first = test::aiMessage(thread, 0, "user", std::nullopt);
  first.toolCallID = "call";
  first.artifactsJSON = R"([{"id":"x"}])";
  store.appendAIMessage(first);
  EXPECT_EQ(store.aiMessage(first.id), first);
  EXPECT_EQ(store.aiMessage(Uuid::random()), std::nullopt);
  EXPECT_THROW(store.appendAIMessage(test::aiMessage(thread, 0, "assistant", std::nullopt)), StoreError);
  // get() belongs inside the expectation, because a failure on the queue reaches the caller
  // through the future.
  EXPECT_THROW(store.appendAIMessageAsync(test::aiMessage(thread, 0, "assistant", std::nullopt)).get(), StoreError);
  auto sameID = test::aiMessage(thread, 1, "assistant", std::nullopt);
  sameID.id = first.id;
  EXPECT_THROW(store.appendAIMessage(sameID), StoreError);
  // None of the three refused appends left a row or altered the first message.
  EXPECT_EQ(store.aiMessages(thread), std::vector<AIMessageRecord>{first});
  EXPECT_NO_THROW(store.appendAIMessageAsync(test::aiMessage(Uuid::random(), 0, "user", std::nullopt)).get());
}

// All four calls are made before any future is waited on, so the reads rely on the queue running
// work in the order it was submitted. A read that overtook its write would find no thread or no
// message.
TEST(AIThreads, AsyncFormsRunOnTheQueueInOrder) {
  OrvelStore store(":memory:");
  auto t = test::aiThread(Uuid::random());
  auto saved = store.saveAIThreadAsync(t);
  auto appended = store.appendAIMessageAsync(test::aiMessage(t.id, 0, "user", std::nullopt));
  auto read = store.aiThreadAsync(t.id);
  auto messages = store.aiMessagesAsync(t.id);
  EXPECT_EQ(read.get(), t);  // queued after the save, so it sees it
  EXPECT_EQ(messages.get().size(), 1u);
  // The writes are checked last; had one failed, its exception would come out of get() here.
  EXPECT_NO_THROW(saved.get());
  EXPECT_NO_THROW(appended.get());
}

// A thread with two branches, a pending interaction, a draft and message vectors.
void fillThread(OrvelStore& store, const Uuid& thread) {
  // root and edit both have no parent and so start separate branches; answer hangs from root. The
  // active leaf is edit, so a delete that only followed the active branch would leave seqs 0 and 1
  // behind.
  auto root = test::aiMessage(thread, 0, "user", std::nullopt);
  auto answer = test::aiMessage(thread, 1, "assistant", root.id);
  auto edit = test::aiMessage(thread, 2, "user", std::nullopt);
  for (const auto& m : {root, answer, edit}) store.appendAIMessage(m);
  store.saveAIThread(test::aiThread(thread, edit.id));
  AIPendingInteractionRecord pending;
  // Contains the thread's id, so filling two threads in one store does not produce the same
  // interaction id twice.
  pending.id = "call-" + thread.string();
  pending.threadID = thread;
  pending.createdAt = dateAt(0);
  store.savePendingAIInteraction(pending);
  store.savePendingReportDraft({thread, "draft", true, dateAt(0)});
  // One vector for each message above. Together with the earlier rows this gives the snapshot {3,
  // 1, 1, 3, 1}.
  for (int seq = 0; seq < 3; ++seq)
    store.saveAIMessageEmbedding(thread, seq, std::vector<float>(OrvelStore::aiMessageEmbeddingDimension, 0.5f));
}

// Field order matters: rowsOf and the literals in the tests fill this by position, messages first
// and threads last. The defaulted comparison lets one EXPECT_EQ check all five counts.
struct ThreadRows {
  std::int64_t messages, pending, drafts, embeddings, threads;
  bool operator==(const ThreadRows&) const = default;
};

// Counts by the thread's id in each table instead of using the store's listings, so rows that
// outlive their ai_thread row are still seen.
ThreadRows rowsOf(OrvelStore& store, const Uuid& thread) {
  auto id = storedValue(thread);
  auto n = [&](const std::string& sql, const DatabaseValue& arg) {
    return test::queryRaw(store, sql, {arg}).at(0).get<std::int64_t>("n");
  };
  // Vectors are matched through their text key: the thread's prefix followed by the LIKE wildcard
  // covers every seq under it.
  return {n("SELECT count(*) AS n FROM ai_message WHERE threadID = ?", id),
          n("SELECT count(*) AS n FROM ai_pending_interaction WHERE threadID = ?", id),
          n("SELECT count(*) AS n FROM ai_pending_report_draft WHERE threadID = ?", id),
          n("SELECT count(*) AS n FROM ai_message_embedding WHERE messageKey LIKE ?",
            storedValue(OrvelStore::embeddingKeyPrefix(thread) + "%")),
          n("SELECT count(*) AS n FROM ai_thread WHERE id = ?", id)};
}

// Two threads with the same contents share the store. The second one shows that the delete is
// confined to the given id in each of the five tables.
TEST(AIThreads, DeletingAThreadRemovesEverythingOfItAndNothingElse) {
  OrvelStore store(":memory:");
  auto gone = Uuid::random(), kept = Uuid::random();
  fillThread(store, gone);
  fillThread(store, kept);
  // Confirms the fixture first, since zeros after the delete prove nothing unless the rows
  // existed.
  EXPECT_EQ(rowsOf(store, gone), (ThreadRows{3, 1, 1, 3, 1}));
  store.deleteAIThread(gone);
  EXPECT_EQ(rowsOf(store, gone), (ThreadRows{0, 0, 0, 0, 0}));
  EXPECT_EQ(rowsOf(store, kept), (ThreadRows{3, 1, 1, 3, 1}));
  // The query vector equals the ones stored for this thread, so a surviving vector would be found
  // at distance 0.
  EXPECT_TRUE(store.nearestAIMessages(gone, std::vector<float>(OrvelStore::aiMessageEmbeddingDimension, 0.5f), 5,
                                      std::nullopt)
                  .empty());
}

// An existing ai_thread row is not a precondition of the delete: the other tables are cleared by
// thread id, and a missing parent is no error.
TEST(AIThreads, DeletingAMissingThreadStillRemovesRowsCarryingItsID) {
  OrvelStore store(":memory:");
  auto orphan = Uuid::random();
  fillThread(store, orphan);
  // Takes the thread row away without going through deleteAIThread, which is then called for an id
  // that ai_thread no longer holds.
  test::executeRaw(store, "DELETE FROM ai_thread");
  EXPECT_NO_THROW(store.deleteAIThread(orphan));
  EXPECT_EQ(rowsOf(store, orphan), (ThreadRows{0, 0, 0, 0, 0}));
}

// The delete is all or nothing. The trigger makes removing the ai_thread row fail, yet messages,
// interaction, draft and vectors must all still be there, whatever order the tables are cleared
// in.
TEST(AIThreads, AFailedDeleteKeepsEverything) {
  OrvelStore store(":memory:");
  auto thread = Uuid::random();
  fillThread(store, thread);
  // RAISE(ABORT) undoes only the statement that fired it and leaves the surrounding transaction
  // open, so rows already deleted from other tables return only if the store rolls back.
  test::executeRaw(store, "CREATE TRIGGER refuse BEFORE DELETE ON ai_thread BEGIN SELECT RAISE(ABORT, 'refused'); END");
  EXPECT_THROW(store.deleteAIThread(thread), StoreError);
  EXPECT_EQ(rowsOf(store, thread), (ThreadRows{3, 1, 1, 3, 1}));
}

}  // namespace
}  // namespace orvel
