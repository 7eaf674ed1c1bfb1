#pragma once
// The main actor on Qt's GUI thread: jobs are queued onto the application object's
// event loop, so they run between events like any other queued call.
#include "OrvelPlatform/MainActor.h"

namespace orvel {

class QtMainLoop : public MainLoop {
 public:
  // Call on the GUI thread once the QApplication exists.
  QtMainLoop();
  void post(std::function<void()> job) override;
  void postDelayed(std::chrono::milliseconds delay, std::function<void()> job) override;
  void postWhenIdle(std::function<void()> job) override;
  bool isMainThread() const override;
};

}  // namespace orvel
