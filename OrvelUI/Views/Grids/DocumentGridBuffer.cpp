#include "OrvelUI/Views/Grids/DocumentGridBuffer.h"

#include <unordered_set>
#include <utility>

#include "OrvelCore/BackgroundRelease.h"

namespace orvel {

void DocumentGridBuffer::clear() {
  mirroredRun_ = 0;
  if (columns_.empty() && items_.empty() && !streaming_) return;
  columns_.clear();
  background::releaseValue(std::exchange(items_, {}));
  streaming_ = false;
  ++replacements_;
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

void DocumentGridBuffer::mirror(const DataSourceResultBuffer& source) {
  const auto& items = source.items();
  bool streaming = source.state().kind == DataSourceResultBuffer::State::Kind::running;
  bool grows = source.runID() == mirroredRun_ && items.size() >= items_.size();
  if (grows && items.size() == items_.size() && source.columns() == columns_ && streaming == streaming_) return;
  if (!grows) {
    background::releaseValue(std::exchange(items_, {}));
    ++replacements_;
  }
  mirroredRun_ = source.runID();
  columns_ = source.columns();
  items_.insert(items_.end(), items.begin() + static_cast<std::ptrdiff_t>(items_.size()), items.end());
  streaming_ = streaming;
  changed.emit();
}

}  // namespace orvel
