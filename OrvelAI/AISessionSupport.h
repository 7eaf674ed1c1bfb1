#pragma once
// Small helpers shared by the chat session's source files; not part of its interface.
#include <future>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "OrvelAI/AIText.h"
#include "OrvelPlatform/MainActor.h"

namespace orvel::aisession {

// Runs `job` on the main actor and waits for it (in place on the main thread).
template <class F>
auto onMain(F&& job) {
  return MainActor::run(std::forward<F>(job));
}

// The value of a store future, or none when the operation failed.
template <class T>
std::optional<T> awaitOrNone(std::future<T> future) {
  try {
    return future.get();
  } catch (...) {
    return std::nullopt;
  }
}

inline bool awaitSucceeded(std::future<void> future) {
  try {
    future.get();
    return true;
  } catch (...) {
    return false;
  }
}

inline std::string trimmedText(std::string_view text) { return std::string(aitext::trimmed(text)); }

// Unicode lower case.
std::string lowercased(std::string_view text);

inline constexpr std::string_view interactionMarker = "local:interaction";
inline constexpr std::string_view restoreFailedText = "The saved AI request could not be restored safely.";
inline constexpr std::string_view expiredText = "This AI request expired. Ask the agent to try again.";
inline constexpr std::string_view responseMayHaveArrivedText =
    "Your response may have been received, so DizuvAD will not send it again automatically.";
inline constexpr std::string_view toolResultAmbiguousText =
    "The result may have been received, so DizuvAD stopped safely instead of sending it twice.";

}  // namespace orvel::aisession
