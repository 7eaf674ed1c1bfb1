#include "OrvelUI/Views/Assistant/AIPanelView.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

#include "OrvelUI/Views/Assistant/AIComposerView.h"
#include "OrvelUI/Views/Assistant/MessageVersionBar.h"
#include "OrvelUI/Views/Assistant/AIPanelCards.h"
#include "OrvelUI/Views/Assistant/AIServiceSettingsDialog.h"
#include "OrvelUI/Views/Shell/ThemeSymbols.h"
#include "OrvelUI/Views/Shell/Localized.h"
#include "OrvelUI/Views/Shell/SharedControls.h"

namespace orvel {

QString AIPanelView::consentText() {
  return L("The assistant sends your messages to the agent service, together with what it needs to answer: "
           "table and column names of this connection, the results of the statements it runs, the text of your "
           "open editor tabs, your query history and the actions you take in this window. Your messages and the "
           "schema names are also sent to be turned into search embeddings. Rows of sample data are sent only "
           "while \"Allow Sample Rows\" is on. Every statement that changes data asks you first.");
}

QString AIPanelView::productionWarning() {
  return L("This is a production connection: results of the statements the assistant runs on it go to the "
           "agent service.");
}

AIPanelView::AIPanelView(std::shared_ptr<AIPanelController> controller, std::function<void()> onClose,
                         QWidget* parent)
    : QWidget(parent), controller_(std::move(controller)), onClose_(std::move(onClose)) {
  setObjectName("aiPanel");
  setMinimumWidth(280);
  setMaximumWidth(720);
  chatActions_.openTextInTab = [this](const std::string& text) {
    if (controller_->callbacks().openTextInTab) controller_->callbacks().openTextInTab(text);
  };
  chatActions_.openMermaidInTab = [this](const std::string& source) {
    if (controller_->callbacks().openMermaidInTab) controller_->callbacks().openMermaidInTab(source);
  };
  chatActions_.mentionCandidates = [this](const std::string& query) {
    const auto& candidates = controller_->callbacks().mentionCandidates;
    return candidates ? candidates(query) : std::vector<ArtifactMentionItem>{};
  };
  chatActions_.openArtifact = [this](const Uuid& id) {
    if (controller_->callbacks().openArtifact) controller_->callbacks().openArtifact(id);
  };
  chatActions_.openObject = [this](const std::string& id) {
    if (controller_->callbacks().openObject) controller_->callbacks().openObject(id);
  };
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(8, 8, 8, 8);
  layout->addWidget(makeHeader());
  history_ = new QWidget(this);
  auto* historyLayout = new QVBoxLayout(history_);
  historyLayout->setContentsMargins(0, 0, 0, 0);
  historyLayout->addWidget(new QLabel(L("Conversation history"), history_));
  threadList_ = new QListWidget(history_);
  threadList_->setObjectName("aiThreadList");
  historyLayout->addWidget(threadList_);
  auto* historyButtons = new QHBoxLayout;
  auto* more = new QPushButton(L("Load More"), history_);
  more->setObjectName("aiLoadMoreThreads");
  auto* remove = new QPushButton(L("Delete Conversation"), history_);
  remove->setObjectName("aiDeleteThread");
  historyButtons->addWidget(more);
  historyButtons->addStretch();
  historyButtons->addWidget(remove);
  historyLayout->addLayout(historyButtons);
  history_->hide();
  layout->addWidget(history_);
  connect(threadList_, &QListWidget::itemActivated, this, [this](QListWidgetItem* item) {
    controller_->openThread(item->data(Qt::UserRole).toString().toStdString());
  });
  connect(more, &QPushButton::clicked, this, [this] { controller_->loadMoreThreads(); });
  connect(remove, &QPushButton::clicked, this, [this] {
    auto* item = threadList_->currentItem();
    if (!item) return;
    bool sure = confirmDelete ? confirmDelete(item->text())
                              : QMessageBox::question(this, L("Delete Conversation"),
                                                      L("Delete the conversation \"%@\"? This cannot be undone.",
                                                        item->text())) == QMessageBox::Yes;
    if (sure) controller_->deleteThread(item->data(Qt::UserRole).toString().toStdString());
  });

  screens_ = new QStackedWidget(this);
  noConnection_ = makeMessageScreen(L("Connect to a database to use the assistant."), {}, nullptr, {});
  disabled_ = makeMessageScreen(L("The assistant is off for this connection."), L("Turn On AI"), "aiTurnOn",
                                [this] { controller_->setEnabledForConnection(true); });
  consent_ = makeConsentScreen();
  chat_ = makeChatColumn();
  for (auto* screen : {noConnection_, disabled_, consent_, chat_}) screens_->addWidget(screen);
  layout->addWidget(screens_, 1);

  controllerConnection_ = controller_->changed.connect([this](AIPanelController::Field field) {
    if (field == AIPanelController::Field::session) {
      sessionConnection_ = ScopedConnection();
      if (controller_->aiSession())
        sessionConnection_ = controller_->sessionChanged.connect([this](AISession::Field) { refresh(); });
    }
    refresh();
  });
  sessionConnection_ = controller_->sessionChanged.connect([this](AISession::Field) { refresh(); });
  refresh();
}

QWidget* AIPanelView::makeHeader() {
  auto* header = new QWidget(this);
  auto* row = new QHBoxLayout(header);
  row->setContentsMargins(0, 0, 0, 0);
  auto* title = new QLabel(L("AI Assistant"), header);
  title->setObjectName("aiPanelTitle");
  // The title keeps its whole width; the header's actions are icons with tooltips, so that
  // all of it fits the panel at its default width.
  title->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Preferred);
  row->addWidget(title);
  row->addStretch();
  auto iconOnly = [](QPushButton* button, const char* symbol, const QString& name) {
    setSymbol(button, QString::fromLatin1(symbol));
    button->setText(QString());
    button->setToolTip(name);
    button->setAccessibleName(name);
    button->setFlat(true);
  };
  historyToggle_ = new QPushButton(header);
  iconOnly(historyToggle_, "clock.arrow.circlepath", L("History"));
  historyToggle_->setObjectName("aiHistoryToggle");
  historyToggle_->setCheckable(true);
  historyToggle_->setAutoDefault(false);
  connect(historyToggle_, &QPushButton::toggled, this, [this](bool on) {
    history_->setVisible(on);
    if (on) controller_->refreshThreads(false);
  });
  auto* settings = new QPushButton(header);
  iconOnly(settings, "gearshape.2", L("Settings"));
  settings->setObjectName("aiSettings");
  settings->setAutoDefault(false);
  settingsMenu_ = new QMenu(settings);
  settingsMenu_->setObjectName("aiSettingsMenu");
  enabledAction_ = settingsMenu_->addAction(L("AI for This Connection"));
  enabledAction_->setCheckable(true);
  connect(enabledAction_, &QAction::triggered, this, [this](bool on) { controller_->setEnabledForConnection(on); });
  sampleRowsAction_ = settingsMenu_->addAction(L("Allow Sample Rows"));
  sampleRowsAction_->setCheckable(true);
  connect(sampleRowsAction_, &QAction::triggered, this, [this](bool on) { controller_->setAllowSampleRows(on); });
  autoApproveAction_ = settingsMenu_->addAction(L("Run Read-Only Statements Without Asking"));
  autoApproveAction_->setCheckable(true);
  connect(autoApproveAction_, &QAction::triggered, this, [this](bool on) { controller_->setAutoApproveSelects(on); });
  settingsMenu_->addSeparator();
  auto* service = settingsMenu_->addAction(L("Agent Service…"));
  service->setObjectName("aiServiceAction");
  connect(service, &QAction::triggered, this, [this] {
    if (!serviceSettings_) return;
    auto* dialog = new AIServiceSettingsDialog(serviceSettings_, controller_, this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->open();
  });
  settings->setMenu(settingsMenu_);
  row->addWidget(settings);
  auto* newChat = new QPushButton(header);
  iconOnly(newChat, "square.and.pencil", L("New Chat"));
  newChat->setObjectName("aiNewChat");
  newChat->setAutoDefault(false);
  connect(newChat, &QPushButton::clicked, this, [this] { controller_->newChat(); });
  auto* close = new SharedIconButton("xmark", L("Close AI Assistant"), IconButtonStyle{11, false, false}, header);
  close->setObjectName("aiPanelClose");
  close->setLabelStyle({false});
  connect(close, &QAbstractButton::clicked, this, [this] {
    if (onClose_) onClose_();
  });
  row->addWidget(historyToggle_);
  row->addWidget(newChat);
  row->addWidget(close);
  return header;
}

QWidget* AIPanelView::makeMessageScreen(const QString& text, const QString& button, const char* buttonName,
                                        std::function<void()> action) {
  auto* screen = new QWidget(this);
  auto* layout = new QVBoxLayout(screen);
  auto* label = new QLabel(text, screen);
  label->setWordWrap(true);
  label->setAlignment(Qt::AlignCenter);
  layout->addStretch();
  layout->addWidget(label);
  if (action) {
    auto* push = new QPushButton(button, screen);
    push->setObjectName(buttonName);
    push->setAutoDefault(false);
    connect(push, &QPushButton::clicked, this, action);
    layout->addWidget(push, 0, Qt::AlignCenter);
  }
  layout->addStretch();
  return screen;
}

QWidget* AIPanelView::makeConsentScreen() {
  auto* screen = new QWidget(this);
  screen->setObjectName("aiConsentCard");
  auto* layout = new QVBoxLayout(screen);
  auto* title = new QLabel(L("Before you use the assistant"), screen);
  QFont bold = title->font();
  bold.setBold(true);
  title->setFont(bold);
  auto* text = new QLabel(consentText(), screen);
  text->setObjectName("aiConsentText");
  text->setWordWrap(true);
  productionNote_ = new QLabel(productionWarning(), screen);
  productionNote_->setObjectName("aiProductionWarning");
  productionNote_->setWordWrap(true);
  auto* agree = new QPushButton(L("Enable AI for This Connection"), screen);
  agree->setObjectName("aiGiveConsent");
  agree->setAutoDefault(false);
  connect(agree, &QPushButton::clicked, this, [this] { controller_->giveConsentAndEnable(); });
  layout->addStretch();
  layout->addWidget(title);
  layout->addWidget(text);
  layout->addWidget(productionNote_);
  layout->addWidget(agree, 0, Qt::AlignCenter);
  layout->addStretch();
  return screen;
}

QWidget* AIPanelView::makeChatColumn() {
  auto* column = new QWidget(this);
  auto* layout = new QVBoxLayout(column);
  layout->setContentsMargins(0, 0, 0, 0);
  errorBar_ = new QLabel(column);
  errorBar_->setObjectName("aiErrorBar");
  errorBar_->setWordWrap(true);
  errorBar_->hide();
  layout->addWidget(errorBar_);
  transcriptScroll_ = new QScrollArea(column);
  transcriptScroll_->setObjectName("aiTranscript");
  transcriptScroll_->setWidgetResizable(true);
  auto* content = new QWidget(transcriptScroll_);
  transcript_ = new QVBoxLayout(content);
  transcript_->addStretch();
  transcriptScroll_->setWidget(content);
  layout->addWidget(transcriptScroll_, 1);
  // The transcript follows a streaming reply while the user stays at the bottom.
  auto* bar = transcriptScroll_->verticalScrollBar();
  connect(bar, &QScrollBar::valueChanged, this, [this, bar](int value) { pinnedToBottom_ = value >= bar->maximum() - 45; });
  connect(bar, &QScrollBar::rangeChanged, this, [this, bar](int, int max) {
    if (pinnedToBottom_) bar->setValue(max);
  });
  approval_ = new ApprovalCard(controller_, column);
  clarification_ = new ClarificationCard(controller_, column);
  report_ = new ReportCard(controller_, column);
  layout->addWidget(approval_);
  layout->addWidget(clarification_);
  layout->addWidget(report_);
  onDeviceNote_ = new QLabel(L("No on-device model is available on this system: your messages go to the agent "
                               "service."),
                             column);
  onDeviceNote_->setObjectName("aiOnDeviceNote");
  onDeviceNote_->setWordWrap(true);
  layout->addWidget(onDeviceNote_);
  composer_ = new AIComposerView(controller_, column);
  layout->addWidget(composer_);
  return column;
}

void AIPanelView::refresh() {
  using A = AIPanelController::Availability;
  switch (controller_->availability()) {
    case A::noConnection: screens_->setCurrentWidget(noConnection_); break;
    case A::disabledForConnection: screens_->setCurrentWidget(disabled_); break;
    case A::needsConsent: screens_->setCurrentWidget(consent_); break;
    case A::ready: screens_->setCurrentWidget(chat_); break;
  }
  productionNote_->setVisible(controller_->isProduction());
  const bool bound = controller_->availability() != A::noConnection;
  for (auto* action : {enabledAction_, sampleRowsAction_, autoApproveAction_}) action->setEnabled(bound);
  enabledAction_->setChecked(controller_->enabledForConnection());
  sampleRowsAction_->setChecked(controller_->allowSampleRows());
  autoApproveAction_->setChecked(controller_->autoApproveSelects());
  auto session = controller_->aiSession();
  std::optional<std::string> error = controller_->storeError();
  if (session && session->lastError()) error = session->lastError();
  if (session && session->isWaitingForNetwork()) error = L("Waiting for the network; the message is sent again when it returns.").toStdString();
  errorBar_->setText(QString::fromStdString(error.value_or("")));
  errorBar_->setVisible(error.has_value());
  onDeviceNote_->setVisible(AIPanelController::onDeviceRequestedButUnavailable());
  approval_->refresh();
  clarification_->refresh();
  report_->refresh();
  composer_->refresh();
  refreshTranscript();
  refreshHistory();
}

void AIPanelView::refreshTranscript() {
  auto session = controller_->aiSession();
  const std::vector<AITurn> none;
  const auto& turns = session ? session->transcript() : none;
  const bool streaming = session && session->isStreaming();
  // One view per turn, kept while the transcript grows; the last stretch item stays last.
  while (transcript_->count() - 1 > static_cast<int>(turns.size())) {
    auto* item = transcript_->takeAt(transcript_->count() - 2);
    delete item->widget();
    delete item;
  }
  for (std::size_t i = 0; i < turns.size(); ++i) {
    TurnView* view = nullptr;
    if (static_cast<int>(i) < transcript_->count() - 1) {
      view = qobject_cast<TurnView*>(transcript_->itemAt(static_cast<int>(i))->widget());
    } else {
      view = new TurnView(chatActions_, transcript_->parentWidget());
      view->addFooter(new MessageVersionBar(controller_, view));
      transcript_->insertWidget(transcript_->count() - 1, view);
    }
    view->setTurn(turns[i], streaming && i + 1 == turns.size());
    if (auto* versions = view->findChild<MessageVersionBar*>()) versions->setTurn(turns[i], !streaming);
  }
}

void AIPanelView::refreshHistory() {
  auto session = controller_->aiSession();
  const std::string current = session && session->currentThreadID() ? *session->currentThreadID() : "";
  threadList_->clear();
  for (const auto& thread : controller_->threads()) {
    auto* item = new QListWidgetItem(QString::fromStdString(thread.title), threadList_);
    item->setData(Qt::UserRole, QString::fromStdString(thread.id));
    if (thread.id == current) {
      QFont bold = item->font();
      bold.setBold(true);
      item->setFont(bold);
    }
  }
}

}  // namespace orvel
