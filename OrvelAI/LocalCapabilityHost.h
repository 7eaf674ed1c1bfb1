#pragma once
// Stands between the chat session and the workspace's tool executor. For each turn it
// snapshots the offered tools, turns them into the advertisement the message carries,
// checks the service's acceptance against the snapshot, and then lets a tool call through
// only when it was advertised this turn and, in a negotiated turn, accepted with exactly
// the versions, risk, approval and capability-set digest the call carries. A change of
// the offered tools during a turn fails every further call of that turn.
//
// Thread-safe: the state is guarded by the host's own lock, which is never held while
// the wrapped executor runs.
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "OrvelAI/AICapabilityAdvertisement.h"
#include "OrvelAI/AICapabilityRecords.h"
#include "OrvelAI/AIToolExecutor.h"

namespace orvel {

class LocalCapabilityHost : public AIToolExecutor {
 public:
  explicit LocalCapabilityHost(std::shared_ptr<AIToolExecutor> executor);
  ~LocalCapabilityHost() override;

  // Validates the tools and replaces the snapshot; a failure leaves the old one. Throws
  // LocalCapabilityError.
  AICapabilityAdvertisement beginTurn(const std::vector<AIToolSpec>& tools);
  // beginTurn, then the transport mode local.
  void beginLocalTurn(const std::vector<AIToolSpec>& tools);
  // The first mode of a snapshot sticks; a different one throws invalidAcceptance.
  void setTransportMode(AICapabilityTransportMode mode);
  // Checks the acceptance against the snapshot and stores it; throws invalidAcceptance.
  void accept(const AICapabilityAcceptance& acceptance);

  // The authorised run of one tool call; refusals come back as failed outcomes.
  ToolOutcome execute(const AIToolCall& call) override;
  // The same, with the user's Stop for the call.
  ToolOutcome executeStoppable(const AIToolCall& call, std::shared_ptr<AIToolStop> stop);
  using AIToolExecutor::execute;  // with a lease: the contract's default (denied)
  std::vector<AIToolSpec> toolSpecs() const override;
  void streamPropose(const std::string&) override {}
  // Forwards a live proposal preview to the wrapped executor while the tool may be used.
  void streamPropose(const std::string& partialText, const std::string& toolName);

  // The end-of-turn check, then the snapshot cleared, also when the check threw.
  void finishTurn();
  void suspendTurn();
  void abandonTurn();
  // Poisons the current snapshot until the next beginTurn.
  void invalidate();

  std::optional<AICapabilityTransportMode> transportMode() const;
  std::optional<AICapabilityAcceptance> acceptance() const;

 private:
  struct State;

  void validateTurnClosure() const;
  void clearSnapshot();

  std::shared_ptr<State> state_;  // leases hold it weakly
};

}  // namespace orvel
