/*
 * Builds the chat cards that ask the user to approve a statement or tool call, answer a question,
 * or review and send a report. Each card creates its widgets once in the constructor; refresh()
 * then reads the pending state from the controller or its session and decides what is shown and
 * enabled. Buttons and editors pass the user's choice back to the controller or session, which own
 * that state. The cards subscribe to no change signal from either, so refresh() has to be called
 * after the state changes.
 */
#include "OrvelUI/Views/Assistant/AIPanelCards.h"

#include "OrvelUI/Views/Assistant/AIToolDisplay.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QFontDatabase>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QShortcut>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include "OrvelUI/Views/Common/Localized.h"
#include "OrvelUI/Views/Common/ThemeTokens.h"

namespace orvel {
namespace {

// Default and auto-default are both off so that Return in a surrounding dialog does not press a
// card's button, such as Run. The object name also serves for lookup: ClarificationCard finds its
// choice buttons by it.
QPushButton* cardButton(const QString& text, const char* name, QWidget* parent) {
  auto* button = new QPushButton(text, parent);
  button->setObjectName(name);
  button->setAutoDefault(false);
  button->setDefault(false);
  return button;
}

// A QLabel left to itself guesses the format from the text, so a statement containing tags could
// be rendered. With the format set here, "<b>" appears as those three characters. The text can be
// selected with the mouse for copying.
QLabel* wrapping(const char* name, QWidget* parent) {
  auto* label = new QLabel(parent);
  label->setObjectName(name);
  // What these cards show comes from the assistant or a tool server: never rich text.
  label->setTextFormat(Qt::PlainText);
  label->setWordWrap(true);
  label->setTextInteractionFlags(Qt::TextSelectableByMouse);
  return label;
}

}  // namespace

// Turns the kind of danger into a line for the user. Only the batch case uses the count; refresh()
// replaces two of these texts for data-source writes.
QString ApprovalCard::reasonText(const DangerReason& reason) {
  using K = DangerReason::Kind;
  switch (reason.kind) {
    // The cast matches the %lld in the translated text, whatever integer type count has.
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
  // Reached only by a value outside the cases above. Leaving out a default label lets the compiler
  // warn when a new kind is not handled.
  return {};
}

// Creates the widgets for both uses of the card, SQL statements and MCP tool calls; refresh()
// shows the ones that fit the pending request.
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
    // Read at click time, so the answer goes to the kind of request that the last refresh() put on
    // the card.
    showsMCP_ ? controller_->resolveMCPApproval(false, false) : controller_->resolveApproval(false, false);
  });
  connect(run_, &QPushButton::clicked, this, [this] {
    showsMCP_ ? controller_->resolveMCPApproval(true, false) : controller_->resolveApproval(true, false);
  });
  // Needs no test of showsMCP_, since this button is shown only for SQL. The second true is what
  // sets it apart from Run.
  connect(runAllSafe_, &QPushButton::clicked, this, [this] { controller_->resolveApproval(true, true); });
  // Likewise shown only for tool calls. It approves this call and passes true for the second
  // argument, where Run passes false.
  connect(trust_, &QPushButton::clicked, this, [this] { controller_->resolveMCPApproval(true, true); });
  // A statement that names its object for confirmation runs only once the name is typed.
  connect(typedName_, &QLineEdit::textChanged, this, [this](const QString& typed) {
    // Looks the request up again on each keystroke and does nothing for other kinds of danger. The
    // comparison is exact: for an object named "Orders", typing "orders" leaves Run disabled.
    const auto& pending = controller_->pendingApproval();
    if (pending && pending->danger.kind == DangerLevel::Kind::typedConfirm)
      run_->setEnabled(typed == QString::fromStdString(pending->danger.objectName));
  });
  refresh();
}

