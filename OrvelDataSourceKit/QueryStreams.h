#pragma once
// What every document, search and vector connection does around its queries: each query
// runs on a stream thread of its own; the newest one can be cancelled (an earlier query
// keeps running); the consumer ending a stream stops its request as well; and a failure
// reaches the consumer as a DataSourceError. Also the two ways a driver hands documents
// over: a whole result in slices, or one page with the token of the next.
//
// Threads: start() and cancelLatest() may be called from any thread and never wait.
#include <chrono>
#include <cstddef>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "OrvelDataSourceKit/DataSourceDriver.h"

namespace orvel {

// DataSourceError as it is; anything else as connectionFailed with its description.
DataSourceError asDataSourceError(std::exception_ptr error);

class QueryStreams {
 public:
  using Continuation = Stream<DataSourceEvent>::Continuation;
  // `run` sends the events; `stop` is requested by cancelLatest() or the consumer.
  using Run = std::function<void(const Continuation& out, std::stop_token stop)>;

  Stream<DataSourceEvent> start(Run run);
  void cancelLatest();

 private:
  std::mutex lock_;
  std::shared_ptr<std::stop_source> latest_;
};

// `documents` as `items` events of at most `sliceSize`, then `complete` with the count and
// the time since `start`.
void yieldInSlices(const QueryStreams::Continuation& out, std::vector<OrvelDocument> documents, std::size_t sliceSize,
                   std::chrono::steady_clock::time_point start);
// One page as a single `items` event (none when empty), then `complete` with the token of
// the next page.
void yieldPage(const QueryStreams::Continuation& out, std::vector<OrvelDocument> documents,
               std::optional<std::string> nextPageToken, std::chrono::steady_clock::time_point start);

}  // namespace orvel
