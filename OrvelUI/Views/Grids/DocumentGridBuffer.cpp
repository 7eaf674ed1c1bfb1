#include "OrvelUI/Views/Grids/DocumentGridBuffer.h"

#include <unordered_set>
#include <utility>

namespace orvel {

void DocumentGridBuffer::clear() {
  const bool wasEmpty = columns_.empty() && items().empty() && !streaming_;
  source_.reset();
  mirroredRun_ = 0;
  mirroredCount_ = 0;
  if (wasEmpty) return;
  columns_.clear();
  items_.release();
  streaming_ = false;
  ++replacements_;
  changed.emit();
}

void DocumentGridBuffer::append(std::vector<OrvelDocument> batch) {
  if (batch.empty()) return;
  if (source_) {  // appending to a mirrored result: the buffer takes its own copy first
    items_.append(source_->items().toVector());
    source_.reset();
    mirroredRun_ = 0;
  }
  if (columns_.empty()) {
    std::unordered_set<std::string> seen;
    for (const auto& document : batch) {
      if (document.kind() != OrvelDocument::Kind::object) continue;
      for (const auto& [key, value] : document.objectValue())
        if (seen.insert(key).second) columns_.push_back(key);
    }
  }
  items_.append(std::move(batch));
  changed.emit();
}

void DocumentGridBuffer::mirror(const DataSourceResultBuffer& source) {
  const std::size_t count = source.items().size();
  bool streaming = source.state().kind == DataSourceResultBuffer::State::Kind::running;
  bool grows = source_.get() == &source && source.runID() == mirroredRun_ && count >= mirroredCount_;
  if (grows && count == mirroredCount_ && source.columns() == columns_ && streaming == streaming_) return;
  if (!grows) {
    items_.release();
    ++replacements_;
  }
  source_ = source.shared_from_this();
  mirroredRun_ = source.runID();
  mirroredCount_ = count;
  columns_ = source.columns();
  streaming_ = streaming;
  changed.emit();
}

}  // namespace orvel
