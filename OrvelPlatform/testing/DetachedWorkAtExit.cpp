// Every test program ends as the application does: only once the work its tests left on
// detached threads (a cancel still closing the connection it sent the cancel on, say) has
// ended, so that exit() does not tear the libraries down under that work.
#include <gtest/gtest.h>

#include <chrono>

#include "OrvelPlatform/Task.h"
#include "OrvelPlatform/testing/Patience.h"

namespace {

class DetachedWorkAtExit : public ::testing::Environment {
 public:
  void TearDown() override { orvel::waitForDetachedWork(orvel::testing::kPatience); }
};

[[maybe_unused]] const auto* const registered = ::testing::AddGlobalTestEnvironment(new DetachedWorkAtExit);

}  // namespace
