#pragma once
// The assistant's side panel: a header (history, new chat, close), the screen the
// controller's availability calls for (no connection, AI off, consent) or the chat
// column (error bar, transcript, waiting cards, composer), and the conversation history.
#include <QWidget>
#include <functional>
#include <memory>

#include "OrvelUI/Models/Assistant/AIPanelController.h"
#include "OrvelUI/Models/Assistant/AIServiceSettings.h"
#include "OrvelUI/Views/Assistant/AIChatViews.h"

class QLabel;
class QMenu;
class QAction;
class QListWidget;
class QPushButton;
class QScrollArea;
class QStackedWidget;
class QVBoxLayout;

namespace orvel {

class AIComposerView;
class ApprovalCard;
class ClarificationCard;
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
  static QString consentText();
  static QString productionWarning();

  void refresh();
  AIComposerView* composer() const { return composer_; }
  // Offers the agent service's address and token in the settings menu.
  void setServiceSettings(std::shared_ptr<AIServiceSettings> settings) { serviceSettings_ = std::move(settings); }
  QMenu* settingsMenu() const { return settingsMenu_; }

 private:
  QWidget* makeHeader();
  QWidget* makeMessageScreen(const QString& text, const QString& button, const char* buttonName,
                             std::function<void()> action);
  QWidget* makeConsentScreen();
  QWidget* makeChatColumn();
  void refreshTranscript();
  void refreshHistory();

  std::shared_ptr<AIPanelController> controller_;
  std::function<void()> onClose_;
  ChatActions chatActions_;
  ScopedConnection controllerConnection_;
  ScopedConnection sessionConnection_;
  QStackedWidget* screens_;
  QWidget* noConnection_;
  QWidget* disabled_;
  QWidget* consent_;
  QLabel* productionNote_;
  QWidget* chat_;
  QLabel* errorBar_;
  QLabel* onDeviceNote_;
  QScrollArea* transcriptScroll_;
  QVBoxLayout* transcript_;
  ApprovalCard* approval_;
  ClarificationCard* clarification_;
  ReportCard* report_;
  AIComposerView* composer_;
  QPushButton* historyToggle_;
  QMenu* settingsMenu_;
  QAction* enabledAction_;
  QAction* sampleRowsAction_;
  QAction* autoApproveAction_;
  std::shared_ptr<AIServiceSettings> serviceSettings_;
  QWidget* history_;
  QListWidget* threadList_;
  bool pinnedToBottom_ = true;
};

}  // namespace orvel
