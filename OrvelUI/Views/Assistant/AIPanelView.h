#pragma once
// The assistant's side panel: a header (history, new chat, close), the screen the
// controller's availability calls for (no connection, AI off, consent) or the chat
// column (error bar, transcript, waiting cards, composer), and the conversation history.
#include <QWidget>
#include <functional>
#include <memory>

#include "OrvelUI/Models/Assistant/AIPanelController.h"
#include "OrvelUI/Models/Assistant/AIServiceSettings.h"
#include "OrvelUI/Views/Assistant/ChatViewSupport.h"

class QLabel;
class QMenu;
class QAction;
class QListWidget;
class QPushButton;
class QScrollArea;
class QShortcut;
class QStackedWidget;
class QTimer;
class QVBoxLayout;

namespace orvel {

class AIComposerView;
class ApprovalCard;
class ClarificationCard;
class ConfirmedReportCard;
class ReportCard;

class AIPanelView : public QWidget {
  Q_OBJECT
 public:
  AIPanelView(std::shared_ptr<AIPanelController> controller, std::function<void()> onClose,
              QWidget* parent = nullptr);

  // Asked before a conversation is deleted; the default asks in a message box.
  std::function<bool(const QString& title)> confirmDelete;
  ChatActions& chatActions() { return chatActions_; }

  // What the consent card says is sent.
  // The "Explain like I'm…" level the agent is asked to answer for.
  static constexpr const char* detailLevelKey = "orvel.ai.detailLevel";
  static QString consentText();
  static QString productionWarning();
  // The error bar's text for a message: the two codes it knows in words, others unchanged.
  static QString errorText(const std::string& message);
  static QString localizedCapabilityError(const std::string& key);
  static QString localizedControlDeliveryError(const std::string& key);
  // A thread's last update relative to `now`, for the history rows.
  static QString relativeDate(double updatedAt, double now);

  void refresh();
  AIComposerView* composer() const { return composer_; }
  // Whether the transcript keeps its end in view as content arrives.
  bool isPinnedToBottom() const { return pinnedToBottom_; }

  // The panel is never narrower than this, nor than its header needs: the title and the
  // header's buttons always show whole.
  static constexpr int minimumPanelWidth = 300;
  QSize minimumSizeHint() const override;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 public:
  // Offers the agent service's address and token in the settings menu.
  void setServiceSettings(std::shared_ptr<AIServiceSettings> settings) { serviceSettings_ = std::move(settings); }
  QMenu* settingsMenu() const { return settingsMenu_; }

 private:
  QWidget* makeHeader();
  QWidget* header_ = nullptr;
  QWidget* makeMessageScreen(const QString& text, const QString& button, const char* buttonName,
                             std::function<void()> action);
  QWidget* makeConsentScreen();
  QWidget* makeHistory();
  QWidget* makeChatColumn();
  void refreshTranscript();
  // An assistant turn that holds nothing to show.
  static bool isBlankAnswer(const AITurn& turn);
  // What waits on the approval card, when something does.
  std::optional<QString> approvalWaitText() const;
  void markStepsAwaitingApproval(bool waiting);
  void refreshHistory();
  void refreshMCPMenu();
  // Pins the transcript to the bottom again and scrolls there at once.
  void scrollToBottomImmediately(const char* reason);
  // Pins the transcript near its end; unpins it only when the user scrolled away.
  void checkBottomState();
  // A wheel turn or a scrolling key: the user drives the scroll until 0.3 s after the last.
  void userScrolled();

  std::shared_ptr<AIPanelController> controller_;
  std::function<void()> onClose_;
  ChatActions chatActions_;
  ScopedConnection controllerConnection_;
  ScopedConnection sessionConnection_;
  QStackedWidget* screens_;
  QWidget* noConnection_;
  QLabel* noConnectionText_;
  QWidget* disabled_;
  QWidget* consent_;
  QLabel* productionNote_;
  QLabel* offProductionNote_;
  QWidget* chat_;
  QWidget* errorBar_;
  QLabel* errorText_;
  QPushButton* retryUnsent_;
  QWidget* reportSubmitted_;
  ConfirmedReportCard* confirmedReport_;
  QLabel* streamingBlocked_;
  QTimer* streamingBlockedTimer_;
  QPushButton* newChat_;
  QLabel* onDeviceNote_;
  QScrollArea* transcriptScroll_;
  QVBoxLayout* transcript_;
  ApprovalCard* approval_;
  ClarificationCard* clarification_;
  ReportCard* report_;
  AIComposerView* composer_;
  QPushButton* historyToggle_;
  QPushButton* settings_;
  QMenu* settingsMenu_;
  QAction* enabledAction_;
  QAction* sampleRowsAction_;
  QAction* autoApproveAction_;
  QAction* mcpSeparator_;
  QMenu* mcpMenu_;
  std::vector<std::string> mcpMenuIDs_;
  std::shared_ptr<AIServiceSettings> serviceSettings_;
  QWidget* history_;
  QLabel* noThreads_;
  QWidget* threadRows_;
  QListWidget* threadList_;
  bool pinnedToBottom_ = true;
  bool userScrolling_ = false;
  bool sendingTurn_ = false;  // a message just sent starts the next turn
  QTimer* userScrollTimer_ = nullptr;
  std::size_t shownTurns_ = 0;
  QLabel* emptyHint_;
  QLabel* runningTool_;
  QPushButton* stopReply_;
  QShortcut* stopShortcut_;
};

}  // namespace orvel
