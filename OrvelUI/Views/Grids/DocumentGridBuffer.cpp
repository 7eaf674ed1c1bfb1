#include "OrvelUI/Views/Grids/DocumentGridBuffer.h"

#include <algorithm>
#include <unordered_set>
#include <utility>

namespace orvel {

std::vector<std::string> DocumentGridBuffer::columnsOf(const std::vector<std::string>& keys,
                                                       const ChunkedList<OrvelDocument>& documents,
                                                       std::size_t& spreadFrom,
                                                       std::vector<std::string>& spreadFields) const {
  spreadFrom = keys.size();
  spreadFields.clear();
  if (spreadKey_.empty() || std::find(keys.begin(), keys.end(), spreadKey_) == keys.end()) return keys;
  std::vector<std::string> names;
  for (const auto& key : keys)
    if (key != spreadKey_) names.push_back(key);
  spreadFrom = names.size();
  const std::unordered_set<std::string> outer(names.begin(), names.end());
  std::unordered_set<std::string> seen;
  bool spread = false;
  for (std::size_t i = 0; i < documents.size(); ++i) {
    const OrvelDocument* inner = documents[i][spreadKey_];
    if (!inner || inner->kind() != OrvelDocument::Kind::object) continue;
    spread = true;
    for (const auto& [key, value] : inner->objectValue()) {
      if (!seen.insert(key).second) continue;
      spreadFields.push_back(key);
      // A field named like a column of the document itself (a payload's "id") is told
      // apart by the key it is spread from.
      names.push_back(outer.count(key) ? spreadKey_ + "." + key : key);
    }
  }
  if (!spread) {  // nothing to spread: the key stays a column as it came
    spreadFrom = keys.size();
    return keys;
  }
  return names;
}

const OrvelDocument* DocumentGridBuffer::cell(const OrvelDocument& document, std::size_t column) const {
  if (column >= columns_.size()) return nullptr;
  if (column < spreadFrom_) return document[columns_[column]];
  const OrvelDocument* inner = document[spreadKey_];
  if (!inner || inner->kind() != OrvelDocument::Kind::object) return nullptr;
  return (*inner)[spreadFields_[column - spreadFrom_]];
}

void DocumentGridBuffer::clear() {
  const bool wasEmpty = columns_.empty() && items().empty() && !streaming_;
  source_.reset();
  mirroredRun_ = 0;
  mirroredCount_ = 0;
  if (wasEmpty) return;
  columns_.clear();
  sourceColumns_.clear();
  spreadFrom_ = 0;
  spreadFields_.clear();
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
  bool named = !columns_.empty();
  std::vector<std::string> keys;
  if (!named) {
    std::unordered_set<std::string> seen;
    for (const auto& document : batch) {
      if (document.kind() != OrvelDocument::Kind::object) continue;
      for (const auto& [key, value] : document.objectValue())
        if (seen.insert(key).second) keys.push_back(key);
    }
  }
  items_.append(std::move(batch));
  // Until now no document had a key, so the documents held are this batch's in effect.
  if (!named) columns_ = columnsOf(keys, items_, spreadFrom_, spreadFields_);
  changed.emit();
}

void DocumentGridBuffer::mirror(const DataSourceResultBuffer& source) {
  const std::size_t count = source.items().size();
  bool streaming = source.state().kind == DataSourceResultBuffer::State::Kind::running;
  bool grows = source_.get() == &source && source.runID() == mirroredRun_ && count >= mirroredCount_;
  if (grows && count == mirroredCount_ && source.columns() == sourceColumns_ && streaming == streaming_) return;
  if (!grows) {
    items_.release();
    ++replacements_;
  }
  source_ = source.shared_from_this();
  mirroredRun_ = source.runID();
  mirroredCount_ = count;
  // The spread columns are read once per run, from the documents that brought its names.
  if (!grows || source.columns() != sourceColumns_) {
    sourceColumns_ = source.columns();
    columns_ = columnsOf(sourceColumns_, source.items(), spreadFrom_, spreadFields_);
  }
  streaming_ = streaming;
  changed.emit();
}

}  // namespace orvel
