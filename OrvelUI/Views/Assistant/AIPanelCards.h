#pragma once
// The cards the assistant waits on: a statement or tool-server call to approve, a
// question to answer, a report to confirm. Their buttons are never default buttons, so
// Return in a text field does not press one.
#include <QFrame>
#include <memory>

#include "OrvelUI/Models/Assistant/AIPanelController.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;
class QCheckBox;

namespace orvel {

class ApprovalCard : public QFrame {
  Q_OBJECT
 public:
  ApprovalCard(std::shared_ptr<AIPanelController> controller, QWidget* parent = nullptr);
  void refresh();
  static QString reasonText(const DangerReason& reason);

 private:
  std::shared_ptr<AIPanelController> controller_;
  QLabel* title_;
  QLabel* sql_;
  QLabel* preview_;
  QLabel* reason_;
  QLineEdit* typedName_;
  QPushButton* deny_;
  QPushButton* run_;
  QPushButton* runAllSafe_;
  QPushButton* trust_;
  bool showsMCP_ = false;
};

class ClarificationCard : public QFrame {
  Q_OBJECT
 public:
  ClarificationCard(std::shared_ptr<AIPanelController> controller, QWidget* parent = nullptr);
  void refresh();

 private:
  std::shared_ptr<AIPanelController> controller_;
  std::string shownID_;
  QLabel* question_;
  QLabel* reason_;
  QVBoxLayout* choices_;
  QLineEdit* answer_;
  QPushButton* send_;
  QPushButton* skip_;
};

// The user's typed report before it is sent, or the assistant's proposed report.
class ReportCard : public QFrame {
  Q_OBJECT
 public:
  ReportCard(std::shared_ptr<AIPanelController> controller, QWidget* parent = nullptr);
  void refresh();

 private:
  bool isDraft() const;
  std::shared_ptr<AIPanelController> controller_;
  QLabel* title_;
  QLabel* text_;
  QCheckBox* attach_;
  QPushButton* send_;
  QPushButton* cancel_;
};

}  // namespace orvel
