#pragma once
// A test with a main loop it pumps itself, for the result buffers that apply their events
// on the main actor.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>

#include "OrvelPlatform/MainActor.h"
#include "OrvelPlatform/Task.h"
#include "OrvelPlatform/testing/Patience.h"

namespace orvel::testing {

class MainLoopTest : public ::testing::Test {
 protected:
  void SetUp() override { loop = TestMainLoop::install(); }
  void TearDown() override {
    waitForDetachedWork(orvel::testing::kPatience);
    loop->runPending();
    MainActor::uninstall();
  }
  // Pumps until the buffer's consumption has ended.
  template <class Buffer>
  bool finish(const std::shared_ptr<Buffer>& buffer) {
    return loop->runUntil([&] { return !buffer->isConsuming(); });
  }
  std::shared_ptr<TestMainLoop> loop;
};

}  // namespace orvel::testing
