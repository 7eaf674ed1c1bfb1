/*
 * Ties two ways of stopping a query to one stop source. start() creates a source for each query,
 * records it as the newest and shares it with the stream's body, which forwards the consumer's
 * stop to it; cancelLatest() reaches it through latest_. The lock guards just that pointer.
 */
#include "OrvelDataSourceKit/QueryStreams.h"

#include <algorithm>

namespace orvel {

// The pointer must hold an exception, as rethrowing a null one is undefined. The DataSourceError
// handler leads so that a queryFailed keeps its kind.
DataSourceError asDataSourceError(std::exception_ptr error) {
  try {
    std::rethrow_exception(error);
  } catch (const DataSourceError& failure) {
    return failure;
  } catch (const std::exception& failure) {
    return DataSourceError::connectionFailed(failure.what());
  } catch (...) {
    return DataSourceError::connectionFailed("unknown error");
  }
}

Stream<DataSourceEvent> QueryStreams::start(Run run) {
  auto cancel = std::make_shared<std::stop_source>();
  {
    std::lock_guard lock(lock_);
    latest_ = cancel;  // an earlier query keeps running
  }
  return Stream<DataSourceEvent>::make([run = std::move(run), cancel](const Continuation& out) {
    // The consumer ending the stream stops the request in flight as well.
    std::stop_callback consumerGone(out.stopToken(), [cancel] { cancel->request_stop(); });
    try {
      run(out, cancel->get_token());
    } catch (...) {
      out.fail(asDataSourceError(std::current_exception()));
    }
  });
}

void QueryStreams::cancelLatest() {
  std::shared_ptr<std::stop_source> latest;
  {
    std::lock_guard lock(lock_);
    latest = latest_;
  }
  // Called after the lock is released because request_stop() runs the registered callbacks on this
  // thread. The local pointer keeps the source alive if start() replaces latest_ meanwhile.
  if (latest) latest->request_stop();
}

void yieldInSlices(const QueryStreams::Continuation& out, std::vector<OrvelDocument> documents, std::size_t sliceSize,
                   std::chrono::steady_clock::time_point start) {
  // sliceSize must be above zero, or begin would not advance. Five documents in slices of two go
  // out as 2, 2 and 1. Moving the elements out leaves the vector's size intact for the count
  // below.
  for (std::size_t begin = 0; begin < documents.size(); begin += sliceSize) {
    const auto end = std::min(documents.size(), begin + sliceSize);
    out.yield(DataSourceEvent::items({std::make_move_iterator(documents.begin() + static_cast<std::ptrdiff_t>(begin)),
                                      std::make_move_iterator(documents.begin() + static_cast<std::ptrdiff_t>(end))}));
  }
  out.yield(DataSourceEvent::complete(
      {static_cast<std::int64_t>(documents.size()), std::chrono::steady_clock::now() - start, std::nullopt}));
}

void yieldPage(const QueryStreams::Continuation& out, std::vector<OrvelDocument> documents,
               std::optional<std::string> nextPageToken, std::chrono::steady_clock::time_point start) {
  // Counted first, because the next line moves the documents away.
  const auto count = static_cast<std::int64_t>(documents.size());
  if (!documents.empty()) out.yield(DataSourceEvent::items(std::move(documents)));
  out.yield(DataSourceEvent::complete({count, std::chrono::steady_clock::now() - start, std::move(nextPageToken)}));
}

}  // namespace orvel
