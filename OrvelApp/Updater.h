#pragma once
// "Check for Updates…": this platform has no update framework, so the updater does nothing.
#include <memory>

namespace orvel {

class UpdaterControlling {
 public:
  virtual ~UpdaterControlling() = default;
  virtual void checkForUpdates() = 0;
};

class NoopUpdater : public UpdaterControlling {
 public:
  void checkForUpdates() override {}
};

std::unique_ptr<UpdaterControlling> makeUpdater();

}  // namespace orvel
