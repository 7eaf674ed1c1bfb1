/*
 * Exercises Stream from both ends: a Continuation yields events and next() takes them. make runs a
 * producer in the background, makeWithContinuation gives both ends to the test, and pulling calls
 * a function on the reader's thread instead. A stream ends once, as finished, failed or cancelled;
 * its termination hook receives that reason, and next() gives no value from then on, after
 * rethrowing a failure once. With a capacity set, yield waits for room, and a cancel or a dropped
 * consumer has to wake it with false.
 */
#include "OrvelPlatform/Stream.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <future>
#include <optional>
#include <stdexcept>
#include <thread>
#include <vector>

using namespace orvel;
using namespace std::chrono_literals;

TEST(Stream, DeliversEventsInOrderThenEnds) {
  // The producer never calls finish; returning from it is what ends the stream.
  auto stream = Stream<int>::make([](const Stream<int>::Continuation& c) {
    for (int i = 0; i < 1000; ++i) c.yield(i);
  });
  std::vector<int> received;
  while (auto v = stream.next()) received.push_back(*v);
  ASSERT_EQ(received.size(), 1000u);
  for (int i = 0; i < 1000; ++i) EXPECT_EQ(received[i], i);
  EXPECT_FALSE(stream.next().has_value());  // stays ended
}

TEST(Stream, ProducerStartsAtOnceAndNeverWaitsForTheConsumer) {
  std::promise<void> produced;
  auto done = produced.get_future();
  auto stream = Stream<int>::make([&](const Stream<int>::Continuation& c) {
    // No capacity has been set, so yield does not wait and the 200000 events pile up unread.
    for (int i = 0; i < 200000; ++i) c.yield(i);
    produced.set_value();
  });
  // Nothing has been read, yet the producer runs to its end.
  ASSERT_EQ(done.wait_for(10s), std::future_status::ready);
  long count = 0;
  while (stream.next()) ++count;
  EXPECT_EQ(count, 200000);
}

TEST(Stream, EventsBeforeAFailureAreDeliveredThenTheFailureIsRethrown) {
  auto stream = Stream<int>::make([](const Stream<int>::Continuation& c) {
    c.yield(1);
    c.yield(2);
    // An exception that leaves the producer becomes the stream's failure, queued behind the two
    // events already yielded.
    throw std::runtime_error("engine went away");
  });
  EXPECT_EQ(stream.next(), 1);
  EXPECT_EQ(stream.next(), 2);
  try {
    stream.next();
    FAIL() << "expected the failure";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "engine went away");
  }
  // The failure is handed over once; after that the stream looks like any other ended one.
  EXPECT_FALSE(stream.next().has_value());
}

TEST(Stream, TerminationHookRunsOnceWithTheReason) {
  struct Case {
    const char* name;
    std::function<void(const Stream<int>::Continuation&)> end;
    StreamTermination expected;
  };
  std::vector<Case> cases = {
      {"finish", [](auto& c) { c.finish(); }, StreamTermination::finished},
      {"fail", [](auto& c) { c.fail(std::runtime_error("x")); }, StreamTermination::failed},
  };
  for (const auto& tc : cases) {
    auto [stream, c] = Stream<int>::makeWithContinuation();
    std::atomic<int> calls{0};
    std::optional<StreamTermination> reason;
    c.onTermination([&](StreamTermination r) {
      reason = r;
      ++calls;
    });
    // The first ending decides. The cancel and the finish after it must neither run the hook again
    // nor change the reason, which can be read without waiting because the hook has run when the
    // ending call returns.
    tc.end(c);
    stream.cancel();
    c.finish();
    EXPECT_EQ(calls.load(), 1) << tc.name;
    EXPECT_EQ(reason, tc.expected) << tc.name;
  }
}

