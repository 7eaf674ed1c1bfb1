/*
 * Stands between an agent turn and a tool executor, letting through calls to tools advertised for
 * the current turn. A turn starts with beginTurn, then fixes its transport mode; in negotiated
 * mode accept must follow before a call can run. finishTurn, suspendTurn or abandonTurn ends it.
 * The snapshot is tied to the executor's capability generation, so a change there makes it stale.
 * Calls get a lease that repeats this check while they run.
 */
#include "OrvelAI/LocalCapabilityHost.h"

#include <algorithm>
#include <set>

#include "OrvelAI/CapabilityRules.h"

namespace orvel {

// Shared so that leases can hold it weakly. The executor pointer is const and is read without the
// lock; the other fields need it.
struct LocalCapabilityHost::State {
  const std::shared_ptr<AIToolExecutor> executor;
  mutable std::mutex mutex;
  std::map<std::string, AIToolSpec> advertised;
  std::optional<AICapabilityAcceptance> acceptance;
  std::optional<AICapabilityTransportMode> transportMode;
  std::optional<std::string> snapshotGeneration;
  bool invalidated = false;

  explicit State(std::shared_ptr<AIToolExecutor> wrapped) : executor(std::move(wrapped)) {}

  // Under the lock: the snapshot still stands for the executor's current tools.
  bool snapshotCurrentLocked() const {
    // Asks the executor while the lock is held, so its capabilityGeneration must not call back
    // into this host: the mutex is not recursive and would deadlock.
    return !invalidated && snapshotGeneration && *snapshotGeneration == executor->capabilityGeneration();
  }
};

namespace {

// The call must repeat what was agreed for its tool, from versions, risk and approval to the
// digest of the whole set. One differing field is enough to refuse it.
bool acceptedEntryMatches(const AICapabilityAcceptance& acceptance, const AIToolCall& call) {
  auto entry = std::find_if(acceptance.accepted.begin(), acceptance.accepted.end(),
                            [&](const AIAcceptedCapability& e) { return e.id == call.name; });
  if (entry == acceptance.accepted.end()) return false;
  return call.registryVersion == acceptance.registryVersion && call.toolVersion == entry->toolVersion &&
         call.schemaVersion == entry->schemaVersion && call.risk == entry->risk && call.approval == entry->approval &&
         call.capabilitySetDigest == acceptance.capabilitySetDigest;
}

}  // namespace

LocalCapabilityHost::LocalCapabilityHost(std::shared_ptr<AIToolExecutor> executor)
    : state_(std::make_shared<State>(std::move(executor))) {}

LocalCapabilityHost::~LocalCapabilityHost() = default;

AICapabilityAdvertisement LocalCapabilityHost::beginTurn(const std::vector<AIToolSpec>& tools) {
  // Built in locals first, so a tool that makes this throw leaves the previous snapshot untouched.
  std::map<std::string, AIToolSpec> snapshot;
  AICapabilityAdvertisement advertisement;
  for (const auto& spec : tools) {
    if (snapshot.contains(spec.name)) throw LocalCapabilityError::duplicate(spec.name);
    if (!capability::isCanonicalVersion(spec.handlerVersion) || !capability::isCanonicalVersion(spec.version))
      throw LocalCapabilityError::invalidVersion(spec.name);
    snapshot.emplace(spec.name, spec);
    // Dynamic tools are advertised with their full spec, others by name and handler version.
    if (capability::isDynamicToolName(spec.name)) {
      if (!capability::isValidDynamicName(spec.name)) throw LocalCapabilityError::invalidDynamicName(spec.name);
      if (!capability::isValidObjectSchema(spec.parametersJSON))
        throw LocalCapabilityError::invalidDynamicSchema(spec.name);
      advertisement.dynamicTools.push_back(spec);
    } else {
      advertisement.handlers.push_back({spec.name, spec.handlerVersion});
    }
  }
  // Sorted so that the advertisement does not depend on the order in which the tools were offered.
  std::sort(advertisement.handlers.begin(), advertisement.handlers.end(),
            [](const auto& a, const auto& b) { return a.id < b.id; });
  std::sort(advertisement.dynamicTools.begin(), advertisement.dynamicTools.end(),
            [](const auto& a, const auto& b) { return a.name < b.name; });

  const std::string generation = state_->executor->capabilityGeneration();
  std::lock_guard lock(state_->mutex);
  // Replaced under one lock, so no call sees the new tools with the old acceptance or mode. This
  // is also where an earlier invalidation is lifted.
  state_->advertised = std::move(snapshot);
  state_->acceptance.reset();
  state_->transportMode.reset();
  state_->snapshotGeneration = generation;
  state_->invalidated = false;
  return advertisement;
}

void LocalCapabilityHost::beginLocalTurn(const std::vector<AIToolSpec>& tools) {
  beginTurn(tools);
  setTransportMode(AICapabilityTransportMode::local);
}

void LocalCapabilityHost::setTransportMode(AICapabilityTransportMode mode) {
  std::lock_guard lock(state_->mutex);
  // Setting the same mode again does nothing; switching within a turn throws, so a negotiated turn
  // cannot become a local one and skip the acceptance.
  if (state_->transportMode && *state_->transportMode != mode) throw LocalCapabilityError::invalidAcceptance();
  state_->transportMode = mode;
}

void LocalCapabilityHost::accept(const AICapabilityAcceptance& acceptance) {
  std::lock_guard lock(state_->mutex);
  const auto invalid = LocalCapabilityError::invalidAcceptance();
  // An unset mode compares unequal as well, so the mode must be set before the acceptance arrives.
  if (state_->transportMode != AICapabilityTransportMode::negotiated) throw invalid;
  if (acceptance.protocolVersion != 1 || acceptance.registryVersion.empty() || acceptance.schemaVersion.empty() ||
      acceptance.capabilitySetDigest.empty())
    throw invalid;
  // Collects ids across both lists, so a tool named twice, or both accepted and rejected, is
  // refused.
  std::set<std::string> seen;
  for (const auto& entry : acceptance.accepted) {
    auto advertised = state_->advertised.find(entry.id);
    if (!seen.insert(entry.id).second || advertised == state_->advertised.end() ||
        entry.handlerVersion != advertised->second.handlerVersion || entry.toolVersion.empty() ||
        entry.schemaVersion.empty() || entry.risk.empty() || entry.approval.empty())
      throw invalid;
  }
  for (const auto& entry : acceptance.rejected) {
    if (!seen.insert(entry.id).second || !state_->advertised.contains(entry.id) || entry.code.empty()) throw invalid;
  }
  // The ids seen are distinct and advertised, so equal sizes mean that no tool was left undecided.
  // With 3 advertised, 2 accepted and 1 rejected pass, while 2 accepted alone do not.
  if (seen.size() != state_->advertised.size()) throw invalid;
  // Stored after the last check, so a refused acceptance leaves the state as it was.
  state_->acceptance = acceptance;
}

ToolOutcome LocalCapabilityHost::execute(const AIToolCall& call) { return executeStoppable(call, nullptr); }

ToolOutcome LocalCapabilityHost::executeStoppable(const AIToolCall& call, std::shared_ptr<AIToolStop> stop) {
  std::string generation;
  {
    // The lock covers the checks but not the execution: the lease takes the same mutex, so holding
    // it any longer would deadlock.
    std::lock_guard lock(state_->mutex);
    if (!state_->advertised.contains(call.name))
      return ToolOutcome::failed("Capability was not advertised for this turn");
    if (!state_->snapshotCurrentLocked()) return ToolOutcome::failed("Local capability snapshot was invalidated");
    generation = *state_->snapshotGeneration;
    if (!state_->transportMode) return ToolOutcome::failed("Capability transport mode was not established");
    if (*state_->transportMode == AICapabilityTransportMode::negotiated) {
      if (!state_->acceptance) return ToolOutcome::failed("Capability negotiation did not complete");
      if (!acceptedEntryMatches(*state_->acceptance, call))
        return ToolOutcome::failed("Capability authorization mismatch");
    }
  }
  // A weak pointer, so a lease kept by a running tool does not keep the state alive and turns
  // invalid once the host is gone.
  std::weak_ptr<State> weak = state_;
  auto lease = std::make_shared<AIExecutionLease>([weak, generation] {
    auto state = weak.lock();
    if (!state) return false;
    std::lock_guard lock(state->mutex);
    return !state->invalidated && state->snapshotGeneration == generation &&
           state->executor->capabilityGeneration() == generation;
  }, std::move(stop));
  // The snapshot may have changed since the lock was released.
  if (!lease->isValid()) return ToolOutcome::denied();
  return state_->executor->execute(call, lease);
}

std::vector<AIToolSpec> LocalCapabilityHost::toolSpecs() const { return state_->executor->toolSpecs(); }

// Passes partial text on under the conditions a call would face, except that the negotiated case
// checks just the tool's id. Text that does not qualify is dropped silently, as there is no
// outcome to report.
void LocalCapabilityHost::streamPropose(const std::string& partialText, const std::string& toolName) {
  {
    std::lock_guard lock(state_->mutex);
    if (!state_->snapshotCurrentLocked() || !state_->advertised.contains(toolName) || !state_->transportMode)
      return;
    if (*state_->transportMode == AICapabilityTransportMode::negotiated) {
      const auto& acceptance = state_->acceptance;
      if (!acceptance || std::none_of(acceptance->accepted.begin(), acceptance->accepted.end(),
                                      [&](const AIAcceptedCapability& e) { return e.id == toolName; }))
        return;
    } else if (*state_->transportMode != AICapabilityTransportMode::local) {
      return;
    }
  }
  state_->executor->streamPropose(partialText);
}

// A stale snapshot is reported before a missing mode or acceptance. After clearSnapshot this
// throws too, since no generation is left to compare.
void LocalCapabilityHost::validateTurnClosure() const {
  std::lock_guard lock(state_->mutex);
  if (!state_->snapshotCurrentLocked()) throw LocalCapabilityError::snapshotInvalidated();
  if (!state_->transportMode ||
      (*state_->transportMode == AICapabilityTransportMode::negotiated && !state_->acceptance))
    throw LocalCapabilityError::negotiationRequired();
}

// Leaves the invalidated flag alone. Outstanding leases fail from here on, because an empty
// generation equals none of theirs.
void LocalCapabilityHost::clearSnapshot() {
  std::lock_guard lock(state_->mutex);
  state_->advertised.clear();
  state_->acceptance.reset();
  state_->transportMode.reset();
  state_->snapshotGeneration.reset();
}

void LocalCapabilityHost::finishTurn() {
  try {
    validateTurnClosure();
  } catch (...) {
    // The snapshot goes even when the closing check fails; the caller still gets the error.
    clearSnapshot();
    throw;
  }
  clearSnapshot();
}

// Suspending drops the snapshot like finishing does, so going on needs a new beginTurn.
void LocalCapabilityHost::suspendTurn() { finishTurn(); }

// Ends a turn without the closing check, so an incomplete negotiation raises no error here.
void LocalCapabilityHost::abandonTurn() {
  invalidate();
  clearSnapshot();
}

void LocalCapabilityHost::invalidate() {
  std::lock_guard lock(state_->mutex);
  // Takes effect at the next check of a lease and lasts until the next beginTurn.
  state_->invalidated = true;
}

std::optional<AICapabilityTransportMode> LocalCapabilityHost::transportMode() const {
  std::lock_guard lock(state_->mutex);
  return state_->transportMode;
}

std::optional<AICapabilityAcceptance> LocalCapabilityHost::acceptance() const {
  std::lock_guard lock(state_->mutex);
  return state_->acceptance;
}

}  // namespace orvel
