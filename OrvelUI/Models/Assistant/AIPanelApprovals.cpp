// The two approval gates. A tool call asks on its own (non-main) thread and waits there;
// the request joins its gate's queue on the main actor, the card shows the oldest, and
// every request is answered exactly once: by the user, by "Run All Safe" or a trusted
// server, or with no when the controller rebinds or goes away.
#include <mutex>

#include "OrvelAI/LocalCapabilityHost.h"
#include "OrvelAI/MCPToolExecutor.h"
#include "OrvelPlatform/Task.h"
#include "OrvelPlatform/MainActor.h"
#include "OrvelUI/Models/Assistant/AIPanelController.h"

namespace orvel {

struct AIPanelController::Waiting {
  std::optional<PendingApproval> sql;
  std::optional<PendingMCPApproval> mcp;
  std::shared_ptr<std::promise<bool>> answer;
  std::once_flag once;
  void settle(bool value) {
    std::call_once(once, [&] { answer->set_value(value); });
  }
};

namespace {

// Posts the request to the main actor and waits for its answer. A gate asked on the main
// thread itself could never be answered, so it refuses.
template <class Enqueue>
bool askAndWait(const std::weak_ptr<AIPanelController>& weak, Enqueue enqueue) {
  if (MainActor::isMainThread()) return false;
  auto answer = std::make_shared<std::promise<bool>>();
  auto result = answer->get_future();
  MainActor::post([weak, answer, enqueue] {
    if (auto controller = weak.lock())
      enqueue(*controller, answer);
    else
      answer->set_value(false);
  });
  return result.get();
}

}  // namespace

struct AIPanelController::ApprovalAdapter : AIApprovalGate {
  std::weak_ptr<AIPanelController> controller;
  bool approve(const std::string& sql, const DangerLevel& danger, bool) override {
    return askAndWait(controller, [sql, danger](AIPanelController& c, std::shared_ptr<std::promise<bool>> answer) {
      c.enqueueApproval(sql, danger, {}, std::move(answer));
    });
  }
  bool approveWrite(const std::string& statement, const std::string& preview, const DangerLevel& danger) override {
    return askAndWait(controller, [=](AIPanelController& c, std::shared_ptr<std::promise<bool>> answer) {
      c.enqueueApproval(statement, danger, preview, std::move(answer));
    });
  }
};

struct AIPanelController::MCPApprovalAdapter : MCPApprovalGate {
  std::weak_ptr<AIPanelController> controller;
  bool approveMCP(const std::string& serverID, const std::string& toolName, const std::string& argumentsJSON,
                  bool forcePrompt) override {
    return askAndWait(controller, [=](AIPanelController& c, std::shared_ptr<std::promise<bool>> answer) {
      c.enqueueMCPApproval({Uuid::random(), serverID, toolName, argumentsJSON}, forcePrompt, std::move(answer));
    });
  }
};

std::shared_ptr<AIApprovalGate> AIPanelController::approvalGate() {
  auto gate = std::make_shared<ApprovalAdapter>();
  gate->controller = weak_from_this();
  return gate;
}

std::shared_ptr<MCPApprovalGate> AIPanelController::mcpApprovalGate() {
  auto gate = std::make_shared<MCPApprovalAdapter>();
  gate->controller = weak_from_this();
  return gate;
}

void AIPanelController::enqueueApproval(std::string sql, DangerLevel danger, std::string preview,
                                        std::shared_ptr<std::promise<bool>> answer) {
  if (danger.isSafe() && autoApproveSafeThisTurn_) {
    answer->set_value(true);
    return;
  }
  auto waiting = std::make_shared<Waiting>();
  waiting->sql = PendingApproval{Uuid::random(), std::move(sql), std::move(danger), std::move(preview)};
  waiting->answer = std::move(answer);
  approvals_.push_back(std::move(waiting));
  showNextApproval();
}

void AIPanelController::enqueueMCPApproval(PendingMCPApproval card, bool forcePrompt,
                                           std::shared_ptr<std::promise<bool>> answer) {
  if (!forcePrompt && settings_.trustedMCPServers.contains(card.serverID)) {
    answer->set_value(true);
    return;
  }
  auto waiting = std::make_shared<Waiting>();
  waiting->mcp = std::move(card);
  waiting->answer = std::move(answer);
  mcpApprovals_.push_back(std::move(waiting));
  showNextMCPApproval();
}

bool AIPanelController::confirmAction(const UIActionEntry& entry) {
  return askAndWait(weak_from_this(), [entry](AIPanelController& c, std::shared_ptr<std::promise<bool>> answer) {
    if (!c.callbacks_.confirmUIAction) return answer->set_value(false);
    // The window may answer more than once (a click, then its alert going away): the first counts.
    auto once = std::make_shared<std::once_flag>();
    c.callbacks_.confirmUIAction(entry, [answer, once](bool yes) {
      std::call_once(*once, [&] { answer->set_value(yes); });
    });
  });
}

void AIPanelController::showNextApproval() {
  std::optional<PendingApproval> next;
  if (!approvals_.empty()) next = approvals_.front()->sql;
  if (next == pendingApproval_) return;
  pendingApproval_ = std::move(next);
  changed.emit(Field::pendingApproval);
}

void AIPanelController::showNextMCPApproval() {
  std::optional<PendingMCPApproval> next;
  if (!mcpApprovals_.empty()) next = mcpApprovals_.front()->mcp;
  if (next == pendingMCPApproval_) return;
  pendingMCPApproval_ = std::move(next);
  changed.emit(Field::pendingMCPApproval);
}

void AIPanelController::resolveApproval(bool approved, bool trustRemainingSafeThisTurn) {
  if (trustRemainingSafeThisTurn) autoApproveSafeThisTurn_ = true;
  if (!approvals_.empty()) {
    auto front = approvals_.front();
    approvals_.pop_front();
    front->settle(approved);
  }
  // Statements that queued behind the card and are covered by "Run All Safe" run now.
  if (autoApproveSafeThisTurn_) {
    std::erase_if(approvals_, [](const std::shared_ptr<Waiting>& waiting) {
      if (!waiting->sql->danger.isSafe()) return false;
      waiting->settle(true);
      return true;
    });
  }
  showNextApproval();
}

void AIPanelController::resolveMCPApproval(bool approved, bool trustServer) {
  if (mcpApprovals_.empty()) return showNextMCPApproval();
  auto front = mcpApprovals_.front();
  mcpApprovals_.pop_front();
  const std::string server = front->mcp->serverID;
  if (approved && trustServer) {
    settings_.trustedMCPServers.insert(server);
    persistSettings();
    changed.emit(Field::settings);
  }
  // Calls queued behind this card keep their own cards: each may be one whose tool
  // always asks.
  front->settle(approved);
  showNextMCPApproval();
}

// Gone: the conversation keeps what is unfinished (the draft among it), every waiting call
// hears no, a running reply stops and finds its tools withdrawn, and the tool servers stop.
AIPanelController::~AIPanelController() {
  if (aiSession_) {
    aiSession_->keepForClose(draft_);
    aiSession_->stopReply();
  }
  for (auto& waiting : approvals_) waiting->settle(false);
  for (auto& waiting : mcpApprovals_) waiting->settle(false);
  if (capabilityHost_) capabilityHost_->invalidate();
  if (auto mcp = std::move(mcpExecutor_)) runDetached([mcp] { mcp->disconnectAll(); });
}

void AIPanelController::denyAllWaiting() {
  auto sql = std::move(approvals_);
  auto mcp = std::move(mcpApprovals_);
  approvals_.clear();
  mcpApprovals_.clear();
  for (auto& waiting : sql) waiting->settle(false);
  for (auto& waiting : mcp) waiting->settle(false);
  showNextApproval();
  showNextMCPApproval();
}

}  // namespace orvel
