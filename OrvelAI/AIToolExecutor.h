#pragma once
// The contract every agent tool is reached through. Executors never throw: every failure
// is a ToolOutcome. A lease is asked before and during the work whether the call may still
// act, so that a call whose turn went stale ends as a denial.
#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "OrvelAI/AIEvent.h"
#include "OrvelAI/AIToolSpec.h"
#include "OrvelAI/ToolOutcome.h"

namespace orvel {

// The user's Stop for one call, shared by the turn and the executor: a read the executor
// can end (on the server too) ends at once; work it cannot take back, such as a write that
// was sent, runs to its end and says so, and the turn ends after it.
struct AIToolStop {
  std::atomic<bool> requested{false};
  std::atomic<bool> runsToEnd{false};
};

// Shared by the caller and the executor for one call; asked afresh every time.
class AIExecutionLease {
 public:
  explicit AIExecutionLease(std::function<bool()> validate, std::shared_ptr<AIToolStop> stop = nullptr)
      : validate_(std::move(validate)), stop_(stop ? std::move(stop) : std::make_shared<AIToolStop>()) {}
  bool isValid() const { return validate_ && validate_(); }
  AIToolStop& stop() const { return *stop_; }
  static std::shared_ptr<AIExecutionLease> alwaysValid() {
    return std::make_shared<AIExecutionLease>([] { return true; });
  }

 private:
  std::function<bool()> validate_;
  std::shared_ptr<AIToolStop> stop_;
};

class AIToolExecutor {
 public:
  virtual ~AIToolExecutor() = default;

  // Blocking; runs the call without a lease.
  virtual ToolOutcome execute(const AIToolCall& call) = 0;
  // Blocking; the default denies without running anything.
  virtual ToolOutcome execute(const AIToolCall& call, const std::shared_ptr<AIExecutionLease>& lease);
  virtual std::vector<AIToolSpec> toolSpecs() const { return {}; }
  // The growing text of a proposal while its arguments still stream in.
  virtual void streamPropose(const std::string& partialText) { (void)partialText; }
  // Changes whenever the offered tools change; by default the executor's type name, which
  // never changes.
  virtual std::string capabilityGeneration() const;
};

}  // namespace orvel
