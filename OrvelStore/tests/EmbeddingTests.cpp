// The vector tables: keys, lengths, replacement, missing scans and nearest searches.
#include <gtest/gtest.h>

#include "OrvelStore/OrvelStore.h"
#include "TestSupport.h"

namespace orvel {
namespace {

// Tests the two vector tables, one for messages and one for schema objects, with vectors whose
// distance to the origin is known in advance. A row is identified by a text key made of the
// owner's upper-case id, a "#" and the seq or object name, and replacement, per-owner searches and
// missing scans all rest on it. The scans for messages also need message rows and a thread with an
// active leaf. A wrong vector length makes the plain saves throw, while the conditional save
// returns false and the searches return nothing.
constexpr std::size_t kDim = OrvelStore::aiMessageEmbeddingDimension;

// A vector that is `x` in its first component and 0 elsewhere: distances to zeros() are |x|.
std::vector<float> along(float x, std::size_t size = kDim) {
  std::vector<float> v(size, 0.0f);
  // The length test asks for a vector of size 0, which has no first component to set.
  if (size > 0) v[0] = x;
  return v;
}
std::vector<float> zeros() { return along(0); }

// The table name is joined into the statement because SQL parameters cannot stand for identifiers;
// callers pass fixed names.
std::int64_t count(OrvelStore& store, const std::string& table) {
  return test::queryRaw(store, "SELECT count(*) AS n FROM " + table).at(0).get<std::int64_t>("n");
}

std::vector<std::int64_t> seqs(const std::vector<NearestAIMessage>& found) {
  std::vector<std::int64_t> out;
  for (const auto& f : found) out.push_back(f.seq);
  return out;
}

// A thread whose messages 0..n-1 form one chain, the last one the active leaf.
std::vector<AIMessageRecord> chain(OrvelStore& store, const Uuid& thread, int n) {
  std::vector<AIMessageRecord> messages;
  std::optional<Uuid> parent;
  for (int seq = 0; seq < n; ++seq) {
    // Even seqs are the user's and odd ones the assistant's. Each message names the one before it
    // as its parent, and the first has none.
    messages.push_back(test::aiMessage(thread, seq, seq % 2 ? "assistant" : "user", parent));
    store.appendAIMessage(messages.back());
    parent = messages.back().id;
  }
  // After the loop `parent` holds the last message's id, which becomes the active leaf; for n = 0
  // it would stay empty.
  store.saveAIThread(test::aiThread(thread, parent));
  return messages;
}

// The id is parsed from lower case, yet the key is upper case. Names are not escaped: an empty
// name leaves the key ending in "#", and "a#b" keeps its own "#". Only the first "#" separates
// owner from name, which works because a UUID contains none.
TEST(Embeddings, KeysAreTheUpperCaseOwnerAndTheSeqOrName) {
  auto id = *Uuid::parse("0a1b2c3d-4e5f-6a7b-8c9d-aabbccddeeff");
  EXPECT_EQ(OrvelStore::aiMessageEmbeddingKey(id, 7), "0A1B2C3D-4E5F-6A7B-8C9D-AABBCCDDEEFF#7");
  EXPECT_EQ(OrvelStore::schemaObjectEmbeddingKey(id, ""), "0A1B2C3D-4E5F-6A7B-8C9D-AABBCCDDEEFF#");
  EXPECT_EQ(OrvelStore::schemaObjectEmbeddingKey(id, "a#b"), "0A1B2C3D-4E5F-6A7B-8C9D-AABBCCDDEEFF#a#b");
}

// The second vector lies at distance 1 and the first at 5, so the distance found tells which one
// was kept, and the counts show that the first did not remain beside it.
TEST(Embeddings, SavingTwiceLeavesOneRowWithTheSecondVector) {
  OrvelStore store(":memory:");
  auto thread = Uuid::random(), profile = Uuid::random();
  store.saveAIMessageEmbedding(thread, 3, along(5));
  store.saveAIMessageEmbedding(thread, 3, along(1));
  store.saveSchemaObjectEmbedding(profile, "orders", along(5));
  store.saveSchemaObjectEmbedding(profile, "orders", along(1));
  EXPECT_EQ(count(store, "ai_message_embedding"), 1);
  EXPECT_EQ(count(store, "schema_object_embedding"), 1);
  auto messages = store.nearestAIMessages(thread, zeros(), 10, std::nullopt);
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].seq, 3);
  EXPECT_DOUBLE_EQ(messages[0].distance, 1.0);
  auto objects = store.nearestSchemaObjects(profile, zeros(), 10);
  ASSERT_EQ(objects.size(), 1u);
  EXPECT_EQ(objects[0], (NearestSchemaObject{"orders", 1.0}));
}

