#pragma once
// Test support, included by tests only: how a stream ends, waited for with a limit so a
// stream that never ends fails the test instead of hanging it.
#include <chrono>
#include <exception>
#include <string>

#include "OrvelPlatform/Stream.h"

namespace orvel::testing {

// Reads `stream` to its end: "" when it finished, the failure's what() when it failed,
// and "still running" when it had not ended within `limit`.
template <class T>
std::string endingWithin(Stream<T>& stream, std::chrono::steady_clock::duration limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  try {
    for (;;) {
      const auto left = deadline - std::chrono::steady_clock::now();
      if (left <= std::chrono::steady_clock::duration::zero()) return "still running";
      bool timedOut = false;
      if (!stream.next(left, timedOut)) return timedOut ? "still running" : "";
    }
  } catch (const std::exception& error) {
    return error.what();
  }
}

}  // namespace orvel::testing
