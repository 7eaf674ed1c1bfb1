#pragma once
// The on-device language model: one prompt in, text out, whole or as a stream of pieces.
// No on-device model exists on this platform: AppleFoundationProvider reports itself
// unavailable and fails every request with OnDeviceModelError, so every caller that asks
// for availability takes its "unavailable" branch.
#include <optional>
#include <stdexcept>
#include <string>

#include "OrvelPlatform/Stream.h"

namespace orvel {

class LocalCompletionProvider {
 public:
  virtual ~LocalCompletionProvider() = default;
  // Whether the model can be used now.
  virtual bool isAvailable() const = 0;
  // Blocking; the whole answer.
  virtual std::string complete(const std::string& prompt) = 0;
  // Pieces whose concatenation is the answer. By default complete() on a producer of its
  // own, its text yielded as one piece, or the stream failed with its error.
  virtual Stream<std::string> stream(const std::string& prompt);
};

// The error of a model that cannot be used here.
class OnDeviceModelError : public std::exception {
 public:
  static constexpr const char* domain = "OrvelAI";
  static constexpr int code = -1;
  const char* what() const noexcept override {
    return "Apple Foundation Models is not available on this device/toolchain.";
  }
};

class AppleFoundationProvider : public LocalCompletionProvider {
 public:
  bool isAvailable() const override { return false; }
  // A diagnostic line on the model's availability.
  static std::string availabilityDescription();
  std::string complete(const std::string& prompt) override;
  Stream<std::string> stream(const std::string& prompt) override;
};

// Turns the growing snapshots of a model's answer into pieces: a snapshot longer (in
// characters) than the last one used gives what lies past the old length; any other
// gives nothing and is not remembered.
class SnapshotPieces {
 public:
  std::optional<std::string> next(const std::string& snapshot);

 private:
  std::string last_;
};

}  // namespace orvel