TEST(Embeddings, AWrongLengthFailsWithTheMismatchErrorAndWritesNothing) {
  OrvelStore store(":memory:");
  // `message` selects the table: true saves a message vector, false a schema object vector. The
  // two saves share the error code but differ in the text.
  struct Case {
    std::size_t length;
    bool message;
    std::string description;
  };
  const std::vector<Case> cases = {
      {1535, true, "SQLite error 20: AI message embedding must contain 1536 values"},
      {1537, true, "SQLite error 20: AI message embedding must contain 1536 values"},
      {0, false, "SQLite error 20: Schema object embedding must contain 1536 values"},
      {1535, false, "SQLite error 20: Schema object embedding must contain 1536 values"},
  };
  for (const auto& c : cases) {
    try {
      if (c.message)
        store.saveAIMessageEmbedding(Uuid::random(), 0, along(1, c.length));
      else
        store.saveSchemaObjectEmbedding(Uuid::random(), "t", along(1, c.length));
      ADD_FAILURE() << "length " << c.length << " was accepted";
    } catch (const StoreError& e) {
      // 20 is SQLITE_MISMATCH, and the same number appears in the description.
      EXPECT_EQ(e.primaryResultCode(), 20);
      EXPECT_EQ(e.description(), c.description);
    }
  }
  // Four refused saves must leave both tables empty.
  EXPECT_EQ(count(store, "ai_message_embedding"), 0);
  EXPECT_EQ(count(store, "schema_object_embedding"), 0);
  // The conditional save and the searches answer instead of throwing.
  EXPECT_FALSE(store.saveAIMessageEmbeddingIfMessageExists(Uuid::random(), 0, along(1, 1535)));
  EXPECT_TRUE(store.nearestAIMessages(Uuid::random(), along(0, 1535), 5, std::nullopt).empty());
  EXPECT_TRUE(store.nearestSchemaObjects(Uuid::random(), along(0, 1535), 5).empty());
}

// The save goes through only if a message with that thread and seq is stored, and the result says
// whether it did. Seq 5 lies beyond the chain of two, and seq 1 exists but not in the random
// thread.
TEST(Embeddings, ConditionalSaveNeedsTheMessage) {
  OrvelStore store(":memory:");
  auto thread = Uuid::random();
  chain(store, thread, 2);
  EXPECT_FALSE(store.saveAIMessageEmbeddingIfMessageExists(thread, 5, along(1)));
  EXPECT_FALSE(store.saveAIMessageEmbeddingIfMessageExists(Uuid::random(), 1, along(1)));
  EXPECT_EQ(count(store, "ai_message_embedding"), 0);
  EXPECT_TRUE(store.saveAIMessageEmbeddingIfMessageExists(thread, 1, along(1)));
  // Replacing an existing vector also returns true, which is why the count below is still 1.
  EXPECT_TRUE(store.saveAIMessageEmbeddingIfMessageExists(thread, 1, along(2)));
  EXPECT_EQ(count(store, "ai_message_embedding"), 1);
}

