#pragma once
// The observable model of one document result (main actor). consume() reads the stream
// on a worker thread and hands each batch to the main actor.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "OrvelCore/ChunkedList.h"
#include "OrvelCore/StreamRelay.h"
#include "OrvelDataSourceKit/DataSourceModel.h"
#include "OrvelDataSourceKit/OrvelDocument.h"
#include "OrvelPlatform/Signal.h"
#include "OrvelPlatform/Stream.h"

namespace orvel {

class DataSourceResultBuffer : public std::enable_shared_from_this<DataSourceResultBuffer> {
 public:
  using State = ConsumptionState;

  static std::shared_ptr<DataSourceResultBuffer> make();
  ~DataSourceResultBuffer();

  const ChunkedList<OrvelDocument>& items() const { return items_; }
  std::size_t itemCount() const { return items_.size(); }
  // The top-level keys of the first batch that has object documents, each once, in the
  // order met; later batches add none.
  const std::vector<std::string>& columns() const { return columns_; }
  // The figures of the last complete event of the current run.
  const std::optional<DataSourceStats>& stats() const { return stats_; }
  const State& state() const { return state_; }
  bool isConsuming() const { return consumption_ != nullptr; }
  // A number that no other run of any buffer has: a copy that follows the items can tell
  // a run that grew from a new one.
  std::uint64_t runID() const { return runID_; }

  // Supersedes any earlier consumption, clears the items and fills them from `stream`.
  void consume(Stream<DataSourceEvent> stream);
  // Stops the consumption; a running buffer becomes cancelled, the items stay.
  void cancel();
  // Calls `done` on the main actor once the current consumption has ended (at once when
  // none runs): after the state is final, or after a newer consume() or cancel()
  // superseded it. Cancels nothing.
  void whenFinished(std::function<void()> done);

  Signal<> changed;

 private:
  struct Consumption;
  DataSourceResultBuffer();
  static std::uint64_t nextRunID();
  void apply(const std::shared_ptr<Consumption>& consumption, DataSourceEvent event);
  void end(const std::shared_ptr<Consumption>& consumption, State state);
  void setState(State state);
  void endConsumption();
  static std::vector<std::string> unionKeys(const std::vector<OrvelDocument>& batch);

  std::vector<std::string> columns_;
  std::optional<DataSourceStats> stats_;
  ChunkedList<OrvelDocument> items_;
  State state_;
  std::uint64_t runID_;
  std::shared_ptr<Consumption> consumption_;
};

}  // namespace orvel