TEST(Stream, CancelStopsTheProducerAndDropsLaterEvents) {
  std::promise<void> started;
  std::atomic<bool> stopSeen{false};
  std::atomic<int> hookCalls{0};
  std::atomic<bool> lateYieldAccepted{true};
  std::promise<void> ended;
  auto stream = Stream<int>::make([&](const Stream<int>::Continuation& c) {
    c.onTermination([&](StreamTermination r) {
      EXPECT_EQ(r, StreamTermination::cancelled);
      ++hookCalls;
    });
    c.yield(1);
    started.set_value();
    auto token = c.stopToken();
    while (!token.stop_requested()) std::this_thread::sleep_for(1ms);
    stopSeen = true;
    // Yielding to an ended stream is allowed: the event is dropped and the result is false, which
    // tells a producer to stop.
    lateYieldAccepted = c.yield(2);
    ended.set_value();
  });
  // By now the hook is installed and event 1 is buffered, so the cancel meets a running producer
  // and has an event to drop.
  started.get_future().wait();
  std::thread([&] { stream.cancel(); }).join();  // from another thread
  // Set after the producer's last write, so the results below are complete once this is ready.
  ASSERT_EQ(ended.get_future().wait_for(5s), std::future_status::ready);
  EXPECT_TRUE(stopSeen);
  EXPECT_FALSE(lateYieldAccepted);
  EXPECT_EQ(hookCalls.load(), 1);
  EXPECT_FALSE(stream.next().has_value());  // the buffered event went with the cancel
}

TEST(Stream, DroppingTheConsumerCancelsTheProducer) {
  std::atomic<int> hookCalls{0};
  std::promise<StreamTermination> reason;
  {
    auto stream = Stream<int>::make([&](const Stream<int>::Continuation& c) {
      c.onTermination([&](StreamTermination r) {
        ++hookCalls;
        reason.set_value(r);
      });
      while (!c.stopToken().stop_requested()) std::this_thread::sleep_for(1ms);
    });
    // Gives the producer time to install its hook. If it is slower than that, the hook still runs,
    // at the moment it is installed.
    std::this_thread::sleep_for(10ms);
  }
  auto f = reason.get_future();
  ASSERT_EQ(f.wait_for(5s), std::future_status::ready);
  EXPECT_EQ(f.get(), StreamTermination::cancelled);
  // The producer can outlive its stream, so this waits until it has ended before the locals it
  // holds by reference go out of scope, and before the final count of hook calls.
  ASSERT_TRUE(waitForDetachedWork(5s));
  EXPECT_EQ(hookCalls.load(), 1);
}