TEST(Embeddings, NearestMessagesFilterTheTopCandidatesByThreadAndSeq) {
  OrvelStore store(":memory:");
  auto thread = Uuid::random(), other = Uuid::random();
  // Distances to zeros(): seq s of the thread lies at 10 - s, so higher seqs are nearer.
  for (int seq = 0; seq < 8; ++seq) store.saveAIMessageEmbedding(thread, seq, along(static_cast<float>(10 - seq)));
  // At 0.5 and 2.5 these lie nearer than the thread's own best, seq 7 at distance 3, so a search
  // that ignored the thread would return them first.
  store.saveAIMessageEmbedding(other, 9, along(0.5f));
  store.saveAIMessageEmbedding(other, 10, along(2.5f));

  struct Case {
    int limit;
    std::optional<std::int64_t> beforeSeq;
    std::vector<std::int64_t> expected;
  };
  // beforeSeq is exclusive and takes effect before the limit. With 5 and limit 3 the answer is {4,
  // 3, 2}; picking the three nearest first, seqs 7, 6 and 5, and filtering afterwards would leave
  // nothing.
  const std::vector<Case> cases = {
      {3, std::nullopt, {7, 6, 5}},
      {100, std::nullopt, {7, 6, 5, 4, 3, 2, 1, 0}},
      {3, 5, {4, 3, 2}},
      {100, 1, {0}},
      {0, std::nullopt, {}},
      {-1, std::nullopt, {}},
  };
  for (const auto& c : cases) {
    auto found = store.nearestAIMessages(thread, zeros(), c.limit, c.beforeSeq);
    EXPECT_EQ(seqs(found), c.expected) << "limit " << c.limit;
    for (std::size_t i = 1; i < found.size(); ++i) EXPECT_LE(found[i - 1].distance, found[i].distance);
  }
  EXPECT_DOUBLE_EQ(store.nearestAIMessages(thread, zeros(), 1, std::nullopt).at(0).distance, 3.0);
}

// One owner has 300 vectors at distances from 1.0 to about 1.3, the other a single one at 50.
// Taking the nearest few of the whole table and then filtering by owner would return nothing for
// the second owner, so the search has to be complete within the owner.
TEST(Embeddings, OtherThreadsAndProfilesNeverCrowdOutTheirOwn) {
  OrvelStore store(":memory:");
  auto crowded = Uuid::random(), thread = Uuid::random();
  for (int seq = 0; seq < 300; ++seq) {
    store.saveAIMessageEmbedding(crowded, seq, along(1.0f + static_cast<float>(seq) / 1000.0f));
    store.saveSchemaObjectEmbedding(crowded, "near" + std::to_string(seq), along(1.0f));
  }
  store.saveAIMessageEmbedding(thread, 0, along(50));
  store.saveSchemaObjectEmbedding(thread, "far", along(50));
  EXPECT_EQ(seqs(store.nearestAIMessages(thread, zeros(), 5, std::nullopt)), (std::vector<std::int64_t>{0}));
  // A limit above the number of rows returns all 300, with none lost to a smaller internal cap.
  EXPECT_EQ(store.nearestAIMessages(crowded, zeros(), 400, std::nullopt).size(), 300u);
  auto objects = store.nearestSchemaObjects(thread, zeros(), 8);
  ASSERT_EQ(objects.size(), 1u);
  EXPECT_EQ(objects[0].name, "far");
}

TEST(Embeddings, MissingScansReadKeysExactly) {
  OrvelStore store(":memory:");
  auto thread = Uuid::random();
  auto messages = chain(store, thread, 12);
  // "#10" and "#11" must not count as "#1"; a key with a non-numeric rest is skipped.
  store.saveAIMessageEmbedding(thread, 10, along(1));
  store.saveAIMessageEmbedding(thread, 11, along(1));
  store.saveAIMessageEmbedding(thread, 0, along(1));
  // Raw SQL is needed for a key that the store's own functions would not form, since they take a
  // numeric seq. The blob has four bytes per component, the size of a full float vector.
  test::executeRaw(store, "INSERT INTO ai_message_embedding(messageKey, embedding) VALUES (?, ?)",
             {storedValue(OrvelStore::embeddingKeyPrefix(thread) + "2x"), StoreBlob{std::vector<std::uint8_t>(kDim * 4)}});
  // The same seq of another thread, and the thread's id in lower case, do not count.
  store.saveAIMessageEmbedding(Uuid::random(), 3, along(1));
  test::executeRaw(store, "INSERT INTO ai_message_embedding(messageKey, embedding) VALUES (?, ?)",
             {storedValue(thread.string() + "#4"), StoreBlob{std::vector<std::uint8_t>(kDim * 4)}});

  // Reduces the result to seqs; `before` is passed on as the scan's upper bound.
  auto missingSeqs = [&](std::optional<std::int64_t> before) {
    std::vector<std::int64_t> out;
    for (const auto& m : store.aiMessagesMissingEmbeddings(thread, before)) out.push_back(m.seq);
    return out;
  };
  // Of seqs 0 to 11 only 0, 10 and 11 count as covered. Seq 2 is still missing despite the "2x"
  // key, seq 3 despite the other thread's vector, and seq 4 despite the lower-case key.
  EXPECT_EQ(missingSeqs(std::nullopt), (std::vector<std::int64_t>{1, 2, 3, 4, 5, 6, 7, 8, 9}));
  // The bound is exclusive, so 3 itself is left out.
  EXPECT_EQ(missingSeqs(3), (std::vector<std::int64_t>{1, 2}));
  EXPECT_EQ(store.aiMessagesMissingEmbeddings(thread, std::nullopt).front(), messages[1]);
}