// Rebuilds the card from the pending requests, starting from a neutral state so that nothing set
// for an earlier request carries over. Each call empties the typed name, so a confirmation under
// way has to be typed again.
void ApprovalCard::refresh() {
  const auto& sql = controller_->pendingApproval();
  const auto& mcp = controller_->pendingMCPApproval();
  // A pending SQL statement takes precedence: if a tool call waits too, it appears only once no
  // statement is pending. The branches below follow the same order.
  showsMCP_ = !sql && mcp;
  setVisible(sql || mcp);
  typedName_->clear();
  typedName_->hide();
  // Must come after clear(), whose textChanged signal can disable Run through the handler in the
  // constructor, and before the branch below that disables it for a typed confirmation.
  run_->setEnabled(true);
  if (sql) {
    // A count of 3 gives "(3 waiting)" in the title; with 1 the number is left out.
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
    // These stores are not described in terms of a WHERE clause, so the two texts that name it are
    // replaced.
    if (write && sql->danger.reason.kind == DangerReason::Kind::deleteWithoutWhere) reason = L("Deletes without a filter");
    if (write && sql->danger.reason.kind == DangerReason::Kind::updateWithoutWhere) reason = L("Updates without a filter");
    reason_->setText(reason);
    reason_->setVisible(sql->isDangerous());
    // Offered only for a statement not marked dangerous, so a dangerous one has to be answered by
    // itself.
    runAllSafe_->setVisible(!sql->isDangerous());
    trust_->hide();
    if (sql->danger.kind == DangerLevel::Kind::typedConfirm) {
      typedName_->setPlaceholderText(L("Type %@ to confirm", QString::fromStdString(sql->danger.objectName)));
      typedName_->show();
      // Stays off until the textChanged handler sees the exact name in the field that was just
      // emptied.
      run_->setEnabled(false);
    }
  } else if (mcp) {
    title_->setText(L("The assistant wants to call a tool of the server %@:",
                      AIToolDisplay::serverName(mcp->serverID, controller_->mcpAllowlist())));
    // The label for the statement is reused here: the tool's name on the first line, its JSON
    // arguments from the second.
    sql_->setText(QString::fromStdString(mcp->toolName + "\n" + mcp->argumentsJSON));
    preview_->hide();
    reason_->hide();
    runAllSafe_->hide();
    trust_->show();
  }
}

// Shows one question at a time with optional choice buttons and an optional free-text field. Every
// way of answering ends in resolveClarification(), with an answer, a decline or a cancel.
ClarificationCard::ClarificationCard(std::shared_ptr<AIPanelController> controller, QWidget* parent)
    : QFrame(parent), controller_(std::move(controller)) {
  setObjectName("aiClarificationCard");
  setFrameShape(QFrame::StyledPanel);
  auto* layout = new QVBoxLayout(this);
  layout->setSpacing(8);
  auto* title = new QLabel(L("Clarification needed"), this);
  QFont bold = title->font();
  bold.setBold(true);
  title->setFont(bold);
  layout->addWidget(title);
  question_ = wrapping("clarificationQuestion", this);
  reason_ = wrapping("clarificationReason", this);
  layout->addWidget(question_);
  layout->addWidget(reason_);
  // Kept apart from the main layout so that refresh() can empty and refill the choices without
  // touching the other rows.
  choices_ = new QVBoxLayout;
  layout->addLayout(choices_);
  answer_ = new QLineEdit(this);
  answer_->setObjectName("clarificationAnswer");
  answer_->setPlaceholderText(L("Your answer"));
  layout->addWidget(answer_);
  auto* buttons = new QHBoxLayout;
  cancel_ = cardButton(L("Cancel"), "clarificationCancel", this);
  decline_ = cardButton(L("Decline"), "clarificationDecline", this);
  send_ = cardButton(L("Answer"), "clarificationSend", this);
  buttons->addWidget(cancel_);
  buttons->addWidget(decline_);
  buttons->addStretch();
  buttons->addWidget(send_);
  layout->addLayout(buttons);
  // The typed answer goes as typed: the session trims it and keeps the question when it is blank.
  auto answer = [this] {
    // The text is copied before the field is emptied; the other way round an empty answer would be
    // sent.
    const std::string text = answer_->text().toStdString();
    answer_->clear();
    controller_->resolveClarification(AISession::ClarificationResolution::answer(text));
  };
  connect(send_, &QPushButton::clicked, this, answer);
  connect(answer_, &QLineEdit::returnPressed, this, answer);
  // Each keystroke refreshes the card so that the Answer button follows whether the field is
  // blank. This relies on refresh() returning early for a question already shown.
  connect(answer_, &QLineEdit::textChanged, this, [this] { refresh(); });
  connect(decline_, &QPushButton::clicked, this, [this] {
    answer_->clear();
    controller_->resolveClarification(AISession::ClarificationResolution::decline(L("Decline").toStdString()));
  });
  connect(cancel_, &QPushButton::clicked, this, [this] {
    answer_->clear();
    controller_->resolveClarification(AISession::ClarificationResolution::cancel(L("Cancel").toStdString()));
  });
  // Escape cancels wherever the focus is in the chat column (an open composer palette
  // takes its own Escape first).
  escape_ = new QShortcut(QKeySequence(Qt::Key_Escape), parent ? parent : this);
  escape_->setContext(Qt::WidgetWithChildrenShortcut);
  connect(escape_, &QShortcut::activated, this, [this] {
    // Goes through the Cancel button, so Escape and a click do the same, and nothing happens while
    // an earlier answer is being resolved.
    if (isVisible() && cancel_->isEnabled()) cancel_->click();
  });
  refresh();
}

