#pragma once
// One turn of the transcript: its header (role, copy button, the user's controls), plan,
// work summary, message bubble or the indicator shown while a reply has not begun, artifact
// chips and sub-agent cards.
#include <QWidget>
#include <optional>
#include <string>
#include <vector>

#include "OrvelAI/AITurn.h"
#include "OrvelUI/Views/Assistant/ChatViewSupport.h"

class QFrame;
class QHBoxLayout;
class QLabel;
class QSpacerItem;
class QVBoxLayout;

namespace orvel {

class MarkdownMessageView;
class PlanView;
class TurnWorkSummary;
class TypingIndicator;

class TurnView : public QWidget {
  Q_OBJECT
 public:
  TurnView(const ChatActions& actions, QWidget* parent = nullptr);
  void setTurn(const AITurn& turn, bool isStreaming);
  // The line under a message that has no full answer, and under an answer that was cut off.
  static QString deliveryText(const AITurn& turn);
  // Controls shown in the turn's header before its copy button (the user's edit and
  // version controls).
  void addHeaderControls(QWidget* controls);
  // The transcripts of the sub-agents that worked for this turn, one card each.
  void setSubAgents(const std::vector<SubAgentTranscript>& agents);

 private:
  void arrangeHeader(AITurn::Role role);

  ChatActions actions_;
  std::optional<AITurn::Role> arrangedFor_;
  std::string styledFrom_;
  std::string styled_;
  std::string copyText_;
  std::vector<ArtifactRef> chipsShown_;
  std::vector<SubAgentTranscript> agentsShown_;
  QVBoxLayout* agents_;
  QHBoxLayout* header_;
  QLabel* sparkles_;
  QWidget* controls_;
  QWidget* bubbleRow_;
  QSpacerItem* bubbleLead_;
  QFrame* bubble_;
  QLabel* role_;
  QWidget* copy_;
  PlanView* plan_;
  TurnWorkSummary* work_;
  MarkdownMessageView* message_;
  TypingIndicator* typing_;
  QWidget* chips_;
  QLabel* delivery_;
};

}  // namespace orvel