// Seqs 0 and 1 form the old branch, 2 and 3 the active one. The first two have no vector either,
// but walking up from the active leaf, seq 3, leads to seq 2 and ends there. Seq 3 already has its
// vector, so only seq 2 is reported.
TEST(Embeddings, MissingMessagesComeOnlyFromTheActiveBranch) {
  OrvelStore store(":memory:");
  auto thread = Uuid::random();
  auto q = test::aiMessage(thread, 0, "user", std::nullopt);
  auto a = test::aiMessage(thread, 1, "assistant", q.id);
  auto edited = test::aiMessage(thread, 2, "user", std::nullopt);  // a new version of the first message
  auto answer = test::aiMessage(thread, 3, "assistant", edited.id);
  for (const auto& m : {q, a, edited, answer}) store.appendAIMessage(m);
  store.saveAIThread(test::aiThread(thread, answer.id));
  store.saveAIMessageEmbedding(thread, 3, along(1));
  EXPECT_EQ(store.aiMessagesMissingEmbeddings(thread, std::nullopt), std::vector<AIMessageRecord>{edited});
}

// The candidates are filtered as a list, not as a set: "a" is returned twice while it is missing,
// the order is kept, and the empty string is a name like the others.
TEST(Embeddings, MissingSchemaObjectsKeepCandidateOrderAndRepeats) {
  OrvelStore store(":memory:");
  auto profile = Uuid::random(), other = Uuid::random();
  const std::vector<std::string> candidates = {"b", "a", "", "a", "#1", "c"};
  EXPECT_EQ(store.schemaObjectNamesMissingEmbeddings(profile, candidates), candidates);
  // A vector for the same name in another profile changes nothing for this one.
  store.saveSchemaObjectEmbedding(other, "a", along(1));
  EXPECT_EQ(store.schemaObjectNamesMissingEmbeddings(profile, candidates), candidates);
  // "#10" must not cover the candidate "#1": names are compared whole, even when they contain the
  // separator.
  store.saveSchemaObjectEmbedding(profile, "#10", along(1));
  store.saveSchemaObjectEmbedding(profile, "", along(1));
  store.saveSchemaObjectEmbedding(profile, "c", along(1));
  EXPECT_EQ(store.schemaObjectNamesMissingEmbeddings(profile, candidates),
            (std::vector<std::string>{"b", "a", "a", "#1"}));
}

// Results are limited to the profile and sorted by distance. The other profile's vector at 0.1 is
// nearest of all and must not appear, while the object with the empty name is returned like the
// others.
TEST(Embeddings, NearestSchemaObjectsArePerProfileNearestFirst) {
  OrvelStore store(":memory:");
  auto profile = Uuid::random(), other = Uuid::random();
  store.saveSchemaObjectEmbedding(profile, "far", along(9));
  store.saveSchemaObjectEmbedding(profile, "near", along(1));
  store.saveSchemaObjectEmbedding(profile, "", along(4));
  store.saveSchemaObjectEmbedding(other, "nearest", along(0.1f));
  EXPECT_EQ(store.nearestSchemaObjects(profile, zeros(), 10),
            (std::vector<NearestSchemaObject>{{"near", 1.0}, {"", 4.0}, {"far", 9.0}}));
  // A limit of 2 cuts the three matches to two, and 0 gives an empty result instead of an error.
  EXPECT_EQ(store.nearestSchemaObjects(profile, zeros(), 2).size(), 2u);
  EXPECT_TRUE(store.nearestSchemaObjects(profile, zeros(), 0).empty());
}

}  // namespace
}  // namespace orvel
