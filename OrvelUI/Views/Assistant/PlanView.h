#pragma once
#include <QFrame>
#include <string>

class QLabel;
class QToolButton;

namespace orvel {

// The plan the assistant wrote for its answer, folded until the user opens it; it stays as
// the user left it while the turn updates.
class PlanView : public QFrame {
  Q_OBJECT
 public:
  explicit PlanView(QWidget* parent = nullptr);
  void setPlan(const std::string& plan);
  bool isExpanded() const { return expanded_; }
  void toggle();

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  bool expanded_ = false;
  QToolButton* disclosure_;
  QLabel* text_;
};

}  // namespace orvel
