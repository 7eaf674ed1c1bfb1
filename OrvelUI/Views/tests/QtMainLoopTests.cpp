#include <gtest/gtest.h>

#include <chrono>
#include <functional>

#include <QCoreApplication>
#include <QTimer>

#include "OrvelUI/Views/Shell/QtMainLoop.h"

using namespace orvel;

namespace {

void busyFor(std::chrono::milliseconds span) {
  const auto until = std::chrono::steady_clock::now() + span;
  while (std::chrono::steady_clock::now() < until) {
  }
}

}  // namespace

// A job that queues itself again as soon as it has run, as a fast reader's drains do,
// still leaves the window's timers their turn between its runs.
TEST(QtMainLoop, JobsQueuedForIdleLetTimersFireBetweenThem) {
  QtMainLoop loop;
  int beats = 0;
  QTimer beat;
  beat.setTimerType(Qt::PreciseTimer);
  beat.setInterval(1);
  QObject::connect(&beat, &QTimer::timeout, [&] { ++beats; });
  beat.start();
  constexpr int runs = 40;
  int ran = 0;
  std::function<void()> job = [&] {
    busyFor(std::chrono::milliseconds(2));
    if (++ran < runs) loop.postWhenIdle(job);
  };
  loop.postWhenIdle(job);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (ran < runs && std::chrono::steady_clock::now() < deadline)
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
  beat.stop();
  ASSERT_EQ(ran, runs);
  // Each run is longer than the beat, so a beat is due at every turn between two runs.
  // Queued as plain posted calls, the runs leave the timer every other turn only.
  EXPECT_GE(beats, runs * 3 / 4);
}
