#include "OrvelCore/DataSourceResultBuffer.h"

namespace orvel {

struct DataSourceResultBuffer::Consumption {
  std::shared_ptr<Stream<DataSourceEvent>> stream;
};

std::shared_ptr<DataSourceResultBuffer> DataSourceResultBuffer::make() {
  return std::shared_ptr<DataSourceResultBuffer>(new DataSourceResultBuffer());
}

DataSourceResultBuffer::~DataSourceResultBuffer() {
  if (consumption_) consumption_->stream->cancel();
}

void DataSourceResultBuffer::setState(State state) {
  if (state_ == state) return;
  state_ = std::move(state);
  changed.emit();
}

void DataSourceResultBuffer::consume(Stream<DataSourceEvent> stream) {
  cancel();
  items_.clear();
  state_ = State::running();
  changed.emit();
  auto consumption = std::make_shared<Consumption>();
  consumption->stream = std::make_shared<Stream<DataSourceEvent>>(std::move(stream));
  consumption_ = consumption;
  std::weak_ptr<DataSourceResultBuffer> weak = weak_from_this();
  relayToMainActor<DataSourceEvent>(
      consumption->stream,
      [weak, consumption](DataSourceEvent event) {
        if (auto self = weak.lock()) self->apply(consumption, std::move(event));
      },
      [weak, consumption](State end) {
        if (auto self = weak.lock()) self->end(consumption, std::move(end));
      });
}

void DataSourceResultBuffer::apply(const std::shared_ptr<Consumption>& consumption, DataSourceEvent event) {
  if (consumption != consumption_ || event.kind() != DataSourceEvent::Kind::items) return;
  const auto& batch = event.itemBatch();
  items_.insert(items_.end(), batch.begin(), batch.end());
  changed.emit();
}

void DataSourceResultBuffer::end(const std::shared_ptr<Consumption>& consumption, State state) {
  if (consumption != consumption_) return;
  consumption_ = nullptr;
  setState(std::move(state));
}

void DataSourceResultBuffer::cancel() {
  if (!consumption_) return;
  consumption_->stream->cancel();
  consumption_ = nullptr;
  if (state_.kind == State::Kind::running) setState(State::cancelled());
}

}  // namespace orvel
