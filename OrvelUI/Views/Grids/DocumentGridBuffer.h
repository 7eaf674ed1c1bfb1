#pragma once
// The documents of one streamed document result and the column names the document grid
// shows, as the smallest observable buffer the grid needs (main actor). The column names
// are the keys of the first batch that yields any: object documents in arrival order,
// keys in pair order, each key once; later batches add no columns.
#include <memory>
#include <string>
#include <vector>

#include "OrvelDataSourceKit/OrvelDocument.h"
#include "OrvelPlatform/Signal.h"

namespace orvel {

class DocumentGridBuffer {
 public:
  static std::shared_ptr<DocumentGridBuffer> make() { return std::make_shared<DocumentGridBuffer>(); }

  const std::vector<std::string>& columns() const { return columns_; }
  const std::vector<OrvelDocument>& items() const { return items_; }

  // Empties the buffer for a new result.
  void clear();
  void append(std::vector<OrvelDocument> batch);

  // Fires after every change of columns or items.
  Signal<> changed;

 private:
  std::vector<std::string> columns_;
  std::vector<OrvelDocument> items_;
};

}  // namespace orvel