// Waits (generously: machines are loaded) until `reached` holds.
static bool eventually(const std::function<bool()>& reached) {
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (!reached()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

TEST(BoundedStream, ProducerWaitsAtCapacityUntilTheConsumerReads) {
  auto [stream, c] = Stream<int>::makeWithContinuation();
  stream.setCapacity(3);
  std::atomic<int> yielded{0};
  // The thread gets its own copy of the continuation and shares the other locals by reference.
  std::thread producer([&, c = c] {
    for (int i = 0; i < 50; ++i) {
      // With 0, 1 and 2 unread, the yield of 3 waits, so the count stops at 3. One read makes room
      // for one event, and the count stops again at 4.
      if (!c.yield(i)) return;
      ++yielded;
    }
    c.finish();
  });
  ASSERT_TRUE(eventually([&] { return yielded.load() == 3; }));
  // Left alone for a while, the producer stays at the capacity.
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(yielded.load(), 3);
  EXPECT_EQ(stream.next(), 0);
  ASSERT_TRUE(eventually([&] { return yielded.load() == 4; }));
  std::this_thread::sleep_for(20ms);
  EXPECT_EQ(yielded.load(), 4);
  std::vector<int> rest;
  while (auto v = stream.next()) rest.push_back(*v);
  // Joined only after the stream has been read to its end: with unread events at the capacity, the
  // producer would still be waiting in yield and the join would never return.
  producer.join();
  ASSERT_EQ(rest.size(), 49u);
  for (int i = 0; i < 49; ++i) EXPECT_EQ(rest[static_cast<std::size_t>(i)], i + 1);
}

TEST(BoundedStream, CancelWakesAProducerWaitingAtCapacity) {
  auto [stream, c] = Stream<int>::makeWithContinuation();
  stream.setCapacity(1);
  std::atomic<int> hookCalls{0};
  c.onTermination([&](StreamTermination r) {
    EXPECT_EQ(r, StreamTermination::cancelled);
    ++hookCalls;
  });
  std::atomic<bool> firstAccepted{false};
  std::promise<bool> second;
  std::thread producer([&, c = c] {
    firstAccepted = c.yield(1);
    second.set_value(c.yield(2));  // waits: the first is unread
  });
  // After this the producer is in its second yield or about to enter it. Both ways must give
  // false: the cancel wakes the waiting call, or the call finds the stream ended.
  ASSERT_TRUE(eventually([&] { return firstAccepted.load(); }));
  std::thread([&] { stream.cancel(); }).join();  // from another thread
  auto result = second.get_future();
  ASSERT_EQ(result.wait_for(10s), std::future_status::ready);
  EXPECT_FALSE(result.get());  // the waiting event was dropped
  producer.join();
  EXPECT_EQ(hookCalls.load(), 1);
  EXPECT_FALSE(stream.next().has_value());
}

TEST(BoundedStream, DroppingTheConsumerWakesAWaitingProducer) {
  std::promise<bool> lastAccepted;
  // Declared outside the scope so that the thread can be joined after the stream is gone.
  std::thread producer;
  {
    auto [stream, c] = Stream<int>::makeWithContinuation();
    stream.setCapacity(2);
    producer = std::thread([&, c = c] {
      bool accepted = true;
      // One read and a capacity of 2 let at most three events in, 0 to 2. The yield of 3 waits
      // until the scope's end drops the consumer, then gives false and ends the loop.
      for (int i = 0; i < 100 && accepted; ++i) accepted = c.yield(i);
      lastAccepted.set_value(accepted);
    });
    EXPECT_EQ(stream.next(), 0);
  }
  auto f = lastAccepted.get_future();
  ASSERT_EQ(f.wait_for(10s), std::future_status::ready);
  EXPECT_FALSE(f.get());
  producer.join();
}

TEST(BoundedStream, LiftingTheCapacityReleasesTheProducer) {
  auto [stream, c] = Stream<int>::makeWithContinuation();
  stream.setCapacity(1);
  std::atomic<int> yielded{0};
  std::thread producer([&, c = c] {
    // Counted after yield returns, so an event still waiting for room is not included.
    for (int i = 0; i < 10; ++i) c.yield(i), ++yielded;
    c.finish();
  });
  ASSERT_TRUE(eventually([&] { return yielded.load() == 1; }));
  // A capacity of 0 means no limit, not room for nothing: the yield waiting with the second event
  // returns, and the others follow without a read.
  stream.setCapacity(0);
  ASSERT_TRUE(eventually([&] { return yielded.load() == 10; }));
  producer.join();
  int count = 0;
  while (stream.next()) ++count;
  EXPECT_EQ(count, 10);
}

TEST(Stream, CancelRacingWithFinishTerminatesExactlyOnce) {
  for (int round = 0; round < 300; ++round) {
    auto [stream, c] = Stream<int>::makeWithContinuation();
    std::atomic<int> calls{0};
    c.onTermination([&](StreamTermination) { ++calls; });
    std::atomic<bool> go{false};
    std::thread producer([&, c = c] {
      // Both threads spin on go, so that finish and cancel start nearly together and the 300
      // rounds can meet in different orders. Either may win, so the hook's reason is not compared,
      // just that it ran once.
      while (!go) {
      }
      c.yield(1);
      c.finish();
    });
    std::thread canceller([&] {
      while (!go) {
      }
      stream.cancel();
    });
    go = true;
    producer.join();
    canceller.join();
    ASSERT_EQ(calls.load(), 1) << "round " << round;
  }
}

TEST(Stream, HookInstalledAfterTheEndRunsAtOnce) {
  auto [stream, c] = Stream<int>::makeWithContinuation();
  stream.cancel();
  std::optional<StreamTermination> reason;
  // The hook runs inside this call with the reason kept from the cancel; otherwise a producer that
  // installs its hook late would never learn of the end.
  c.onTermination([&](StreamTermination r) { reason = r; });
  EXPECT_EQ(reason, StreamTermination::cancelled);
}

TEST(Stream, NextWithTimeoutTellsATimeoutFromTheEnd) {
  auto [stream, c] = Stream<int>::makeWithContinuation();
  bool timedOut = false;
  EXPECT_FALSE(stream.next(20ms, timedOut).has_value());
  EXPECT_TRUE(timedOut);
  c.yield(7);
  // The flag is still true from the timeout above, so next() must clear it itself when it returns
  // an event.
  EXPECT_EQ(stream.next(1s, timedOut), 7);
  EXPECT_FALSE(timedOut);
  c.finish();
  EXPECT_FALSE(stream.next(1s, timedOut).has_value());
  EXPECT_FALSE(timedOut);
}

TEST(PullingStream, PullsOnTheConsumersThreadAndEndsOnce) {
  std::vector<StreamTermination> ends;
  const auto consumer = std::this_thread::get_id();
  int pulled = 0;
  auto stream = Stream<int>::pulling(
      [&](const std::stop_token&) -> std::optional<int> {
        EXPECT_EQ(std::this_thread::get_id(), consumer);  // no thread of its own
        // An empty result is how the function ends the stream: three calls give 1, 2 and 3, the
        // fourth finishes it.
        if (pulled == 3) return std::nullopt;
        return ++pulled;
      },
      [&](StreamTermination reason) { ends.push_back(reason); });
  EXPECT_EQ(pulled, 0);  // nothing happens before the first next()
  std::vector<int> received;
  while (auto v = stream.next()) received.push_back(*v);
  EXPECT_EQ(received, (std::vector<int>{1, 2, 3}));
  EXPECT_FALSE(stream.next());
  EXPECT_EQ(pulled, 3);  // an ended stream asks no more
  // The stream has already finished, so this must not add a second entry to ends.
  stream.cancel();
  EXPECT_EQ(ends, std::vector<StreamTermination>{StreamTermination::finished});
}

TEST(PullingStream, AFailureIsThrownOnceThenTheStreamStaysEnded) {
  std::vector<StreamTermination> ends;
  auto stream = Stream<int>::pulling([](const std::stop_token&) -> std::optional<int> { throw std::runtime_error("boom"); },
                                     [&](StreamTermination reason) { ends.push_back(reason); });
  EXPECT_THROW(stream.next(), std::runtime_error);
  // The function throws whenever it is called, so getting no value here shows that it was not
  // called again.
  EXPECT_FALSE(stream.next());
  EXPECT_EQ(ends, std::vector<StreamTermination>{StreamTermination::failed});
}

TEST(PullingStream, CancellingFromAnotherThreadStopsABlockedPull) {
  auto [inner, out] = Stream<int>::makeWithContinuation();
  // Owned by both the pull function and the hook, so the inner stream lives as long as the outer
  // one keeps either of them.
  auto innerStream = std::make_shared<Stream<int>>(std::move(inner));
  std::atomic<bool> sawStop{false};
  auto stream = Stream<int>::pulling(
      [innerStream, &sawStop](const std::stop_token& stop) -> std::optional<int> {
        // This call does not look at the stop token, so the cancel has to reach it through the
        // inner stream.
        auto v = innerStream->next();
        if (stop.stop_requested()) sawStop = true;
        return v;
      },
      [innerStream](StreamTermination reason) {
        // Has to run while the pull is still blocked: cancelling the inner stream is what makes
        // its next() return, with no value.
        if (reason == StreamTermination::cancelled) innerStream->cancel();
      });
  out.yield(7);
  EXPECT_EQ(stream.next(), 7);
  std::thread canceller([&] {
    std::this_thread::sleep_for(20ms);
    stream.cancel();
  });
  EXPECT_FALSE(stream.next());  // blocked in the inner stream until the cancel
  canceller.join();
  EXPECT_TRUE(sawStop);
  EXPECT_FALSE(out.yield(8));  // the inner stream was ended too
}

TEST(PullingStream, PassesItsCapacityToTheStreamItReads) {
  auto [inner, out] = Stream<int>::makeWithContinuation();
  auto innerStream = std::make_shared<Stream<int>>(std::move(inner));
  auto stream = Stream<int>::pulling([innerStream](const std::stop_token&) { return innerStream->next(); }, nullptr,
                                     [innerStream](std::size_t events) { innerStream->setCapacity(events); });
  // Passed on by the third function given to pulling, so the limit takes effect where the producer
  // yields, in the inner stream.
  stream.setCapacity(1);
  std::promise<bool> second;
  std::thread producer([&, out = out] {
    out.yield(1);
    second.set_value(out.yield(2));  // waits in the inner stream
  });
  auto result = second.get_future();
  // Still waiting after 50 ms, because event 1 is unread and fills the capacity of 1. Reading it
  // through the outer stream makes the room.
  EXPECT_EQ(result.wait_for(50ms), std::future_status::timeout);
  EXPECT_EQ(stream.next(), 1);
  ASSERT_EQ(result.wait_for(10s), std::future_status::ready);
  EXPECT_TRUE(result.get());
  producer.join();
  EXPECT_EQ(stream.next(), 2);
}

TEST(PullingStream, DroppingAnUnreadStreamRunsTheHookWithoutPulling) {
  bool pulled = false;
  std::optional<StreamTermination> end;
  {
    auto stream = Stream<int>::pulling(
        [&](const std::stop_token&) -> std::optional<int> {
          pulled = true;
          return 1;
        },
        [&](StreamTermination reason) { end = reason; });
  }
  // Dropping the stream counts as a cancel, and the hook has run by the time the destructor
  // returns, so both locals can be read at once.
  EXPECT_FALSE(pulled);
  EXPECT_EQ(end, StreamTermination::cancelled);
}

// What the consumer hands back runs on the producer's thread: at its next yield, or at its
// end when it yields no more; once the stream has ended it is left to the caller.
TEST(Stream, WorkHandedBackRunsOnTheProducersThread) {
  for (bool endsAfter : {false, true}) {
    auto [stream, out] = Stream<int>::makeWithContinuation();
    std::promise<void> handed;
    // Plain ids without a lock: the producer's thread writes them, and they are read after it has
    // been joined.
    std::thread::id producerThread, ranOn;
    std::thread producer([&, out = out] {
      producerThread = std::this_thread::get_id();
      out.yield(1);
      // Holds the producer between its first yield and its next call until the work has been
      // handed over, so that next call is the one to run it.
      handed.get_future().wait();
      if (endsAfter)
        out.finish();
      else
        out.yield(2);
    });
    EXPECT_EQ(stream.next(), 1);
    std::function<void()> work = [&] { ranOn = std::this_thread::get_id(); };
    // Takes the function by reference: true means that the stream has taken the work and left the
    // variable empty, false that it is untouched and the caller must see to it.
    ASSERT_TRUE(stream.handBack(work));
    EXPECT_FALSE(work) << "taken";
    handed.set_value();
    producer.join();
    EXPECT_EQ(ranOn, producerThread) << (endsAfter ? "at the end" : "at the yield");
    if (!endsAfter) { EXPECT_EQ(stream.next(), 2); }
    // Ends the stream in the round that yielded a second event; in the other round it has already
    // finished and this changes nothing.
    stream.cancel();
    std::function<void()> late = [] {};
    EXPECT_FALSE(stream.handBack(late));
    EXPECT_TRUE(late) << "left to the caller";
  }
}

TEST(PullingStream, PassesWorkHandedBackToTheStreamItReads) {
  auto [inner, out] = Stream<int>::makeWithContinuation();
  auto innerStream = std::make_shared<Stream<int>>(std::move(inner));
  auto stream = Stream<int>::pulling([innerStream](const std::stop_token&) { return innerStream->next(); }, nullptr,
                                     nullptr,
                                     [innerStream](std::function<void()>& work) { return innerStream->handBack(work); });
  int ran = 0;
  std::function<void()> work = [&] { ++ran; };
  ASSERT_TRUE(stream.handBack(work));
  // The work waited in the inner stream for its producer's next yield. This thread is that
  // producer, so the work has run when the call returns.
  out.yield(1);
  EXPECT_EQ(ran, 1);
  // Without a way to pass it on, a pulling stream leaves it to the caller.
  auto plain = Stream<int>::pulling([](const std::stop_token&) { return std::optional<int>(); });
  std::function<void()> other = [] {};
  EXPECT_FALSE(plain.handBack(other));
  EXPECT_TRUE(other);
}