// The first half updates visibility and enabled states on each call; the second half, past the id
// check, runs only for a new question.
void ClarificationCard::refresh() {
  auto session = controller_->aiSession();
  auto pending = session ? session->pendingClarification() : std::nullopt;
  setVisible(pending.has_value());
  // Hiding the card does not switch off a shortcut owned by its parent. Left enabled, it would go
  // on taking Escape from the chat column with no question pending.
  escape_->setEnabled(pending.has_value());
  const bool busy = controller_->isInteractionResolving();
  for (QWidget* control : std::initializer_list<QWidget*>{answer_, decline_, cancel_}) control->setEnabled(!busy);
  // A field of spaces counts as blank here, so the button stays off for it.
  send_->setEnabled(!busy && !answer_->text().trimmed().isEmpty());
  for (auto* choice : findChildren<QPushButton*>("clarificationChoice")) choice->setEnabled(!busy);
  // Keeps a half-typed answer and the existing choice buttons. Without this check the refresh on
  // each keystroke would run on to the clear() below and wipe what was typed.
  if (!pending || pending->id == shownID_) return;
  // Stored before the field is cleared below: that clear can call refresh() again through
  // textChanged, and the nested call must find the question already shown.
  shownID_ = pending->id;
  question_->setText(QString::fromStdString(pending->question));
  // A missing reason and an empty one are treated alike, and both hide the label.
  const bool hasReason = pending->reason && !pending->reason->empty();
  reason_->setText(QString::fromStdString(pending->reason.value_or("")));
  reason_->setVisible(hasReason);
  // takeAt() hands over the layout item but not its button, so both are deleted. It returns null
  // once the layout is empty, which ends the loop.
  while (auto* item = choices_->takeAt(0)) {
    delete item->widget();
    delete item;
  }
  for (const auto& choice : pending->choices) {
    auto* button = cardButton(QString::fromStdString(choice), "clarificationChoice", this);
    // Captures the choice by value, because the loop variable and the pending copy it refers to
    // are gone when the click comes.
    connect(button, &QPushButton::clicked, this, [this, choice] {
      answer_->clear();
      controller_->resolveClarification(AISession::ClarificationResolution::answer(choice));
    });
    choices_->addWidget(button);
  }
  answer_->clear();
  // When free text is not allowed the Answer button goes with the field, leaving the choices,
  // Decline and Cancel.
  answer_->setVisible(pending->allowFreeText);
  send_->setVisible(pending->allowFreeText);
}

