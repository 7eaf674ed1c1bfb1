#include "OrvelCore/BackgroundRelease.h"

#include "OrvelPlatform/SerialExecutor.h"

namespace orvel::background {

namespace {

// Never destroyed: a buffer may be dropped while the process exits, after other statics
// are gone.
SerialExecutor& releaser() {
  static auto* executor = new SerialExecutor("result-release");
  return *executor;
}

}  // namespace

void release(std::function<void()> drop) {
  releaser().post([drop = std::move(drop)]() mutable {
    drop();
    drop = nullptr;  // what it captured goes here too, not on the caller's thread
  });
}

void waitForReleases() { releaser().drain(); }

}  // namespace orvel::background
