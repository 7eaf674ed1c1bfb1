#pragma once
// The documents of one streamed document result and the column names the document grid
// shows, as the smallest observable buffer the grid needs (main actor). The column names
// are the keys of the first batch that yields any: object documents in arrival order,
// keys in pair order, each key once; later batches add no columns. A buffer may spread
// one key's objects (a search hit's stored document under "_source", a point's payload):
// that key gives no column of its own, the keys inside its objects follow the other
// columns, one named like another column as "key.name".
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
  // The document's value shown in this column: the first pair with the column's name, read
  // inside the spread object for a spread column; null when there is none.
  const OrvelDocument* cell(const OrvelDocument& document, std::size_t column) const;
  // Spreads the objects under this key into columns of their own, from the next result on.
  void spreadObjectsUnder(std::string key) { spreadKey_ = std::move(key); }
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
  // The names of a batch's documents, spread as above; `spreadFrom` receives the index
  // of the first spread column (the column count when nothing is spread), `spreadFields`
  // the key each spread column reads inside the spread object.
  std::vector<std::string> columnsOf(const std::vector<std::string>& keys,
                                     const ChunkedList<OrvelDocument>& documents, std::size_t& spreadFrom,
                                     std::vector<std::string>& spreadFields) const;

  std::vector<std::string> columns_;
  std::string spreadKey_;             // none when empty
  std::size_t spreadFrom_ = 0;        // columns from here on are read inside spreadKey_
  std::vector<std::string> spreadFields_;  // the key each of those columns reads there
  std::vector<std::string> sourceColumns_;  // the mirrored result's own columns, as last seen
  ChunkedList<OrvelDocument> items_;             // when no result is mirrored
  std::shared_ptr<const DataSourceResultBuffer> source_;  // the mirrored result
  std::size_t mirroredCount_ = 0;                // its documents when last mirrored
  bool streaming_ = false;
  std::uint64_t replacements_ = 0;
  std::uint64_t mirroredRun_ = 0;  // none
};

}  // namespace orvel
