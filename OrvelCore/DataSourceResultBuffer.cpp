/*
 * Fills an observable list of documents from a stream and lets callers wait for the run to end.
 * consume() resets the fields, installs a fresh Consumption and starts the relay, whose callbacks
 * arrive in apply() for events and end() for the final state. The Consumption pointer is the
 * identity of a run: a callback whose pointer no longer equals consumption_ belongs to a
 * superseded or cancelled run and changes nothing.
 */
#include "OrvelCore/DataSourceResultBuffer.h"

#include <atomic>
#include <unordered_set>
#include <utility>

#include "OrvelCore/BackgroundRelease.h"

namespace orvel {

struct DataSourceResultBuffer::Consumption {
  std::shared_ptr<Stream<DataSourceEvent>> stream;
  std::vector<std::function<void()>> waiters;
};

std::uint64_t DataSourceResultBuffer::nextRunID() {
  // Pre-increment makes 1 the first number given out; the atomic keeps numbers distinct even
  // across threads.
  static std::atomic<std::uint64_t> last{0};
  return ++last;
}

DataSourceResultBuffer::DataSourceResultBuffer() : runID_(nextRunID()) {}

std::shared_ptr<DataSourceResultBuffer> DataSourceResultBuffer::make() {
  // The constructor is private, out of make_shared's reach. Shared ownership is required because
  // consume() calls weak_from_this().
  return std::shared_ptr<DataSourceResultBuffer>(new DataSourceResultBuffer());
}

DataSourceResultBuffer::~DataSourceResultBuffer() {
  // The relay callbacks hold the buffer only weakly, so it can be destroyed in mid-run and has to
  // stop its stream here.
  if (consumption_) consumption_->stream->cancel();
}

void DataSourceResultBuffer::setState(State state) {
  if (state_ == state) return;
  state_ = std::move(state);
  changed.emit();
}

std::vector<std::string> DataSourceResultBuffer::unionKeys(const std::vector<OrvelDocument>& batch) {
  std::vector<std::string> keys;
  std::unordered_set<std::string> seen;
  for (const auto& document : batch) {
    if (document.kind() != OrvelDocument::Kind::object) continue;
    for (const auto& [key, value] : document.objectValue()) {
      // Documents with keys {a, b} and {b, c} give a, b, c: insert() reports true only for a key
      // not met before.
      if (seen.insert(key).second) keys.push_back(key);
    }
  }
  return keys;
}

// The consumption is over for its waiters: they run once, after the buffer let go of it.
void DataSourceResultBuffer::endConsumption() {
  auto ended = std::move(consumption_);
  consumption_ = nullptr;
  if (!ended) return;
  auto waiters = std::move(ended->waiters);
  for (auto& waiter : waiters) waiter();
}

void DataSourceResultBuffer::whenFinished(std::function<void()> done) {
  if (!done) return;
  if (consumption_) {
    consumption_->waiters.push_back(std::move(done));
  } else {
    done();
  }
}

void DataSourceResultBuffer::consume(Stream<DataSourceEvent> stream) {
  // The earlier run's waiters find the buffer running again: a newer run took it over.
  if (consumption_) consumption_->stream->cancel();
  items_.release();
  columns_.clear();
  stats_.reset();
  // Assigned directly rather than through setState(), so observers get one signal after the whole
  // reset, even when the state was already running.
  state_ = State::running();
  runID_ = nextRunID();
  endConsumption();
  changed.emit();
  auto consumption = std::make_shared<Consumption>();
  consumption->stream = std::make_shared<Stream<DataSourceEvent>>(std::move(stream));
  // Set before the relay starts, or the first event would fail the identity check in apply().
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
  if (consumption != consumption_) {
    // Superseded: its documents are freed on the release thread.
    background::release([documents = std::make_shared<DataSourceEvent>(std::move(event))] {});
    return;
  }
  // This event only delivers figures; the run stays open until end() is called.
  if (event.kind() == DataSourceEvent::Kind::complete) {
    stats_ = event.stats();
    changed.emit();
    return;
  }
  auto& batch = event.itemBatch();
  if (columns_.empty()) columns_ = unionKeys(batch);
  // The event is this buffer's own: its documents move in rather than being copied.
  items_.append(std::move(batch));
  changed.emit();
}

void DataSourceResultBuffer::end(const std::shared_ptr<Consumption>& consumption, State state) {
  if (consumption != consumption_) return;
  // The state is set first, so that waiters released by the next call read the final one.
  setState(std::move(state));
  endConsumption();
}

void DataSourceResultBuffer::cancel() {
  if (consumption_) consumption_->stream->cancel();
  // A run that already ended keeps its finished state.
  if (state_.kind == State::Kind::running) setState(State::cancelled());
  endConsumption();
}

}  // namespace orvel
