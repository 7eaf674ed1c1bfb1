#pragma once
// The command palette sheet: a search field over the enabled commands of the catalogue,
// keyboard navigation (Up, Down, Return, Escape), and, when nothing matches, a question to
// the assistant that may run a command itself or answer in words.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "OrvelUI/Models/Commands/CommandPaletteEntries.h"
#include "OrvelUI/Views/Commands/SearchSheet.h"
#include "OrvelUI/Views/Common/WindowCommands.h"

class QLabel;
class QListWidget;
class QProgressBar;
class QPushButton;
class QStackedWidget;

namespace orvel {

class CommandPaletteView : public SearchSheet {
  Q_OBJECT

 public:
  // `isCurrent` tells the assistant whether the palette that asked is still open.
  using AskAI = std::function<void(const std::string& query, std::function<bool()> isCurrent,
                                   std::function<void(PaletteAnswer)> done)>;
  CommandPaletteView(std::vector<CommandPaletteEntry> entries, AskAI askAI, QWidget* parent = nullptr);
  ~CommandPaletteView() override;

  // The enabled entries matching the query, in catalogue order.
  std::vector<CommandPaletteEntry> filtered() const;
  bool isAsking() const { return isAsking_; }

 private:
  void queryChanged();
  void moveHighlight(int step) override;
  void choose() override;
  void ask();
  void run(const CommandPaletteEntry& entry);
  void redraw();

  std::vector<CommandPaletteEntry> entries_;
  AskAI askAI_;
  bool isAsking_ = false;
  bool ran_ = false;
  std::optional<QString> aiMessage_;
  std::shared_ptr<bool> open_ = std::make_shared<bool>(true);
  // Held only by the palette; answers to its question hold it weakly.
  std::shared_ptr<const bool> alive_ = std::make_shared<const bool>(true);

  QStackedWidget* body_;
  QListWidget* list_;
  QLabel* emptyText_;
  QPushButton* askButton_;
  QLabel* askHint_;
  QProgressBar* progress_;
};

}  // namespace orvel
