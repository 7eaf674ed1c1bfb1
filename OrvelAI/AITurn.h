#pragma once
// The transcript of a chat as the AI panel renders it: turns, the work timeline of an
// assistant turn with its tool actions, references to stored artifacts and the transcripts
// of the service's sub-agents. Plain values; the chat session changes them on the main
// actor. Work-timeline operations take the time from the caller and never read a clock.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "OrvelPlatform/Uuid.h"
#include "OrvelStore/ArtifactRecords.h"

namespace orvel {

using AIInstant = std::chrono::system_clock::time_point;

struct AIToolAction {
  enum class Status { running, completed, denied, failed };
  std::string name;
  Status status = Status::running;
  std::vector<std::string> inputs;
  std::vector<std::string> outputs;
  std::optional<std::string> payload;

  std::string statusLabel() const;
  bool isInspectable() const { return payload && !payload->empty(); }
  bool hasDetail() const { return !inputs.empty() || !outputs.empty(); }
  bool operator==(const AIToolAction&) const = default;
};

struct ArtifactRef {
  Uuid artifactID;
  std::int64_t versionNumber = 0;
  std::string title;
  Artifact::Kind kind = Artifact::Kind::other;

  // {"artifactID" (upper case), "versionNumber", "title", "kind"}.
  nlohmann::json toJSON() const;
  // Throws std::invalid_argument naming the member that is missing or malformed.
  static ArtifactRef fromJSON(const nlohmann::json& object);
  bool operator==(const ArtifactRef&) const = default;
};

struct AIWorkStep {
  enum class Phase { open, closed };
  Uuid id = Uuid::random();
  std::string narration;
  std::string provisionalText;
  std::vector<AIToolAction> actions;
  std::vector<ArtifactRef> artifactRefs;
  Phase phase = Phase::open;
  AIInstant startedAt{};
  std::optional<AIInstant> endedAt;

  std::vector<std::string> toolNames() const;
  bool operator==(const AIWorkStep&) const = default;
};

// The timeline of one assistant turn. At most one step is open, and only the last one.
class AIWorkBlock {
 public:
  AIWorkBlock() = default;
  AIWorkBlock(std::vector<AIWorkStep> steps, std::optional<AIInstant> startedAt,
              std::optional<std::chrono::duration<double>> duration, bool hadToolCall, bool hadReasoning,
              std::int64_t toolCallCount);

  const std::vector<AIWorkStep>& steps() const { return steps_; }
  const std::optional<AIInstant>& startedAt() const { return startedAt_; }
  const std::optional<std::chrono::duration<double>>& duration() const { return duration_; }
  bool hadToolCall() const { return hadToolCall_; }
  bool hadReasoning() const { return hadReasoning_; }
  std::int64_t toolCallCount() const { return toolCallCount_; }

  std::optional<std::size_t> openStepIndex() const;
  void note(const std::string& text, AIInstant now);
  void noteReasoning(AIInstant now);
  void appendProvisionalText(const std::string& text, AIInstant now);
  // Where the new action was placed: (step index, action index).
  std::pair<std::size_t, std::size_t> toolCallStarted(const std::string& name, std::vector<std::string> inputs,
                                                      std::optional<std::string> payload, AIInstant now);
  void toolCallFinished(std::size_t stepIndex, std::size_t actionIndex, AIToolAction::Status status,
                        std::vector<std::string> outputs);
  void attachArtifact(const ArtifactRef& ref, std::size_t stepIndex);
  void setFallbackNarration(const std::string& text, std::size_t index);
  void roundBoundaryCrossed(AIInstant now) { closeOpenStep(now); }
  void closeOpenStep(AIInstant now);
  // True the first time the timeline ends (always, while no work was ever recorded).
  bool finish(AIInstant now);
  // Takes the last step's provisional text out; a step left with nothing is removed.
  std::string promoteProvisionalText();

  bool operator==(const AIWorkBlock&) const = default;

 private:
  void startClock(AIInstant now);
  std::size_t openStep(const std::string& narration, AIInstant now);

  std::vector<AIWorkStep> steps_;
  std::optional<AIInstant> startedAt_;
  std::optional<std::chrono::duration<double>> duration_;
  bool hadToolCall_ = false;
  bool hadReasoning_ = false;
  std::int64_t toolCallCount_ = 0;
};

struct AITurn {
  enum class Role { user, assistant };
  // Where a user message is on its way: every message is in exactly one of these.
  // `waitingForService` waits behind an earlier message that goes first; `answering` has
  // reached the service and its answer streams; `stopped` had its reply stopped by the user
  // before any of it arrived; `unanswered` reached the service, whose reply held no answer.
  enum class Delivery {
    answered, sending, waitingForNetwork, waitingForService, failed, answeredInPart, answering, stopped, unanswered
  };
  Uuid id = Uuid::random();
  Role role = Role::user;
  std::optional<Uuid> messageID;
  std::string text;
  std::string plan;
  AIWorkBlock work;
  std::vector<ArtifactRef> artifactRefs;
  Delivery delivery = Delivery::answered;  // user turns
  std::string deliveryProblem;             // failed, answeredInPart: what happened
  std::string failedAt;                    // failed: the service address it did not reach
  bool incomplete = false;                 // assistant turns: the answer was cut off

  AITurn() = default;
  AITurn(Uuid id, Role role, std::string text, std::string plan = {}, std::vector<AIWorkStep> workSteps = {},
         bool hadToolCall = false, std::optional<std::chrono::duration<double>> workDuration = std::nullopt,
         std::optional<AIInstant> workStartedAt = std::nullopt, std::vector<ArtifactRef> artifactRefs = {},
         std::optional<Uuid> messageID = std::nullopt);

  const std::vector<AIWorkStep>& workSteps() const { return work.steps(); }
  bool hadToolCall() const { return work.hadToolCall(); }
  std::int64_t toolCallCount() const { return work.toolCallCount(); }
  const std::optional<std::chrono::duration<double>>& workDuration() const { return work.duration(); }
  const std::optional<AIInstant>& workStartedAt() const { return work.startedAt(); }
  bool hadReasoning() const { return work.hadReasoning(); }
  // A user message that has no full answer yet: it is kept (with the conversation) until
  // it has one.
  bool isPending() const { return role == Role::user && delivery != Delivery::answered; }
  // One that did not reach the service (as far as the client can tell): it goes again
  // before any message written after it.
  bool isUnsent() const {
    return role == Role::user && (delivery == Delivery::failed || delivery == Delivery::waitingForNetwork);
  }
  // One that Retry sends again: an unsent one, and one that reached the service but has no
  // full answer (cut off, stopped, not answered), which only the user's word asks again.
  bool isRetryable() const {
    return isUnsent() ||
           (role == Role::user && (delivery == Delivery::answeredInPart || delivery == Delivery::stopped ||
                                   delivery == Delivery::unanswered));
  }
  static const char* deliveryName(Delivery delivery);
  static Delivery deliveryNamed(std::string_view name);
  bool operator==(const AITurn&) const = default;
};

struct SubAgentTranscript {
  std::string id;  // the sub-agent's thread id
  Uuid parentTurnID;
  std::string text;
  std::vector<std::string> tools;
  bool operator==(const SubAgentTranscript&) const = default;
};

// The turns of a thread's message objects, in order: "role", "content" and "plan" are
// read (other types count as empty), both texts trimmed; a message with neither text, and
// a role other than "user" or "assistant", is dropped. Never fails.
std::vector<AITurn> conversationTurns(const nlohmann::json& messages);

}  // namespace orvel
