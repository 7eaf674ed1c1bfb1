#pragma once
// The cards the assistant waits on: a statement or tool-server call to approve, a
// question to answer, a report to confirm. Their buttons are never default buttons, so
// Return in a text field does not press one.
#include <QFrame>
#include <memory>

#include "OrvelUI/Models/Assistant/AIPanelController.h"

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QShortcut;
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
  QPushButton* decline_;
  QPushButton* cancel_;
  QShortcut* escape_;
};

// The user's typed report waiting to be refined, or the report the assistant drafted,
// which the user may edit before confirming it.
class ReportCard : public QFrame {
  Q_OBJECT
 public:
  ReportCard(std::shared_ptr<AIPanelController> controller, QWidget* parent = nullptr);
  void refresh();
  // A report that attaches the conversation can be confirmed once its summary exists.
  bool canConfirm() const;

 private:
  bool isDraft() const;
  std::shared_ptr<AIPanelController> controller_;
  std::optional<bool> askedSummaryFor_;
  QLabel* title_;
  QLabel* notice_;
  QLabel* text_;
  QPlainTextEdit* editor_;
  QCheckBox* attach_;
  QLabel* scope_;
  QPushButton* send_;
  QPushButton* cancel_;
};

// The confirmed report, waiting to be sent while the service's grant still matches it.
class ConfirmedReportCard : public QFrame {
  Q_OBJECT
 public:
  ConfirmedReportCard(std::shared_ptr<AIPanelController> controller, QWidget* parent = nullptr);
  void refresh();
  static QString failureMessage(AISession::ReportSubmissionFailure failure);

 private:
  std::shared_ptr<AIPanelController> controller_;
  QLabel* title_;
  QPlainTextEdit* editor_;
  QCheckBox* attach_;
  QLabel* summary_;
  QLabel* failure_;
  QPushButton* dismiss_;
  QPushButton* send_;
};

}  // namespace orvel
