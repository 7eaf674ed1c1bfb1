#include "OrvelUI/Views/Assistant/AIPanelView.h"

#include <algorithm>

#include <QActionGroup>
#include <QPainter>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QScrollBar>
#include <QShortcut>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

#include "OrvelCore/DiagnosticLog.h"
#include "OrvelUI/Views/Assistant/AIComposerView.h"
#include "OrvelUI/Views/Assistant/CopyButton.h"
#include "OrvelUI/Views/Assistant/MessageVersionBar.h"
#include "OrvelUI/Views/Assistant/AIPanelCards.h"
#include "OrvelUI/Views/Assistant/AIServiceSettingsDialog.h"
#include "OrvelUI/Views/Assistant/AIToolDisplay.h"
#include "OrvelUI/Views/Assistant/TurnView.h"
#include "OrvelUI/Views/Common/ThemeSymbols.h"
#include "OrvelUI/Views/Common/Localized.h"
#include "OrvelPlatform/UserDefaults.h"
#include "OrvelUI/Views/Common/SharedControls.h"
#include "OrvelUI/Views/Common/ThemeTokens.h"

namespace orvel {

QString AIPanelView::consentText() {
  return L("The assistant sends your messages to the agent service, together with what it needs to answer: "
           "table and column names of this connection, the results of the statements it runs, the text of your "
           "open editor tabs, your query history and the actions you take in this window. Your messages and the "
           "schema names are also sent to be turned into search embeddings. Rows of sample data are sent only "
           "while \"Allow sending sample rows\" is on. Every statement that changes data asks you first.");
}

QString AIPanelView::errorText(const std::string& message) {
  if (message == "agent_step_limit") return L("The assistant reached its tool-step limit. Try a more specific request.");
  if (message == "invalid_interaction_contract") return L("The AI interaction could not be verified.");
  if (message == AISession::unreadableReplyCode) return L("The reply could not be read. The message was not answered.");
  return QString::fromStdString(message);
}

// The keys are the English texts; each known one is written out here so that it is looked
// up, and any other key gives the table's last text.
QString AIPanelView::localizedCapabilityError(const std::string& key) {
  for (const char* known : {"The local AI capability set is invalid.", "An AI capability is not available.",
                            "Update DizuvAD to continue using AI."})
    if (key == known) return L(known);
  return L("AI capability negotiation failed.");
}

QString AIPanelView::localizedControlDeliveryError(const std::string& key) {
  for (const char* known : {"Your response may have been received, so DizuvAD will not send it again automatically.",
                            "This AI request expired. Ask the agent to try again.",
                            "The saved AI request could not be restored safely."})
    if (key == known) return L(known);
  return L("The result may have been received, so DizuvAD stopped safely instead of sending it twice.");
}

QString AIPanelView::relativeDate(double updatedAt, double now) {
  const long long seconds = static_cast<long long>(now - updatedAt);
  struct Unit {
    long long length;
    const char* one;
    const char* many;
  };
  static const Unit units[] = {{86400 * 365, "1 year ago", "%lld years ago"},
                               {86400 * 30, "1 month ago", "%lld months ago"},
                               {86400, "1 day ago", "%lld days ago"},
                               {3600, "1 hour ago", "%lld hours ago"},
                               {60, "1 minute ago", "%lld minutes ago"}};
  for (const auto& unit : units) {
    const long long count = seconds / unit.length;
    if (count >= 1) return L(unit.one, unit.many, count);
  }
  return L("just now");
}

QString AIPanelView::productionWarning() {
  return L("This is a production connection: results of the statements the assistant runs on it go to the "
           "agent service.");
}

AIPanelView::AIPanelView(std::shared_ptr<AIPanelController> controller, std::function<void()> onClose,
                         QWidget* parent)
    : QWidget(parent), controller_(std::move(controller)), onClose_(std::move(onClose)) {
  setObjectName("aiPanel");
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
  header_ = makeHeader();
  layout->addWidget(header_);
  history_ = new QWidget(this);
  auto* historyLayout = new QVBoxLayout(history_);
  historyLayout->setContentsMargins(0, 0, 0, 0);
  historyLayout->addWidget(new QLabel(L("Conversation history"), history_));
  streamingBlocked_ = new QLabel(L("The assistant is replying — wait for it to finish to open another conversation."),
                                 history_);
  streamingBlocked_->setObjectName("aiStreamingBlocked");
  streamingBlocked_->setWordWrap(true);
  streamingBlocked_->hide();
  historyLayout->addWidget(streamingBlocked_);
  streamingBlockedTimer_ = new QTimer(this);
  streamingBlockedTimer_->setSingleShot(true);
  streamingBlockedTimer_->setInterval(2000);
  connect(streamingBlockedTimer_, &QTimer::timeout, streamingBlocked_, &QWidget::hide);
  noThreads_ = new QLabel(L("No saved conversations"), history_);
  noThreads_->setObjectName("aiNoThreads");
  noThreads_->setForegroundRole(QPalette::PlaceholderText);
  noThreads_->setFont(OrvelTheme::Typeface::ui(12, QFont::Normal));
  noThreads_->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
  noThreads_->setContentsMargins(0, 40, 0, 0);
  noThreads_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
  historyLayout->addWidget(noThreads_);
  // The list and what acts on its rows stand in the empty text's place once there is a row.
  threadRows_ = new QWidget(history_);
  auto* rowsLayout = new QVBoxLayout(threadRows_);
  rowsLayout->setContentsMargins(0, 0, 0, 0);
  threadList_ = new QListWidget(threadRows_);
  threadList_->setObjectName("aiThreadList");
  rowsLayout->addWidget(threadList_);
  auto* historyButtons = new QHBoxLayout;
  auto* more = new QPushButton(L("Load More"), threadRows_);
  more->setObjectName("aiLoadMoreThreads");
  auto* remove = new QPushButton(L("Delete Conversation"), threadRows_);
  remove->setObjectName("aiDeleteThread");
  historyButtons->addWidget(more);
  historyButtons->addStretch();
  historyButtons->addWidget(remove);
  rowsLayout->addLayout(historyButtons);
  threadRows_->hide();
  historyLayout->addWidget(threadRows_);
  history_->hide();
  layout->addWidget(history_);
  connect(threadList_, &QListWidget::itemActivated, this, [this](QListWidgetItem* item) {
    const std::string id = item->data(Qt::UserRole).toString().toStdString();
    auto session = controller_->aiSession();
    const bool current = session && session->currentThreadID() == id;
    // Another conversation cannot open while a reply streams: say so for two seconds.
    if (session && session->isStreaming() && !current) {
      streamingBlocked_->show();
      streamingBlockedTimer_->start();
      return;
    }
    if (!current) controller_->openThread(id);
    historyToggle_->setChecked(false);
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
  noConnection_ = makeMessageScreen(L("No connection") + QStringLiteral("\n\n") +
                                        L("Connect to a database to use the AI assistant."),
                                    {}, nullptr, {});
  noConnectionText_ = noConnection_->findChild<QLabel*>();
  noConnectionText_->setObjectName("aiNoConnectionText");
  disabled_ = makeMessageScreen(L("AI is off for this connection"), L("Turn AI on…"), "aiTurnOn",
                                [this] { controller_->setEnabledForConnection(true); });
  offProductionNote_ = new QLabel(L("This connection is labelled production, so AI is off by default."), disabled_);
  offProductionNote_->setObjectName("aiOffProductionNote");
  offProductionNote_->setWordWrap(true);
  offProductionNote_->setAlignment(Qt::AlignCenter);
  static_cast<QVBoxLayout*>(disabled_->layout())->insertWidget(2, offProductionNote_);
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

QSize AIPanelView::minimumSizeHint() const {
  QSize least = QWidget::minimumSizeHint();
  const QMargins margins = layout()->contentsMargins();
  least.setWidth(std::max(minimumPanelWidth, header_->minimumSizeHint().width() + margins.left() + margins.right()));
  return least;
}

QWidget* AIPanelView::makeHeader() {
  auto* header = new QWidget(this);
  auto* row = new QHBoxLayout(header);
  row->setContentsMargins(0, 0, 0, 0);
  auto* mark = new QLabel(header);
  mark->setObjectName("aiPanelMark");
  {
    // The mark in the accent colour, whatever colour the icon theme drew it in.
    QPixmap sparkles = themeSymbol(QStringLiteral("sparkles")).pixmap(14, 14);
    QPainter tint(&sparkles);
    tint.setCompositionMode(QPainter::CompositionMode_SourceIn);
    tint.fillRect(sparkles.rect(), OrvelTheme::accent().resolve(this));
    tint.end();
    mark->setPixmap(sparkles);
  }
  row->addWidget(mark);
  // The product's name: the one text of the panel that is not translated.
  auto* title = new QLabel(QStringLiteral("DizuvAD Assistant"), header);
  title->setObjectName("aiPanelTitle");
  title->setFont(OrvelTheme::Typeface::ui(11, QFont::DemiBold));
  // The title keeps its whole width (the panel is never narrower than its header); the
  // header's actions are icons with tooltips, so that all of it fits the panel.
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
  settings_ = settings;
  iconOnly(settings, "gearshape.2", L("Settings"));
  settings->setObjectName("aiSettings");
  settings->setAutoDefault(false);
  settingsMenu_ = new QMenu(settings);
  settingsMenu_->setObjectName("aiSettingsMenu");
  autoApproveAction_ = settingsMenu_->addAction(L("Auto-run safe SELECTs"));
  autoApproveAction_->setObjectName("aiAutoRunSelects");
  autoApproveAction_->setCheckable(true);
  connect(autoApproveAction_, &QAction::triggered, this, [this](bool on) { controller_->setAutoApproveSelects(on); });
  sampleRowsAction_ = settingsMenu_->addAction(L("Allow sending sample rows"));
  sampleRowsAction_->setObjectName("aiAllowSampleRows");
  sampleRowsAction_->setCheckable(true);
  connect(sampleRowsAction_, &QAction::triggered, this, [this](bool on) { controller_->setAllowSampleRows(on); });
  settingsMenu_->addSeparator();
  // "Explain like I'm…": the stored values are not translated.
  auto* detail = settingsMenu_->addMenu(L("Explain like I'm…"));
  detail->setObjectName("aiDetailLevelMenu");
  auto* levels = new QActionGroup(detail);
  for (auto [label, value] : std::initializer_list<std::pair<const char*, const char*>>{
           {"Default", ""}, {"a beginner", "beginner"}, {"an intermediate developer", "intermediate"},
           {"an advanced developer", "advanced"}, {"a DBA", "dba"}}) {
    auto* level = detail->addAction(L(label));
    level->setCheckable(true);
    level->setData(QString::fromLatin1(value));
    levels->addAction(level);
    connect(level, &QAction::triggered, this,
            [value] { UserDefaults::standard().set(AIPanelView::detailLevelKey, std::string(value)); });
  }
  connect(detail, &QMenu::aboutToShow, this, [detail] {
    const QString current = QString::fromStdString(UserDefaults::standard().stringValue(detailLevelKey));
    for (auto* level : detail->actions()) level->setChecked(level->data().toString() == current);
  });
  mcpSeparator_ = settingsMenu_->addSeparator();
  mcpMenu_ = settingsMenu_->addMenu(L("MCP servers"));
  mcpMenu_->setObjectName("aiMCPServersMenu");
  mcpMenu_->setToolTipsVisible(true);  // a refused entry says why
  connect(mcpMenu_, &QMenu::aboutToShow, this, &AIPanelView::refreshMCPMenu);
  settingsMenu_->addSeparator();
  enabledAction_ = settingsMenu_->addAction(L("Turn AI off for this connection"));
  enabledAction_->setObjectName("aiTurnOff");
  connect(enabledAction_, &QAction::triggered, this, [this] { controller_->setEnabledForConnection(false); });
  settingsMenu_->addSeparator();
  auto* service = settingsMenu_->addAction(L("Agent Service…"));
  service->setObjectName("aiServiceAction");
  connect(service, &QAction::triggered, this, [this] {
    if (!serviceSettings_) return;
    auto* dialog = new AIServiceSettingsDialog(serviceSettings_, controller_, this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->open();
  });
  // Opened on a click rather than set as the button's menu, which would add its arrow to
  // the header's width.
  connect(settings, &QPushButton::clicked, this,
          [this, settings] { settingsMenu_->popup(settings->mapToGlobal(QPoint(0, settings->height()))); });
  auto* newChat = new QPushButton(header);
  iconOnly(newChat, "square.and.pencil", L("New Chat"));
  newChat->setObjectName("aiNewChat");
  newChat->setAutoDefault(false);
  newChat_ = newChat;
  connect(newChat, &QPushButton::clicked, this, [this] { controller_->newChat(); });
  auto* close = new SharedIconButton("xmark", L("Close AI Assistant"), IconButtonStyle{11, false, false}, header);
  close->setObjectName("aiPanelClose");
  close->setLabelStyle({false});
  connect(close, &QAbstractButton::clicked, this, [this] {
    if (onClose_) onClose_();
  });
  row->addWidget(historyToggle_);
  row->addWidget(newChat);
  row->addWidget(settings);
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
  auto* title = new QLabel(L("Before you start"), screen);
  QFont bold = title->font();
  bold.setBold(true);
  title->setFont(bold);
  auto* text = new QLabel(consentText(), screen);
  text->setObjectName("aiConsentText");
  text->setWordWrap(true);
  productionNote_ = new QLabel(L("This is a production connection — review every statement carefully.") + ' ' +
                                   productionWarning(),
                               screen);
  productionNote_->setObjectName("aiProductionWarning");
  productionNote_->setWordWrap(true);
  auto* agree = new QPushButton(L("I understand — enable AI"), screen);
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
  transcriptScroll_ = new QScrollArea(column);
  transcriptScroll_->setObjectName("aiTranscript");
  transcriptScroll_->setWidgetResizable(true);
  auto* content = new QWidget(transcriptScroll_);
  transcript_ = new QVBoxLayout(content);
  transcript_->addStretch();
  transcriptScroll_->setWidget(content);
  layout->addWidget(transcriptScroll_, 1);
  emptyHint_ = new QLabel(L("Ask about your schema, or ask the assistant to write a query."), column);
  emptyHint_->setObjectName("aiEmptyTranscript");
  emptyHint_->setAlignment(Qt::AlignCenter);
  emptyHint_->setWordWrap(true);
  layout->addWidget(emptyHint_);
  runningTool_ = new QLabel(column);
  runningTool_->setObjectName("aiRunningTool");
  runningTool_->setTextFormat(Qt::PlainText);
  // A long tool or server name wraps within the column rather than widening the panel.
  runningTool_->setWordWrap(true);
  runningTool_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  runningTool_->hide();
  layout->addWidget(runningTool_);
  // A reply can always be stopped while it streams, by the button or by Escape anywhere in
  // the chat column (a question's card and an open palette take their own Escape first).
  stopReply_ = new QPushButton(L("Stop"), column);
  stopReply_->setObjectName("aiStopReply");
  stopReply_->setAutoDefault(false);
  stopReply_->setToolTip(L("Stop the reply (%@)", QKeySequence(Qt::Key_Escape).toString(QKeySequence::NativeText)));
  stopReply_->hide();
  connect(stopReply_, &QPushButton::clicked, this, [this] { controller_->stopReply(); });
  layout->addWidget(stopReply_, 0, Qt::AlignLeft);
  stopShortcut_ = new QShortcut(QKeySequence(Qt::Key_Escape), column);
  stopShortcut_->setContext(Qt::WidgetWithChildrenShortcut);
  stopShortcut_->setEnabled(false);
  connect(stopShortcut_, &QShortcut::activated, this, [this] { controller_->stopReply(); });
  // The transcript follows a streaming reply while the user stays at the bottom. Only the
  // user's own scrolling unpins it: content growing below, or a scroll of the program's, never
  // does. Dragging the bar is a live scroll from press to release; a wheel turn or a
  // scrolling key counts as one until 0.3 s after the last.
  auto* bar = transcriptScroll_->verticalScrollBar();
  userScrollTimer_ = new QTimer(this);
  userScrollTimer_->setSingleShot(true);
  userScrollTimer_->setInterval(300);
  connect(userScrollTimer_, &QTimer::timeout, this, [this] { userScrolling_ = false; });
  connect(bar, &QScrollBar::sliderPressed, this, [this] { userScrolling_ = true; });
  connect(bar, &QScrollBar::sliderReleased, this, [this] {
    userScrolling_ = false;
    checkBottomState();
  });
  connect(bar, &QScrollBar::valueChanged, this, [this] { checkBottomState(); });
  connect(bar, &QScrollBar::rangeChanged, this, [this, bar](int, int max) {
    if (pinnedToBottom_) bar->setValue(max);
  });
  transcriptScroll_->viewport()->installEventFilter(this);
  transcriptScroll_->installEventFilter(this);
  bar->installEventFilter(this);
  // The interaction slot: at most one card or bar, chosen in refresh().
  approval_ = new ApprovalCard(controller_, column);
  clarification_ = new ClarificationCard(controller_, column);
  report_ = new ReportCard(controller_, column);
  confirmedReport_ = new ConfirmedReportCard(controller_, column);
  reportSubmitted_ = new QWidget(column);
  reportSubmitted_->setObjectName("aiReportSubmitted");
  auto* submittedRow = new QHBoxLayout(reportSubmitted_);
  submittedRow->setContentsMargins(12, 8, 12, 8);
  submittedRow->addWidget(new QLabel(L("Report sent."), reportSubmitted_));
  submittedRow->addStretch();
  auto* dismissSubmitted = new QPushButton(L("Dismiss"), reportSubmitted_);
  dismissSubmitted->setObjectName("aiReportSubmittedDismiss");
  dismissSubmitted->setAutoDefault(false);
  dismissSubmitted->setFlat(true);
  connect(dismissSubmitted, &QPushButton::clicked, this, [this] {
    if (auto session = controller_->aiSession()) session->dismissConfirmedReportDraft();
  });
  submittedRow->addWidget(dismissSubmitted);
  errorBar_ = new QWidget(column);
  errorBar_->setObjectName("aiErrorBar");
  auto* errorRow = new QHBoxLayout(errorBar_);
  errorRow->setContentsMargins(12, 8, 12, 8);
  errorRow->setSpacing(8);
  errorText_ = new QLabel(errorBar_);
  errorText_->setObjectName("aiErrorText");
  errorText_->setTextFormat(Qt::PlainText);
  errorText_->setWordWrap(true);
  errorText_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  errorText_->setStyleSheet("color: red;");
  errorRow->addWidget(errorText_, 1);
  // The messages without a full answer are sent again from here, in order.
  retryUnsent_ = new QPushButton(L("Retry"), errorBar_);
  retryUnsent_->setObjectName("aiRetryUnsent");
  retryUnsent_->setAutoDefault(false);
  connect(retryUnsent_, &QPushButton::clicked, this, [this] { controller_->retryUnsentMessage(); });
  errorRow->addWidget(retryUnsent_);
  auto* copyError = new CopyButton([this] { return errorText_->text(); }, L("Copy error"), errorBar_);
  copyError->setObjectName("aiCopyError");
  errorRow->addWidget(copyError);
  for (QWidget* slot : std::initializer_list<QWidget*>{approval_, report_, clarification_, confirmedReport_,
                                                       reportSubmitted_, errorBar_})
    layout->addWidget(slot);
  onDeviceNote_ = new QLabel(L("No on-device model is available on this system: your messages go to the agent "
                               "service."),
                             column);
  onDeviceNote_->setObjectName("aiOnDeviceNote");
  onDeviceNote_->setWordWrap(true);
  layout->addWidget(onDeviceNote_);
  composer_ = new AIComposerView(controller_, column);
  // Sending brings the end into view at once, even when the user had scrolled up; a message
  // sent while a reply runs waits in the queue and is followed when it starts its turn.
  composer_->onSend = [this] {
    auto session = controller_->aiSession();
    sendingTurn_ = !(session && session->isStreaming());
    scrollToBottomImmediately("send()");
  };
  layout->addWidget(composer_);
  return column;
}

void AIPanelView::refresh() {
  using A = AIPanelController::Availability;
  switch (controller_->availability()) {
    case A::noConnection:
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
  productionNote_->setVisible(controller_->isProduction());
  // The conversation commands and the settings belong to the chat: no other screen has them.
  const bool ready = controller_->availability() == A::ready;
  for (QWidget* command : std::initializer_list<QWidget*>{historyToggle_, newChat_, settings_})
    command->setVisible(ready);
  if (!ready) settingsMenu_->close();
  const bool bound = controller_->availability() != A::noConnection;
  for (auto* action : {enabledAction_, sampleRowsAction_, autoApproveAction_}) action->setEnabled(bound);
  const bool hasServers = !controller_->mcpAllowlist().empty() || !controller_->mcpAllowlistProblems().empty();
  mcpSeparator_->setVisible(hasServers);
  mcpMenu_->menuAction()->setVisible(hasServers);
  refreshMCPMenu();
  sampleRowsAction_->setChecked(controller_->allowSampleRows());
  autoApproveAction_->setChecked(controller_->autoApproveSelects());
  auto session = controller_->aiSession();
  offProductionNote_->setVisible(controller_->isProduction());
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
  if (error) {
    errorText_->setText(*error);
    slot = errorBar_;
  }
  retryUnsent_->setVisible(session && session->canRetryUnsentMessage());
  const bool streaming = session && session->isStreaming();
  stopReply_->setVisible(streaming);
  stopShortcut_->setEnabled(streaming && slot != clarification_);
  for (QWidget* item : std::initializer_list<QWidget*>{approval_, report_, clarification_, confirmedReport_,
                                                       reportSubmitted_, errorBar_})
    item->setVisible(item == slot);
  composer_->refresh();
  refreshTranscript();
  refreshHistory();
}

namespace {

// The whole command a server runs, as a shell would take it: an argument with a space, a
// quote or nothing in it is quoted, so the user sees where each one begins and ends.
QString commandLine(const MCPServerManifest& server) {
  auto quoted = [](const std::string& word) {
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9_@%+=:,./-]+$"));
    QString text = QString::fromStdString(word);
    if (plain.match(text).hasMatch()) return text;
    return QLatin1Char('\'') + text.replace(QLatin1Char('\''), QStringLiteral("'\\''")) + QLatin1Char('\'');
  };
  QStringList words{quoted(server.command)};
  for (const auto& arg : server.args) words << quoted(arg);
  return words.join(QLatin1Char(' '));
}

}  // namespace

// One switch per allowed tool server, on when the connection has it enabled, with the whole
// command it runs as its tooltip, then each entry the list could not use, greyed out with
// its reason as the tooltip. The switches are made again only when the list changes: a
// switch's own click must not delete it.
void AIPanelView::refreshMCPMenu() {
  std::vector<std::string> ids;
  for (const auto& server : controller_->mcpAllowlist()) ids.push_back(server.id);
  for (const auto& problem : controller_->mcpAllowlistProblems())
    ids.push_back("refused:" + problem.entry + "\n" + problem.reason);
  if (ids != mcpMenuIDs_) {
    mcpMenuIDs_ = ids;
    mcpMenu_->clear();
    for (const auto& server : controller_->mcpAllowlist()) {
      // The name, and the program that will run: the path the command resolved to.
      auto* toggle = mcpMenu_->addAction(QString::fromStdString(server.name) + QStringLiteral(" — ") +
                                         QString::fromStdString(server.command));
      toggle->setObjectName(QString::fromStdString("aiMCPServer:" + server.id));
      toggle->setToolTip(commandLine(server));
      toggle->setData(QString::fromStdString(server.id));
      toggle->setCheckable(true);
      connect(toggle, &QAction::triggered, this,
              [this, id = server.id](bool on) { controller_->setMCPServer(id, on); });
    }
    for (const auto& problem : controller_->mcpAllowlistProblems()) {
      auto* refused = mcpMenu_->addAction(L("%@ — not usable", QString::fromStdString(problem.entry)));
      refused->setObjectName(QString::fromStdString("aiMCPRefused:" + problem.entry));
      refused->setToolTip(QString::fromStdString(problem.reason));
      refused->setEnabled(false);
    }
  }
  for (auto* toggle : mcpMenu_->actions())
    if (toggle->isCheckable())
      toggle->setChecked(controller_->enabledMCPServers().contains(toggle->data().toString().toStdString()));
}

bool AIPanelView::isBlankAnswer(const AITurn& turn) {
  return turn.role == AITurn::Role::assistant && turn.text.empty() && turn.plan.empty() && turn.workSteps().empty() &&
         !turn.hadToolCall() && !turn.hadReasoning() && turn.artifactRefs.empty();
}

// While a call waits on the approval card it has not started: the line under the
// transcript names what waits, and for a tool server's call, the server.
std::optional<QString> AIPanelView::approvalWaitText() const {
  if (const auto& mcp = controller_->pendingMCPApproval()) {
    return L("Waiting for approval: %@", QString::fromStdString(mcp->toolName) + L(" on ") +
                                             AIToolDisplay::serverName(mcp->serverID, controller_->mcpAllowlist()));
  }
  if (controller_->pendingApproval()) {
    auto session = controller_->aiSession();
    const auto& running = session ? session->runningTool() : std::nullopt;
    return L("Waiting for approval: %@", AIToolDisplay::label(running.value_or("run_sql")));
  }
  return std::nullopt;
}

// The running step of the last answer is the call that waits: its row says so, in the
// quiet colour, and turns back to "Running" once the call was answered.
void AIPanelView::markStepsAwaitingApproval(bool waiting) {
  TurnView* last = nullptr;
  for (int i = transcript_->count() - 2; i >= 0 && !last; --i)
    last = qobject_cast<TurnView*>(transcript_->itemAt(i)->widget());
  const QString running = L("Running"), awaiting = L("Waiting for approval");
  for (auto* view : findChildren<TurnView*>()) {
    for (auto* status : view->findChildren<QLabel*>("chatToolStatus")) {
      if (waiting && view == last && status->text() == running) {
        status->setText(awaiting);
        status->setStyleSheet(QString());
        status->setForegroundRole(QPalette::PlaceholderText);
      } else if ((!waiting || view != last) && status->text() == awaiting) {
        status->setText(running);
        status->setStyleSheet("color: red;");
      }
    }
  }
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
      view->addHeaderControls(new MessageVersionBar(controller_, view));
      transcript_->insertWidget(transcript_->count() - 1, view);
    }
    const bool live = streaming && i + 1 == turns.size();
    view->setTurn(turns[i], live);
    auto subAgents = session ? session->subThreadsFor(turns[i].id) : std::vector<SubAgentTranscript>{};
    // An answer with nothing in it yet, and no reply coming (one that waits for the user's
    // word on a report), shows no bare header.
    view->setVisible(live || !isBlankAnswer(turns[i]) || !subAgents.empty());
    view->setSubAgents(std::move(subAgents));
    if (auto* versions = view->findChild<MessageVersionBar*>()) versions->setTurn(turns[i], !streaming);
  }
  emptyHint_->setVisible(turns.empty());
  const auto& running = session ? session->runningTool() : std::nullopt;
  const auto waiting = approvalWaitText();
  // A tool server's tool by its name and its server's; others by their wire name.
  const auto runningName = [&] {
    return running->starts_with("mcp:") ? AIToolDisplay::label(*running, controller_->mcpAllowlist())
                                        : QString::fromStdString(*running);
  };
  runningTool_->setText(waiting ? *waiting : running ? L("Running %@…", runningName()) : QString());
  runningTool_->setVisible(running.has_value() || waiting.has_value());
  markStepsAwaitingApproval(waiting.has_value());
  // A queued message that starts its turn after the reply before it shows from the bottom
  // again even when the user had scrolled up; a message just sent was brought there already.
  if (turns.size() > shownTurns_ && !turns.empty()) {
    const bool startsTurn = turns.back().role == AITurn::Role::user ||
                            (turns.size() >= 2 && turns[turns.size() - 2].role == AITurn::Role::user);
    if (startsTurn && shownTurns_ > 0 && !sendingTurn_) scrollToBottomImmediately("queued message drained");
    if (startsTurn && turns.back().role == AITurn::Role::assistant) sendingTurn_ = false;  // the reply began
  }
  shownTurns_ = turns.size();
}

bool AIPanelView::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::Wheel) {
    userScrolled();
  } else if (event->type() == QEvent::KeyPress && watched == transcriptScroll_) {
    switch (static_cast<QKeyEvent*>(event)->key()) {
      case Qt::Key_Up:
      case Qt::Key_Down:
      case Qt::Key_PageUp:
      case Qt::Key_PageDown:
      case Qt::Key_Home:
      case Qt::Key_End: userScrolled(); break;
      default: break;
    }
  }
  return QWidget::eventFilter(watched, event);
}

void AIPanelView::userScrolled() {
  userScrolling_ = true;
  userScrollTimer_->start();
}

void AIPanelView::checkBottomState() {
  auto* bar = transcriptScroll_->verticalScrollBar();
  const int distance = bar->maximum() - bar->value();
  if (distance <= 45) {
    if (pinnedToBottom_) return;
    DiagnosticLog::shared().event("scroll: isPinnedToBottom -> true (checkBottomState)",
                                  "distanceToBottom=" + std::to_string(distance));
    pinnedToBottom_ = true;
  } else if (userScrolling_ && pinnedToBottom_) {
    DiagnosticLog::shared().event("scroll: isPinnedToBottom -> false (checkBottomState, user scrolled)",
                                  "distanceToBottom=" + std::to_string(distance));
    pinnedToBottom_ = false;
  }
}

void AIPanelView::scrollToBottomImmediately(const char* reason) {
  DiagnosticLog::shared().event(std::string("scroll: ") + reason + " resetting isPinnedToBottom",
                                std::string("wasAlready=") + (pinnedToBottom_ ? "true" : "false"));
  userScrolling_ = false;
  userScrollTimer_->stop();
  pinnedToBottom_ = true;
  auto* bar = transcriptScroll_->verticalScrollBar();
  bar->setValue(bar->maximum());
  // The new rows are laid out on the next turn of the event loop.
  QTimer::singleShot(0, this, [this] {
    if (pinnedToBottom_) transcriptScroll_->verticalScrollBar()->setValue(transcriptScroll_->verticalScrollBar()->maximum());
  });
}

void AIPanelView::refreshHistory() {
  auto session = controller_->aiSession();
  const std::string current = session && session->currentThreadID() ? *session->currentThreadID() : "";
  threadList_->clear();
  const double now = std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
  for (const auto& thread : controller_->threads()) {
    auto* item = new QListWidgetItem(QString::fromStdString(thread.title), threadList_);
    item->setData(Qt::UserRole + 1, relativeDate(thread.updatedAt, now));
    item->setText(QString::fromStdString(thread.title) + '\n' + relativeDate(thread.updatedAt, now));
    item->setData(Qt::UserRole, QString::fromStdString(thread.id));
    if (thread.id == current) {
      QFont bold = item->font();
      bold.setBold(true);
      item->setFont(bold);
    }
  }
  const bool none = controller_->threads().empty();
  noThreads_->setVisible(none);
  threadRows_->setVisible(!none);
}

}  // namespace orvel
