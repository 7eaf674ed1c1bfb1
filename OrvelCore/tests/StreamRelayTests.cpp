#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

#include "OrvelCore/StreamRelay.h"

using namespace orvel;
using namespace std::chrono_literals;

// A drain stops once its budget has passed, leaves the rest waiting ahead of what came
// since, and the drains after it hand everything on in the order it was put; while one is
// queued, no other is asked for.
TEST(EventMailbox, ADrainStopsAtItsBudgetAndTheRestFollowsInOrder) {
  EventMailbox<int> mailbox;
  EXPECT_TRUE(mailbox.put(0));  // the first asks for a drain
  for (int i = 1; i < 10; ++i) EXPECT_FALSE(mailbox.put(i));
  std::vector<int> handed;
  auto slow = [&](int n) {
    handed.push_back(n);
    std::this_thread::sleep_for(2ms);
    if (n == 0) {
      EXPECT_FALSE(mailbox.put(100));  // comes while the drain runs: none more is queued
    }
  };
  EXPECT_TRUE(mailbox.drain(slow, 5ms));
  EXPECT_GE(handed.size(), 1u);
  EXPECT_LT(handed.size(), 10u);
  int drains = 1;
  while (mailbox.drain(slow, 5ms)) ++drains;
  EXPECT_GE(drains, 2);
  std::vector<int> expected{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 100};
  EXPECT_EQ(handed, expected);
  EXPECT_FALSE(mailbox.drain(slow, 5ms));  // nothing left
  EXPECT_EQ(handed.size(), expected.size());
  EXPECT_TRUE(mailbox.put(7));  // emptied, the next event asks for a drain again
}

// A drain does not start an event that, as long as the longest one it has handed on,
// would end past its budget: the budget holds within an event, not after one.
TEST(EventMailbox, ADrainStopsBeforeAnEventThatWouldPassItsBudget) {
  EventMailbox<int> mailbox;
  for (int i = 0; i < 4; ++i) mailbox.put(i);
  std::vector<int> handed;
  auto slow = [&](int n) {
    handed.push_back(n);
    std::this_thread::sleep_for(3ms);
  };
  EXPECT_TRUE(mailbox.drain(slow, 5ms));
  EXPECT_EQ(handed, (std::vector<int>{0}));  // a second would have ended at 6 ms or later
  while (mailbox.drain(slow, 5ms)) {
  }
  EXPECT_EQ(handed, (std::vector<int>{0, 1, 2, 3}));
}

// Without a budget a drain takes everything waiting, however long it takes.
TEST(EventMailbox, ADrainWithoutABudgetTakesEverything) {
  EventMailbox<int> mailbox;
  for (int i = 0; i < 5; ++i) mailbox.put(i);
  std::vector<int> handed;
  EXPECT_FALSE(mailbox.drain([&](int n) {
    handed.push_back(n);
    std::this_thread::sleep_for(2ms);
  }));
  EXPECT_EQ(handed, (std::vector<int>{0, 1, 2, 3, 4}));
}
