/*
 * Turns an editor tab's text into statements and runs them as a chain: run() takes a fixed list,
 * and runNext() appends one result, starts its query and moves on from the buffer's finish
 * callback. The second statement is therefore not sent until the first has completed. The running_
 * flag spans the whole chain and keeps a second run out. Saved results take the same buffer path,
 * replayed as a stream of finished events.
 */
#include "OrvelUI/Models/EditorDocument.h"

#include "OrvelCore/QueryService.h"
#include "OrvelCore/StatementSplitter.h"
#include "OrvelPlatform/Unicode.h"

namespace orvel {

// `text` is declared before `initialText`, so the copy is made before the parameter is moved from.
// Swapping the two fields in the class would copy from a moved-from string.
EditorDocument::EditorDocument(Uuid id, std::string title, std::u16string text)
    : ScriptTabState(id, std::move(title)), text(text), initialText(std::move(text)) {}

std::shared_ptr<EditorDocument> EditorDocument::make(Uuid id, std::string title, std::u16string text) {
  return std::shared_ptr<EditorDocument>(new EditorDocument(id, std::move(title), std::move(text)));
}

std::string EditorDocument::script() const { return unicode::toUTF8(text); }

std::vector<std::string> EditorDocument::statements(const RunMode& mode) const {
  std::vector<std::string> out;
  if (mode.kind == RunMode::Kind::all) {
    for (const auto& s : StatementSplitter::split(text)) out.push_back(unicode::toUTF8(s.sql));
  } else if (mode.selection && mode.selection->length > 0) {
    // substr() throws when the start lies past the end, so the location is clamped: in a 10-unit
    // text, location 15 becomes 10 and yields an empty view. An overlong length is cut by substr()
    // itself.
    auto start = std::min(mode.selection->location, text.size());
    auto selected = std::u16string_view(text).substr(start, mode.selection->length);
    for (const auto& s : StatementSplitter::split(selected)) out.push_back(unicode::toUTF8(s.sql));
  } else if (auto s = StatementSplitter::statement(cursorLocation, text)) {
    out.push_back(unicode::toUTF8(s->sql));
  }
  return out;
}

void EditorDocument::run(const RunMode& mode, const Session& session, std::function<void()> onCompleted) {
  if (running_) return;
  auto pending = std::make_shared<std::vector<std::string>>(statements(mode));
  if (pending->empty()) return;
  // Set before the first emit, so a listener that calls run() again returns at once.
  running_ = true;
  results.clear();
  changed.emit();
  runNext(pending, 0, session, std::move(onCompleted));
}

void EditorDocument::runNext(std::shared_ptr<std::vector<std::string>> pending, std::size_t index, Session session,
                             std::function<void()> onCompleted) {
  if (index >= pending->size()) {
    running_ = false;
    changed.emit();
    if (onCompleted) onCompleted();
    return;
  }
  EditorResult result;
  result.sql = (*pending)[index];
  result.buffer = ResultBuffer::make();
  results.push_back(result);
  changed.emit();
  result.buffer->consume(QueryService::execute(result.sql, session, QueryService::defaultAutoLimit,
                                               session.recordHistory, false));
  // A weak pointer lets the document go while its query runs; the chain then ends without calling
  // `onCompleted`.
  std::weak_ptr<EditorDocument> weak = weak_from_this();
  auto buffer = result.buffer;
  buffer->whenFinished([weak, buffer, pending, index, session, onCompleted] {
    auto self = weak.lock();
    if (!self) return;
    if (buffer->state().kind != ResultBuffer::State::Kind::complete) {
      // Jumping to the end index skips the remaining statements yet still passes through the one
      // place that clears running_ and calls `onCompleted`.
      self->runNext(pending, pending->size(), session, onCompleted);
    } else {
      self->runNext(pending, index + 1, session, onCompleted);
    }
  });
}

void EditorDocument::cancel(const Session* session) {
  if (session && session->connection) session->connection->cancelCurrentQuery();
  if (!results.empty()) results.back().buffer->cancel();
}

void EditorDocument::loadSnapshotResults(const std::vector<ResultSnapshot>& snapshots) {
  if (snapshots.empty()) return;
  results.clear();
  for (const auto& snapshot : snapshots) {
    EditorResult result;
    result.sql = snapshot.sql;
    result.buffer = ResultBuffer::make();
    auto [stream, continuation] = Stream<ResultEvent>::makeWithContinuation();
    std::vector<ColumnMeta> columns;
    for (const auto& name : snapshot.columns) {
      ColumnMeta column;
      column.name = name;
      columns.push_back(column);
    }
    continuation.yield(ResultEvent::columns(columns));
    std::vector<Row> rows;
    for (const auto& cells : snapshot.rows) {
      Row row;
      // A missing cell becomes NULL, which keeps it distinct from an empty string.
      for (const auto& cell : cells) row.push_back(cell ? OrvelValue::text(*cell) : OrvelValue());
      rows.push_back(std::move(row));
    }
    if (!rows.empty()) continuation.yield(ResultEvent::rows(std::move(rows)));
    continuation.yield(ResultEvent::complete(QueryStats{}));
    continuation.finish();
    result.buffer->consume(std::move(stream));
    results.push_back(result);
  }
  changed.emit();
}

}  // namespace orvel
