/*
 * Turns a live ResultBuffer into a pull stream by noting its columns and row count, then copying
 * rows on demand. make() puts both in a shared Source and watches the buffer's change signals; the
 * first pull sends the columns, and later ones go through slice() on the main actor. The watchers
 * and slice() share the replaced flag, which turns a changed buffer into an exception.
 */
#include "OrvelCore/HeldRowsStream.h"

#include <atomic>
#include <stdexcept>

#include "OrvelPlatform/MainActor.h"

namespace orvel {

namespace {

struct Source {
  // Weak, so an unfinished stream does not keep a closed result alive.
  std::weak_ptr<ResultBuffer> buffer;
  std::vector<ColumnMeta> columns;
  std::size_t total = 0;  // rows held when the stream was made
  std::size_t next = 0;
  bool columnsSent = false;
  // Set on the main actor when the held rows are cleared or their columns change.
  std::shared_ptr<std::atomic<bool>> replaced = std::make_shared<std::atomic<bool>>(false);
  ScopedConnection rowsWatch, columnsWatch;
};

// Main actor: the next slice, none at the end.
std::optional<ResultEvent> slice(Source& source) {
  auto buffer = source.buffer.lock();
  if (!buffer) throw std::runtime_error("The result was closed before all of its rows were written.");
  // Checked before the end test, so a change after the last slice still fails the final pull. The
  // flag also catches a buffer that shrank and refilled to total between two pulls, which the
  // count alone would miss.
  if (source.replaced->load() || buffer->rowCount() < source.total)
    throw std::runtime_error("The result changed before all of its rows were written.");
  if (source.next >= source.total) return std::nullopt;
  const auto& rows = buffer->rows();
  // With 9000 rows the slices start at 0, 4000 and 8000, the last holding 1000; rows appended past
  // total are left out.
  const std::size_t end = std::min(source.total, source.next + HeldRowsStream::kSliceRows);
  std::vector<Row> batch = rows.copy(source.next, end);
  source.next = end;
  return ResultEvent::rows(std::move(batch));
}

}  // namespace

Stream<ResultEvent> HeldRowsStream::make(const std::shared_ptr<ResultBuffer>& buffer) {
  auto source = std::make_shared<Source>();
  source->buffer = buffer;
  source->columns = buffer->columns();
  source->total = buffer->rowCount();
  source->rowsWatch = buffer->rowsChanged.connect([weak = source->buffer, replaced = source->replaced, total = source->total] {
    if (auto held = weak.lock(); held && held->rowCount() < total) replaced->store(true);
  });
  source->columnsWatch =
      buffer->columnsChanged.connect([weak = source->buffer, replaced = source->replaced, columns = source->columns] {
        if (auto held = weak.lock(); held && held->columns() != columns) replaced->store(true);
      });
  return Stream<ResultEvent>::pulling([source](const std::stop_token&) -> std::optional<ResultEvent> {
    if (!source->columnsSent) {
      source->columnsSent = true;
      return ResultEvent::columns(source->columns);
    }
    return MainActor::run([&] { return slice(*source); });
  });
}

}  // namespace orvel
