/*
 * Keeps the popup's list and highlighted row, and signals only after its fields agree with each
 * other.
 */
#include "OrvelUI/Models/Editor/CompletionPopupModel.h"

#include <algorithm>

namespace orvel {

void CompletionPopupModel::show(std::vector<CompletionItem> items, std::string query) {
  items_ = std::move(items);
  query_ = std::move(query);
  selectedIndex_ = 0;
  itemsChanged.emit();
  // Sent even if the index was 0 before, because row 0 now holds another item.
  selectionChanged.emit();
}

void CompletionPopupModel::moveSelection(int step) {
  if (items_.empty()) return;
  // In a list of three, a step of 1 from row 2 stays at 2 and signals nothing.
  int next = std::clamp(selectedIndex_ + step, 0, static_cast<int>(items_.size()) - 1);
  if (next == selectedIndex_) return;
  selectedIndex_ = next;
  selectionChanged.emit();
}

const CompletionItem* CompletionPopupModel::selectedItem() const {
  if (selectedIndex_ < 0 || selectedIndex_ >= static_cast<int>(items_.size())) return nullptr;
  // Points into the list, so it is valid only until the next show().
  return &items_[static_cast<std::size_t>(selectedIndex_)];
}

}  // namespace orvel
