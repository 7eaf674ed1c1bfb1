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

SerialExecutor& preparer() {
  static auto* executor = new SerialExecutor("result-prepare");
  return *executor;
}

}  // namespace

void prepare(std::function<void()> make) {
  preparer().post([make = std::move(make)]() mutable {
    make();
    make = nullptr;
  });
}

void release(std::function<void()> drop) {
  // Handed on by the preparing thread, which so has done what was asked of it before.
  preparer().post([drop = std::move(drop)]() mutable {
    releaser().post([drop = std::move(drop)]() mutable {
      drop();
      drop = nullptr;  // what it captured goes here too, not on the caller's thread
    });
  });
}

void waitForReleases() {
  preparer().drain();
  releaser().drain();
}

}  // namespace orvel::background
