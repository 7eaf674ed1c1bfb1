#pragma once
// Test support, included by tests only: a data-source stream read to its end, and the
// description of the data-source error a piece of work throws.
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "OrvelDataSourceKit/DataSourceDriver.h"

namespace orvel::testing {

struct CollectedItems {
  std::vector<std::size_t> batchSizes;
  std::vector<OrvelDocument> items;
  std::optional<DataSourceStats> stats;
  std::optional<DataSourceError> error;
};

inline CollectedItems collect(Stream<DataSourceEvent> stream) {
  CollectedItems out;
  try {
    while (auto event = stream.next()) {
      if (event->kind() == DataSourceEvent::Kind::items) {
        out.batchSizes.push_back(event->itemBatch().size());
        out.items.insert(out.items.end(), event->itemBatch().begin(), event->itemBatch().end());
      } else {
        out.stats = event->stats();
      }
    }
  } catch (const DataSourceError& error) {
    out.error = error;
  }
  return out;
}

// "(no error)" when the work throws nothing.
inline std::string messageOf(const std::function<void()>& work) {
  try {
    work();
  } catch (const DataSourceError& error) {
    return error.description();
  }
  return "(no error)";
}

}  // namespace orvel::testing
