#pragma once
// The go-to sheet: a search field over the window's schema objects and collections, a
// keyboard-driven list with icons, and the choice. The window decides what a choice opens
// and closes the sheet.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "OrvelUI/Models/Commands/QuickOpenItem.h"
#include "OrvelUI/Views/Commands/SearchSheet.h"

class QLabel;
class QListWidget;

namespace orvel {

class QuickOpenView : public SearchSheet {
  Q_OBJECT

 public:
  // The lists are read afresh for every drawing and key, so a schema refresh shows at once.
  struct Candidates {
    std::function<std::vector<SchemaObject>()> objects;
    std::function<std::vector<CollectionRef>()> collections;
  };
  QuickOpenView(Candidates candidates, std::function<void(const QuickOpenItem&)> onSelect, QWidget* parent = nullptr);

  void setOnSelect(std::function<void(const QuickOpenItem&)> onSelect) { onSelect_ = std::move(onSelect); }
  std::vector<QuickOpenItem> filtered() const;
  void redraw();

 private:
  void moveHighlight(int step) override;
  void choose() override;
  void select(const QuickOpenItem& item);

  Candidates candidates_;
  std::function<void(const QuickOpenItem&)> onSelect_;
  bool chosen_ = false;
  QListWidget* list_;
  QLabel* noMatches_;
};

}  // namespace orvel
