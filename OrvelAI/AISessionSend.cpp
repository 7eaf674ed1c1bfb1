#include "OrvelAI/AISession.h"
#include "OrvelAI/AISessionSupport.h"
#include "OrvelPlatform/Task.h"

namespace orvel {

using aisession::onMain;
using aisession::trimmedText;

const std::vector<ChatCommand>& ChatCommands::all() {
  static const std::vector<ChatCommand> commands{
      {"report", "/report {message}", "File a bug report from this conversation."}};
  return commands;
}

std::vector<ChatCommand> ChatCommands::matching(std::string_view query) {
  if (query.empty()) return all();
  const auto prefix = aisession::lowercased(query);
  std::vector<ChatCommand> result;
  for (const auto& command : all())
    if (aisession::lowercased(command.name).starts_with(prefix)) result.push_back(command);
  return result;
}

bool AISession::canRunImmediately() const { return !activeInteraction_ && !pendingReportDraft_ && !isStreaming_; }

void AISession::appendUserTurn(const std::string& text) {
  AITurn turn;
  turn.role = AITurn::Role::user;
  turn.text = text;
  transcript_.push_back(std::move(turn));
  notify(Field::transcript);
}

AISession::SendAdmission AISession::admitSend(const std::string& text) {
  const std::string trimmed = trimmedText(text);
  if (trimmed.empty()) return SendAdmission::ignored();
  static constexpr std::string_view reportCommand = "/report ";
  if (trimmed.size() >= reportCommand.size() &&
      aitext::asciiLowercased(std::string_view(trimmed).substr(0, reportCommand.size())) == reportCommand)
    return SendAdmission{SendAdmission::Kind::reportDraft, trimmed.substr(reportCommand.size()), 0, {}};
  if (!canRunImmediately()) {
    queuedMessages_.push_back(trimmed);
    queuedMessageWasDisplayed_.push_back(false);
    queuedMessageRunsLocally_.push_back(false);
    notify(Field::queuedMessages);
    notify(Field::queuedMessageWasDisplayed);
    notify(Field::queuedMessageRunsLocally);
    return SendAdmission::queued();
  }
  appendUserTurn(trimmed);
  auto [index, id] = beginTurn();
  return SendAdmission{SendAdmission::Kind::run, trimmed, index, id};
}

std::pair<std::size_t, Uuid> AISession::beginTurn() {
  // A message the service did not take is offered for Retry until the user sends another;
  // one that waits for the network still goes when it returns.
  if (!isWaitingForNetwork_ && lastError_ && pendingNetworkRetryText_)
    assign(pendingNetworkRetryText_, std::optional<std::string>(), Field::pendingNetworkRetryText);
  assign(lastError_, std::optional<std::string>(), Field::lastError);
  assign(requiresClientUpdate_, false, Field::requiresClientUpdate);
  assign(capabilityErrorKey_, std::optional<std::string>(), Field::capabilityErrorLocalizationKey);
  assign(controlDeliveryErrorKey_, std::optional<std::string>(), Field::controlDeliveryErrorLocalizationKey);
  AITurn assistant;
  assistant.role = AITurn::Role::assistant;
  transcript_.push_back(std::move(assistant));
  notify(Field::transcript);
  assign(isStreaming_, true, Field::isStreaming);
  if (onTurnAdmitted_) onTurnAdmitted_();
  return {transcript_.size() - 1, transcript_.back().id};
}

void AISession::run(const SendAdmission& admission) {
  switch (admission.kind) {
    case SendAdmission::Kind::ignored:
    case SendAdmission::Kind::queued: return;
    case SendAdmission::Kind::reportDraft: beginReportDraft(admission.text); return;
    case SendAdmission::Kind::run:
      runTurn(admission.text, admission.assistantIndex, admission.assistantTurnID, true, std::nullopt);
      return;
  }
}

void AISession::send(const std::string& text) {
  auto admission = onMain([&] { return admitSend(text); });
  run(admission);
}

void AISession::removeQueuedMessage(std::ptrdiff_t index) {
  if (index < 0 || static_cast<std::size_t>(index) >= queuedMessages_.size()) return;
  const auto i = static_cast<std::size_t>(index);
  queuedMessages_.erase(queuedMessages_.begin() + index);
  if (i < queuedMessageWasDisplayed_.size()) queuedMessageWasDisplayed_.erase(queuedMessageWasDisplayed_.begin() + index);
  if (i < queuedMessageRunsLocally_.size()) queuedMessageRunsLocally_.erase(queuedMessageRunsLocally_.begin() + index);
  notify(Field::queuedMessages);
  notify(Field::queuedMessageWasDisplayed);
  notify(Field::queuedMessageRunsLocally);
}

AISession::MergeableRun AISession::drainMergeableRun() {
  MergeableRun run;
  run.runsLocally = !queuedMessageRunsLocally_.empty() && queuedMessageRunsLocally_.front();
  std::size_t count = 1;
  if (queuedMessageWasDisplayed_.empty() || queuedMessageWasDisplayed_.front()) {
    run.firstWasDisplayed = true;
  } else {
    while (count < queuedMessages_.size()) {
      const bool displayed = count < queuedMessageWasDisplayed_.size() && queuedMessageWasDisplayed_[count];
      const bool local = count < queuedMessageRunsLocally_.size() && queuedMessageRunsLocally_[count];
      if (displayed || local != run.runsLocally) break;
      ++count;
    }
  }
  count = std::min(count, queuedMessages_.size());
  run.texts.assign(queuedMessages_.begin(), queuedMessages_.begin() + static_cast<std::ptrdiff_t>(count));
  queuedMessages_.erase(queuedMessages_.begin(), queuedMessages_.begin() + static_cast<std::ptrdiff_t>(count));
  auto dropFront = [count](std::vector<bool>& flags) {
    flags.erase(flags.begin(), flags.begin() + static_cast<std::ptrdiff_t>(std::min(count, flags.size())));
  };
  dropFront(queuedMessageWasDisplayed_);
  dropFront(queuedMessageRunsLocally_);
  notify(Field::queuedMessages);
  notify(Field::queuedMessageWasDisplayed);
  notify(Field::queuedMessageRunsLocally);
  return run;
}

void AISession::drainQueuedMessageIfReady() {
  if (isStreaming_ || activeInteraction_ || queuedMessages_.empty()) return;
  auto run = drainMergeableRun();
  std::string message;
  if (run.texts.size() == 1) {
    message = run.texts.front();
    if (!run.firstWasDisplayed) appendUserTurn(message);
  } else {
    for (std::size_t i = 0; i < run.texts.size(); ++i) {
      if (i) message += "\n";
      message += std::to_string(i + 1) + ") " + run.texts[i];
    }
    appendUserTurn(message);
  }
  auto [index, id] = beginTurn();
  std::weak_ptr<AISession> weak = weak_from_this();
  if (run.runsLocally && lastLocalProvider_) {
    runDetached([weak, message, provider = lastLocalProvider_, index = index] {
      if (auto session = weak.lock()) session->runLocalTurn(message, provider, index);
    });
  } else {
    runDetached([weak, message, index = index, id = id] {
      if (auto session = weak.lock()) session->runTurn(message, index, id, true, std::nullopt);
    });
  }
}

}  // namespace orvel
