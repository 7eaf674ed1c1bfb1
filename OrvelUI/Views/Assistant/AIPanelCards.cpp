#include "OrvelUI/Views/Assistant/AIPanelCards.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "OrvelUI/Views/Shell/Localized.h"
#include "OrvelUI/Views/Shell/ThemeTokens.h"

namespace orvel {
namespace {

QPushButton* cardButton(const QString& text, const char* name, QWidget* parent) {
  auto* button = new QPushButton(text, parent);
  button->setObjectName(name);
  button->setAutoDefault(false);
  button->setDefault(false);
  return button;
}

QLabel* wrapping(const char* name, QWidget* parent) {
  auto* label = new QLabel(parent);
  label->setObjectName(name);
  label->setWordWrap(true);
  label->setTextInteractionFlags(Qt::TextSelectableByMouse);
  return label;
}

}  // namespace

QString ApprovalCard::reasonText(const DangerReason& reason) {
  using K = DangerReason::Kind;
  switch (reason.kind) {
    case K::deleteBatch: return L("Contains %lld data-deleting statements", static_cast<long long>(reason.count));
    case K::updateWithoutWhere: return L("UPDATE without a WHERE clause");
    case K::deleteWithoutWhere: return L("DELETE without a WHERE clause");
    case K::writeOnProduction: return L("Writes to a production database");
    case K::dropOnProduction: return L("DROP on a production database");
    case K::truncateOnProduction: return L("TRUNCATE on a production database");
    case K::deleteData: return L("Deletes data");
    case K::dropObject: return L("Drops an object");
    case K::truncateTable: return L("Empties a table");
  }
  return {};
}

ApprovalCard::ApprovalCard(std::shared_ptr<AIPanelController> controller, QWidget* parent)
    : QFrame(parent), controller_(std::move(controller)) {
  setObjectName("aiApprovalCard");
  setFrameShape(QFrame::StyledPanel);
  auto* layout = new QVBoxLayout(this);
  title_ = wrapping("approvalTitle", this);
  sql_ = wrapping("approvalSQL", this);
  sql_->setFont(OrvelTheme::Typeface::fixedPitch());
  preview_ = wrapping("approvalPreview", this);
  preview_->setFont(OrvelTheme::Typeface::fixedPitch());
  reason_ = wrapping("approvalReason", this);
  typedName_ = new QLineEdit(this);
  typedName_->setObjectName("approvalTypedName");
  layout->addWidget(title_);
  layout->addWidget(sql_);
  layout->addWidget(preview_);
  layout->addWidget(reason_);
  layout->addWidget(typedName_);
  auto* buttons = new QHBoxLayout;
  deny_ = cardButton(L("Deny"), "approvalDeny", this);
  runAllSafe_ = cardButton(L("Run All Safe"), "approvalRunAllSafe", this);
  trust_ = cardButton(L("Trust Server"), "approvalTrustServer", this);
  run_ = cardButton(L("Run"), "approvalRun", this);
  buttons->addWidget(deny_);
  buttons->addStretch();
  buttons->addWidget(runAllSafe_);
  buttons->addWidget(trust_);
  buttons->addWidget(run_);
  layout->addLayout(buttons);
  connect(deny_, &QPushButton::clicked, this, [this] {
    showsMCP_ ? controller_->resolveMCPApproval(false, false) : controller_->resolveApproval(false, false);
  });
  connect(run_, &QPushButton::clicked, this, [this] {
    showsMCP_ ? controller_->resolveMCPApproval(true, false) : controller_->resolveApproval(true, false);
  });
  connect(runAllSafe_, &QPushButton::clicked, this, [this] { controller_->resolveApproval(true, true); });
  connect(trust_, &QPushButton::clicked, this, [this] { controller_->resolveMCPApproval(true, true); });
  // A statement that names its object for confirmation runs only once the name is typed.
  connect(typedName_, &QLineEdit::textChanged, this, [this](const QString& typed) {
    const auto& pending = controller_->pendingApproval();
    if (pending && pending->danger.kind == DangerLevel::Kind::typedConfirm)
      run_->setEnabled(typed == QString::fromStdString(pending->danger.objectName));
  });
  refresh();
}

void ApprovalCard::refresh() {
  const auto& sql = controller_->pendingApproval();
  const auto& mcp = controller_->pendingMCPApproval();
  showsMCP_ = !sql && mcp;
  setVisible(sql || mcp);
  typedName_->clear();
  typedName_->hide();
  run_->setEnabled(true);
  if (sql) {
    const std::size_t waiting = controller_->queuedApprovalCount();
    title_->setText(waiting > 1 ? L("The assistant wants to run this statement (%lld waiting):",
                                    static_cast<long long>(waiting))
                                : L("The assistant wants to run this statement:"));
    sql_->setText(QString::fromStdString(sql->sql));
    // A data-source write also shows the commands the store will be sent.
    const bool write = !sql->preview.empty();
    preview_->setText(write ? L("Sends:") + QStringLiteral("\n") + QString::fromStdString(sql->preview) : QString());
    preview_->setVisible(write);
    QString reason = sql->isDangerous() ? reasonText(sql->danger.reason) : QString();
    if (write && sql->danger.reason.kind == DangerReason::Kind::deleteWithoutWhere) reason = L("Deletes without a filter");
    if (write && sql->danger.reason.kind == DangerReason::Kind::updateWithoutWhere) reason = L("Updates without a filter");
    reason_->setText(reason);
    reason_->setVisible(sql->isDangerous());
    runAllSafe_->setVisible(!sql->isDangerous());
    trust_->hide();
    if (sql->danger.kind == DangerLevel::Kind::typedConfirm) {
      typedName_->setPlaceholderText(L("Type %@ to confirm", QString::fromStdString(sql->danger.objectName)));
      typedName_->show();
      run_->setEnabled(false);
    }
  } else if (mcp) {
    title_->setText(L("The assistant wants to call a tool of the server %@:", QString::fromStdString(mcp->serverID)));
    sql_->setText(QString::fromStdString(mcp->toolName + "\n" + mcp->argumentsJSON));
    preview_->hide();
    reason_->hide();
    runAllSafe_->hide();
    trust_->show();
  }
}

ClarificationCard::ClarificationCard(std::shared_ptr<AIPanelController> controller, QWidget* parent)
    : QFrame(parent), controller_(std::move(controller)) {
  setObjectName("aiClarificationCard");
  setFrameShape(QFrame::StyledPanel);
  auto* layout = new QVBoxLayout(this);
  question_ = wrapping("clarificationQuestion", this);
  reason_ = wrapping("clarificationReason", this);
  layout->addWidget(question_);
  layout->addWidget(reason_);
  choices_ = new QVBoxLayout;
  layout->addLayout(choices_);
  answer_ = new QLineEdit(this);
  answer_->setObjectName("clarificationAnswer");
  answer_->setPlaceholderText(L("Your answer"));
  layout->addWidget(answer_);
  auto* buttons = new QHBoxLayout;
  skip_ = cardButton(L("Skip"), "clarificationSkip", this);
  send_ = cardButton(L("Answer"), "clarificationSend", this);
  buttons->addWidget(skip_);
  buttons->addStretch();
  buttons->addWidget(send_);
  layout->addLayout(buttons);
  auto answer = [this] {
    auto text = answer_->text().trimmed();
    if (!text.isEmpty())
      controller_->resolveClarification(AISession::ClarificationResolution::answer(text.toStdString()));
  };
  connect(send_, &QPushButton::clicked, this, answer);
  connect(answer_, &QLineEdit::returnPressed, this, answer);
  connect(skip_, &QPushButton::clicked, this, [this] {
    controller_->resolveClarification(AISession::ClarificationResolution::decline(L("Skipped").toStdString()));
  });
  refresh();
}

void ClarificationCard::refresh() {
  auto session = controller_->aiSession();
  auto pending = session ? session->pendingClarification() : std::nullopt;
  setVisible(pending.has_value());
  const bool busy = controller_->isInteractionResolving();
  send_->setEnabled(!busy);
  skip_->setEnabled(!busy);
  if (!pending || pending->id == shownID_) return;
  shownID_ = pending->id;
  question_->setText(QString::fromStdString(pending->question));
  reason_->setText(QString::fromStdString(pending->reason.value_or("")));
  reason_->setVisible(pending->reason.has_value());
  while (auto* item = choices_->takeAt(0)) {
    delete item->widget();
    delete item;
  }
  for (const auto& choice : pending->choices) {
    auto* button = cardButton(QString::fromStdString(choice), "clarificationChoice", this);
    connect(button, &QPushButton::clicked, this, [this, choice] {
      controller_->resolveClarification(AISession::ClarificationResolution::answer(choice));
    });
    choices_->addWidget(button);
  }
  answer_->clear();
  answer_->setVisible(pending->allowFreeText);
  send_->setVisible(pending->allowFreeText);
}

ReportCard::ReportCard(std::shared_ptr<AIPanelController> controller, QWidget* parent)
    : QFrame(parent), controller_(std::move(controller)) {
  setObjectName("aiReportCard");
  setFrameShape(QFrame::StyledPanel);
  auto* layout = new QVBoxLayout(this);
  title_ = wrapping("reportTitle", this);
  text_ = wrapping("reportText", this);
  attach_ = new QCheckBox(L("Attach the recent conversation"), this);
  attach_->setObjectName("reportAttachContext");
  layout->addWidget(title_);
  layout->addWidget(text_);
  layout->addWidget(attach_);
  auto* buttons = new QHBoxLayout;
  cancel_ = cardButton(L("Don't Send"), "reportCancel", this);
  send_ = cardButton(L("Send Report"), "reportSend", this);
  buttons->addWidget(cancel_);
  buttons->addStretch();
  buttons->addWidget(send_);
  layout->addLayout(buttons);
  auto answer = [this](bool confirmed) {
    if (isDraft())
      controller_->resolveReportDraft(confirmed, attach_->isChecked());
    else
      controller_->resolveReport(confirmed, attach_->isChecked());
  };
  connect(send_, &QPushButton::clicked, this, [answer] { answer(true); });
  connect(cancel_, &QPushButton::clicked, this, [answer] { answer(false); });
  refresh();
}

bool ReportCard::isDraft() const {
  auto session = controller_->aiSession();
  return session && session->pendingReportDraft();
}

void ReportCard::refresh() {
  auto session = controller_->aiSession();
  auto draft = session ? session->pendingReportDraft() : std::nullopt;
  auto proposed = session ? session->pendingReport() : std::nullopt;
  setVisible(draft || proposed);
  const bool busy = controller_->isInteractionResolving();
  send_->setEnabled(!busy);
  cancel_->setEnabled(!busy);
  if (draft) {
    title_->setText(L("Send this problem report?"));
    text_->setText(QString::fromStdString(draft->text));
    attach_->setChecked(draft->attachContext);
  } else if (proposed) {
    title_->setText(L("The assistant proposes this problem report:"));
    text_->setText(QString::fromStdString(proposed->description));
    attach_->setChecked(proposed->attachContext);
  }
}

}  // namespace orvel
