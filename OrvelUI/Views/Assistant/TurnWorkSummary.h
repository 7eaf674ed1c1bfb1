#pragma once
#include <QWidget>
#include <optional>
#include <vector>

#include "OrvelAI/AITurn.h"
#include "OrvelUI/Views/Assistant/ChatViewSupport.h"

class QTimer;
class QToolButton;
class QVBoxLayout;

namespace orvel {

// "Working…"/"Worked" with the clock, and the steps of the turn's work.
class TurnWorkSummary : public QWidget {
  Q_OBJECT
 public:
  TurnWorkSummary(const ChatActions& actions, QWidget* parent = nullptr);
  void setWork(const AIWorkBlock& work);
  bool isExpanded() const;
  QString headerText() const;
  // Unfolds or folds the steps, as a click on the header does.
  void toggle() { setExpanded(!expanded_); }
  // "mm:ss" below an hour, "h:mm:ss" from then on; negative as 00:00.
  static QString elapsedLabel(double seconds);

 protected:
  // The faint rule along the leading edge that ties the steps to their turn.
  void paintEvent(QPaintEvent* event) override;

 private:
  void refreshHeader();
  void setExpanded(bool expanded);
  void showExpansion();

  ChatActions actions_;
  std::optional<bool> live_;
  bool expanded_ = false;
  std::optional<AIInstant> startedAt_;
  std::optional<double> duration_;
  std::vector<AIWorkStep> steps_;
  QToolButton* header_;
  QWidget* body_;
  QVBoxLayout* bodyLayout_;
  QTimer* clock_;
};

}  // namespace orvel
