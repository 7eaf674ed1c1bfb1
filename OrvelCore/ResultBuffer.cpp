#include "OrvelCore/ResultBuffer.h"

#include "OrvelCore/BackgroundRelease.h"
#include "OrvelDriverKit/SpentRows.h"

namespace orvel {

// One consume() call: its stream, read by the relay's worker, and who waits for its end.
struct ResultBuffer::Consumption {
  explicit Consumption(Stream<ResultEvent> s) : stream(std::make_shared<Stream<ResultEvent>>(std::move(s))) {}
  std::shared_ptr<Stream<ResultEvent>> stream;
  std::vector<std::function<void()>> waiters;  // main actor only
};

std::shared_ptr<ResultBuffer> ResultBuffer::make() { return std::shared_ptr<ResultBuffer>(new ResultBuffer); }

ResultBuffer::~ResultBuffer() {
  if (!consumption_) return;
  consumption_->stream->cancel();
  consumption_->waiters.clear();  // here, on the main actor, whatever thread lets the consumption go
}

void ResultBuffer::consume(Stream<ResultEvent> stream) {
  stopConsumption();
  setColumns({});
  clearRows();
  if (stats_) {
    stats_.reset();
    statsChanged.emit();
  }
  setState(State::running());
  startConsumption(std::move(stream));
}

void ResultBuffer::consumeAppending(Stream<ResultEvent> stream) {
  stopConsumption();
  setState(State::running());
  startConsumption(std::move(stream));
}

void ResultBuffer::startConsumption(Stream<ResultEvent> stream) {
  auto consumption = std::make_shared<Consumption>(std::move(stream));
  consumption_ = consumption;
  std::weak_ptr<ResultBuffer> weak = weak_from_this();
  relayToMainActor<ResultEvent>(
      consumption->stream,
      [weak, consumption](ResultEvent event) {
        if (auto self = weak.lock()) self->apply(consumption, std::move(event));
      },
      [weak, consumption](State end) {
        if (auto self = weak.lock()) self->end(consumption, std::move(end));
      });
}

void ResultBuffer::apply(const std::shared_ptr<Consumption>& consumption, ResultEvent event) {
  if (consumption != consumption_) {
    // Superseded or cancelled: change nothing, and free its rows on the release thread.
    if (event.kind() == ResultEvent::Kind::rows)
      background::release([rows = std::make_shared<ResultEvent>(std::move(event))] {});
    return;
  }
  switch (event.kind()) {
    case ResultEvent::Kind::columns: {
      auto& list = event.columnList();
      if (!rows_.empty() && list != columns_) clearRows();
      setColumns(list);
      break;
    }
    case ResultEvent::Kind::rows: {
      if (event.isEncoded()) {
        // Kept as the engine sent it: its values are made when a row of it is read.
        rows_.appendEncoded(std::move(event.encodedBatch()));
        rowsChanged.emit();
        break;
      }
      auto& batch = event.rowBatch();
      rows_.appendCells(batch);
      // Each emptied row was allocated by the thread that read it, in that thread's
      // allocator arena: freed anywhere else, every one of them waits on that arena's lock
      // while the reader allocates the next rows there. So the reader takes them back, to
      // fill with its next rows or to free; a stream with no reader left to do it hands
      // them to the release thread (never freed here, on the main thread).
      std::function<void()> spent = recyclingOf(std::move(batch));
      if (!consumption->stream->handBack(spent)) background::release(std::move(spent));
      rowsChanged.emit();
      break;
    }
    case ResultEvent::Kind::complete:
      stats_ = event.stats();
      statsChanged.emit();
      break;
  }
}

void ResultBuffer::end(const std::shared_ptr<Consumption>& consumption, State state) {
  if (consumption != consumption_) return;
  consumption_.reset();
  rows_.shrinkToFit();  // no more rows come unless a next page is asked for
  setState(std::move(state));
  callWaiters(*consumption);
}

void ResultBuffer::callWaiters(Consumption& consumption) {
  // Called and let go here: what they hold lives on the main actor (this buffer among it),
  // while the consumption may be let go on the release thread.
  auto waiters = std::move(consumption.waiters);
  consumption.waiters.clear();
  for (auto& waiter : waiters) waiter();
}

void ResultBuffer::stopConsumption() {
  if (!consumption_) return;
  auto stopped = std::move(consumption_);
  consumption_.reset();
  stopped->stream->cancel();
  callWaiters(*stopped);
}

void ResultBuffer::cancel() {
  stopConsumption();
  rows_.shrinkToFit();
  if (state_.kind == State::Kind::running) setState(State::cancelled());
}

void ResultBuffer::whenFinished(std::function<void()> then) {
  if (!consumption_) {
    then();
    return;
  }
  consumption_->waiters.push_back(std::move(then));
}

void ResultBuffer::seedColumnsIfEmpty(const std::vector<ColumnMeta>& columns) {
  if (state_.kind == State::Kind::complete && columns_.empty() && rows_.empty() && !columns.empty()) setColumns(columns);
}

void ResultBuffer::setState(State state) {
  if (state == state_) return;
  state_ = std::move(state);
  stateChanged.emit();
}

void ResultBuffer::setColumns(std::vector<ColumnMeta> columns) {
  if (columns == columns_) return;
  columns_ = std::move(columns);
  columnsChanged.emit();
}

void ResultBuffer::clearRows() {
  if (rows_.empty()) return;
  rows_.release();
  rowsChanged.emit();
}

}  // namespace orvel
