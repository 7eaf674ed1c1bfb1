#pragma once
// What the program sets going before it reaches the window system, so that it overlaps
// the platform's own set-up (connecting to the display, loading its plug-ins): the local
// store opened (and on a first start made) for the two holders the main window's start
// opens it for, and fontconfig's configuration and font cache read before the first text
// is laid out.
#include <future>

namespace orvel {

class EarlyStart {
 public:
  // How many stores the main window's start opens: the query history's and the workspace's.
  static constexpr int kStoresOpened = 2;

  EarlyStart();
  // Waits for what is still running and closes the stores no one took.
  ~EarlyStart();
  EarlyStart(const EarlyStart&) = delete;
  EarlyStart& operator=(const EarlyStart&) = delete;

 private:
  std::future<void> fonts_;
};

}  // namespace orvel