namespace {

// The height is capped at 120 pixels, so a long report scrolls inside the editor instead of
// stretching the card.
QPlainTextEdit* reportEditor(const char* name, QWidget* parent) {
  auto* editor = new QPlainTextEdit(parent);
  editor->setObjectName(name);
  editor->setMaximumHeight(120);
  editor->setFont(OrvelTheme::Typeface::fixedPitch());
  return editor;
}

// Sets the editor's text only when it differs, so the user's cursor stays where it is.
void showText(QPlainTextEdit* editor, const std::string& text) {
  const QString wanted = QString::fromStdString(text);
  if (editor->toPlainText() != wanted) {
    // Without the blocker, textChanged would report this text back to the controller or session as
    // an edit by the user. It lasts to the end of the block.
    QSignalBlocker quiet(editor);
    editor->setPlainText(wanted);
  }
}

}  // namespace

// Serves two stages with one set of widgets: a draft to refine, shown as read-only text, and a
// proposed report, shown in an editor. isDraft() tells the handlers which stage an action belongs
// to.
ReportCard::ReportCard(std::shared_ptr<AIPanelController> controller, QWidget* parent)
    : QFrame(parent), controller_(std::move(controller)) {
  setObjectName("aiReportCard");
  setFrameShape(QFrame::StyledPanel);
  auto* layout = new QVBoxLayout(this);
  layout->setSpacing(8);
  title_ = wrapping("reportTitle", this);
  QFont bold = title_->font();
  bold.setBold(true);
  title_->setFont(bold);
  notice_ = wrapping("reportNotice", this);
  notice_->setText(L("DizuvAD will send this text to the AI service to turn it into a clear report. It's processed "
                     "transiently for refinement only — nothing is stored on the server until you approve the final "
                     "report."));
  notice_->setForegroundRole(QPalette::PlaceholderText);
  text_ = wrapping("reportText", this);
  text_->setFont(OrvelTheme::Typeface::fixedPitch());
  editor_ = reportEditor("reportEditor", this);
  attach_ = new QCheckBox(L("Attach recent conversation for context"), this);
  attach_->setObjectName("reportAttachContext");
  scope_ = wrapping("reportContextScope", this);
  scope_->setForegroundRole(QPalette::PlaceholderText);
  for (QWidget* row : std::initializer_list<QWidget*>{title_, notice_, text_, editor_, attach_, scope_})
    layout->addWidget(row);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  cancel_ = cardButton(L("Cancel"), "reportCancel", this);
  send_ = cardButton(L("Refine with AI"), "reportSend", this);
  buttons->addWidget(cancel_);
  buttons->addWidget(send_);
  layout->addLayout(buttons);
  auto answer = [this](bool confirmed) {
    // Decided at click time, since the same two buttons serve both stages. Cancel sends false
    // along the same path.
    if (isDraft())
      controller_->resolveReportDraft(confirmed, attach_->isChecked());
    else
      controller_->resolveReport(confirmed, attach_->isChecked());
  };
  connect(send_, &QPushButton::clicked, this, [answer] { answer(true); });
  connect(cancel_, &QPushButton::clicked, this, [answer] { answer(false); });
  connect(editor_, &QPlainTextEdit::textChanged, this,
          [this] { controller_->updateReportDescription(editor_->toPlainText().toStdString()); });
  // Uses clicked rather than toggled: setChecked() in refresh() does not emit clicked, so showing
  // the stored value is not taken for a change by the user.
  connect(attach_, &QCheckBox::clicked, this, [this](bool on) {
    if (isDraft())
      controller_->updateReportDraftAttachContext(on);
    else
      controller_->updateReportAttachContext(on);
    // Brings the summary text and the Confirm button in line with the new setting, and can start
    // the summary request.
    refresh();
  });
  refresh();
}

