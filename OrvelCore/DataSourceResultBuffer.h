#pragma once
// The observable model of one document result (main actor). consume() reads the stream
// on a worker thread and hands each batch to the main actor.
#include <memory>
#include <string>
#include <vector>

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

  const std::vector<OrvelDocument>& items() const { return items_; }
  const State& state() const { return state_; }
  bool isConsuming() const { return consumption_ != nullptr; }

  // Supersedes any earlier consumption, clears the items and fills them from `stream`.
  void consume(Stream<DataSourceEvent> stream);
  // Stops the consumption; a running buffer becomes cancelled, the items stay.
  void cancel();

  Signal<> changed;

 private:
  struct Consumption;
  DataSourceResultBuffer() = default;
  void apply(const std::shared_ptr<Consumption>& consumption, DataSourceEvent event);
  void end(const std::shared_ptr<Consumption>& consumption, State state);
  void setState(State state);

  std::vector<OrvelDocument> items_;
  State state_;
  std::shared_ptr<Consumption> consumption_;
};

}  // namespace orvel
