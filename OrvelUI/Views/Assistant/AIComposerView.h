#pragma once
// The composer: a growing text field bound to the controller's draft, Return sends and
// Shift+Return breaks the line, and the send button. Above the field one of two palettes
// while the draft asks for it: slash commands while it is "/" and a command name, and
// mentions while its last word starts with "@". Up and Down move a palette's highlight,
// Return takes the highlighted entry and Escape hides the palette until its query changes.
// While an earlier message is being edited a strip says so, with Cancel; messages sent
// while a reply runs wait in the queued strip above the field.
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "OrvelUI/Models/Assistant/AIPanelController.h"

class QLabel;
class QPlainTextEdit;
class QPushButton;

namespace orvel {

class ComposerSuggestionsView;
class QueuedMessagesStrip;

class AIComposerView : public QWidget {
  Q_OBJECT
 public:
  AIComposerView(std::shared_ptr<AIPanelController> controller, QWidget* parent = nullptr);
  void refresh();
  QPlainTextEdit* field() const { return field_; }
  bool isCommandPaletteShowing() const;
  bool isMentionPaletteShowing() const;
  ComposerSuggestionsView* mentionPalette() const { return mentions_.list; }
  // Sends the draft, or takes the highlighted entry while a palette shows.
  void send();
  // Called as a message is about to go out, before the session has it.
  std::function<void()> onSend;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // One palette's own state: the highlight, Escape, and the query they belong to.
  struct Palette {
    ComposerSuggestionsView* list = nullptr;
    int selected = 0;
    bool dismissed = false;
    std::optional<std::string> query;
    void follow(const std::optional<std::string>& current);
  };
  void acceptCommand(int row);
  void acceptMention(int row);
  void updatePalettes();
  void setDraft(const std::string& text);
  void fitFieldToText();

  std::shared_ptr<AIPanelController> controller_;
  QPlainTextEdit* field_;
  Palette commands_;
  Palette mentions_;
  QWidget* editingStrip_;
  QueuedMessagesStrip* queuedStrip_;
  QPushButton* send_;
  bool syncing_ = false;
};

}  // namespace orvel
