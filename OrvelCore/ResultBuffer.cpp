#include "OrvelCore/ResultBuffer.h"

#include "OrvelDriverKit/DriverError.h"
#include "OrvelPlatform/MainActor.h"
#include "OrvelPlatform/Task.h"

namespace orvel {

// One consume() call: its stream, read by a worker, and who waits for its end.
struct ResultBuffer::Consumption {
  explicit Consumption(Stream<ResultEvent> s) : stream(std::move(s)) {}
  Stream<ResultEvent> stream;
  std::vector<std::function<void()>> waiters;  // main actor only
};

std::shared_ptr<ResultBuffer> ResultBuffer::make() { return std::shared_ptr<ResultBuffer>(new ResultBuffer); }

ResultBuffer::~ResultBuffer() {
  if (consumption_) consumption_->stream.cancel();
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
  runDetached([weak, consumption] {
    auto post = [&](std::function<void(ResultBuffer&)> job) {
      MainActor::post([weak, consumption, job = std::move(job)] {
        if (auto self = weak.lock()) job(*self);
      });
    };
    try {
      while (auto event = consumption->stream.next()) {
        auto shared = std::make_shared<ResultEvent>(std::move(*event));
        post([consumption, shared](ResultBuffer& b) { b.apply(consumption, std::move(*shared)); });
      }
      post([consumption](ResultBuffer& b) { b.end(consumption, State::complete()); });
    } catch (const DriverError& e) {
      State s = e.kind() == DriverError::Kind::cancelled ? State::cancelled() : State::failed(e.description());
      post([consumption, s](ResultBuffer& b) { b.end(consumption, s); });
    } catch (const std::exception& e) {
      State s = State::failed(e.what());
      post([consumption, s](ResultBuffer& b) { b.end(consumption, s); });
    }
  });
}

void ResultBuffer::apply(const std::shared_ptr<Consumption>& consumption, ResultEvent event) {
  if (consumption != consumption_) return;  // superseded or cancelled: change nothing
  switch (event.kind()) {
    case ResultEvent::Kind::columns: {
      auto& list = event.columnList();
      if (!rows_.empty() && list != columns_) clearRows();
      setColumns(list);
      break;
    }
    case ResultEvent::Kind::rows: {
      auto& batch = event.rowBatch();
      if (rows_.empty()) {
        rows_ = std::move(batch);
      } else {
        rows_.insert(rows_.end(), std::make_move_iterator(batch.begin()), std::make_move_iterator(batch.end()));
      }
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
  setState(std::move(state));
  for (auto& waiter : consumption->waiters) waiter();
}

void ResultBuffer::stopConsumption() {
  if (!consumption_) return;
  auto stopped = std::move(consumption_);
  consumption_.reset();
  stopped->stream.cancel();
  for (auto& waiter : stopped->waiters) waiter();
}

void ResultBuffer::cancel() {
  stopConsumption();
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
  rows_.clear();
  rowsChanged.emit();
}

}  // namespace orvel
