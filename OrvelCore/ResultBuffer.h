#pragma once
// The observable model of one SQL result as the interface shows it. Lives on the main
// actor: every read and change happens there. consume() reads the stream on a worker
// thread and applies each event on the main actor, one event per main-loop job. Rows it
// lets go of (a new run, its own end) are freed off the main thread.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "OrvelCore/ResultRows.h"
#include "OrvelCore/StreamRelay.h"
#include "OrvelDriverKit/ResultEvent.h"
#include "OrvelPlatform/Signal.h"
#include "OrvelPlatform/Stream.h"

namespace orvel {

class ResultBuffer : public std::enable_shared_from_this<ResultBuffer> {
 public:
  using State = ConsumptionState;

  static std::shared_ptr<ResultBuffer> make();
  ~ResultBuffer();

  const std::vector<ColumnMeta>& columns() const { return columns_; }
  const ResultRows& rows() const { return rows_; }
  const std::optional<QueryStats>& stats() const { return stats_; }
  const State& state() const { return state_; }
  std::size_t rowCount() const { return rows_.size(); }

  // Starts consuming `stream`, superseding any earlier consumption; returns at once.
  void consume(Stream<ResultEvent> stream);
  // Consumes `stream` as the continuation of the rows held (the next page of the same
  // query): rows are appended, and a column list that differs replaces them.
  void consumeAppending(Stream<ResultEvent> stream);
  // Stops the current consumption; a running buffer becomes cancelled.
  void cancel();
  // Runs `then` on the main actor once the current consumption has ended (at once when none runs).
  void whenFinished(std::function<void()> then);
  bool isConsuming() const { return consumption_ != nullptr; }
  // Gives a finished, empty result its column headers.
  void seedColumnsIfEmpty(const std::vector<ColumnMeta>& columns);

  // Change notifications (main actor). rowsChanged fires for every appended batch.
  Signal<> columnsChanged;
  Signal<> rowsChanged;
  Signal<> statsChanged;
  Signal<> stateChanged;

 private:
  struct Consumption;
  ResultBuffer() = default;
  void apply(const std::shared_ptr<Consumption>& consumption, ResultEvent event);
  void end(const std::shared_ptr<Consumption>& consumption, State state);
  void setState(State state);
  void setColumns(std::vector<ColumnMeta> columns);
  void clearRows();
  void stopConsumption();
  static void callWaiters(Consumption& consumption);
  void startConsumption(Stream<ResultEvent> stream);

  std::vector<ColumnMeta> columns_;
  ResultRows rows_;
  std::optional<QueryStats> stats_;
  State state_;
  std::shared_ptr<Consumption> consumption_;
};

}  // namespace orvel
