// Editing an earlier message: its text goes back into the draft, the next send becomes a
// new version of it, and each user turn can switch between its versions.
#include "OrvelUI/Models/Assistant/AIPanelController.h"

#include <algorithm>

#include "OrvelAI/AIText.h"

namespace orvel {

void AIPanelController::beginEditingMessage(const Uuid& messageID) {
  if (!aiSession_ || aiSession_->isStreaming()) return;
  // A message without a full answer leaves the conversation for the draft: sent again, it
  // is a new message.
  if (auto text = aiSession_->withdrawUnsentMessage(messageID)) {
    setEditingMessageID(std::nullopt);
    setDraft(*text);
    return;
  }
  for (const auto& turn : aiSession_->transcript()) {
    if (turn.messageID != messageID) continue;
    setEditingMessageID(messageID);
    setDraft(turn.text);
    return;
  }
}

void AIPanelController::cancelEditing() {
  setEditingMessageID(std::nullopt);
  setDraft({});
}

std::optional<std::string> AIPanelController::queuedMessagePreview(const std::string& text) {
  std::size_t start = 0;
  while (start <= text.size()) {
    const auto end = std::min(text.find('\n', start), text.size());
    std::string line(aitext::trimmed(std::string_view(text).substr(start, end - start)));
    if (!line.empty()) return line;
    start = end + 1;
  }
  return std::nullopt;
}

std::vector<std::string> AIPanelController::queuedMessages() const {
  return aiSession_ ? aiSession_->queuedMessages() : std::vector<std::string>{};
}

void AIPanelController::removeQueuedMessage(std::size_t index) {
  if (aiSession_) aiSession_->removeQueuedMessage(static_cast<std::ptrdiff_t>(index));
}

std::vector<Uuid> AIPanelController::siblingIDs(const AITurn& turn) const {
  if (!turn.messageID || !aiSession_) return {};
  return aiSession_->siblings(*turn.messageID);
}

void AIPanelController::selectSibling(const Uuid& messageID) {
  auto session = aiSession_;
  if (!session) return;
  inBackground([session, messageID] { session->selectSibling(messageID); });
}

}  // namespace orvel
