// Editing an earlier message: its text goes back into the draft, the next send becomes a
// new version of it, and each user turn can switch between its versions.
#include "OrvelUI/Models/Assistant/AIPanelController.h"

namespace orvel {

void AIPanelController::beginEditingMessage(const Uuid& messageID) {
  if (!aiSession_ || aiSession_->isStreaming()) return;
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
