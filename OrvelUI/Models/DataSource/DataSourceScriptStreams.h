#pragma once
// The streams with which a script tab ends a write in its result buffer: one document
// (the acknowledgement), or a failure with exactly the given message.
#include <chrono>
#include <stdexcept>
#include <string>

#include "OrvelDataSourceKit/DataSourceDriver.h"

namespace orvel::datasourcestreams {

// Yields `document`, then a completion of one item, then ends.
inline Stream<DataSourceEvent> oneDocument(OrvelDocument document) {
  auto [stream, out] = Stream<DataSourceEvent>::makeWithContinuation();
  out.yield(DataSourceEvent::items({std::move(document)}));
  out.yield(DataSourceEvent::complete({1, std::chrono::nanoseconds(0), std::nullopt}));
  out.finish();
  return std::move(stream);
}

// Ends at once, so that the buffer fails with exactly `message`.
inline Stream<DataSourceEvent> failedWith(const std::string& message) {
  return Stream<DataSourceEvent>::failing(std::runtime_error(message));
}

}  // namespace orvel::datasourcestreams