bool ReportCard::isDraft() const {
  auto session = controller_->aiSession();
  return session && session->pendingReportDraft();
}

bool ReportCard::canConfirm() const {
  auto session = controller_->aiSession();
  auto proposed = session ? session->pendingReport() : std::nullopt;
  if (!proposed) return false;
  // Without the conversation attached, the report can be confirmed at once. With it attached,
  // confirmation waits until the summary exists, so the user has seen what goes along.
  return !proposed->attachContext || session->reportContextSummary().has_value();
}

// A draft takes precedence over a proposed report, and the card hides when there is neither.
void ReportCard::refresh() {
  auto session = controller_->aiSession();
  auto draft = session ? session->pendingReportDraft() : std::nullopt;
  auto proposed = session ? session->pendingReport() : std::nullopt;
  setVisible(draft || proposed);
  const bool busy = controller_->isInteractionResolving();
  notice_->setVisible(draft.has_value());
  text_->setVisible(draft.has_value());
  editor_->setVisible(!draft && proposed);
  scope_->hide();
  if (draft) {
    title_->setText(L("Refine this report with AI?"));
    text_->setText(QString::fromStdString(draft->text));
    attach_->setChecked(draft->attachContext);
    send_->setText(L("Refine with AI"));
    for (QWidget* control : std::initializer_list<QWidget*>{send_, cancel_, attach_}) control->setEnabled(true);
    // Forgetting the last request means that a report proposed after this draft asks for its
    // summary anew.
    askedSummaryFor_.reset();
  } else if (proposed) {
    title_->setText(L("Review this report"));
    showText(editor_, proposed->description);
    attach_->setChecked(proposed->attachContext);
    send_->setText(L("Confirm Report"));
    for (QWidget* control : std::initializer_list<QWidget*>{editor_, attach_, cancel_}) control->setEnabled(!busy);
    send_->setEnabled(!busy && canConfirm());
    if (proposed->attachContext) {
      // Three states in order: the summary itself, a failed attempt, or still being prepared. In
      // the last two canConfirm() is false, and the user can switch the attachment off to go on.
      if (session->reportContextSummary())
        scope_->setText(L("This summary will be attached:") + '\n' +
                        QString::fromStdString(*session->reportContextSummary()));
      else if (session->reportContextSummaryUnavailable())
        scope_->setText(L("Couldn't prepare the conversation summary. Try again, or send the report without it."));
      else
        scope_->setText(L("Preparing the conversation summary…"));
      scope_->show();
    }
    // The summary is asked for when the card shows and whenever the switch turns on.
    if (askedSummaryFor_ != proposed->attachContext) {
      // Stored before the call, so a refresh triggered from inside it would not ask a second time.
      askedSummaryFor_ = proposed->attachContext;
      if (proposed->attachContext) controller_->prepareReportContextSummary();
    }
  } else {
    askedSummaryFor_.reset();
  }
}

// Maps each failure to a text for the user. The final return repeats the general message, so a
// value outside the cases still shows something.
QString ConfirmedReportCard::failureMessage(AISession::ReportSubmissionFailure failure) {
  using F = AISession::ReportSubmissionFailure;
  switch (failure) {
    case F::reviewExpired: return L("Your review of this report expired. Please confirm it again.");
    case F::notReady: return L("This report is no longer ready to send. Please confirm it again.");
    case F::alreadySubmitted: return L("This report was already sent.");
    case F::tooLarge: return L("This report is too large to send. Shorten it and try again.");
    case F::unavailable: return L("Couldn't reach the AI service. Try sending again.");
    case F::notAuthorized: return L("Your session has expired or is not authorized (401).");
    case F::clientError: return L("DizuvAD couldn't send this report.");
  }
  return L("DizuvAD couldn't send this report.");
}

