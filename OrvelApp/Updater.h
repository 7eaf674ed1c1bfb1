#pragma once
// "Check for Updates…": this platform has no update framework, so the updater does nothing.
#include <memory>

namespace orvel {

class UpdaterControlling {
 public:
  virtual ~UpdaterControlling() = default;
  virtual void checkForUpdates() = 0;
  // False when checking does nothing here, so the caller tells the user instead.
  virtual bool canCheckForUpdates() const = 0;
};

class NoopUpdater : public UpdaterControlling {
 public:
  void checkForUpdates() override {}
  bool canCheckForUpdates() const override { return false; }
};

std::unique_ptr<UpdaterControlling> makeUpdater();

}  // namespace orvel
