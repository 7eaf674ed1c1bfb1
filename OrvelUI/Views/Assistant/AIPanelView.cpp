/*
 * Builds the assistant panel's widgets once, then brings them into line with the controller in
 * refresh(). Changes arrive over two connections, one for the controller's fields and one for the
 * session's, and both end in the same full refresh. That refresh picks the screen from the
 * availability, then the one card or error for the chat's slot, and last hands on to the composer,
 * transcript and history. Clicks inside messages travel the other way, through chatActions_ to the
 * controller's callbacks. The error functions supply the wording for the error bar.
 */
#include "OrvelUI/Views/Assistant/AIPanelView.h"

#include <algorithm>

#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QShortcut>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "OrvelUI/Views/Assistant/AIComposerView.h"
#include "OrvelUI/Views/Assistant/AIPanelCards.h"
#include "OrvelUI/Views/Assistant/AIToolDisplay.h"
#include "OrvelUI/Views/Common/Localized.h"

namespace orvel {

// Used for the session's last error and for the problem of an unsent message. A message that
// matches no code is shown as it came, untranslated.
QString AIPanelView::errorText(const std::string& message) {
  if (message == "agent_step_limit") return L("The assistant reached its tool-step limit. Try a more specific request.");
  if (message == "invalid_interaction_contract") return L("The AI interaction could not be verified.");
  if (message == AISession::unreadableReplyCode) return L("The reply could not be read. The message was not answered.");
  return QString::fromStdString(message);
}

// The keys are the English texts; each known one is written out here so that it is looked
// up, and any other key gives the table's last text.
QString AIPanelView::localizedCapabilityError(const std::string& key) {
  // This compares the text, not the pointers, so a key has to match to the last character, full
  // stop included.
  for (const char* known : {"The local AI capability set is invalid.", "An AI capability is not available.",
                            "Update DizuvAD to continue using AI."})
    if (key == known) return L(known);
  return L("AI capability negotiation failed.");
}

// An unknown key is not shown raw, unlike in errorText: it gets the cautious last sentence, which
// claims neither delivery nor failure.
QString AIPanelView::localizedControlDeliveryError(const std::string& key) {
  for (const char* known : {"Your response may have been received, so DizuvAD will not send it again automatically.",
                            "This AI request expired. Ask the agent to try again.",
                            "The saved AI request could not be restored safely."})
    if (key == known) return L(known);
  return L("The result may have been received, so DizuvAD stopped safely instead of sending it twice.");
}

AIPanelView::AIPanelView(std::shared_ptr<AIPanelController> controller, std::function<void()> onClose,
                         QWidget* parent)
    : QWidget(parent), controller_(std::move(controller)), onClose_(std::move(onClose)) {
  setObjectName("aiPanel");
  setMaximumWidth(720);
  // The callbacks are looked up at each click, not copied here, so one that is set or replaced
  // after the panel was built still takes effect. One that is not set makes the action do nothing.
  chatActions_.openTextInTab = [this](const std::string& text) {
    if (controller_->callbacks().openTextInTab) controller_->callbacks().openTextInTab(text);
  };
  chatActions_.openMermaidInTab = [this](const std::string& source) {
    if (controller_->callbacks().openMermaidInTab) controller_->callbacks().openMermaidInTab(source);
  };
  // Without a callback the answer is an empty list, so the caller needs no case of its own for it.
  chatActions_.mentionCandidates = [this](const std::string& query) {
    const auto& candidates = controller_->callbacks().mentionCandidates;
    return candidates ? candidates(query) : std::vector<ArtifactMentionItem>{};
  };
  // Reads the allow-list at each call, so a server's row follows the name the list gives it at
  // that time.
  chatActions_.toolLabel = [this](const std::string& name) {
    return AIToolDisplay::label(name, controller_->mcpAllowlist());
  };
  chatActions_.openArtifact = [this](const Uuid& id) {
    if (controller_->callbacks().openArtifact) controller_->callbacks().openArtifact(id);
  };
  chatActions_.openObject = [this](const std::string& id) {
    if (controller_->callbacks().openObject) controller_->callbacks().openObject(id);
  };
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(8, 8, 8, 8);
  // The panel's least width is its header's (minimumSizeHint), not what a row of the
  // transcript asks for on its way to being cut to the panel, which the layout would set.
  layout->setSizeConstraint(QLayout::SetNoConstraint);
  // minimumSizeHint() reads header_ without a null check, so the header has to exist before the
  // panel is measured.
  header_ = makeHeader();
  layout->addWidget(header_);
  history_ = makeHistory();
  layout->addWidget(history_);

  screens_ = new QStackedWidget(this);
  noConnection_ = makeMessageScreen(L("No connection") + QStringLiteral("\n\n") +
                                        L("Connect to a database to use the AI assistant."),
                                    {}, nullptr, {});
  // Keeps the screen's first label, because refresh() rewrites its text: the same screen also
  // serves key-value stores.
  noConnectionText_ = noConnection_->findChild<QLabel*>();
  noConnectionText_->setObjectName("aiNoConnectionText");
  disabled_ = makeMessageScreen(L("AI is off for this connection"), L("Turn AI on…"), "aiTurnOn",
                                [this] { controller_->setEnabledForConnection(true); });
  offProductionNote_ = new QLabel(L("This connection is labelled production, so AI is off by default."), disabled_);
  offProductionNote_->setObjectName("aiOffProductionNote");
  offProductionNote_->setWordWrap(true);
  offProductionNote_->setAlignment(Qt::AlignCenter);
  // Index 2 puts the note after the first two items of the message screen's layout. The cast
  // relies on makeMessageScreen giving that screen a QVBoxLayout.
  static_cast<QVBoxLayout*>(disabled_->layout())->insertWidget(2, offProductionNote_);
  consent_ = makeConsentScreen();
  chat_ = makeChatColumn();
  // The order does not matter, since refresh() selects a screen by its pointer and not by its
  // index.
  for (auto* screen : {noConnection_, disabled_, consent_, chat_}) screens_->addWidget(screen);
  layout->addWidget(screens_, 1);

  controllerConnection_ = controller_->changed.connect([this](AIPanelController::Field field) {
    if (field == AIPanelController::Field::session) {
      // Replaced by an empty connection first, so that with no session none is left; the lambda
      // below is connected again only when there is one.
      sessionConnection_ = ScopedConnection();
      if (controller_->aiSession())
        sessionConnection_ = controller_->sessionChanged.connect([this](AISession::Field) { refresh(); });
    }
    // Runs for every field, the session included, so a new or vanished session is drawn at once
    // and not at its first change.
    refresh();
  });
  sessionConnection_ = controller_->sessionChanged.connect([this](AISession::Field) { refresh(); });
  // Comes last because refresh() touches the widgets of the header, the history and all four
  // screens without checking that they exist.
  refresh();
}

// Keeps the height Qt works out and replaces the width. With side margins of 8 each, a header that
// needs 250 gives 266, so the floor of 300 holds; one that needs 320 gives 336.
QSize AIPanelView::minimumSizeHint() const {
  QSize least = QWidget::minimumSizeHint();
  const QMargins margins = layout()->contentsMargins();
  least.setWidth(std::max(minimumPanelWidth, header_->minimumSizeHint().width() + margins.left() + margins.right()));
  return least;
}
// Safe to call at any time after construction and as often as wanted, as it derives the state from
// the controller afresh. The session may be null, so each use of it is guarded.
void AIPanelView::refresh() {
  using A = AIPanelController::Availability;
  switch (controller_->availability()) {
    case A::noConnection:
      // Set on each pass, because the connection may have changed between a key-value store and
      // none while this screen stayed current.
      noConnectionText_->setText(controller_->isOnKeyValueStore()
                                     ? L("Not available for key-value stores") + QStringLiteral("\n\n") +
                                           L("The AI assistant works with SQL databases and with document, search "
                                             "and vector stores.")
                                     : L("No connection") + QStringLiteral("\n\n") +
                                           L("Connect to a database to use the AI assistant."));
      screens_->setCurrentWidget(noConnection_);
      break;
    case A::disabledForConnection: screens_->setCurrentWidget(disabled_); break;
    case A::needsConsent: screens_->setCurrentWidget(consent_); break;
    case A::ready: screens_->setCurrentWidget(chat_); break;
  }
  // The production sentences speak of SQL connections: a document, search or vector
  // store's production mark is not what they describe.
  const bool productionSQL = controller_->isProduction() && !controller_->dataSourceSession();
  productionNote_->setVisible(productionSQL);
  // The conversation commands and the settings belong to the chat: no other screen has them.
  const bool ready = controller_->availability() == A::ready;
  for (QWidget* command : std::initializer_list<QWidget*>{historyToggle_, newChat_, settings_})
    command->setVisible(ready);
  // Hiding the settings button does not close a menu already open from it, so the menu is closed
  // here as well.
  if (!ready) settingsMenu_->close();
  // These switches act on the current connection, so they are disabled when there is none, yet
  // stay usable while AI is off or consent is missing.
  const bool bound = controller_->availability() != A::noConnection;
  for (auto* action : {enabledAction_, sampleRowsAction_, autoApproveAction_}) action->setEnabled(bound);
  // Problems count too: a list whose entries were all rejected still shows the submenu.
  const bool hasServers = !controller_->mcpAllowlist().empty() || !controller_->mcpAllowlistProblems().empty();
  mcpSeparator_->setVisible(hasServers);
  // A submenu's entry is shown or hidden through its menuAction(); setVisible on the QMenu itself
  // would pop it up as a window.
  mcpMenu_->menuAction()->setVisible(hasServers);
  refreshMCPMenu();
  // setChecked emits toggled when the state changes, but not triggered, so a handler attached to
  // toggled would also run from here.
  sampleRowsAction_->setChecked(controller_->allowSampleRows());
  autoApproveAction_->setChecked(controller_->autoApproveSelects());
  auto session = controller_->aiSession();
  offProductionNote_->setVisible(productionSQL);
  // No other conversation while a reply streams or a question waits.
  historyToggle_->setEnabled(controller_->canChangeThread() || historyToggle_->isChecked());
  newChat_->setEnabled(controller_->canChangeThread());
  onDeviceNote_->setVisible(AIPanelController::onDeviceRequestedButUnavailable());
  approval_->refresh();
  clarification_->refresh();
  report_->refresh();
  confirmedReport_->refresh();
  // One item in the slot, the first that applies.
  using State = AISession::ReportSubmissionState::Kind;
  const auto submission = controller_->reportSubmissionState();
  QWidget* slot = nullptr;
  std::optional<QString> error;
  // The order is the priority. Approvals come first; a report draft goes before a clarification,
  // but a pending report after it, though both use the same card. Errors are reached only when no
  // card applies, and the store's error, the one that needs no session, comes last. For example,
  // with a clarification pending and a last error set, the clarification shows and the error waits
  // until it is gone.
  if (controller_->pendingApproval() || controller_->pendingMCPApproval())
    slot = approval_;
  else if (session && session->pendingReportDraft())
    slot = report_;
  else if (session && session->pendingClarification())
    slot = clarification_;
  else if (session && session->pendingReport())
    slot = report_;
  else if (session && session->confirmedReportDraft())
    slot = confirmedReport_;
  else if (submission.kind == State::submitted)
    slot = reportSubmitted_;
  else if (submission.kind == State::failed)
    error = ConfirmedReportCard::failureMessage(submission.failure);
  else if (session && session->requiresClientUpdate())
    error = L("Update DizuvAD to continue using AI.");
  else if (session && session->capabilityErrorLocalizationKey())
    error = localizedCapabilityError(*session->capabilityErrorLocalizationKey());
  else if (session && session->controlDeliveryErrorLocalizationKey())
    error = localizedControlDeliveryError(*session->controlDeliveryErrorLocalizationKey());
  else if (session && session->isWaitingForNetwork())
    error = L("Waiting for the network; the message is sent again when it returns.");
  else if (session && session->lastError())
    error = errorText(*session->lastError());
  else if (auto problem = session ? session->unsentProblem() : std::nullopt)
    error = errorText(*problem);
  else if (controller_->storeError())
    error = QString::fromStdString(*controller_->storeError());
  // error is set only in branches that leave slot null, so the bar cannot displace a card.
  if (error) {
    errorText_->setText(*error);
    slot = errorBar_;
  }
  // Decided apart from the chain above: an unsent message may be retried whichever error text won.
  retryUnsent_->setVisible(session && session->canRetryUnsentMessage());
  const bool streaming = session && session->isStreaming();
  stopReply_->setVisible(streaming);
  // While the clarification card holds the slot the shortcut is off even during streaming; the
  // stop button remains as the way to stop.
  stopShortcut_->setEnabled(streaming && slot != clarification_);
  // At most one of these is visible. A null slot matches none and hides them all.
  for (QWidget* item : std::initializer_list<QWidget*>{approval_, report_, clarification_, confirmedReport_,
                                                       reportSubmitted_, errorBar_})
    item->setVisible(item == slot);
  composer_->refresh();
  refreshTranscript();
  refreshHistory();
}
}  // namespace orvel
