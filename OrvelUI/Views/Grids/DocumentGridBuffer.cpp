#include "OrvelUI/Views/Grids/DocumentGridBuffer.h"

#include <unordered_set>

namespace orvel {

void DocumentGridBuffer::clear() {
  if (columns_.empty() && items_.empty()) return;
  columns_.clear();
  items_.clear();
  changed.emit();
}

void DocumentGridBuffer::append(std::vector<OrvelDocument> batch) {
  if (batch.empty()) return;
  if (columns_.empty()) {
    std::unordered_set<std::string> seen;
    for (const auto& document : batch) {
      if (document.kind() != OrvelDocument::Kind::object) continue;
      for (const auto& [key, value] : document.objectValue())
        if (seen.insert(key).second) columns_.push_back(key);
    }
  }
  items_.insert(items_.end(), std::make_move_iterator(batch.begin()), std::make_move_iterator(batch.end()));
  changed.emit();
}

}  // namespace orvel
