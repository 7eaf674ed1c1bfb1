/*
 * Runs a blocking completion as a one-piece stream, answers requests to the on-device model with
 * an error, and cuts growing snapshots into newly added text.
 */
#include "OrvelAI/LocalCompletionProvider.h"

#include <memory>

#include "OrvelAI/AIText.h"

namespace orvel {

Stream<std::string> LocalCompletionProvider::stream(const std::string& prompt) {
  // The producer uses the provider until complete() returns: callers keep the provider
  // alive until the stream has ended.
  return Stream<std::string>::make([this, prompt](const Stream<std::string>::Continuation& out) {
    out.yield(complete(prompt));
  });
}

std::string AppleFoundationProvider::availabilityDescription() {
  return "unavailable: no on-device language model on this platform";
}

std::string AppleFoundationProvider::complete(const std::string&) { throw OnDeviceModelError(); }

Stream<std::string> AppleFoundationProvider::stream(const std::string&) {
  return Stream<std::string>::failing(OnDeviceModelError());
}

std::optional<std::string> SnapshotPieces::next(const std::string& snapshot) {
  const std::size_t known = aitext::characterCount(last_);
  // Lengths in characters decide, not the text itself: after "Hello", "Help!" also has 5 and gives
  // nothing, while "Hello you" has 9 and gives " you".
  if (aitext::characterCount(snapshot) <= known) return std::nullopt;
  std::string piece = snapshot.substr(aitext::characterPrefix(snapshot, known).size());
  last_ = snapshot;
  return piece;
}

}  // namespace orvel
