#pragma once
// The composer: a growing text field bound to the controller's draft, Return sends and
// Shift+Return breaks the line, a slash-command palette while the draft is "/" and a
// command name, and the send button.
#include <QWidget>
#include <memory>

#include "OrvelUI/Models/Assistant/AIPanelController.h"

class QListWidget;
class QPlainTextEdit;
class QPushButton;

namespace orvel {

class AIComposerView : public QWidget {
  Q_OBJECT
 public:
  AIComposerView(std::shared_ptr<AIPanelController> controller, QWidget* parent = nullptr);
  void refresh();
  QPlainTextEdit* field() const { return field_; }
  bool isCommandPaletteShowing() const;
  // Sends the draft, or accepts the highlighted command while the palette shows.
  void send();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  std::vector<ChatCommand> matchingCommands() const;
  void updatePalette();

  std::shared_ptr<AIPanelController> controller_;
  QPlainTextEdit* field_;
  QListWidget* palette_;
  QPushButton* send_;
  bool paletteDismissed_ = false;
  bool syncing_ = false;
};

}  // namespace orvel
