#pragma once
// The documents of one streamed document result and the column names the document grid
// shows, as the smallest observable buffer the grid needs (main actor). The column names
// are the keys of the first batch that yields any: object documents in arrival order,
// keys in pair order, each key once; later batches add no columns.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "OrvelCore/ChunkedList.h"
#include "OrvelCore/DataSourceResultBuffer.h"
#include "OrvelDataSourceKit/OrvelDocument.h"
#include "OrvelPlatform/Signal.h"

namespace orvel {

class DocumentGridBuffer {
 public:
  static std::shared_ptr<DocumentGridBuffer> make() { return std::make_shared<DocumentGridBuffer>(); }

  const std::vector<std::string>& columns() const { return columns_; }
  // A mirrored result's own documents (not a copy of them), or those appended here.
  const ChunkedList<OrvelDocument>& items() const { return source_ ? source_->items() : items_; }

  // Empties the buffer for a new result.
  void clear();
  void append(std::vector<OrvelDocument> batch);
  // Follows a streamed result, reading its documents where they are: while one run of it
  // grows the buffer only grows, another run replaces the contents. Streams while the
  // run does.
  void mirror(const DataSourceResultBuffer& source);

  // More documents are on their way: the grid may show them at its own pace, and shows
  // every one of them the moment this turns false.
  bool isStreaming() const { return streaming_; }
  // Counts the changes that may have altered documents already held (emptied or
  // replaced); appending counts none.
  std::uint64_t replacements() const { return replacements_; }

  // Fires after every change of columns, items or streaming.
  Signal<> changed;

 private:
  std::vector<std::string> columns_;
  ChunkedList<OrvelDocument> items_;             // when no result is mirrored
  std::shared_ptr<const DataSourceResultBuffer> source_;  // the mirrored result
  std::size_t mirroredCount_ = 0;                // its documents when last mirrored
  bool streaming_ = false;
  std::uint64_t replacements_ = 0;
  std::uint64_t mirroredRun_ = 0;  // none
};

}  // namespace orvel
