// The message tree: active branch, tips, sibling groups, and damaged links.
#include <gtest/gtest.h>

#include "OrvelStore/OrvelStore.h"
#include "TestSupport.h"

namespace orvel {
namespace {

// Reduces messages to their sequence numbers, so that branches compare as short lists in order.
std::vector<std::int64_t> seqs(const std::vector<AIMessageRecord>& messages) {
  std::vector<std::int64_t> out;
  for (const auto& m : messages) out.push_back(m.seq);
  return out;
}

// A conversation in which the user edited the second question (u2 -> u4) and then the
// first one (u0 -> u6):
//   u0 ─ a1 ┬ u2 ─ a3
//           └ u4 ─ a5
//   u6 ─ a7
struct EditedConversation {
  Uuid thread = Uuid::random();
  std::vector<AIMessageRecord> m;

  explicit EditedConversation(OrvelStore& store) {
    // The parent is an index into m and must already have been added. Since seq is the size of m
    // before the push, index and seq agree, and id(4) is the message drawn as u4.
    auto add = [&](const std::string& role, std::optional<std::size_t> parent) {
      auto seq = static_cast<std::int64_t>(m.size());
      m.push_back(test::aiMessage(thread, seq, role, parent ? std::optional(m[*parent].id) : std::nullopt));
      store.appendAIMessage(m.back());
    };
    add("user", std::nullopt);  // 0
    add("assistant", 0);        // 1
    add("user", 1);             // 2
    add("assistant", 2);        // 3
    add("user", 1);             // 4
    add("assistant", 4);        // 5
    add("user", std::nullopt);  // 6
    add("assistant", 6);        // 7
  }
  const Uuid& id(std::size_t seq) const { return m[seq].id; }
};

// One conversation serves all cases; only the thread's leaf moves. From leaf 5 the parents are 4,
// 1 and 0, and the result lists them root first: 0, 1, 4, 5. The synchronous and asynchronous
// reads must agree.
TEST(AIMessageTree, TheActiveBranchFollowsTheLeafUpToItsRoot) {
  OrvelStore store(":memory:");
  EditedConversation c(store);
  struct Case {
    std::optional<std::size_t> leaf;
    std::vector<std::int64_t> branch;
  };
  const std::vector<Case> cases = {
      {5, {0, 1, 4, 5}},  // after the first edit and its turn
      {3, {0, 1, 2, 3}},  // the edited version
      {7, {6, 7}},
      {1, {0, 1}},  // first message just edited: the branch is cut above it
      {std::nullopt, {}},
  };
  for (const auto& k : cases) {
    store.saveAIThread(test::aiThread(c.thread, k.leaf ? std::optional(c.id(*k.leaf)) : std::nullopt));
    EXPECT_EQ(seqs(store.activeAIMessages(c.thread)), k.branch);
    EXPECT_EQ(seqs(store.activeAIMessagesAsync(c.thread).get()), k.branch);
  }
  EXPECT_EQ(store.aiMessages(c.thread).size(), 8u);  // nothing is lost by editing
  EXPECT_TRUE(store.activeAIMessages(Uuid::random()).empty());
  // A leaf that matches no message gives an empty branch, not an error.
  store.setActiveLeafMessage(c.thread, Uuid::random());  // not a message of the thread
  EXPECT_TRUE(store.activeAIMessages(c.thread).empty());
  // Here the message is real and the thread is not; the call must pass quietly.
  EXPECT_NO_THROW(store.setActiveLeafMessage(Uuid::random(), c.id(0)));
  store.setActiveLeafMessage(c.thread, c.id(3));
  EXPECT_EQ(store.aiThread(c.thread)->activeLeafMessageID, c.id(3));
}

TEST(AIMessageTree, ActiveWindowsLeaveOutMarkedMessages) {
  OrvelStore store(":memory:");
  auto thread = Uuid::random();
  std::vector<AIMessageRecord> chain;
  // Indexed by seq: messages 1 and 2 carry the marker.
  const std::vector<bool> marked = {false, true, true, false, false, false};
  for (std::size_t seq = 0; seq < marked.size(); ++seq) {
    // Each message hangs below the one before it, so the active branch is the whole chain.
    auto m = test::aiMessage(thread, static_cast<std::int64_t>(seq), seq % 2 ? "assistant" : "user",
                             chain.empty() ? std::nullopt : std::optional(chain.back().id));
    if (marked[seq]) m.toolCalls = std::string(AIMessageRecord::interactionMarker);
    store.appendAIMessage(m);
    chain.push_back(m);
  }
  // An off-branch message that the windows must not see.
  store.appendAIMessage(test::aiMessage(thread, 6, "user", chain[3].id));
  store.saveAIThread(test::aiThread(thread, chain.back().id));

  // The full branch still contains the marked messages; only the windows below leave them out.
  EXPECT_EQ(seqs(store.activeAIMessages(thread)), (std::vector<std::int64_t>{0, 1, 2, 3, 4, 5}));
  struct Recent {
    int limit;
    std::vector<std::int64_t> expected;
  };
  // Marked messages are dropped before the limit is applied: a limit of 4 reaches back to 0.
  // Cutting to the last four first would leave only 3, 4 and 5.
  for (const auto& c : std::vector<Recent>{{2, {4, 5}}, {4, {0, 3, 4, 5}}, {50, {0, 3, 4, 5}}, {0, {}}})
    EXPECT_EQ(seqs(store.activeAIRecentMessagesAsync(thread, c.limit).get()), c.expected) << c.limit;
  struct Since {
    std::int64_t after;
    std::vector<std::int64_t> expected;
  };
  // The bound is exclusive: after 4 comes only 5, and -1 is needed to include message 0.
  for (const auto& c : std::vector<Since>{{-1, {0, 3, 4, 5}}, {0, {3, 4, 5}}, {4, {5}}, {5, {}}})
    EXPECT_EQ(seqs(store.activeAIMessagesAsync(thread, c.after).get()), c.expected) << c.after;
}

TEST(AIMessageTree, ResolveTipFollowsTheNewestChild) {
  OrvelStore store(":memory:");
  EditedConversation c(store);
  struct Case {
    std::size_t from, tip;
  };
  // From 0 the walk goes to 1, whose children are 2 and 4; it takes the newer 4 and ends at 5.
  // Starting at 2 stays in the older version and ends at 3.
  for (const auto& k : std::vector<Case>{{0, 5}, {1, 5}, {2, 3}, {4, 5}, {5, 5}, {6, 7}})
    EXPECT_EQ(store.resolveTip(c.thread, c.id(k.from)), c.id(k.tip)) << "from " << k.from;
  auto stranger = Uuid::random();
  // An id the thread does not know is returned unchanged.
  EXPECT_EQ(store.resolveTip(c.thread, stranger), stranger);
  EXPECT_EQ(store.resolveTip(Uuid::random(), c.id(0)), c.id(0));  // children of another thread do not count
}

TEST(AIMessageTree, SiblingGroupsHoldTheUserVersionsPerParent) {
  OrvelStore store(":memory:");
  EditedConversation c(store);
  // Keyed by parent, with the empty key for messages that start a conversation. Assistant replies
  // form no group, so parents 0, 2, 4 and 6 are absent. The vectors compare in order, older
  // version first.
  std::map<std::optional<Uuid>, std::vector<Uuid>> expected = {
      {std::nullopt, {c.id(0), c.id(6)}},
      {c.id(1), {c.id(2), c.id(4)}},
  };
  EXPECT_EQ(store.siblingGroups(c.thread), expected);
  EXPECT_TRUE(store.siblingGroups(Uuid::random()).empty());
}

TEST(AIMessageTree, ALinkToAnotherThreadEndsTheBranch) {
  OrvelStore store(":memory:");
  auto thread = Uuid::random(), other = Uuid::random();
  // The foreign message is stored too, so the link leads to an existing row and only the thread
  // differs.
  auto foreign = test::aiMessage(other, 0, "user", std::nullopt);
  auto first = test::aiMessage(thread, 0, "user", foreign.id);
  auto second = test::aiMessage(thread, 1, "assistant", first.id);
  for (const auto& m : {foreign, first, second}) store.appendAIMessage(m);
  store.saveAIThread(test::aiThread(thread, second.id));
  // The branch starts at first although its parentID is set, and the foreign message is not pulled
  // in.
  EXPECT_EQ(store.activeAIMessages(thread), (std::vector<AIMessageRecord>{first, second}));
}

TEST(AIMessageTree, CyclicLinksEndEveryWalk) {
  OrvelStore store(":memory:");
  auto thread = Uuid::random();
  // a <-> b point at each other; c points at itself; d hangs below b.
  auto a = test::aiMessage(thread, 0, "user", std::nullopt);
  auto b = test::aiMessage(thread, 1, "user", a.id);
  // The loop is closed afterwards because b needs a's id before a can point back at b.
  a.parentID = b.id;
  auto c = test::aiMessage(thread, 2, "user", std::nullopt);
  c.parentID = c.id;
  auto d = test::aiMessage(thread, 3, "assistant", b.id);
  // Here a is stored before its parent b, so appending must accept a link to a message that is not
  // there yet.
  for (const auto& m : {a, b, c, d}) store.appendAIMessage(m);

  store.saveAIThread(test::aiThread(thread, d.id));
  // From d the walk visits b and a, then meets b again and stops; root first that is 0, 1, 3.
  EXPECT_EQ(seqs(store.activeAIMessages(thread)), (std::vector<std::int64_t>{0, 1, 3}));
  // Three is the length of that branch, although the thread holds four messages.
  EXPECT_EQ(store.aiMessagesMissingEmbeddings(thread, std::nullopt).size(), 3u);
  store.saveAIThread(test::aiThread(thread, c.id));
  EXPECT_EQ(seqs(store.activeAIMessages(thread)), (std::vector<std::int64_t>{2}));
  EXPECT_EQ(seqs(store.activeAIRecentMessagesAsync(thread, 10).get()), (std::vector<std::int64_t>{2}));

  // b's newest child is d (created last), a leaf; a's child b leads there too.
  EXPECT_EQ(store.resolveTip(thread, a.id), d.id);
  // A message that is its own only child is its own tip.
  EXPECT_EQ(store.resolveTip(thread, c.id), c.id);
  auto groups = store.siblingGroups(thread);
  // Under b only a is listed, although d hangs there too, because d is an assistant message. A
  // missing group would read as an empty vector here and fail the comparison.
  EXPECT_EQ(groups[a.id], std::vector<Uuid>{b.id});
  EXPECT_EQ(groups[b.id], std::vector<Uuid>{a.id});
  EXPECT_EQ(groups[c.id], std::vector<Uuid>{c.id});
}

// Each message is the other's only child. From a the walk reaches b, whose child a was already
// visited, so b is the answer; starting at b gives a in the same way.
TEST(AIMessageTree, ACycleWithoutLeavesReturnsTheLastMessageBeforeItCloses) {
  OrvelStore store(":memory:");
  auto thread = Uuid::random();
  auto a = test::aiMessage(thread, 0, "user", std::nullopt);
  auto b = test::aiMessage(thread, 1, "assistant", a.id);
  a.parentID = b.id;
  store.appendAIMessage(a);
  store.appendAIMessage(b);
  EXPECT_EQ(store.resolveTip(thread, a.id), b.id);
  EXPECT_EQ(store.resolveTip(thread, b.id), a.id);
}

}  // namespace
}  // namespace orvel
