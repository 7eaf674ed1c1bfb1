/*
 * Builds the work timeline of an assistant turn from notes, provisional text and tool calls, and
 * converts artifact references to and from JSON. Incoming work goes to the open last step, which
 * is created when there is none; closing a step or finishing the block stamps the caller's time.
 * Tool calls are addressed by step and action index, so a result can still be recorded after its
 * step has closed.
 */
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "OrvelAI/AITurn.h"
#include "OrvelPlatform/RawEnum.h"

namespace orvel {

std::string AIToolAction::statusLabel() const {
  switch (status) {
    case Status::running: return "Running";
    case Status::completed: return "Completed";
    case Status::denied: return "Denied";
    case Status::failed: return "Failed";
  }
  // Reached only if the status holds a value outside the enumeration.
  return "Running";
}

nlohmann::json ArtifactRef::toJSON() const {
  return nlohmann::json{{"artifactID", artifactID.uppercaseString()},
                        {"versionNumber", versionNumber},
                        {"title", title},
                        {"kind", std::string(rawValue(kind))}};
}

ArtifactRef ArtifactRef::fromJSON(const nlohmann::json& object) {
  if (!object.is_object()) throw std::invalid_argument("artifact reference is not a JSON object");
  // Returns a reference into the caller's object, so nothing is copied until the final return. All
  // four members are looked up before any is checked, so a missing "kind" is reported ahead of a
  // malformed "artifactID".
  auto member = [&](const char* key) -> const nlohmann::json& {
    auto it = object.find(key);
    if (it == object.end()) throw std::invalid_argument(std::string("artifact reference lacks \"") + key + "\"");
    return *it;
  };
  const auto& idValue = member("artifactID");
  const auto& version = member("versionNumber");
  const auto& title = member("title");
  const auto& kindValue = member("kind");
  if (!idValue.is_string()) throw std::invalid_argument("artifact reference \"artifactID\" is not text");
  auto id = Uuid::parse(idValue.get<std::string>());
  if (!id) throw std::invalid_argument("artifact reference \"artifactID\" is not a UUID");
  // A whole number written as a float is refused too: 3 passes, 3.0 and "3" throw.
  if (!version.is_number_integer()) throw std::invalid_argument("artifact reference \"versionNumber\" is not an integer");
  if (!title.is_string()) throw std::invalid_argument("artifact reference \"title\" is not text");
  if (!kindValue.is_string()) throw std::invalid_argument("artifact reference \"kind\" is not text");
  auto kind = fromRawValue<Artifact::Kind>(kindValue.get<std::string>());
  if (!kind) throw std::invalid_argument("artifact reference \"kind\" is not a known artifact kind");
  return ArtifactRef{*id, version.get<std::int64_t>(), title.get<std::string>(), *kind};
}

std::vector<std::string> AIWorkStep::toolNames() const {
  std::vector<std::string> names;
  for (const auto& action : actions) names.push_back(action.name);
  return names;
}

// Takes the values as given. The steps must already keep the rule that only the last may be open,
// since openStepIndex looks at no other.
AIWorkBlock::AIWorkBlock(std::vector<AIWorkStep> steps, std::optional<AIInstant> startedAt,
                         std::optional<std::chrono::duration<double>> duration, bool hadToolCall, bool hadReasoning,
                         std::int64_t toolCallCount)
    : steps_(std::move(steps)),
      startedAt_(startedAt),
      duration_(duration),
      hadToolCall_(hadToolCall),
      hadReasoning_(hadReasoning),
      toolCallCount_(toolCallCount) {}

// Only the first call has an effect, so the duration runs from the first recorded work, not from
// the latest step.
void AIWorkBlock::startClock(AIInstant now) {
  if (!startedAt_) startedAt_ = now;
}

// Callers make sure that no step is open first; an open step left behind the new one would never
// be found again by closeOpenStep.
std::size_t AIWorkBlock::openStep(const std::string& narration, AIInstant now) {
  startClock(now);
  AIWorkStep step;
  step.narration = narration;
  step.startedAt = now;
  steps_.push_back(std::move(step));
  return steps_.size() - 1;
}

std::optional<std::size_t> AIWorkBlock::openStepIndex() const {
  if (!steps_.empty() && steps_.back().phase == AIWorkStep::Phase::open) return steps_.size() - 1;
  return std::nullopt;
}

void AIWorkBlock::closeOpenStep(AIInstant now) {
  if (auto index = openStepIndex()) {
    steps_[*index].phase = AIWorkStep::Phase::closed;
    steps_[*index].endedAt = now;
  }
}

// Notes gather in the open step until it has an action: "Reading" then "the file" gives "Reading
// the file". After a tool call the next note closes that step and starts another, so a narration
// stands before the actions it introduces.
void AIWorkBlock::note(const std::string& text, AIInstant now) {
  startClock(now);
  if (auto index = openStepIndex()) {
    auto& step = steps_[*index];
    if (step.actions.empty()) {
      step.narration = step.narration.empty() ? text : step.narration + " " + text;
      return;
    }
    closeOpenStep(now);
  }
  openStep(text, now);
}

void AIWorkBlock::noteReasoning(AIInstant now) {
  startClock(now);
  hadReasoning_ = true;
}

// Text arriving with no open step gets a step without narration; a later note can still fill that
// in while the step has no actions.
void AIWorkBlock::appendProvisionalText(const std::string& text, AIInstant now) {
  auto index = openStepIndex();
  if (!index) index = openStep("", now);
  steps_[*index].provisionalText += text;
}

// The returned pair stays valid for toolCallFinished: actions are only appended, and the one place
// that removes a step takes only a last step without actions.
std::pair<std::size_t, std::size_t> AIWorkBlock::toolCallStarted(const std::string& name,
                                                                 std::vector<std::string> inputs,
                                                                 std::optional<std::string> payload, AIInstant now) {
  startClock(now);
  hadToolCall_ = true;
  ++toolCallCount_;
  auto index = openStepIndex();
  if (!index) index = openStep("", now);
  // Taken after openStep, whose push_back may move the steps and leave an earlier reference
  // dangling.
  auto& actions = steps_[*index].actions;
  actions.push_back(AIToolAction{name, AIToolAction::Status::running, std::move(inputs), {}, std::move(payload)});
  return {*index, actions.size() - 1};
}

void AIWorkBlock::toolCallFinished(std::size_t stepIndex, std::size_t actionIndex, AIToolAction::Status status,
                                   std::vector<std::string> outputs) {
  // Indices that match no action are ignored, so such a result changes nothing.
  if (stepIndex >= steps_.size() || actionIndex >= steps_[stepIndex].actions.size()) return;
  auto& action = steps_[stepIndex].actions[actionIndex];
  action.status = status;
  action.outputs = std::move(outputs);
}

void AIWorkBlock::attachArtifact(const ArtifactRef& ref, std::size_t stepIndex) {
  if (stepIndex >= steps_.size()) return;
  auto& refs = steps_[stepIndex].artifactRefs;
  // Compares the artifact id alone: within a step the first reference stays, even if a later one
  // has another version number. Other steps may refer to the same artifact.
  for (const auto& existing : refs)
    if (existing.artifactID == ref.artifactID) return;
  refs.push_back(ref);
}

void AIWorkBlock::setFallbackNarration(const std::string& text, std::size_t index) {
  if (index < steps_.size()) steps_[index].narration = text;
}

// A recorded duration marks the block as finished. Started at second 10 and finished at second 22,
// it keeps 12 seconds; a second call at 30 returns false and changes nothing.
bool AIWorkBlock::finish(AIInstant now) {
  if (duration_) return false;
  closeOpenStep(now);
  if (startedAt_) duration_ = std::chrono::duration<double>(now - *startedAt_);
  return true;
}

// Looks at the last step whether open or closed, so it also works after finish.
std::string AIWorkBlock::promoteProvisionalText() {
  if (steps_.empty()) return {};
  auto& last = steps_.back();
  if (last.provisionalText.empty()) return {};
  std::string text = std::move(last.provisionalText);
  // A moved-from string has unspecified content, so it is emptied explicitly.
  last.provisionalText.clear();
  if (last.narration.empty() && last.actions.empty()) steps_.pop_back();
  return text;
}

// The parameters share the members' names; inside the initializers the moves take from the
// parameters. Delivery keeps its default, answered.
AITurn::AITurn(Uuid id, Role role, std::string text, std::string plan, std::vector<AIWorkStep> workSteps,
               bool hadToolCall, std::optional<std::chrono::duration<double>> workDuration,
               std::optional<AIInstant> workStartedAt, std::vector<ArtifactRef> artifactRefs,
               std::optional<Uuid> messageID)
    : id(id),
      role(role),
      messageID(messageID),
      text(std::move(text)),
      plan(std::move(plan)),
      work(std::move(workSteps), workStartedAt, workDuration, hadToolCall, false, 0),
      artifactRefs(std::move(artifactRefs)) {}

}  // namespace orvel