// Holds a report already confirmed, which can still be edited, sent or dismissed. Edits and
// dismissal go straight to the session, while sending goes through the controller.
ConfirmedReportCard::ConfirmedReportCard(std::shared_ptr<AIPanelController> controller, QWidget* parent)
    : QFrame(parent), controller_(std::move(controller)) {
  setObjectName("aiConfirmedReportCard");
  setFrameShape(QFrame::StyledPanel);
  auto* layout = new QVBoxLayout(this);
  layout->setSpacing(8);
  title_ = wrapping("confirmedReportTitle", this);
  QFont bold = title_->font();
  bold.setBold(true);
  title_->setFont(bold);
  editor_ = reportEditor("confirmedReportEditor", this);
  attach_ = new QCheckBox(L("Attach recent conversation for context"), this);
  attach_->setObjectName("confirmedReportAttachContext");
  summary_ = wrapping("confirmedReportSummary", this);
  failure_ = wrapping("confirmedReportFailure", this);
  failure_->setForegroundRole(QPalette::PlaceholderText);
  for (QWidget* row : std::initializer_list<QWidget*>{title_, editor_, attach_, summary_, failure_})
    layout->addWidget(row);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  dismiss_ = cardButton(L("Dismiss"), "confirmedReportDismiss", this);
  send_ = cardButton(L("Send Report"), "confirmedReportSend", this);
  buttons->addWidget(dismiss_);
  buttons->addWidget(send_);
  layout->addLayout(buttons);
  connect(editor_, &QPlainTextEdit::textChanged, this, [this] {
    // The session is looked up for each action instead of being stored, so a change of session is
    // followed and an absent one makes the action do nothing.
    if (auto session = controller_->aiSession())
      session->updateConfirmedReportDraftText(editor_->toPlainText().toStdString());
  });
  connect(attach_, &QCheckBox::clicked, this, [this](bool on) {
    if (auto session = controller_->aiSession()) session->updateConfirmedReportDraftAttachContext(on);
  });
  connect(dismiss_, &QPushButton::clicked, this, [this] {
    if (auto session = controller_->aiSession()) session->dismissConfirmedReportDraft();
  });
  connect(send_, &QPushButton::clicked, this, [this] { controller_->submitConfirmedReport(); });
  refresh();
}

void ConfirmedReportCard::refresh() {
  auto session = controller_->aiSession();
  // The conditional yields a temporary optional, which the reference keeps alive until the
  // function returns. The values below are therefore read from a copy.
  const auto& draft = session ? session->confirmedReportDraft() : std::nullopt;
  setVisible(draft.has_value());
  if (!draft) return;
  // The token decides whether the report may go out: without it the title says that the report
  // changed and Send stays disabled.
  const bool ready = session->reportReadyToken().has_value();
  const auto state = controller_->reportSubmissionState();
  const bool submitting = state.kind == AISession::ReportSubmissionState::Kind::submitting;
  title_->setText(ready ? L("Report ready to send") : L("Report changed since it was confirmed"));
  showText(editor_, draft->text);
  attach_->setChecked(draft->includeContext);
  // Locked while sending, so the text and the attachment cannot change under a running submission.
  for (QWidget* control : std::initializer_list<QWidget*>{editor_, attach_, dismiss_}) control->setEnabled(!submitting);
  // Both are needed: a summary that exists is not shown while the attachment is switched off.
  const bool showsSummary = draft->includeContext && draft->conversationSummary;
  summary_->setText(showsSummary ? L("This summary will be attached:") + '\n' +
                                       QString::fromStdString(*draft->conversationSummary)
                                 : QString());
  summary_->setVisible(showsSummary);
  const bool failed = state.kind == AISession::ReportSubmissionState::Kind::failed;
  // The failure value is read only in the failed state; in any other the label is emptied and
  // hidden.
  failure_->setText(failed ? failureMessage(state.failure) : QString());
  failure_->setVisible(failed);
  send_->setText(submitting ? L("Sending…") : L("Send Report"));
  // After a failure the button is enabled again as long as the token is still there, so the user
  // can retry.
  send_->setEnabled(ready && !submitting);
}

}  // namespace orvel
