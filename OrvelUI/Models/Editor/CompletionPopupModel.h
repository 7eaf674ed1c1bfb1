#pragma once
// What the completion popup shows: the items in the order given, the word typed so far
// (only used to highlight matching letters) and the highlighted row. Main actor.
#include <string>
#include <vector>

#include "OrvelPlatform/Signal.h"
#include "OrvelUI/Models/Editor/CompletionItem.h"

namespace orvel {

class CompletionPopupModel {
 public:
  const std::vector<CompletionItem>& items() const { return items_; }
  const std::string& query() const { return query_; }
  int selectedIndex() const { return selectedIndex_; }

  // Replaces items and query and puts the highlight back on the first row.
  void show(std::vector<CompletionItem> items, std::string query);
  // Moves the highlight by `step`, clamped to the list; nothing for an empty list.
  void moveSelection(int step);
  // The highlighted item, none when the index lies outside the list.
  const CompletionItem* selectedItem() const;

  Signal<> itemsChanged;
  Signal<> selectionChanged;

 private:
  std::vector<CompletionItem> items_;
  std::string query_;
  int selectedIndex_ = 0;
};

}  // namespace orvel
