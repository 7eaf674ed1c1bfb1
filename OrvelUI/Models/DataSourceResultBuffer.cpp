/*
 * Collects the item batches of one stream at a time and signals each change. A detached task reads
 * the stream and posts batches and the final state to the main actor, where all the buffer's
 * fields are changed. The current Consumption object marks which stream is valid: posts from a
 * replaced or cancelled one no longer match it and are dropped.
 */
#include "OrvelUI/Models/DataSourceResultBuffer.h"

#include <exception>

#include "OrvelDataSourceKit/DataSourceError.h"
#include "OrvelPlatform/MainActor.h"
#include "OrvelPlatform/Task.h"

namespace orvel {

// Compared by address, so each call of consume() has an identity of its own.
struct DataSourceResultBuffer::Consumption {
  std::shared_ptr<Stream<DataSourceEvent>> stream;
};

std::shared_ptr<DataSourceResultBuffer> DataSourceResultBuffer::make() {
  return std::shared_ptr<DataSourceResultBuffer>(new DataSourceResultBuffer());
}

void DataSourceResultBuffer::setState(State state) {
  if (state_ == state) return;
  state_ = std::move(state);
  changed.emit();
}

void DataSourceResultBuffer::consume(Stream<DataSourceEvent> stream) {
  // The old stream is retired before the items are cleared, so none of its queued batches can land
  // among the new ones.
  cancel();
  items_.clear();
  state_ = State{};
  changed.emit();
  auto consumption = std::make_shared<Consumption>();
  consumption->stream = std::make_shared<Stream<DataSourceEvent>>(std::move(stream));
  consumption_ = consumption;
  // Weak, so a stream still being read does not keep the buffer alive.
  std::weak_ptr<DataSourceResultBuffer> weak = weak_from_this();
  runDetached([weak, consumption] {
    State end{State::Kind::complete, {}};
    try {
      while (auto event = consumption->stream->next()) {
        if (event->kind() != DataSourceEvent::Kind::items) continue;
        MainActor::post([weak, consumption, batch = event->itemBatch()] {
          auto self = weak.lock();
          if (!self || self->consumption_ != consumption) return;
          self->items_.insert(self->items_.end(), batch.begin(), batch.end());
          self->changed.emit();
        });
      }
    } catch (const DataSourceError& e) {
      end = e.kind() == DataSourceError::Kind::cancelled ? State{State::Kind::cancelled, {}}
                                                         : State{State::Kind::failed, e.description()};
    } catch (const std::exception& e) {
      end = State{State::Kind::failed, e.what()};
    }
    // Posted after the last batch, also when the stream throws; items received before a failure
    // stay.
    MainActor::post([weak, consumption, end] {
      auto self = weak.lock();
      if (!self || self->consumption_ != consumption) return;
      self->consumption_ = nullptr;
      self->setState(end);
    });
  });
}

void DataSourceResultBuffer::cancel() {
  if (!consumption_) return;
  consumption_->stream->cancel();
  // Cleared before the state is signalled, so a listener that calls cancel() again finds nothing
  // to stop.
  consumption_ = nullptr;
  if (state_.kind == State::Kind::running) setState(State{State::Kind::cancelled, {}});
}

}  // namespace orvel
